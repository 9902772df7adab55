// The meters while sound plays, as the user's machine sees it: velmora-sim on
// a private PipeWire server with the virtual audio driver, a simulated K7
// whose audio device plays a tone (a PipeWire source of a process of its
// own, as the microphone's device is on the desktop), eight application
// streams (pw-play of a tone into FENRO Output, each its own application,
// each a channel of the mixer) and the mixer shown. Its CPU (time on a CPU
// of every thread, from schedstat) is compared, over the same windows, with a bare
// window that animates the same number of plain bars at 20 Hz (two per
// strip: the two mixes, the microphone and the eight channels). Goal: at
// most 1.5 x the reference, medians of the paired windows; the load average
// is printed beside. A second reference is printed beside it: the bars
// window plus a pw-record of the microphone's source at the quantum the
// application's capture asks for, as the application also captures the
// microphone while its meters run (each graph cycle wakes its capture).
// Before timing, the application is checked to capture that source, the
// driver's level list to carry a level for every application and the
// microphone, the pw-record to record that source (its file grows, with the
// tone), and both windows, read back from the display (side by side on
// a wide screen), to show their bars lit.
// Runs on $DISPLAY, or on an Xvfb of its own when none is set.
// METERS_ROUNDS (5), METERS_WINDOW_S (10) change the run; METERS_SHOT=<prefix>
// saves what both windows showed as <prefix>0.png and <prefix>1.png.
#include "bench_proc.h"
#include "SettingsFormat.h"
#include "SocketDriverChannel.h"
#include "window_grab.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QThread>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace benchproc;

constexpr int kStreams = 8;
constexpr int kStrips = 3 + kStreams;
// The microphone's tone.
constexpr double kMicAmplitude = 0.3;
constexpr int kMicFrequency = 1000;

QString bundleOf(int i)
{
    return QStringLiteral("com.example.bench%1").arg(i + 1);
}

// A mono 48 kHz 16-bit tone at -10 dBFS, long enough for the whole run.
bool writeTone(const QString &path, int seconds)
{
    const std::uint32_t rate = 48000, frames = rate * std::uint32_t(seconds), bytes = frames * 2;
    QByteArray wav;
    const auto u32 = [&](std::uint32_t v) { wav.append(reinterpret_cast<const char *>(&v), 4); };
    const auto u16 = [&](std::uint16_t v) { wav.append(reinterpret_cast<const char *>(&v), 2); };
    wav += "RIFF";
    u32(36 + bytes);
    wav += "WAVEfmt ";
    u32(16);
    u16(1);
    u16(1);
    u32(rate);
    u32(rate * 2);
    u16(2);
    u16(16);
    wav += "data";
    u32(bytes);
    wav.reserve(wav.size() + qsizetype(bytes));
    for (std::uint32_t i = 0; i < frames; ++i)
        u16(std::uint16_t(std::int16_t(std::lround(0.316 * 32767 * std::sin(2 * M_PI * 440.0 * i / rate)))));
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(wav) == wav.size();
}

// The mixer's channels, as the application stores them once the user has
// added the eight applications.
void seedChannels(const QString &configHome)
{
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", configHome.toLocal8Bit());
    {
        std::unique_ptr<QSettings> s(velmora::openTypedSettings(QStringLiteral("VEXO Velmora"),
                                                                QStringLiteral("AppSettings")));
        QStringList list;
        for (int i = 0; i < kStreams; ++i) {
            const QJsonObject record{{"name", QStringLiteral("Bench %1").arg(i + 1)},
                                     {"bundleIdentifier", bundleOf(i)},
                                     {"processIdentifier", 0}};
            list << QString::fromUtf8(QJsonDocument(record).toJson(QJsonDocument::Compact));
        }
        s->setValue(QStringLiteral("appList"), list);
        s->sync();
    }
    qputenv("XDG_CONFIG_HOME", saved);
}

// A process's share of a core over a window: every thread's time on a CPU
// (exact; the process's clock ticks are too coarse for a few per cent over
// ten seconds). A thread that ended within the window counts up to the first
// sample.
double cpuPct(const ProcessSample &a, const ProcessSample &b, double secs)
{
    double ns = 0;
    for (auto it = b.threads.cbegin(); it != b.threads.cend(); ++it)
        ns += it->cpuNs - a.threads.value(it.key()).cpuNs;
    return 100 * ns / 1e9 / secs;
}

// The threads of a process by CPU over a window, busiest first.
std::string busiestThreads(const ProcessSample &a, const ProcessSample &b, double secs)
{
    std::vector<std::pair<double, QByteArray>> rows;
    for (auto it = b.threads.cbegin(); it != b.threads.cend(); ++it)
        rows.emplace_back(100 * (it->cpuNs - a.threads.value(it.key()).cpuNs) / 1e9 / secs, it->name);
    std::sort(rows.begin(), rows.end(), [](const auto &x, const auto &y) { return x.first > y.first; });
    std::string out;
    for (std::size_t i = 0; i < rows.size() && i < 6; ++i) {
        char buf[96];
        std::snprintf(buf, sizeof buf, "%s%s %.1f", i ? ", " : "", rows[i].second.constData(), rows[i].first);
        out += buf;
    }
    return out;
}

// The recording's last quarter second (mono 16-bit samples at 48 kHz) holds
// the microphone's tone: its peak near the tone's amplitude and as many zero
// crossings as its frequency gives. Its size in bytes goes to `size`.
bool recordsTheTone(const QString &path, qint64 *size, double amplitude, double frequency, QString *why)
{
    QFile f(path);
    constexpr qint64 bytes = 48000 / 4 * 2;
    *size = f.size();
    if (!f.open(QIODevice::ReadOnly) || f.size() < bytes + 64) {
        *why = QStringLiteral("%1 bytes recorded").arg(f.size());
        return false;
    }
    f.seek((f.size() - bytes) & ~qint64(1));
    const QByteArray data = f.read(bytes);
    const auto *samples = reinterpret_cast<const std::int16_t *>(data.constData());
    const qsizetype n = data.size() / 2;
    int peak = 0, crossings = 0;
    for (qsizetype i = 0; i < n; ++i) {
        peak = std::max(peak, std::abs(int(samples[i])));
        crossings += i > 0 && (samples[i - 1] < 0) != (samples[i] < 0) ? 1 : 0;
    }
    const double level = peak / 32768.0, rate = crossings * 48000.0 / double(std::max<qsizetype>(1, n - 1));
    *why = QStringLiteral("peak %1, %2 zero crossings a second").arg(level, 0, 'f', 3).arg(rate, 0, 'f', 0);
    return std::abs(level - amplitude) < 0.1 * amplitude && std::abs(rate - 2 * frequency) < 0.1 * 2 * frequency;
}

// The driver's level list has every application and the microphone, all
// sounding.
bool allSounding(const std::string &socket, QString *missing)
{
    pal::SocketDriverChannel channel(socket, 2000);
    QVariant levels;
    if (channel.getProperty({pal::prop::AppLevels, pal::scope::Global, pal::kElementMain}, levels) != pal::kNoError)
        return false;
    QStringList wanted;
    for (int i = 0; i < kStreams; ++i)
        wanted << bundleOf(i);
    wanted << QStringLiteral("%0%VEXO Rovent K7");
    for (const QVariant &v : levels.toList()) {
        const QVariantMap m = v.toMap();
        const double l = m.value(QStringLiteral("levelLeft")).toDouble();
        if (std::isfinite(l) && l > 0.01)
            wanted.removeAll(m.value(QStringLiteral("bundleID")).toString());
    }
    *missing = wanted.join(QStringLiteral(", "));
    return wanted.isEmpty();
}

// Bars a window shows lit: runs of 5 to 12 adjacent columns that each hold at
// least 20 pixels of the meters' fill (green through amber, as the plain bars'
// green).
int litBars(const QImage &image)
{
    const auto lit = [](QRgb p) {
        return qGreen(p) >= 0xb0 && qBlue(p) <= 0x90 && qGreen(p) - qBlue(p) >= 0x50;
    };
    int bars = 0, run = 0;
    for (int x = 0; x <= image.width(); ++x) {
        int n = 0;
        for (int y = 0; x < image.width() && y < image.height(); ++y)
            n += lit(image.pixel(x, y)) ? 1 : 0;
        if (n >= 20) {
            ++run;
            continue;
        }
        bars += run >= 5 && run <= 12 ? 1 : 0;
        run = 0;
    }
    return bars;
}

void BM_MetersWhileSoundPlays(benchmark::State &state)
{
    const int rounds = envInt("METERS_ROUNDS", 5);
    const int windowMs = 1000 * envInt("METERS_WINDOW_S", 10);
    // Wide enough for both windows side by side: neither hides the other.
    OwnDisplay display("2660x860x24");
    const QString disp = display.name;
    PrivatePipeWire pw(QStringLiteral(VELMORA_PW_FIXTURE), QStringLiteral(VELMORA_PW_TONE));
    if (!pw.ok()) {
        state.SkipWithError(pw.error.toStdString().c_str());
        return;
    }
    QTemporaryDir work;
    QDir().mkpath(work.filePath(QStringLiteral("run")));
    QDir().mkpath(work.filePath(QStringLiteral("config")));
    QFile::setPermissions(work.filePath(QStringLiteral("run")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString tone = work.filePath(QStringLiteral("tone.wav"));
    const int toneSeconds = 120 + rounds * windowMs / 1000;
    if (!writeTone(tone, toneSeconds)) {
        state.SkipWithError("cannot write the tone file");
        return;
    }
    seedChannels(work.filePath(QStringLiteral("config")));
    QMap<QString, QString> env = pw.env;
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), work.filePath(QStringLiteral("run")));
    Running driver;
    if (!startDriver(QStringLiteral(VELMORA_DRIVER), env, driver)) {
        state.SkipWithError("velmora-driver does not answer on its channel");
        return;
    }
    Running mic = launch(QStringLiteral(VELMORA_PW_TONE),
                         {"--name", "velmora.bench.k7", "--description", "VEXO Rovent K7", "--rate", "48000",
                          "--channels", "1", "--amplitude", QString::number(kMicAmplitude), "--frequency",
                          QString::number(kMicFrequency), "--priority", "100"},
                         disp, false, QString(), env, false);
    QMap<QString, QString> appEnv = env;
    appEnv.insert(QStringLiteral("XDG_CONFIG_HOME"), work.filePath(QStringLiteral("config")));
    Running app = launch(QStringLiteral(VELMORA_SIM_APP), {"--sim-model=k7", "--sim-audio=pipewire", "--sim-audio-source=external", "--sim-control-page"},
                         disp, false, QString(), appEnv, false);
    if (!waitForLog(app, {QStringLiteral("InputRenderCB 首次成功渲染"), QStringLiteral("已进入控制页")}, 120000)) {
        std::fprintf(stderr, "log (end):\n%s\n", qPrintable(applicationLog(app).right(4000)));
        state.SkipWithError("the application did not show the mixer with its microphone");
        return;
    }
    std::vector<Running> players;
    for (int i = 0; i < kStreams; ++i) {
        const QString props = QStringLiteral("{ application.id = \"%1\" application.name = \"Bench %2\" }")
                                  .arg(bundleOf(i))
                                  .arg(i + 1);
        players.push_back(launch(QStringLiteral("pw-play"),
                                 {QStringLiteral("--target"), QStringLiteral("fenro.output.audio"),
                                  QStringLiteral("-P"), props, tone},
                                 disp, false, QString(), env, false));
    }
    // The bars drawn as the application draws: its scene graph.
    const QMap<QString, QString> drawing = sameSceneGraph(applicationLog(app));
    Running bars = launch(QStringLiteral(VELMORA_BARE_WINDOW),
                          {QStringLiteral("--bars=%1").arg(2 * kStrips), QStringLiteral("-qwindowgeometry"),
                           QStringLiteral("+1340+0")},
                          disp,
                          false, QString(), drawing);
    {
        QElapsedTimer t;
        t.start();
        QString missing;
        while (!allSounding(env.value(QStringLiteral("XDG_RUNTIME_DIR")).toStdString() + "/velmora-driver.sock",
                            &missing)) {
            if (t.elapsed() > 60000) {
                state.SkipWithError(("no level from " + missing.toStdString()).c_str());
                return;
            }
            QThread::msleep(500);
        }
    }
    QThread::msleep(3000);
    // The microphone's audio the application captures: the bench's source,
    // a process of its own as the microphone's device is on the desktop.
    const QStringList captured = linkedInto(env, QStringLiteral("velmora.capture"));
    std::printf("the application captures from: %s\n", qPrintable(captured.join(QStringLiteral(", "))));
    if (captured.isEmpty()
        || !std::all_of(captured.cbegin(), captured.cend(),
                        [](const QString &p) { return p.startsWith(QLatin1String("velmora.bench.k7:")); })) {
        state.SkipWithError("the application does not capture the bench's microphone source");
        return;
    }
    // The second reference's capture: the same source recorded at the
    // quantum the application's capture asks for.
    const QString latency = nodeLatency(env, QStringLiteral("velmora.capture"));
    if (latency.isEmpty()) {
        state.SkipWithError("the application's capture asks for no latency");
        return;
    }
    const QString recording = work.filePath(QStringLiteral("capture.wav"));
    Running record = launch(QStringLiteral("pw-record"),
                            {QStringLiteral("--target"), QStringLiteral("velmora.bench.k7"), QStringLiteral("-P"),
                             QStringLiteral("{ node.latency = %1 }").arg(latency), QStringLiteral("--channels"),
                             QStringLiteral("1"), QStringLiteral("--rate"), QStringLiteral("48000"),
                             QStringLiteral("--format"), QStringLiteral("s16"), recording},
                            disp, false, QString(), env, false);
    {
        // Its file grows, and holds the tone the source plays.
        QElapsedTimer t;
        t.start();
        qint64 before = -1, size = 0;
        QString why;
        bool heard = false;
        while (!heard && t.elapsed() < 30000) {
            QThread::msleep(500);
            heard = recordsTheTone(recording, &size, kMicAmplitude, kMicFrequency, &why) && before >= 0
                 && size > before;
            before = size;
        }
        std::printf("pw-record at %s of the microphone's source: %lld bytes, %s\n", qPrintable(latency),
                    static_cast<long long>(size), qPrintable(why));
        if (!heard) {
            state.SkipWithError(("the pw-record does not record the microphone's tone: " + why.toStdString()).c_str());
            return;
        }
    }
    // Both windows show their bars lit, read back from the display: the
    // application's the two mixes, the microphone and at least five of the
    // channels (the rest may be scrolled out of its window).
    {
        const int wanted[2] = {2 * 8, 2 * kStrips};
        const qint64 pids[2] = {app.process->processId(), bars.process->processId()};
        const char *names[2] = {"the application", "the bars window"};
        for (int i = 0; i < 2; ++i) {
            QString error;
            const QImage shown = benchgrab::windowOf(disp, pids[i], &error);
            if (qEnvironmentVariableIsSet("METERS_SHOT"))
                shown.save(qEnvironmentVariable("METERS_SHOT") + QString::number(i) + QStringLiteral(".png"));
            const int lit = shown.isNull() ? 0 : litBars(shown);
            std::printf("%s shows %d lit bars\n", names[i], lit);
            if (lit < wanted[i]) {
                state.SkipWithError((std::string(names[i]) + " shows " + std::to_string(lit) + " lit bars, not "
                                     + std::to_string(wanted[i]) + " " + error.toStdString())
                                        .c_str());
                return;
            }
        }
    }
    std::vector<double> appCpu, barsCpu, ratios, loads, withCapture, withCaptureRatios;
    std::string busiest;
    for (auto _ : state) {
        for (int round = 0; round < rounds; ++round) {
            const qint64 pids[3] = {app.process->processId(), bars.process->processId(),
                                    record.process->processId()};
            QElapsedTimer clock;
            clock.start();
            const ProcessSample a0 = processSample(pids[0]), b0 = processSample(pids[1]), r0 = processSample(pids[2]);
            QThread::msleep(unsigned(windowMs));
            const ProcessSample a1 = processSample(pids[0]), b1 = processSample(pids[1]), r1 = processSample(pids[2]);
            const double secs = double(clock.nsecsElapsed()) / 1e9;
            for (const Running &p : players) {
                if (p.process->state() != QProcess::Running) {
                    state.SkipWithError("a stream ended during the measurement");
                    return;
                }
            }
            if (!a0.valid || !a1.valid || !b0.valid || !b1.valid || !r0.valid || !r1.valid) {
                state.SkipWithError("a process ended during the measurement");
                return;
            }
            const double a = cpuPct(a0, a1, secs), b = cpuPct(b0, b1, secs), r = cpuPct(r0, r1, secs);
            if (!std::isfinite(a) || !std::isfinite(b) || !std::isfinite(r) || a <= 0 || b <= 0 || r < 0) {
                state.SkipWithError("no CPU time measured");
                return;
            }
            if (round == rounds - 1)
                busiest = busiestThreads(a0, a1, secs);
            appCpu.push_back(a);
            barsCpu.push_back(b);
            ratios.push_back(a / b);
            withCapture.push_back(b + r);
            withCaptureRatios.push_back(a / (b + r));
            loads.push_back(loadAverage());
        }
    }
    state.counters["app_cpu_pct"] = median(appCpu);
    state.counters["bars_cpu_pct"] = median(barsCpu);
    state.counters["cpu_ratio"] = median(ratios);
    state.counters["goal_cpu_ratio"] = 1.5;
    state.counters["bars_and_capture_cpu_pct"] = median(withCapture);
    state.counters["cpu_ratio_vs_bars_and_capture"] = median(withCaptureRatios);
    state.counters["load_avg"] = median(loads);
    std::printf("\nmedians of %d paired %d s windows, load average %.1f on %ld cores\n", rounds, windowMs / 1000,
                median(loads), sysconf(_SC_NPROCESSORS_ONLN));
    std::printf("application %.1f%% of a core, %d bars at 20 Hz %.1f%% (ratio %.2f, goal <= 1.5), "
                "bars + capture of the microphone (pw-record at %s) %.1f%% (ratio %.2f)\n",
                median(appCpu), 2 * kStrips, median(barsCpu), median(ratios), qPrintable(latency),
                median(withCapture), median(withCaptureRatios));
    std::printf("application threads, last window, %% of a core: %s\n", busiest.c_str());
    std::printf("scene graph of both: %s\n", drawing.isEmpty() ? "Qt's default" : "software (OpenGL drawn on the processor)");
    std::printf("llvmpipe threads: application %d, bars %d\n\n", threadsNamed(app.process->processId(), "llvmpipe"),
                threadsNamed(bars.process->processId(), "llvmpipe"));
    for (Running &p : players)
        stop(p);
    stop(bars);
    stop(record);
    stop(app);
    stop(mic);
    stop(driver);
}
BENCHMARK(BM_MetersWhileSoundPlays)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
