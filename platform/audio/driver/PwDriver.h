#pragma once

// The driver: FENRO Output, FENRO Stream Mix and the monitor bus on the
// user's PipeWire. It follows the graph (GraphModel), captures the
// applications playing into FENRO Output (AppCaptures), reads the
// microphone regions (MicRegions), mixes on the process thread (Mixer) and
// plays the monitor bus to the chosen output (MonitorBus).

#include "AppCapture.h"
#include "AudioSystem.h"
#include "DriverChannel.h"
#include "GraphModel.h"
#include "MicRegions.h"
#include "Mixer.h"
#include "MonitorTarget.h"

#include <QVariantList>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <unistd.h>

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

class Driver
{
public:
    Driver(pw_main_loop *loop);
    ~Driver();

    bool start(std::string *error);
    // Runs the main loop; 1 when the PipeWire server went away.
    int run();
    void onCoreError(std::uint32_t id, int res, const char *message);
    void onCoreDone(std::uint32_t id, int seq);
    void stop();

    // The channel's handler (any thread).
    pal::Status handle(pal::ChannelPeer &peer, const pal::PropertyAddress &address, bool set, QVariant &value);
    // The same from this process itself (one peer of our own pid).
    pal::Status handle(const pal::PropertyAddress &address, bool set, QVariant &value);

    // The loop whose thread runs the streams' process callbacks (null before start).
    pw_loop *processLoop() const;

    // Main-loop callbacks.
    void onGlobal(std::uint32_t id, const char *type, const spa_dict *props);
    void onGlobalRemoved(std::uint32_t id);
    void onNodeProps(std::uint32_t id, const spa_dict *props);
    void onClientProps(std::uint32_t id, const spa_dict *props);
    void onMetadataProperty(const char *key, const char *value);
    void onSinkProps(const spa_pod *param);
    void onWork();
    // Any thread: has the main loop run onWork soon.
    void scheduleWork();

private:
    void publishLocked();
    void installMics(MicReaders mics);
    void updatePlayingLocked();
    void updateKeeper();
    std::uint32_t ourNodeId(pw_stream *s) const;

    pw_main_loop *m_loop;
    pw_context *m_context = nullptr;
    pw_core *m_core = nullptr;
    pw_registry *m_registry = nullptr;
    void *m_registryHook = nullptr;
    pw_metadata *m_metadata = nullptr;
    void *m_metadataHook = nullptr;
    spa_source *m_work = nullptr;
    void *m_coreHook = nullptr;
    int m_exitCode = 0;

    pw_stream *m_sink = nullptr;
    pw_stream *m_source = nullptr;
    // Holds the graph running while a microphone is captured (the monitor
    // itself is passive: it plays while the graph runs for a reason).
    pw_stream *m_keeper = nullptr;
    bool m_keeperActive = false;
    bool m_monitorDirty = true;
    // The monitor's output is chosen once the graph and the default output
    // as they stood at start are known (two round trips: the globals, then
    // what binding them brought); until then the monitor stream waits.
    int m_syncSeq = -1;
    int m_syncStage = 0;
    bool m_defaultsKnown = false;
    // While the microphones rest, their regions are looked at again shortly.
    spa_source *m_stallTimer = nullptr;
    std::atomic<bool> m_workPending{false};
    // Microphone underruns the main loop has logged.
    std::uint64_t m_micUnderrunsLogged = 0;

    // Main loop only.
    GraphModel m_graph;
    bool m_appsDirty = false;

    Mixer m_mixer;
    MonitorBus m_monitor;
    MicRegions m_regions;
    // The peer of handle() without a connection: this process.
    std::mutex m_ownPeerMutex;
    pal::ChannelPeer m_ownPeer {long(::getpid()), unsigned(::geteuid()), {}};

    // Control state, under m_mutex (the regions' control lock, when both
    // are taken, first).
    std::mutex m_mutex;
    QVariantList m_table;
    QVariantList m_levels;
    std::chrono::steady_clock::time_point m_levelsTaken;
    QVariantList m_playing;
    bool m_playingDirty = true;
    AppCaptures m_apps;
};

} // namespace veldrv
