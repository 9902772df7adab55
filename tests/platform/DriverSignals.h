#pragma once
// Signals for the driver's tests: routing entries, a tone written into a
// microphone region as the application writes it, and an application
// playing a tone through PipeWire.
#include "ShmWriter.h"

#include <QFile>
#include <QProcess>
#include <QVariantMap>
#include <atomic>
#include <chrono>
#include <cmath>
#include <numbers>
#include <pthread.h>
#include <sched.h>
#include <thread>

namespace drvtest {

inline QVariantMap bus(double volume, bool muted)
{
    return {{"enabled", true}, {"volume", volume}, {"muted", muted}};
}

inline QVariantMap entry(const QString &id, double volume, bool monMuted = false, bool strMuted = false, bool solo = false)
{
    return {{"bundleID", id}, {"solo", solo}, {"streamID", QVariant::fromValue<quint64>(0)},
            {"deviceName", "USB Mic"}, {"input1", bus(volume, monMuted)}, {"input2", bus(volume, strMuted)}};
}

// A 1 kHz sine at `amplitude` into a microphone region (this process's for
// the bundle ID, or the region of that name), paced at 48 kHz.
class MicTone
{
public:
    MicTone(const QString &bundleId, float amplitude, bool regionName = false) : m_amplitude(amplitude)
    {
        const std::string id = bundleId.toStdString();
        m_ok = m_writer.open(regionName ? id : DraxelDeriveShmName(id), 2, kShmCapacity);
        m_thread = std::thread([this] { run(); });
    }
    ~MicTone()
    {
        m_stop = true;
        m_thread.join();
    }
    bool ok() const { return m_ok; }
    // A paused writer writes nothing, as a capture that stalls.
    void pause(bool paused) { m_paused = paused; }

private:
    void run()
    {
        // Real time where the system allows it, as the application's capture
        // thread is: a busy machine then never starves the region.
        sched_param param {};
        param.sched_priority = 20;
        pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
        auto next = std::chrono::steady_clock::now();
        std::uint64_t n = 0;
        float block[2 * 256];
        while (!m_stop) {
            for (int i = 0; i < 256; ++i, ++n) {
                const float v = m_amplitude * float(std::sin(2 * std::numbers::pi * 1000.0 * double(n) / 48000.0));
                block[2 * i] = block[2 * i + 1] = v;
            }
            if (!m_paused)
                m_writer.write(block, 512);
            next += std::chrono::microseconds(5333);
            std::this_thread::sleep_until(next);
        }
    }
    ShmWriter m_writer;
    float m_amplitude;
    bool m_ok = false;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_paused{false};
    std::thread m_thread;
};

// A WAV of a 1 kHz stereo sine at `amplitude`, 32-bit float, 48 kHz.
inline bool writeToneWav(const QString &path, float amplitude, double seconds)
{
    const quint32 frames = quint32(48000 * seconds);
    QByteArray data;
    data.reserve(int(frames * 8));
    for (quint32 i = 0; i < frames; ++i) {
        const float v = amplitude * float(std::sin(2 * std::numbers::pi * 1000.0 * double(i) / 48000.0));
        data.append(reinterpret_cast<const char *>(&v), 4).append(reinterpret_cast<const char *>(&v), 4);
    }
    auto u32 = [](quint32 v) { return QByteArray(reinterpret_cast<const char *>(&v), 4); };
    auto u16 = [](quint16 v) { return QByteArray(reinterpret_cast<const char *>(&v), 2); };
    QByteArray wav = "RIFF" + u32(quint32(36 + data.size())) + "WAVE" + "fmt " + u32(16) + u16(3) + u16(2)
        + u32(48000) + u32(48000 * 8) + u16(8) + u16(32) + "data" + u32(quint32(data.size())) + data;
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(wav) == wav.size();
}

// An application playing a tone to the default output (or `target`), named
// by application.id.
class AppPlayer
{
public:
    AppPlayer(const QString &dir, const QString &appId, float amplitude, const QString &target = {})
    {
        const QString wav = dir + QStringLiteral("/%1.wav").arg(appId);
        if (!QFile::exists(wav))
            writeToneWav(wav, amplitude, 30);
        QStringList args {QStringLiteral("-P"),
                          QStringLiteral("{ application.id = \"%1\" application.name = \"%1\" }").arg(appId)};
        if (!target.isEmpty())
            args << QStringLiteral("--target") << target;
        m_p.start(QStringLiteral("pw-play"), args << wav);
        m_p.waitForStarted(5000);
    }
    ~AppPlayer()
    {
        m_p.terminate();
        if (!m_p.waitForFinished(3000))
            m_p.kill();
        m_p.waitForFinished(2000);
    }

private:
    QProcess m_p;
};

} // namespace drvtest
