#pragma once
// A recording of a node of the private PipeWire server made in the test's
// own process (stereo float at 48 kHz, as pw-record makes it), which also
// notes the graph's rate and quantum of every cycle, so that a test can
// tell from when the graph runs as it asked.
#include <QString>

#include <pipewire/pipewire.h>
#include <spa/param/audio/format-utils.h>
#include <spa/utils/result.h>

#include <atomic>
#include <cstdint>
#include <iterator>
#include <mutex>
#include <vector>

namespace pwrec {

class GraphTap
{
public:
    explicit GraphTap(const QString &target)
    {
        pw_init(nullptr, nullptr);
        m_loop = pw_thread_loop_new("velmora-test-tap", nullptr);
        if (!m_loop)
            return;
        pw_properties *props = pw_properties_new(
            PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Capture", PW_KEY_MEDIA_ROLE, "Production",
            PW_KEY_NODE_NAME, "velmora-test-tap", PW_KEY_TARGET_OBJECT, target.toUtf8().constData(), nullptr);
        static const pw_stream_events kEvents = [] {
            pw_stream_events e {};
            e.version = PW_VERSION_STREAM_EVENTS;
            e.io_changed = [](void *data, uint32_t id, void *area, uint32_t) {
                if (id == SPA_IO_Position)
                    static_cast<GraphTap *>(data)->m_position = static_cast<spa_io_position *>(area);
            };
            e.process = [](void *data) { static_cast<GraphTap *>(data)->process(); };
            return e;
        }();
        // Room for a minute and a half: the process callback never grows
        // the buffer (what comes after is not kept).
        m_left.reserve(48000 * 90);
        pw_thread_loop_lock(m_loop);
        m_stream = pw_stream_new_simple(pw_thread_loop_get_loop(m_loop), "velmora-test-tap", props, &kEvents, this);
        std::uint8_t buffer[1024];
        spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
        spa_audio_info_raw info {};
        info.format = SPA_AUDIO_FORMAT_F32;
        info.rate = 48000;
        info.channels = 2;
        info.position[0] = SPA_AUDIO_CHANNEL_FL;
        info.position[1] = SPA_AUDIO_CHANNEL_FR;
        const spa_pod *params[1] = {spa_format_audio_raw_build(&b, SPA_PARAM_EnumFormat, &info)};
        m_ok = m_stream
            && pw_stream_connect(m_stream, PW_DIRECTION_INPUT, PW_ID_ANY,
                                 pw_stream_flags(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS
                                                 | PW_STREAM_FLAG_RT_PROCESS),
                                 params, 1)
                == 0;
        pw_thread_loop_unlock(m_loop);
        m_ok = m_ok && pw_thread_loop_start(m_loop) == 0;
    }
    ~GraphTap()
    {
        if (m_loop)
            pw_thread_loop_stop(m_loop);
        if (m_stream)
            pw_stream_destroy(m_stream);
        if (m_loop)
            pw_thread_loop_destroy(m_loop);
    }
    GraphTap(const GraphTap &) = delete;
    GraphTap &operator=(const GraphTap &) = delete;

    bool ok() const { return m_ok; }

    // The samples of channel 0 recorded from sample `from` on.
    std::vector<float> samples(std::size_t from = 0) const
    {
        std::lock_guard lock(m_mutex);
        return from < m_left.size() ? std::vector<float>(m_left.begin() + std::ptrdiff_t(from), m_left.end())
                                    : std::vector<float>();
    }
    // The first sample recorded since the graph last began to run at `rate`
    // with cycles of `quantum` frames, and runs so still; -1 when it does not.
    qint64 runningSince(std::uint32_t rate, std::uint32_t quantum) const
    {
        std::lock_guard lock(m_mutex);
        if (m_clocks.empty() || m_clocks.back().rate != rate || m_clocks.back().quantum != quantum)
            return -1;
        return qint64(m_clocks.back().from);
    }

    // The first sample recorded since the graph last began to run at `rate`
    // (any quantum), and runs so still; -1 when it does not.
    qint64 runningSince(std::uint32_t rate) const
    {
        std::lock_guard lock(m_mutex);
        auto it = m_clocks.end();
        while (it != m_clocks.begin() && std::prev(it)->rate == rate)
            --it;
        return it == m_clocks.end() ? -1 : qint64(it->from);
    }

private:
    struct Clock
    {
        std::size_t from;
        std::uint32_t rate, quantum;
    };

    void process()
    {
        pw_buffer *b = pw_stream_dequeue_buffer(m_stream);
        if (!b)
            return;
        const spa_data &d = b->buffer->datas[0];
        std::uint32_t rate = 0, quantum = 0;
        if (const spa_io_position *p = m_position.load()) {
            rate = p->clock.rate.denom;
            quantum = std::uint32_t(p->clock.duration);
        }
        {
            std::lock_guard lock(m_mutex);
            if (m_clocks.empty() || m_clocks.back().rate != rate || m_clocks.back().quantum != quantum)
                m_clocks.push_back({m_left.size(), rate, quantum});
            if (d.data && d.chunk) {
                const auto *f = reinterpret_cast<const float *>(static_cast<const char *>(d.data) + d.chunk->offset);
                for (std::uint32_t i = 0; i + 1 < d.chunk->size / 4 && m_left.size() < m_left.capacity(); i += 2)
                    m_left.push_back(f[i]);
            }
        }
        pw_stream_queue_buffer(m_stream, b);
    }

    pw_thread_loop *m_loop = nullptr;
    pw_stream *m_stream = nullptr;
    std::atomic<spa_io_position *> m_position {nullptr};
    bool m_ok = false;
    mutable std::mutex m_mutex;
    std::vector<float> m_left;
    std::vector<Clock> m_clocks;
};

} // namespace pwrec
