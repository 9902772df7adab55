#pragma once

#include "AppIdentity.h"
#include "AudioSystem.h"
#include "MixCore.h"
#include "ShmRingReader.h"

#include <QString>
#include <QVariantList>
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

struct pw_main_loop;
struct pw_loop;
struct pw_context;
struct pw_core;
struct pw_registry;
struct pw_stream;
struct pw_metadata;
struct spa_source;
struct spa_dict;
struct spa_pod;

namespace veldrv {

constexpr const char *kSinkName = "fenro.output.audio";
constexpr const char *kSinkDescription = "FENRO Output";
constexpr const char *kSourceName = "fenro.streammix.audio";
constexpr const char *kSourceDescription = "FENRO Stream Mix";

// Single-producer single-consumer ring of interleaved stereo floats. The
// consumer waits for a backlog before it starts, and reads zeros when the
// producer is late.
class AppRing
{
public:
    static constexpr std::uint32_t kCapacity = 1u << 16;   // samples
    void write(const float *in, std::uint32_t samples);
    // Returns false (and fills nothing) when not primed; primes once
    // `primeSamples` are waiting.
    bool read(float *out, std::uint32_t samples, std::uint32_t primeSamples);

private:
    float m_data[kCapacity] = {};
    std::atomic<std::uint32_t> m_write{0};
    std::atomic<std::uint32_t> m_read{0};
    bool m_primed = false;
};

struct AppInput
{
    std::uint32_t nodeId = 0;
    QString bundleId;
    QString name;
    pw_stream *stream = nullptr;
    void *hook = nullptr;
    // The capture is linked by the driver, not by the session manager,
    // which would destroy it when the application leaves.
    bool linked = false;
    AppRing ring;
};

// What the process thread mixes with: a routing plan and its inputs.
struct Snapshot
{
    std::unique_ptr<pal::mix::Plan> plan;
    std::vector<std::shared_ptr<pal::ShmRingReader>> micFor;   // per entry
    std::vector<std::vector<AppInput *>> appsFor;              // per entry
    std::vector<AppInput *> unrouted;
    std::vector<std::shared_ptr<AppInput>> keep;
};

class Driver
{
public:
    Driver(pw_main_loop *loop);
    ~Driver();

    bool start(std::string *error);
    // Runs the main loop; 1 when the PipeWire server went away.
    int run();
    void onCoreError(std::uint32_t id, int res, const char *message);
    void stop();

    // The channel's handler (any thread).
    pal::Status handle(const pal::PropertyAddress &address, bool set, QVariant &value);

    // The loop whose thread runs the streams' process callbacks (null before start).
    pw_loop *processLoop() const;

    // Process thread: fills `frames` frames of bus 0 (monitor) or 1 (stream).
    void pull(int bus, float *out, std::uint32_t frames);

    // Main-loop callbacks.
    void onGlobal(std::uint32_t id, const char *type, const spa_dict *props);
    void onGlobalRemoved(std::uint32_t id);
    void onNodeProps(std::uint32_t id, const spa_dict *props);
    void onClientProps(std::uint32_t id, const spa_dict *props);
    void onMetadataProperty(const char *key, const char *value);
    void onSinkProps(const spa_pod *param);
    void onWork();
    void onShmEvent(int fd);
    void onAttachRetry();
    void onMonitorRetry();
    // Any thread: has the main loop run onWork soon.
    void scheduleWork();

private:
    struct NodeInfo
    {
        std::string mediaClass;
        std::string nodeName;
        std::string serial;
        bool ours = false;
        bool propsKnown = false;
        int priority = 0;
        // The node's properties and its client's, read together.
        pal::PropertyMap props;
        std::uint32_t clientId = 0;
        std::string linkGroup;   // nodes of a group pass audio between them
        bool pinned = false;     // a stream with a target of its own
        bool passive = false;
        pal::StreamApplication app;
    };
    struct LinkInfo
    {
        std::uint32_t outNode = 0, inNode = 0;
    };
    struct PortInfo
    {
        std::uint32_t node = 0;
        std::uint32_t index = 0;
        bool output = false;
        bool monitor = false;
        std::string channel;
    };

    void mixOne();
    // Readers for the microphone entries of `table` under `prefix`, the
    // current ones kept. Opens regions: call under m_controlMutex only,
    // never under m_mutex.
    std::map<QString, std::shared_ptr<pal::ShmRingReader>> openMics(const QVariantList &table,
                                                                    const std::string &prefix);
    // Opens again the regions that were made afresh or went (inotify, or a
    // retry). Opens regions under m_controlMutex only; true when a reader
    // changed.
    bool reopenMics();
    void publishLocked();
    void collectRetired();
    void updateAppsLocked();
    void linkAppsLocked();
    void updatePlayingLocked();
    void updateMonitorTarget();
    void updateKeeper();
    void createMonitorStream(const std::string &target);
    void destroyMonitorStream();
    std::uint32_t ourNodeId(pw_stream *s) const;
    bool identified(const NodeInfo &n) const;
    void identify(NodeInfo &n);
    std::uint32_t nodeIdByName(const std::string &name) const;
    // Whether audio played to `sink` comes back into FENRO Output through
    // links, link groups or streams that follow the default output.
    bool leadsBackToSink(std::uint32_t sink, std::string *path) const;
    void applyOutputGain(float *out, std::uint32_t frames);

    pw_main_loop *m_loop;
    pw_context *m_context = nullptr;
    pw_core *m_core = nullptr;
    pw_registry *m_registry = nullptr;
    void *m_registryHook = nullptr;
    pw_metadata *m_metadata = nullptr;
    void *m_metadataHook = nullptr;
    spa_source *m_work = nullptr;
    spa_source *m_monitorTimer = nullptr;
    spa_source *m_attachTimer = nullptr;
    spa_source *m_shmWatch = nullptr;
    int m_inotify = -1;
    int m_attachRetries = 0;
    void *m_coreHook = nullptr;
    int m_exitCode = 0;

    pw_stream *m_sink = nullptr;
    pw_stream *m_source = nullptr;
    pw_stream *m_monitor = nullptr;
    // Holds the graph running while a microphone is captured (the monitor
    // itself is passive: it plays while the graph runs for a reason).
    pw_stream *m_keeper = nullptr;
    void *m_sinkHook = nullptr, *m_sourceHook = nullptr, *m_monitorHook = nullptr;
    std::string m_monitorTarget;
    std::string m_avoidLogged;   // last sink refused as closing a loop
    // A monitor stream the session manager linked into our own sink (its
    // target not known yet) is made again a little later, a few times.
    int m_monitorRetries = 0;
    bool m_monitorDirty = true;
    std::atomic<bool> m_workPending{false};
    std::atomic<bool> m_micLive{false};
    // No region was written for a while (a writer gone without removing it):
    // the microphone no longer holds the graph awake.
    std::atomic<bool> m_micStalled{false};
    std::uint32_t m_micCounters = 0;     // process thread
    // Reads of a microphone region that ran dry (process thread), and how
    // many of them the main loop has logged.
    std::atomic<std::uint64_t> m_micUnderruns{0};
    std::uint64_t m_micUnderrunsLogged = 0;
    std::uint32_t m_micQuietFrames = 0;  // process thread

    // FENRO Output's volume and mute as the session manager sets them.
    void *m_sinkNodeWatch = nullptr;
    std::atomic<float> m_outGain[2] {1.0f, 1.0f};
    float m_appliedGain[2] = {1.0f, 1.0f};   // process thread
    std::atomic<std::uint32_t> m_cycleFrames{0};

    std::map<std::uint32_t, NodeInfo> m_nodes;
    std::map<std::uint32_t, LinkInfo> m_links;
    // Clients' properties, by client id, once their info came.
    std::map<std::uint32_t, pal::PropertyMap> m_clients;
    std::set<std::uint32_t> m_clientsWaiting;
    std::map<std::uint32_t, PortInfo> m_ports;
    std::string m_defaultSink;     // last default sink that was not ours
    std::string m_currentDefault;  // the default sink, ours or not
    pal::DesktopEntries m_desktop;
    bool m_appsDirty = false;

    // Serialises the changes of the table, the prefix and the readers, and
    // the region opening they need, apart from m_mutex: a reader of levels
    // never waits for a region. Those three change under both locks.
    std::mutex m_controlMutex;
    std::string m_regionPrefix;

    // Control state, under m_mutex.
    std::mutex m_mutex;
    QVariantList m_table;
    QVariantList m_levels;
    std::chrono::steady_clock::time_point m_levelsTaken;
    QVariantList m_playing;
    bool m_playingDirty = true;
    std::map<QString, std::shared_ptr<pal::ShmRingReader>> m_mics;
    std::map<std::uint32_t, std::shared_ptr<AppInput>> m_apps;   // by app node id
    Snapshot *m_latest = nullptr;

    // Hand-over to the process thread.
    std::atomic<Snapshot *> m_pending{nullptr};
    std::atomic<Snapshot *> m_retired{nullptr};
    Snapshot *m_current = nullptr;   // process thread only

    // Process-thread output queues, per bus.
    // Room for the longest cycle: a quantum of 8192 at 44.1 kHz is 8917
    // frames at 48 kHz.
    static constexpr std::uint32_t kFifoFrames = 16384;
    static constexpr std::uint32_t kBlock = 256;
    struct Fifo
    {
        float data[2 * kFifoFrames];
        std::uint32_t head = 0, size = 0;   // in frames
    } m_fifo[2];
};

} // namespace veldrv
