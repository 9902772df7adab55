// Gaps heard through FENRO Output beside the sound card's own, on a private
// PipeWire server started here. A 1 kHz tone is played for DROPOUT_RUN_S
// seconds (default 60) and recorded from the card's monitor, run after run,
// alternating the two paths (FENRO Output, whose monitor bus plays to the
// card, and the card directly; the order swaps every pair), for
// DROPOUT_PAIRS pairs (default 10). In each recording the tone is checked
// first (its length and level); then every run of silence of 1 ms or more
// inside it is a gap. Printed per path: the gaps, the runs that had any, the
// long gaps (1,000 samples or more) and the longest; beside them how often the
// machine itself held a real-time thread past a quantum during that path's
// runs (the probe of bench_driver_latency), and the ratio of the gaps.
#include "PwRecord.h"
#include "bench_proc.h"
#include "stall_probe.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <chrono>
#include <cmath>
#include <functional>
#include <numbers>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRate = 48000;
constexpr const char *kSink = "fenro.output.audio";
constexpr int kQuantum = 1024;   // the server's default quantum

bool waitFor(const std::function<bool()> &done, int ms)
{
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (Clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

QByteArray run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    p.waitForFinished(10000);
    return p.readAllStandardOutput();
}

bool nodePresent(const QString &name)
{
    return run("pw-cli", {"ls", "Node"}).contains(("node.name = \"" + name + "\"").toUtf8());
}

quint32 nodeId(const QString &name)
{
    quint32 id = 0;
    for (const QByteArray &l : run("pw-cli", {"ls", "Node"}).split('\n')) {
        const QByteArray t = l.trimmed();
        if (t.startsWith("id "))
            id = t.mid(3, t.indexOf(',') - 3).toUInt();
        else if (t == ("node.name = \"" + name + "\"").toUtf8())
            return id;
    }
    return 0;
}

// The private server (pw-fixture.sh).
struct Server
{
    QTemporaryDir dir {QDir::tempPath() + "/velmora-bench-drop.XXXXXX"};
    bool up = false;
    QString speakers = "velmora.test.speakers";
    Server()
    {
        qputenv("VELMORA_PW_SPEAKERS_NAME", speakers.toUtf8());
        up = QProcess::execute(VELMORA_PW_FIXTURE, {"start", dir.path(), VELMORA_PW_TONE}) == 0;
        qputenv("PIPEWIRE_RUNTIME_DIR", (dir.path() + "/runtime").toLocal8Bit());
        qputenv("PIPEWIRE_REMOTE", "pipewire-0");
    }
    ~Server() { QProcess::execute(VELMORA_PW_FIXTURE, {"stop", dir.path()}); }
};

bool writeToneWav(const QString &path, double seconds)
{
    const auto frames = quint32(kRate * seconds);
    QByteArray data;
    data.reserve(int(frames * 8));
    for (quint32 i = 0; i < frames; ++i) {
        const float v = 0.5f * float(std::sin(2 * std::numbers::pi * 1000.0 * double(i) / kRate));
        data.append(reinterpret_cast<const char *>(&v), 4).append(reinterpret_cast<const char *>(&v), 4);
    }
    auto u32 = [](quint32 v) { return QByteArray(reinterpret_cast<const char *>(&v), 4); };
    auto u16 = [](quint16 v) { return QByteArray(reinterpret_cast<const char *>(&v), 2); };
    const QByteArray wav = "RIFF" + u32(quint32(36 + data.size())) + "WAVE" + "fmt " + u32(16) + u16(3) + u16(2)
        + u32(kRate) + u32(kRate * 8) + u16(8) + u16(32) + "data" + u32(quint32(data.size())) + data;
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(wav) == wav.size();
}

struct Gaps
{
    bool valid = false;
    QString error;
    long count = 0;
    long longGaps = 0;   // 1,000 samples or more
    long longest = 0;    // samples
};

// The tone's span in a recording, then its silent runs of 1 ms or more.
Gaps findGaps(const std::vector<float> &s, double seconds)
{
    Gaps g;
    std::size_t first = 0, last = s.size();
    while (first < s.size() && std::fabs(s[first]) < 0.1f)
        ++first;
    while (last > first && std::fabs(s[last - 1]) < 0.1f)
        --last;
    const double heard = double(last - first) / kRate;
    if (first >= s.size() || heard < seconds * 0.98 || heard > seconds * 1.02 + 1.0) {
        g.error = QString("the tone lasted %1 s of %2").arg(heard).arg(seconds);
        return g;
    }
    double sum = 0;
    for (std::size_t i = first; i < last; ++i)
        sum += double(s[i]) * s[i];
    const double db = 20 * std::log10(std::sqrt(sum / double(last - first)) * std::sqrt(2.0));
    if (db < -9 || db > -5) {
        g.error = QString("the tone's level was %1 dBFS, not -6").arg(db);
        return g;
    }
    long runLength = 0;
    auto close = [&] {
        if (runLength >= kRate / 1000) {
            ++g.count;
            g.longGaps += runLength >= 1000;
            g.longest = std::max(g.longest, runLength);
        }
        runLength = 0;
    };
    for (std::size_t i = first; i < last; ++i) {
        if (std::fabs(s[i]) < 0.05f)
            ++runLength;
        else
            close();
    }
    close();
    g.valid = true;
    return g;
}

struct PathFigures
{
    long gaps = 0, runsWithGaps = 0, longGaps = 0, longest = 0, stalls = 0;
    double longestStallMs = 0;
    int runs = 0;
};

void BM_DropoutsBesideTheCard(benchmark::State &state)
{
    static Server server;
    if (!server.up) {
        state.SkipWithError("no private PipeWire server");
        return;
    }
    const int seconds = benchproc::envInt("DROPOUT_RUN_S", 60);
    const int pairs = benchproc::envInt("DROPOUT_PAIRS", 10);
    QTemporaryDir dir;
    const QString wav = dir.path() + "/tone.wav";
    if (!writeToneWav(wav, seconds)) {
        state.SkipWithError("cannot write the tone");
        return;
    }
    QProcess driver;
    driver.setStandardErrorFile(dir.path() + "/driver.log");
    driver.start(VELMORA_DRIVER, {"--socket", dir.path() + "/driver.sock"});
    if (!driver.waitForStarted(10000)
        || !waitFor([] { return nodePresent(kSink) && nodePresent("velmora-driver.monitor"); }, 30000)) {
        state.SkipWithError("the driver did not start");
        return;
    }
    // FENRO Output at full volume, whatever the session manager kept.
    const QString sinkId = QString::number(nodeId(kSink));
    QProcess::execute("wpctl", {"set-volume", sinkId, "1.0"});
    QProcess::execute("wpctl", {"set-mute", sinkId, "0"});

    // One run: the tone played to `target`, recorded from the card's monitor.
    auto runOnce = [&](const QString &target, PathFigures &f, QString *error) {
        static int n = 0;
        const QString file = dir.path() + QString("/rec%1.wav").arg(++n);
        const QString node = QString("velmora-bench-drop-rec-%1").arg(n);
        QProcess rec;
        rec.start("pw-record", {"--target", server.speakers, "--rate", "48000", "--channels", "2", "--format", "f32",
                                "-P", QString("{ node.name = \"%1\" stream.capture.sink = true }").arg(node), file});
        if (!rec.waitForStarted(10000) || !waitFor([&] { return nodePresent(node); }, 10000)) {
            *error = "the recorder did not start";
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(300));   // linked
        auto probe = std::make_unique<StallProbe>();
        probe->start(std::int64_t(kQuantum) * 1'000'000'000 / kRate);
        QProcess play;
        play.start("pw-play", {"--target", target, wav});
        const bool played = play.waitForStarted(10000) && play.waitForFinished((seconds + 30) * 1000)
            && play.exitCode() == 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        f.stalls += probe->stalls.load();
        f.longestStallMs = std::max(f.longestStallMs, double(probe->maxLateNs.load()) / 1e6);
        probe.reset();
        rec.terminate();
        rec.waitForFinished(10000);
        if (!played) {
            *error = "pw-play failed";
            return false;
        }
        const Gaps g = findGaps(pwrec::readWavLeft(file), seconds);
        QFile::remove(file);
        if (!g.valid) {
            *error = g.error + " (" + target + ")";
            return false;
        }
        ++f.runs;
        f.gaps += g.count;
        f.runsWithGaps += g.count > 0;
        f.longGaps += g.longGaps;
        f.longest = std::max(f.longest, g.longest);
        return true;
    };

    for (auto _ : state) {
        PathFigures ours, direct;
        const double loadStart = benchproc::loadAverage();
        for (int p = 0; p < pairs; ++p) {
            QString error;
            const bool oursFirst = p % 2 == 0;
            for (int k = 0; k < 2; ++k) {
                const bool fenro = (k == 0) == oursFirst;
                if (!runOnce(fenro ? QString(kSink) : server.speakers, fenro ? ours : direct, &error)) {
                    state.SkipWithError(error.toUtf8().constData());
                    return;
                }
            }
            if (driver.state() != QProcess::Running) {
                state.SkipWithError("the driver ended");
                return;
            }
        }
        const double ms = 1000.0 / kRate;
        state.counters["run_s"] = seconds;
        state.counters["pairs"] = pairs;
        state.counters["fenro_gaps"] = double(ours.gaps);
        state.counters["direct_gaps"] = double(direct.gaps);
        state.counters["gaps_ratio"] = double(ours.gaps + 1) / double(direct.gaps + 1);
        state.counters["fenro_runs_with_gaps"] = double(ours.runsWithGaps);
        state.counters["direct_runs_with_gaps"] = double(direct.runsWithGaps);
        state.counters["fenro_gaps_1000"] = double(ours.longGaps);
        state.counters["direct_gaps_1000"] = double(direct.longGaps);
        state.counters["fenro_longest_ms"] = double(ours.longest) * ms;
        state.counters["direct_longest_ms"] = double(direct.longest) * ms;
        // Beside them: the machine's own stalls past a quantum in each path's runs.
        state.counters["fenro_machine_stalls"] = double(ours.stalls);
        state.counters["direct_machine_stalls"] = double(direct.stalls);
        state.counters["machine_longest_stall_ms"] = std::max(ours.longestStallMs, direct.longestStallMs);
        state.counters["load_avg"] = (loadStart + benchproc::loadAverage()) / 2;
    }
    driver.terminate();
    driver.waitForFinished(5000);
}

} // namespace

BENCHMARK(BM_DropoutsBesideTheCard)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
