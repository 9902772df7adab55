#pragma once

#include "AudioSystem.h"

#include <QHash>
#include <QString>
#include <QVariantList>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

// The virtual driver's mixing rules, shared by the simulated driver and the
// PipeWire driver program.
//
//   monitor bus: entries whose input1 is enabled and not muted, times its
//     volume; while an entry other than the masters has solo set, only that
//     entry; applications without an entry at unity (silent while another
//     entry is soloed); times the master "__input1_device__" input1.
//   stream bus: entries whose input2 is enabled and not muted, times its
//     volume; times the master "__input2_device__" input2.
// Missing keys read as enabled true, volume 1 (clamped to 0..1), muted false;
// an entry without input1 (input2) is not on that bus. Only the first entry
// of a bundle ID receives its input.
// Levels: one entry per routing entry, {bundleID, levelLeft, levelRight}: an
// input's peak times its highest audible bus volume (0 when muted on both
// buses), a master's the peak of its bus, each at most 1.
namespace pal::mix {

constexpr std::uint32_t kChannels = 2;
constexpr std::uint32_t kMaxBlockFrames = 1024;

extern const char *const kMonitorMaster;   // "__input1_device__"
extern const char *const kStreamMaster;    // "__input2_device__"

// A microphone entry: bundleID beginning with "%0%" or "%%".
bool isMicBundle(const QString &bundleId);

// Entries a routing table may hold: far above any real mixer (one entry per
// channel), low enough that a table never costs the driver much.
constexpr int kMaxRoutingEntries = 1024;
// Distinct microphones a routing table may name: each is a region the driver
// maps, and the mappings it can guard are few (MappingGuard).
constexpr int kMaxMicrophones = 32;

// Checks a value written to 'aprt': kErrBadPropertySize when it is not a
// list, holds more than kMaxRoutingEntries entries or names more than
// kMaxMicrophones microphones, kErrIllegalOperation
// when an element is not a map; kNoError otherwise (keys of other types read
// as their defaults).
Status validateRoutingTable(const QVariant &value);

struct BusSetting
{
    bool present = false;
    bool enabled = true;
    float volume = 1.0f;
    bool muted = false;
    float gain() const { return present && enabled && !muted ? volume : 0.0f; }
};

enum class Kind { Microphone, Application, MonitorMaster, StreamMaster };

struct Entry
{
    QString bundleId;
    Kind kind = Kind::Application;
    bool solo = false;
    bool primary = true;   // first entry of its bundle ID
    BusSetting monitor;
    BusSetting stream;
};

struct Peak
{
    std::atomic<float> left{0}, right{0};
    void raise(float l, float r);
    // Returns the peaks and resets them (any thread).
    void take(float &l, float &r);
};

// An immutable routing table prepared for the process thread, with the
// level peaks the process thread raises.
class Plan
{
public:
    explicit Plan(const QVariantList &table);

    const QVariantList &table() const { return m_table; }
    const std::vector<Entry> &entries() const { return m_entries; }
    // Index of the primary entry of a bundle ID, -1 when none.
    int find(const QString &bundleId) const;

    float monitorGain(std::size_t i) const;
    float streamGain(std::size_t i) const;
    // Before the masters, which mixBlock applies to the whole bus.
    float unroutedMonitorGain() const { return m_anySolo ? 0.0f : 1.0f; }
    float monitorMaster() const { return m_monitorMaster; }
    float streamMaster() const { return m_streamMaster; }
    bool anySolo() const { return m_anySolo; }

    // Takes the peaks gathered since the last call and builds the level list.
    QVariantList takeLevels();
    // The same with the peaks of `mixed`, the plan the process thread mixes
    // by (a table written since is not mixed yet): each primary entry gets
    // the level of `mixed`'s primary entry of its bundle ID, 0 when none.
    QVariantList takeLevels(Plan &mixed);
    // Takes the peaks `older` gathered into this plan's primary entries of
    // the same bundle IDs and its buses (any thread but the process thread).
    void takePeaksOf(Plan &older);

    Peak &entryPeak(std::size_t i) { return m_peaks[i]; }
    Peak &monitorPeak() { return m_busPeaks[0]; }
    Peak &streamPeak() { return m_busPeaks[1]; }

private:
    QVariantList m_table;
    std::vector<Entry> m_entries;
    QHash<QString, int> m_primary;   // bundle ID -> its first entry
    std::unique_ptr<Peak[]> m_peaks;
    Peak m_busPeaks[2];
    float m_monitorMaster = 1.0f;
    float m_streamMaster = 1.0f;
    bool m_anySolo = false;
};

// Where a block's input comes from. Called on the process thread: must not
// allocate, log or wait on a lock.
class Inputs
{
public:
    virtual ~Inputs() = default;
    // Fills `frames` interleaved stereo frames for the primary entry `index`;
    // false when the entry has no input now.
    virtual bool fetch(std::size_t index, const Entry &entry, float *out, std::uint32_t frames) = 0;
    // The sum of the applications that have no entry; false when none.
    virtual bool fetchUnrouted(float *out, std::uint32_t frames) { (void)out; (void)frames; return false; }
};

// Mixes one block (frames <= kMaxBlockFrames) into `monitor` and `stream`
// (interleaved stereo, overwritten) and raises the plan's peaks. Samples
// that are not finite are taken as 0.
void mixBlock(Plan &plan, Inputs &inputs, float *monitor, float *stream, std::uint32_t frames);

} // namespace pal::mix
