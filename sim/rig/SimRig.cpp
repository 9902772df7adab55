#include "SimRig.h"

#include <QPointer>
#include <QThread>

namespace {

// The boot loader calls back on its worker thread; the microphone lives on its own.
std::function<void()> onMicThread(SimMicrophone *mic, void (SimMicrophone::*op)())
{
    QPointer<SimMicrophone> guard(mic);
    return [guard, op] {
        SimMicrophone *m = guard.data();
        if (!m)
            return;
        if (QThread::currentThread() == m->thread()) {
            (m->*op)();
            return;
        }
        QMetaObject::invokeMethod(m, [guard, op] {
            if (guard)
                (guard.data()->*op)();
        }, Qt::QueuedConnection);
    };
}

} // namespace

SimRig::SimRig(SimMicrophone::Model model, QObject *parent, const simk7::Config &bootConfig)
    : QObject(parent)
{
    m_mic = new SimMicrophone(model, this);
    if (model != SimMicrophone::Model::K7) {
        m_linkUpgrade = new SimLinkUpgrade(m_mic);
        return;
    }
    simk7::Config cfg = bootConfig;
    cfg.firmwarePath = m_mic->path();
    cfg.leaveFirmware = onMicThread(m_mic, &SimMicrophone::unplug);
    cfg.returnToFirmware = onMicThread(m_mic, &SimMicrophone::plugIn);
    // Taken by plugIn, which the boot loader's start in firmware mode runs.
    m_mic->setCommandReportHandler([this](const hidsim::Bytes &r) {
        simk7::SimK7BootLoader *loader = m_loader.get();
        return loader && loader->handleFirmwareReport(r);
    });
    m_loader = std::make_unique<simk7::SimK7BootLoader>(simk7::SimK7BootLoader::Firmware, cfg);
}

SimRig::~SimRig()
{
    delete m_linkUpgrade;
    m_loader.reset(); // joins the worker before the microphone goes
}
