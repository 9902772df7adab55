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
// thread, paced at 48 kHz in blocks of 256 frames, mixes:
//   monitor bus: entries whose input1 is enabled and not muted, times its
//     volume; while an entry other than the masters has solo set, only that
//     entry; times the master "__input1_device__" input1 (volume, muted).
//   stream bus: entries whose input2 is enabled and not muted, times its
//     volume; times the master "__input2_device__" input2.
// Missing keys read as enabled true, volume 1, muted false; an entry without
// input1 (input2) is not on that bus.
// Levels ('aplv'): one entry per routing entry, {bundleID, levelLeft,
// levelRight}, refreshed about every 53 ms: a microphone's peak times its
// highest audible bus volume (0 when muted on both buses), an application's
// 0 (no application audio here), a master's the peak of its bus.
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
