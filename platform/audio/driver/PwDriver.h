#pragma once

#include "AppIdentity.h"
#include "AudioSystem.h"
#include "MixCore.h"
#include "ShmRingReader.h"

#include <QString>
#include <QVariantList>
#include <atomic>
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
    static constexpr std::uint32_t kCapacity = 1u << 15;   // samples
    void write(const float *in, std::uint32_t samples);
    // Returns false (and fills nothing) when not primed.
    bool read(float *out, std::uint32_t samples);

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
    void onTimer();
    void onAppStreamDestroyed(AppInput *app);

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
        pal::StreamApplication app;
    };
    struct LinkInfo
    {
        std::uint32_t outNode = 0, inNode = 0;
    };

    void mixOne();
    // Readers for the microphone entries of `table` under `prefix`, the
    // current ones kept. Opens regions: call under m_controlMutex only,
    // never under m_mutex.
    std::map<QString, std::shared_ptr<pal::ShmRingReader>> openMics(const QVariantList &table,
                                                                    const std::string &prefix);
    // Opens again the regions that were made afresh (timer).
    void reopenMics();
    void publishLocked();
    void collectRetired();
    void updateAppsLocked();
    void updatePlayingLocked();
    void updateMonitorTarget();
    void createMonitorStream(const std::string &target);
    void destroyMonitorStream();
    std::uint32_t ourNodeId(pw_stream *s) const;
    bool identified(const NodeInfo &n) const;
    void identify(NodeInfo &n);

    pw_main_loop *m_loop;
    pw_context *m_context = nullptr;
    pw_core *m_core = nullptr;
    pw_registry *m_registry = nullptr;
    void *m_registryHook = nullptr;
    pw_metadata *m_metadata = nullptr;
    void *m_metadataHook = nullptr;
    spa_source *m_timer = nullptr;
    void *m_coreHook = nullptr;
    int m_exitCode = 0;

    pw_stream *m_sink = nullptr;
    pw_stream *m_source = nullptr;
    pw_stream *m_monitor = nullptr;
    void *m_sinkHook = nullptr, *m_sourceHook = nullptr, *m_monitorHook = nullptr;
    std::string m_monitorTarget;
    // A monitor stream the session manager linked into our own sink (its
    // target not known yet) is made again a little later, a few times.
    int m_monitorRetries = 0;
    int m_monitorRetryTick = -1;

    std::map<std::uint32_t, NodeInfo> m_nodes;
    std::map<std::uint32_t, LinkInfo> m_links;
    // Clients' properties, by client id, once their info came.
    std::map<std::uint32_t, pal::PropertyMap> m_clients;
    std::set<std::uint32_t> m_clientsWaiting;
    std::string m_defaultSink;     // last default sink that was not ours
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
    QVariantList m_playing;
    bool m_playingDirty = true;
    std::map<QString, std::shared_ptr<pal::ShmRingReader>> m_mics;
    std::map<std::uint32_t, std::shared_ptr<AppInput>> m_apps;   // by app node id
    Snapshot *m_latest = nullptr;
    int m_tick = 0;

    // Hand-over to the process thread.
    std::atomic<Snapshot *> m_pending{nullptr};
    std::atomic<Snapshot *> m_retired{nullptr};
    Snapshot *m_current = nullptr;   // process thread only

    // Process-thread output queues, per bus.
    static constexpr std::uint32_t kFifoFrames = 8192;
    static constexpr std::uint32_t kBlock = 256;
    struct Fifo
    {
        float data[2 * kFifoFrames];
        std::uint32_t head = 0, size = 0;   // in frames
    } m_fifo[2];
};

} // namespace veldrv
