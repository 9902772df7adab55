#pragma once
// A simulated microphone with its upgrade peer: the K7 with its boot loader
// behind the firmware's jump command, the R40 and T90 with the link-upgrade
// responder. The peer is torn down before the microphone. The K7 is plugged
// in at once (its boot loader starts in firmware mode); call plugIn for the others.

#include "SimK7BootLoader.h"
#include "SimLinkUpgrade.h"
#include "SimMicrophone.h"

#include <QObject>
#include <memory>

class SimRig : public QObject
{
public:
    explicit SimRig(SimMicrophone::Model model, QObject *parent = nullptr,
                    const simk7::Config &bootConfig = simk7::Config());
    ~SimRig() override;

    // A firmware file that the microphone as it stands takes: for the R40 and
    // T90 a described image one version above its own, for the K7 plain data.
    static QByteArray sampleFirmware(const SimMicrophone &mic);

    SimMicrophone *mic() const { return m_mic; }
    SimLinkUpgrade *linkUpgrade() const { return m_linkUpgrade; } // R40, T90
    simk7::SimK7BootLoader *bootLoader() const { return m_loader.get(); } // K7

private:
    SimMicrophone *m_mic = nullptr;
    SimLinkUpgrade *m_linkUpgrade = nullptr;
    std::unique_ptr<simk7::SimK7BootLoader> m_loader;
};
