// Reference for the idle and start benchmarks: a bare Qt Quick window of the
// application's size with nothing in it. Prints "first-frame <ms>" to stdout
// once its first frame is on screen (ms since the process started).
// "--tick-ms=N" adds a timer that fires every N ms and does nothing: the
// least a window that must poll something that often costs.
// "--bars=N" animates N plain bars at 20 Hz (the meters' reference).
// "--content" puts the least a real page shows in it: a rounded card, a
// filled rectangle, a line of text and a picture. The renderer then needs
// the shaders of those, which the empty window never compiles. The text is
// in Latin letters, as the application's pages are in the benchmarks'
// environment (no locale set: English), so both draw with the same font.
#include "process_clock.h"

#include <QGuiApplication>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimer>

#include <atomic>
#include <cstdio>

namespace {
using benchclock::processMs;

QString barsArgument(const QStringList &args)
{
    for (const QString &arg : args)
        if (arg.startsWith(QLatin1String("--bars=")))
            return arg.mid(7);
    return {};
}
} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    QQmlEngine engine;
    QQmlComponent component(&engine);
    QTemporaryDir pictureDir;
    if (app.arguments().contains(QLatin1String("--content"))) {
        QImage picture(240, 160, QImage::Format_ARGB32);
        picture.fill(QColor(0x00, 0xe2, 0x7e));
        const QString path = pictureDir.filePath(QStringLiteral("picture.png"));
        if (!pictureDir.isValid() || !picture.save(path))
            return 1;
        component.setData(QStringLiteral(R"(import QtQuick
Window {
    width: 1300; height: 800; visible: true; color: "#181818"
    Rectangle { x: 20; y: 20; width: 300; height: 200; radius: 12; color: "#333333"; border.color: "#555555" }
    Rectangle { x: 400; y: 20; width: 100; height: 100; color: "#00e27e" }
    Text { x: 40; y: 300; text: "Microphone Gain 0 dB"; color: "white"; font.pixelSize: 16 }
    Image { x: 600; y: 20; source: "%1"; Component.onCompleted: if (status !== Image.Ready) Qt.exit(1) }
})").arg(QUrl::fromLocalFile(path).toString()).toUtf8(), QUrl());
    } else if (const QString bars = barsArgument(app.arguments()); !bars.isEmpty()) {
        // N plain bars whose heights change 20 times a second, as meters fed
        // every 50 ms would, without animation.
        component.setData(QStringLiteral(R"(import QtQuick
Window {
    id: win
    width: 1300; height: 800; visible: true; color: "#181818"
    property int tick: 0
    Timer { interval: 50; repeat: true; running: true; onTriggered: win.tick++ }
    Row {
        x: 20; y: 100; spacing: 10
        Repeater {
            model: %1
            Rectangle {
                required property int index
                width: 9; height: 400; color: "#000000"
                Rectangle {
                    anchors.bottom: parent.bottom; width: parent.width; color: "#00e27e"
                    height: parent.height * (0.5 + 0.4 * Math.sin(0.7 * win.tick + index))
                }
            }
        }
    }
})").arg(bars.toInt()).toUtf8(), QUrl());
    } else {
        component.setData("import QtQuick\nWindow { width: 1300; height: 800; visible: true; color: \"#181818\" }",
                          QUrl());
    }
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
