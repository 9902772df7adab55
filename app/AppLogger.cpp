/*
 * Carries Qt messages and standard stream text into one log file. install() settles the on/off
 * switch, puts messageHandler into Qt's chain and then swaps the stream buffers, so text written
 * to std::cout or std::cerr becomes a qDebug message and takes the same path as the rest. g_mutex
 * guards the log path, rotation and writing, while the switch is an atomic read before the lock.
 * The file is opened afresh for each message, so rotation and clear() have no open handle to keep
 * in step.
 */
#include "AppLogger.h"

#include "PrivateFiles.h"
#include "SettingsManager.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <atomic>
#include <iostream>
#include <mutex>
#include <streambuf>
#include <string>
#include <unistd.h>

namespace {

std::atomic<bool> g_enabled{true};
std::atomic<bool> g_installed{false};
QtMessageHandler g_prevHandler = nullptr;
std::mutex g_mutex;
QString g_logPath;
bool g_pathReady = false;

// Set while this thread is inside the handler's locked part, so a message
// raised from there cannot deadlock on g_mutex.
thread_local bool t_inHandler = false;

struct InHandler
{
    InHandler() { t_inHandler = true; }
    ~InHandler() { t_inHandler = false; }
};

const QString kLogKey = QStringLiteral("enable_log");

const char *levelTag(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg: return "DEBUG";
    case QtInfoMsg: return "INFO ";
    case QtWarningMsg: return "WARN ";
    case QtCriticalMsg: return "ERROR";
    case QtFatalMsg: return "FATAL";
    }
    return "?????";
}

QString backupPath(const QString &path)
{
    return path + QStringLiteral(".1");
}

// The caller holds g_mutex and has set t_inHandler, since creating the folder may itself log. The
// folder depends on the application and organization names and is cached, so they must be set
// before the first call.
QString logPathLocked()
{
    if (!g_pathReady) {
        QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        if (dir.isEmpty()) {
            dir = QDir::tempPath();
            QDir().mkpath(dir);
        } else {
            velmora::makePrivateFolder(dir);
        }
        g_logPath = QDir(dir).filePath(QStringLiteral("vexo_velmora.log"));
        // Logs made before these were kept private.
        velmora::makePrivateFile(g_logPath);
        velmora::makePrivateFile(backupPath(g_logPath));
        g_pathReady = true;
    }
    return g_logPath;
}


void messageHandler(QtMsgType type, const QMessageLogContext &context, const QString &msg)
{
    // Comes before the switch is tested, so turning the log off silences the file alone.
    if (g_prevHandler)
        g_prevHandler(type, context, msg);
    if (!g_enabled.load(std::memory_order_relaxed) || t_inHandler)
        return;

    // Built before the lock to keep the locked part short; lines from two threads can therefore
    // land slightly out of time order.
    const QByteArray line =
        (QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"))
         + QStringLiteral(" [") + QLatin1String(levelTag(type)) + QStringLiteral("] ") + msg
         + u'\n')
            .toUtf8();

    std::lock_guard<std::mutex> lock(g_mutex);
    InHandler guard;
    const QString path = logPathLocked();
    QFileInfo info(path);
    // The size is tested before the write, so the file may pass the limit by one message: at
    // 5242879 bytes a 100-byte line still goes in, making 5242979, and the next message rotates.
    if (info.exists() && info.size() >= AppLogger::kRotateSize) {
        // QFile::rename() does not overwrite, so the old backup has to go first.
        QFile::remove(backupPath(path));
        QFile::rename(path, backupPath(path));
    }
    const int fd = velmora::openPrivateAppend(path);
    if (fd >= 0) {
        QFile file;
        // Once open() succeeds the QFile owns the descriptor and closes it; after a failure it
        // must be closed by hand.
        if (file.open(fd, QIODevice::WriteOnly | QIODevice::Append, QFileDevice::AutoCloseHandle))
            file.write(line);
        else
            ::close(fd);
    }
}

template <typename Char>
class ForwardBuf : public std::basic_streambuf<Char>
{
    using Base = std::basic_streambuf<Char>;
    using Traits = typename Base::traits_type;

protected:
    // No put area is ever set, so characters arrive here one at a time. "a\r\nb" sends "a" at the
    // newline and keeps "b" until the next newline or flush.
    typename Base::int_type overflow(typename Base::int_type ch) override
    {
        if (Traits::eq_int_type(ch, Traits::eof()))
            return Traits::not_eof(ch);
        const Char c = Traits::to_char_type(ch);
        if (c == Char('\r'))
            return ch;
        if (c == Char('\n'))
            flushLine();
        else
            m_line.push_back(c);
        return ch;
    }

    int sync() override
    {
        // A flush sends an unfinished line as a message of its own. After std::endl there is
        // nothing left to send, because its newline already emptied m_line.
        flushLine();
        return 0;
    }

private:
    void flushLine()
    {
        if (m_line.empty())
            return;
        QString text;
        if constexpr (sizeof(Char) == 1)
            text = QString::fromUtf8(m_line.data(), qsizetype(m_line.size()));
        else
            text = QString::fromWCharArray(m_line.data(), qsizetype(m_line.size()));
        // Emptied before logging, so anything written to this stream meanwhile starts a new line.
        m_line.clear();
        qDebug().noquote() << text;
    }

    std::basic_string<Char> m_line;
};

using NarrowForwardBuf = ForwardBuf<char>;
using WideForwardBuf = ForwardBuf<wchar_t>;

// Never destroyed: the standard streams may still flush into them at exit.
NarrowForwardBuf *const g_narrowBuf = new NarrowForwardBuf;
WideForwardBuf *const g_wideBuf = new WideForwardBuf;

// "1", "on", "yes", "true" switch on; "0", "no", "off", "false" switch off;
// anything else leaves the decision to the stored setting.
int switchFromEnvironment()
{
    const QByteArray raw = qgetenv("VEXO_LOG");
    if (raw.isEmpty())
        return -1;
    // " Yes " becomes "yes" and gives 1; "2" matches neither list and gives -1.
    const QByteArray v = raw.trimmed().toLower();
    if (v == "1" || v == "on" || v == "yes" || v == "true")
        return 1;
    if (v == "0" || v == "no" || v == "off" || v == "false")
        return 0;
    return -1;
}

} // namespace

void AppLogger::install()
{
    // A second run would store messageHandler as its own previous handler, and each message would
    // then recurse without end.
    if (g_installed.exchange(true))
        return;

    const int fromEnv = switchFromEnvironment();
    // The switch lives in the unscoped device store, whatever model connects later.
    const bool enabled = fromEnv >= 0
        ? fromEnv == 1
        : SettingsManager::instance()->getUnscopedValue(kLogKey, true).toBool();
    g_enabled = enabled;
    g_prevHandler = qInstallMessageHandler(messageHandler);

    std::cout.rdbuf(g_narrowBuf);
    std::cerr.rdbuf(g_narrowBuf);
    std::cout.clear();
    std::cerr.clear();
    // The error streams share the output streams' buffers: neither unit
    // buffering nor the tie may flush a line written in pieces.
    std::cerr.unsetf(std::ios::unitbuf);
    std::wcerr.unsetf(std::ios::unitbuf);
    std::cerr.tie(nullptr);
    std::wcerr.tie(nullptr);
    std::wcout.rdbuf(g_wideBuf);
    std::wcerr.rdbuf(g_wideBuf);
    std::wcout.clear();
    std::wcerr.clear();

    // Goes through the new handler, so with the log off this line reaches the previous handler but
    // not the file.
    qInfo().noquote() << "==== VEXO Velmora log start ("
                      << QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                      << ", enabled=" << (enabled ? "true" : "false") << ") ====";
}

void AppLogger::setEnabled(bool enabled)
{
    // Takes effect at once; the stored value decides the next start unless VEXO_LOG does.
    g_enabled = enabled;
    SettingsManager::instance()->setUnscopedValue(kLogKey, enabled);
}

bool AppLogger::isEnabled()
{
    return g_enabled;
}

QString AppLogger::logFilePath()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    InHandler guard;
    return logPathLocked();
}

void AppLogger::clear()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    InHandler guard;
    const QString path = logPathLocked();
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.close();
    QFile::remove(backupPath(path));
}
