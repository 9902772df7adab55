#include "Workspace.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QMetaObject>
#include <QStandardPaths>
#include <QThread>
#include <mutex>

namespace {

QStringList defaultFolders()
{
    return {QStringLiteral("/Applications"), QStringLiteral("/System/Applications"),
            QDir::homePath() + QStringLiteral("/Applications")};
}

struct State
{
    std::mutex mutex;
    QList<Workspace::RunningApplication> running;
    QString ownIdentifier;
    QHash<QString, std::optional<Workspace::Icon>> fileIcons;
    std::optional<QStringList> folders;
    QString openError;
    QStringList opened;
    qint64 nextPid = 50000;
};

State &state()
{
    static State s;
    return s;
}

} // namespace

QList<Workspace::RunningApplication> Workspace::runningApplications()
{
    std::lock_guard lock(state().mutex);
    return state().running;
}

QString Workspace::ownBundleIdentifier()
{
    std::lock_guard lock(state().mutex);
    return state().ownIdentifier;
}

std::optional<Workspace::Icon> Workspace::iconForFile(const QString &path)
{
    std::lock_guard lock(state().mutex);
    return state().fileIcons.value(path);
}

QString Workspace::applicationSupportDirectory()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

QStringList Workspace::applicationFolders()
{
    std::lock_guard lock(state().mutex);
    return state().folders.value_or(defaultFolders());
}

bool Workspace::openUrl(const QUrl &url)
{
    return QDesktopServices::openUrl(url);
}

void Workspace::openApplication(const QString &bundlePath, bool activate,
                                std::function<void(const QString &)> completion)
{
    QString error;
    {
        State &s = state();
        std::lock_guard lock(s.mutex);
        s.opened.append(bundlePath);
        error = s.openError;
        if (error.isEmpty()) {
            auto it = std::find_if(s.running.begin(), s.running.end(), [&](const RunningApplication &a) {
                return a.bundlePath == bundlePath;
            });
            if (it == s.running.end()) {
                RunningApplication app;
                app.localizedName = QFileInfo(bundlePath).completeBaseName();
                app.bundlePath = bundlePath;
                app.processIdentifier = s.nextPid++;
                app.launchDate = double(QDateTime::currentSecsSinceEpoch());
                s.running.append(app);
                it = s.running.end() - 1;
            }
            if (activate) {
                for (RunningApplication &a : s.running)
                    a.active = false;
                it->active = true;
                it->hidden = false;
            }
        }
    }
    if (!completion)
        return;
    QObject *target = QCoreApplication::instance();
    if (target && QThread::currentThread() == target->thread())
        QMetaObject::invokeMethod(target, [completion, error] { completion(error); }, Qt::QueuedConnection);
    else
        completion(error);
}

void Workspace::setRunningApplications(const QList<RunningApplication> &apps)
{
    std::lock_guard lock(state().mutex);
    state().running = apps;
}

void Workspace::setOwnBundleIdentifier(const QString &identifier)
{
    std::lock_guard lock(state().mutex);
    state().ownIdentifier = identifier;
}

void Workspace::setFileIcon(const QString &path, const std::optional<Icon> &icon)
{
    std::lock_guard lock(state().mutex);
    state().fileIcons.insert(path, icon);
}

void Workspace::setApplicationFolders(const QStringList &folders)
{
    std::lock_guard lock(state().mutex);
    state().folders = folders;
}

void Workspace::setOpenApplicationError(const QString &error)
{
    std::lock_guard lock(state().mutex);
    state().openError = error;
}

QStringList Workspace::openedApplications()
{
    std::lock_guard lock(state().mutex);
    return state().opened;
}

void Workspace::reset()
{
    State &s = state();
    std::lock_guard lock(s.mutex);
    s.running.clear();
    s.ownIdentifier.clear();
    s.fileIcons.clear();
    s.folders.reset();
    s.openError.clear();
    s.opened.clear();
}
