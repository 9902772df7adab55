/*
 * Builds a microphone and, by model, either its link-upgrade peer or a boot loader wired to it
 * both ways: the loader unplugs and replugs the microphone through callbacks that change threads,
 * and the microphone passes command reports to the loader.
 */
#include "SimRig.h"

#include <QPointer>
#include <QThread>

namespace {

// The boot loader calls back on its worker thread; the microphone lives on its own.
std::function<void()> onMicThread(SimMicrophone *mic, void (SimMicrophone::*op)())
{
    // Both lambdas hold this guard, so a call still queued when the microphone is deleted does
    // nothing.
    QPointer<SimMicrophone> guard(mic);
    return [guard, op] {
        SimMicrophone *m = guard.data();
        if (!m)
            return;
        // On the microphone's own thread the operation is done on return; from another it is only
        // queued.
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
        // Looked up at each call, as the handler is set before m_loader exists: until then it
        // answers false.
        simk7::SimK7BootLoader *loader = m_loader.get();
        return loader && loader->handleFirmwareReport(r);
    });
    m_loader = std::make_unique<simk7::SimK7BootLoader>(simk7::SimK7BootLoader::Firmware, cfg);
}

QByteArray SimRig::sampleFirmware(const SimMicrophone &mic)
{
    QByteArray body(mic.model() == SimMicrophone::Model::K7 ? 4096 : 8192, 0);
    quint32 x = 0x2F05u + quint32(mic.productId());
    for (char &c : body) { // a fixed pseudo-random fill
        x = x * 1664525u + 1013904223u;
        c = char(x >> 24);
    }
    if (mic.model() == SimMicrophone::Model::K7)
        return body;
    int major = mic.versionMajor(), minor = mic.versionMinor() + 1;
    // The minor number carries: 1.255 is followed by 2.0.
    if (minor > 255) {
        minor = 0;
        ++major;
    }
    return SimLinkUpgrade::makeImage(body, major, minor);
}

SimRig::~SimRig()
{
    delete m_linkUpgrade;
    m_loader.reset(); // joins the worker before the microphone goes
}
