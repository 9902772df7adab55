// Reference for the idle and start benchmarks: a bare Qt Quick window of the
// application's size with nothing in it. Prints "first-frame <ms>" to stdout
// once its first frame is on screen (ms since the process started).
// "--tick-ms=N" adds a timer that fires every N ms and does nothing: the
// least a window that must poll something that often costs.
#include <QFile>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <ctime>
#include <unistd.h>

namespace {
double processMs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // start time of this process in clock ticks since boot: field 22 of /proc/self/stat
    QFile stat(QStringLiteral("/proc/self/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray s = stat.readAll();
    const QList<QByteArray> f = s.mid(s.lastIndexOf(')') + 2).split(' ');
    const double startSec = f.value(19).toDouble() / double(sysconf(_SC_CLK_TCK));
    return (double(now.tv_sec) + double(now.tv_nsec) / 1e9 - startSec) * 1e3;
}
} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nWindow { width: 1300; height: 800; visible: true; color: \"#181818\" }",
                      QUrl());
    QObject *window = component.create();
    QTimer tick;
    for (const QString &arg : app.arguments()) {
        if (arg.startsWith(QLatin1String("--tick-ms="))) {
            tick.setTimerType(Qt::PreciseTimer);
            tick.setInterval(arg.mid(10).toInt());
            QObject::connect(&tick, &QTimer::timeout, [] {});
            tick.start();
        }
    }
    auto *quick = qobject_cast<QQuickWindow *>(window);
    if (!quick)
        return 1;
    // Emitted on the render thread, as the application's report is.
    QObject::connect(quick, &QQuickWindow::frameSwapped, quick, [] {
        static std::atomic_bool printed{false};
        if (printed.exchange(true))
            return;
        std::printf("first-frame %.1f\n", processMs());
        std::fflush(stdout);
    }, Qt::DirectConnection);
    return app.exec();
}
