#include "QuitCleanup.h"

#include "SettingsManager.h"
#include "ShmWriter.h"

#include <QDebug>
#include <QGuiApplication>
#include <QLocalServer>
#include <QWindow>

#include <thread>
#include <unistd.h>

// ---- clean-up includes (one line per service) ----
#include "NetworkManager.h"
#include "HIDHotplugManager.h"
#include "SystemBridge.h"
#include "AudioSystem.h"
#include "ScreenRecorder.h"
// ---- end clean-up includes ----

namespace velmora {

QuitCleanup::QuitCleanup(QLocalServer *server, QuitOptions options)
    : m_server(server)
    , m_done(std::make_shared<bool>(false))
    , m_options(std::move(options))
{
    if (!m_options.terminate)
        m_options.terminate = [](int status) { ::_exit(status); };
}

void QuitCleanup::operator()() const
{
    // 1. Once only.
    if (*m_done)
        return;
    *m_done = true;

    // 2.
    qInfo() << "应用程序即将退出，开始清理资源...";

    // 3. Watchdog: bounds the clean-up, whatever step blocks.
    std::thread([terminate = m_options.terminate, delay = m_options.watchdogDelay] {
        std::this_thread::sleep_for(delay);
        qWarning() << "资源清理超时 2 秒，强制退出进程";
        ShmWriter::unlinkAll();
        terminate(0);
    }).detach();

    // 4. Close every top-level window; their answer does not matter.
    const QWindowList windows = QGuiApplication::topLevelWindows();
    for (QWindow *window : windows) {
        QPointer<QWindow> guard(window);
        if (guard)
            guard->close();
    }

    // A screen recording keeps what was recorded: its file is finished
    // within the watchdog's time.
    ScreenRecorder::finishForQuit(m_options.recordingFinishMs);

    // 5. ---- clean-up slot: NetworkManager::instance()->abortAllRequests() ----
    NetworkManager::instance()->abortAllRequests();
    // ---- end clean-up slot 5 ----

    // 6. ---- clean-up slot: HIDHotplugManager::instance()->stopAndDisconnectDevice() ----
    HIDHotplugManager::instance()->stopAndDisconnectDevice();
    // ---- end clean-up slot 6 ----

    // 7. ---- clean-up slot: SystemBridge::instance()->stopPowerEventMonitor() ----
    SystemBridge::instance()->stopPowerEventMonitor();
    // ---- end clean-up slot 7 ----

    // The graph rate forced for a device is the system's again: the process
    // ends without destructors.
    pal::audioSystem().releaseForcedRate(m_options.rateSettleMs);

    // 8. Close the single-instance server and remove its name, when it is ours.
    if (m_server && m_server->isListening()) {
        const QString name = m_server->fullServerName();
        m_server->close();
        QLocalServer::removeServer(name);
    }

    // 9. Write both settings stores out.
    SettingsManager::instance()->sync();

    // 10. The quick exit skips the writers' destructors: remove the
    // microphones' shared-memory names now.
    ShmWriter::unlinkAll();
    qInfo() << "资源清理完成，立即退出（跳过 Qt 引擎/渲染线程慢析构）";

    // 11.
    m_options.terminate(0);
}

} // namespace velmora
