// The application with a simulated microphone on the simulated HID layer.
// --sim-write-firmware=<file> writes a firmware file the chosen model takes and exits.
// --sim-control-page enters the control page once the microphone is connected
// (for measuring the idle application with its meters shown).
// --sim-report-first-frame prints "first-frame <ms>" (since the process
// started) once the main window's first frame is on screen.
// The test host's microphone stops talking on SIGUSR1 (no heartbeats, no
// answers) and talks again on SIGUSR2; it is unplugged (its HID interface and
// its audio source gone) on SIGRTMIN and plugged in again on SIGRTMIN+1.
// --sim-power-events (test host) follows logind's sleep and wake on the
// system bus, as the application does on the desktop.
// --sim-audio=pipewire runs the audio on the PipeWire server instead of the
// simulated audio system: the microphone's audio device is then a PipeWire
// source whose description is the microphone's name (e.g. "VEXO Rovent K7"),
// the virtual driver is started as the application starts it, and the
// mixer offers the applications playing through PipeWire.
// --sim-audio-source=external (with --sim-audio=pipewire) makes no source for
// the microphone's audio in process: another program provides it, a PipeWire
// source whose description is the microphone's name, as the microphone's ALSA
// device is on the desktop. The simulated HID interface stays in process.
#include "AppLogger.h"
#ifdef VELMORA_SIM_TEST_HOST
#include "DesktopPowerSource.h"
#endif
#include "DriverSupervisor.h"
#include "PipeWireAudioSystem.h"
#include "PlayingApplications.h"
#include "SimPipeWireSource.h"
#include "SimAudioSystem.h"
#include "SimVirtualDriver.h"
#include "SocketDriverChannel.h"
#include "SimMicrophone.h"
#include "SimRig.h"
#include "Startup.h"
#include "Workspace.h"

#include <QColor>
#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTimer>
#include <QWindow>
#include <QImage>
#include <QQuickWindow>
#include <QSet>
#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <sys/socket.h>
#include <unistd.h>
#include <optional>
#include <string>

namespace {

std::optional<SimMicrophone::Model> g_model = SimMicrophone::Model::K7;
bool g_controlPage = false;
bool g_reportFirstFrame = false;
bool g_simulatedAudio = true;
bool g_externalSource = false;
bool g_powerEvents = false;
SimRig *g_rig = nullptr;
SimPipeWireSource *g_source = nullptr;

// Runs first in the application object's destructor, while its event
// dispatcher and thread data still exist: the microphone's timers and the
// boot loader's worker end before the application is torn down.
void detachMicrophone()
{
    delete g_source;
    g_source = nullptr;
    delete g_rig;
    g_rig = nullptr;
}

QImage appIcon(const QColor &color)
{
    QImage image(64, 64, QImage::Format_ARGB32);
    image.fill(color);
    return image;
}

Workspace::RunningApplication runningApp(const QString &name, const QString &id, qint64 pid,
                                         const QColor &color)
{
    Workspace::RunningApplication app;
    app.localizedName = name;
    app.bundleIdentifier = id;
    app.bundlePath = QStringLiteral("/Applications/%1.app").arg(name);
    app.processIdentifier = pid;
    app.launchDate = double(QDateTime::currentSecsSinceEpoch() - 600 - pid);
    app.icon = Workspace::Icon{QSizeF(64, 64), {appIcon(color)}};
    return app;
}

// Applications the mixer's pickers can offer.
void setRunningApplications()
{
    Workspace::setRunningApplications({
        runningApp(QStringLiteral("Music"), QStringLiteral("com.example.music"), 4101, QColor(0xE9, 0x4E, 0x5B)),
        runningApp(QStringLiteral("Browser"), QStringLiteral("com.example.browser"), 4102, QColor(0x3A, 0x8E, 0xE6)),
        runningApp(QStringLiteral("Voice Chat"), QStringLiteral("com.example.voicechat"), 4103, QColor(0x58, 0x65, 0xF2)),
        runningApp(QStringLiteral("Game"), QStringLiteral("com.example.game"), 4104, QColor(0x2E, 0xB8, 0x72)),
    });
}

// Finds the welcome page and enters the control page once it may.
QObject *findWelcome(QObject *o)
{
    if (o->metaObject()->indexOfMethod("enterControlPage()") >= 0)
        return o;
    for (QObject *c : o->children())
        if (QObject *w = findWelcome(c))
            return w;
    return nullptr;
}

void enterControlPageWhenConnected()
{
    auto *timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, timer, [timer] {
        for (QWindow *w : QGuiApplication::topLevelWindows()) {
            QObject *welcome = findWelcome(w);
            if (!welcome || !welcome->property("deviceConnectedState").toBool())
                continue;
            QMetaObject::invokeMethod(welcome, "enterControlPage");
            qInfo() << "velmora-sim: 已进入控制页";
            timer->deleteLater();
            return;
        }
    });
    timer->start(500);
}

double processMs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    QFile stat(QStringLiteral("/proc/self/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray s = stat.readAll();
    const QList<QByteArray> f = s.mid(s.lastIndexOf(')') + 2).split(' ');
    const double startSec = f.value(19).toDouble() / double(sysconf(_SC_CLK_TCK));
    return (double(now.tv_sec) + double(now.tv_nsec) / 1e9 - startSec) * 1e3;
}

// Reports the first frame on screen of the Qt Quick windows. Each window is
// caught by the first event it receives (its creation, before it is shown or
// exposed), so its first frame cannot be swapped before the report listens.
class FirstFrameReport : public QObject
{
public:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Every event of every object passes here: the cheap test first.
        auto *quick = watched->isWindowType() ? qobject_cast<QQuickWindow *>(watched) : nullptr;
        if (!quick || m_windows.contains(quick))
            return QObject::eventFilter(watched, event);
        m_windows.insert(quick);
        // Emitted on the render thread.
        QObject::connect(quick, &QQuickWindow::frameSwapped, quick, [] {
            static std::atomic_bool printed{false};
            if (printed.exchange(true))
                return;
            std::printf("first-frame %.1f\n", processMs());
            std::fflush(stdout);
        }, Qt::DirectConnection);
        return QObject::eventFilter(watched, event);
    }

private:
    QSet<QQuickWindow *> m_windows;
};

void reportFirstFrame()
{
    auto *report = new FirstFrameReport;
    report->setParent(qApp);
    qApp->installEventFilter(report);
}

#ifdef VELMORA_SIM_TEST_HOST
int g_silenceFds[2] = {-1, -1};

void onSilenceSignal(int sig)
{
    const int saved = errno;
    const char byte = sig == SIGUSR1 ? 1 : sig == SIGUSR2 ? 0 : sig == SIGRTMIN ? 2 : 3;
    [[maybe_unused]] ssize_t n = ::write(g_silenceFds[0], &byte, 1);
    errno = saved;
}

SimPipeWireSource::Options g_sourceOptions;

// SIGUSR1 silences the microphone, SIGUSR2 lets it talk again; SIGRTMIN
// unplugs it, SIGRTMIN+1 plugs it in again.
void silenceMicrophoneOnSignals()
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_silenceFds) != 0) {
        qWarning() << "velmora-sim: socketpair failed; the microphone cannot be silenced";
        return;
    }
    auto *notifier = new QSocketNotifier(g_silenceFds[1], QSocketNotifier::Read, qApp);
    QObject::connect(notifier, &QSocketNotifier::activated, qApp, [] {
        char buf[16];
        ssize_t n = 0;
        while ((n = ::read(g_silenceFds[1], buf, sizeof buf)) > 0) {
            if (!g_rig)
                continue;
            for (ssize_t i = 0; i < n; ++i) {
                if (buf[i] == 2) {
                    if (g_source)
                        g_source->stop();
                    g_rig->mic()->unplug();
                    qInfo() << "velmora-sim: 模拟设备已拔出";
                } else if (buf[i] == 3) {
                    g_rig->mic()->plugIn();
                    std::string error;
                    if (g_source && !g_source->start(g_sourceOptions, &error))
                        qWarning() << "velmora-sim: the microphone's PipeWire source cannot be made:" << error.c_str();
                    qInfo() << "velmora-sim: 模拟设备已插入";
                } else {
                    const bool silent = buf[i] == 1;
                    g_rig->mic()->setSilent(silent);
                    qInfo() << "velmora-sim:" << (silent ? "模拟设备已静默" : "模拟设备恢复通信");
                }
            }
        }
    });
    struct sigaction sa = {};
    sa.sa_handler = onSilenceSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int sig : {SIGUSR1, SIGUSR2, SIGRTMIN, SIGRTMIN + 1})
        ::sigaction(sig, &sa, nullptr);
}
#endif

std::string simNodeSuffix(SimMicrophone::Model model)
{
    for (const char *name : {"k7", "r40", "t90"})
        if (SimMicrophone::modelFromName(QString::fromLatin1(name)) == model)
            return name;
    return "mic";
}

// Runs as soon as the application object exists, before the device manager scans.
void attachMicrophone()
{
    if (g_simulatedAudio) {
        setRunningApplications();
    } else {
        // As the application does on PipeWire.
        pal::followPlayingApplications();
        QTimer::singleShot(0, qApp, [] {
            pal::keepDriverRunning(
                QFileInfo(AppLogger::logFilePath()).dir().filePath(QStringLiteral("velmora-driver.log")));
        });
    }
#ifdef VELMORA_SIM_TEST_HOST
    if (g_powerEvents)
        DesktopPowerSource::installForSession();
#endif
    if (g_controlPage)
        enterControlPageWhenConnected();
    if (g_reportFirstFrame)
        reportFirstFrame();
    // The stand-in driver's recordings serve the tests only.
    if (g_simulatedAudio)
        pal::SimAudioSystem::instance().driver().setRecording(false);
    if (!g_model)
        return;
    g_rig = new SimRig(*g_model);
    qAddPostRoutine(detachMicrophone);
    SimMicrophone *mic = g_rig->mic();
    mic->plugIn();
#ifdef VELMORA_SIM_TEST_HOST
    silenceMicrophoneOnSignals();
#endif
    // Its audio input, listed by the audio system beside the HID interfaces
    // (silent: nobody speaks into a simulation).
    if (g_simulatedAudio) {
        pal::SimDeviceSpec input;
        input.name = mic->name().toStdString();
        input.inputChannels = 1;
        input.signal = pal::SimSignal::Silence;
        pal::SimAudioSystem::instance().addDevice(input);
    } else if (g_externalSource) {
        qInfo() << "velmora-sim: the microphone's PipeWire source is another program's";
    } else {
        // A quiet steady tone, so that the path can be heard and measured.
        SimPipeWireSource::Options source;
        source.nodeName = "velmora.sim." + simNodeSuffix(*g_model);
        source.description = mic->name().toStdString();
        g_source = new SimPipeWireSource;
#ifdef VELMORA_SIM_TEST_HOST
        g_sourceOptions = source;
#endif
        std::string error;
        if (!g_source->start(source, &error))
            qWarning() << "velmora-sim: the microphone's PipeWire source cannot be made:" << error.c_str();
        else
            qInfo() << "velmora-sim: PipeWire source" << source.nodeName.c_str() << mic->name();
    }
    qInfo() << "velmora-sim: 已连接模拟设备" << mic->name();
}

// Writes a firmware file that the simulated model takes (for a local update
// server); returns the exit status.
int writeSampleFirmware(const QString &path)
{
    if (!g_model) {
        std::fprintf(stderr, "no simulated model to write firmware for\n");
        return 2;
    }
    const SimMicrophone mic(*g_model);
    QFile f(path);
    const QByteArray image = SimRig::sampleFirmware(mic);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(image) != image.size()) {
        std::fprintf(stderr, "cannot write %s: %s\n", path.toLocal8Bit().constData(),
                     f.errorString().toLocal8Bit().constData());
        return 1;
    }
    std::printf("%s\n", path.toLocal8Bit().constData());
    return 0;
}

void printUsage()
{
    std::printf("Usage: velmora-sim [OPTION]...\n"
                "VEXO Velmora with a simulated microphone in place of USB devices.\n\n"
                "  --sim-model=MODEL            k7 (default), r40, t90, or none (no device)\n"
                "  --sim-audio=SYSTEM           sim (default): the simulated audio system, in process;\n"
                "                               pipewire: the PipeWire server, with the virtual driver\n"
                "                               and the microphone as a PipeWire source\n"
                "  --sim-audio-source=SOURCE    process (default): with pipewire, the microphone's\n"
                "                               source is made in this process; external: another\n"
                "                               program provides a source with the microphone's name\n"
                "  --sim-write-firmware=FILE    write a firmware file the chosen model takes, and exit\n"
                "  --sim-control-page           enter the control page once the microphone is connected\n"
                "  --sim-report-first-frame     print \"first-frame MS\" when the first frame is shown\n"
                "  --help                       print this help and exit\n"
                "  --version                    print the version and exit\n");
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(attachMicrophone)

int main(int argc, char *argv[])
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            printUsage();
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("velmora-sim %s\n", VELMORA_VERSION);
            return 0;
        }
    }
    constexpr const char *kOption = "--sim-model=";
    constexpr const char *kWriteFirmware = "--sim-write-firmware=";
    constexpr const char *kAudio = "--sim-audio=";
    constexpr const char *kAudioSource = "--sim-audio-source=";
    QString firmwarePath;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--sim-control-page") == 0) {
            g_controlPage = true;
            continue;
        }
        if (std::strcmp(argv[i], "--sim-report-first-frame") == 0) {
            g_reportFirstFrame = true;
            continue;
        }
        if (std::strcmp(argv[i], "--sim-power-events") == 0) {
            g_powerEvents = true;
            continue;
        }
        if (std::strncmp(argv[i], kAudio, std::strlen(kAudio)) == 0) {
            const char *audio = argv[i] + std::strlen(kAudio);
            if (std::strcmp(audio, "pipewire") == 0) {
                g_simulatedAudio = false;
                pal::setAudioSystemProvider(
                    []() -> pal::AudioSystem & { return pal::pipeWireSystemWithDriverChannel(); });
            } else if (std::strcmp(audio, "sim") != 0) {
                std::fprintf(stderr, "unknown audio system: %s (use sim or pipewire)\n", audio);
                return 2;
            }
            continue;
        }
        if (std::strncmp(argv[i], kAudioSource, std::strlen(kAudioSource)) == 0) {
            const char *source = argv[i] + std::strlen(kAudioSource);
            if (std::strcmp(source, "external") == 0) {
                g_externalSource = true;
            } else if (std::strcmp(source, "process") == 0) {
                g_externalSource = false;
            } else {
                std::fprintf(stderr, "unknown audio source: %s (use process or external)\n", source);
                return 2;
            }
            continue;
        }
        if (std::strncmp(argv[i], kWriteFirmware, std::strlen(kWriteFirmware)) == 0) {
            firmwarePath = QString::fromLocal8Bit(argv[i] + std::strlen(kWriteFirmware));
            continue;
        }
        if (std::strncmp(argv[i], kOption, std::strlen(kOption)) != 0)
            continue;
        const QString name = QString::fromLocal8Bit(argv[i] + std::strlen(kOption));
        if (name == QLatin1String("none")) {
            g_model.reset();
        } else if (auto model = SimMicrophone::modelFromName(name)) {
            g_model = model;
        } else {
            std::fprintf(stderr, "unknown simulated model: %s (use k7, r40, t90 or none)\n",
                         name.toLocal8Bit().constData());
            return 2;
        }
    }
    if (g_externalSource && g_simulatedAudio) {
        std::fprintf(stderr, "--sim-audio-source=external needs --sim-audio=pipewire\n");
        return 2;
    }
    if (!firmwarePath.isEmpty())
        return writeSampleFirmware(firmwarePath);
#ifdef VELMORA_SIM_TEST_HOST
    // Built again for the tests with another root QML file: --main <file>.
    velmora::StartupOptions options;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--main") == 0)
            options.mainUrl = QUrl::fromLocalFile(QString::fromLocal8Bit(argv[i + 1]));
    return velmora::runApplication(argc, argv, options);
#else
    return velmora::runApplication(argc, argv);
#endif
}
