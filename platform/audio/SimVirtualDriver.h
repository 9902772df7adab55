#pragma once

#include <QString>
#include <QVariantList>
#include <cstdint>
#include <memory>
#include <vector>

namespace pal {

// The virtual audio driver inside the simulated audio system. It keeps the
// routing table last written to 'aprt', reads the shared-memory ring of each
// microphone entry (bundleID beginning with "%0%" or "%%"), and on its own
// thread, paced at 48 kHz in blocks of 256 frames, mixes the monitor and
// stream buses by the rules of MixCore.h (the PipeWire driver's own).
// Levels ('aplv') are refreshed about every 53 ms; applications have no audio
// here, so their levels are 0.
class SimVirtualDriver
{
public:
    struct EntryStats
    {
        bool found = false;
        bool attached = false;
        std::uint32_t writerId = 0;
        std::uint64_t framesRead = 0;   // frames that came from the ring
        std::uint64_t underruns = 0;
        std::uint64_t overruns = 0;
        std::uint64_t opens = 0;        // successful attaches (1 + reopens)
    };

    SimVirtualDriver();
    ~SimVirtualDriver();

    QVariantList routingTable() const;
    QVariantList levels() const;
    EntryStats entryStats(const QString &bundleId) const;

    // Recorded output, interleaved stereo at 48 kHz, at most the last 10 s;
    // take* returns and clears it.
    std::vector<float> takeMonitorBus();
    std::vector<float> takeStreamBus();
    // The samples read from one microphone's ring (zeros of underruns left
    // out), at most the last 10 s.
    std::vector<float> takeEntryStream(const QString &bundleId);
    void clearRecordings();
    // Recording is on by default; off, nothing is kept (the application run
    // on the simulated system has no use for it).
    void setRecording(bool on);

    // Used by the simulated system.
    void setRoutingTable(const QVariantList &table);
    void start();
    void stop();
    void reset();
    // Processes one block at once (the thread does this on its own).
    void processBlock();

    struct Impl;

private:
    std::unique_ptr<Impl> d;
};

} // namespace pal
