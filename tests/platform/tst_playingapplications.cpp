// The mixer's running applications on PipeWire: players into "FENRO Output"
// as the real driver reports them, read by the application's follower. Our
// own streams are never offered; every application has an icon, its desktop
// entry's from the icon theme or a generic one.
#include "PlayingApplications.h"
#include "SocketDriverChannel.h"
#include "DriverWire.h"
#include "Workspace.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// True if pw-dump, run to its end, lists an object whose info.props carries this node.name. A tool
// that doesn't start or takes over 20 s counts as absent. Objects without info or props give empty
// JSON objects and just don't match, so callers can poll this while the server is still filling
// up.
bool nodePresent(const QString &name)
{
    QProcess dump;
    dump.start(QStringLiteral("pw-dump"), {});
    if (!dump.waitForFinished(20000))
        return false;
    const QJsonArray objects = QJsonDocument::fromJson(dump.readAllStandardOutput()).array();
    for (const QJsonValue &v : objects) {
        const QJsonObject props =
            v.toObject().value(QStringLiteral("info")).toObject().value(QStringLiteral("props")).toObject();
        if (props.value(QStringLiteral("node.name")).toString() == name)
            return true;
    }
    return false;
}

// Quiet 16-bit stereo sound, long enough for the test.
bool writeWav(const QString &path, int seconds)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    // A frame is 4 bytes, two channels of 2 bytes each. For 60 seconds that is 2,880,000 frames
    // and 11,520,000 bytes, the length the header promises and the loop below has to deliver.
    const quint32 rate = 48000, frames = rate * quint32(seconds), bytes = frames * 4;
    QByteArray h;
    QDataStream s(&h, QIODevice::WriteOnly);
    s.setByteOrder(QDataStream::LittleEndian);
    s.writeRawData("RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: 4 for WAVE, 24 for the format chunk and 8
    // for the data chunk's head make the 36.
    s << quint32(36 + bytes);
    s.writeRawData("WAVEfmt ", 8);
    // In order: chunk length, PCM, two channels, frames per second, bytes per second (192000),
    // bytes per frame, bits per sample. The casts fix the width of each field in the stream.
    s << quint32(16) << quint16(1) << quint16(2) << rate << quint32(rate * 4) << quint16(4) << quint16(16);
    s.writeRawData("data", 4);
    s << bytes;
    f.write(h);
    // One block is 4800 frames, a tenth of a second at 48000, hence ten blocks for each second.
    QByteArray block(4 * 4800, '\0');
    for (int i = 0; i < seconds * 10; ++i) {
        for (int j = 0; j < 4800; ++j) {
            // A square wave: the sign flips every 24 frames, so a period is 48 frames or 1000 Hz.
            // 4800 is a multiple of 48, so blocks join without a jump.
            const qint16 v = qint16(300 * ((j / 24) % 2 ? 1 : -1));
            std::memcpy(block.data() + 4 * j, &v, 2);
            std::memcpy(block.data() + 4 * j + 2, &v, 2);
        }
        f.write(block);
    }
    return true;
}

} // namespace

class TestPlayingApplications : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    QProcess m_driver;
    QString m_wav;

    // Starts a player into the driver's output node and returns at once; the caller waits for the
    // start. The caller owns the process, and destroying a running QProcess kills it, so the
    // result must be held as long as the stream is needed.
    std::unique_ptr<QProcess> play(const QString &properties)
    {
        auto p = std::make_unique<QProcess>();
        QStringList args{QStringLiteral("--target"), QStringLiteral("fenro.output.audio")};
        if (!properties.isEmpty())
            args << QStringLiteral("-P") << properties;
        p->start(QStringLiteral("pw-play"), args << m_wav);
        return p;
    }
    // Asks the driver over its socket for the applications it sees. The channel is made on the
    // first call and kept for later ones. A failed request gives an empty list, which a polling
    // caller takes as "not yet".
    QStringList reportedByTheDriver()
    {
        static pal::SocketDriverChannel channel(pal::driverSocketPath(), 2000);
        QVariant list;
        QStringList ids;
        if (channel.getProperty({pal::wire::kPlayingApplications, pal::scope::Global, pal::kElementMain}, list)
            == pal::kNoError)
            for (const QVariant &v : list.toList())
                ids << v.toMap().value(QStringLiteral("bundleID")).toString();
        return ids;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // PipeWire's clients find their server through this folder; without it the case would act
        // on the session's own server.
        QVERIFY(!qEnvironmentVariableIsEmpty("PIPEWIRE_RUNTIME_DIR"));
        // One player has a desktop entry with a theme icon (red); the driver
        // reads the entries when it starts.
        const QString data = qEnvironmentVariable("XDG_DATA_HOME");
        QVERIFY(!data.isEmpty());
        QVERIFY(QDir().mkpath(data + QStringLiteral("/applications")));
        QFile entry(data + QStringLiteral("/applications/org.velmora.test.Player.desktop"));
        QVERIFY(entry.open(QIODevice::WriteOnly));
        entry.write("[Desktop Entry]\nType=Application\nName=Test Player\nIcon=velmora-test-player\n"
                    "Exec=velmora-test-player\n");
        entry.close();
        const QString icons = data + QStringLiteral("/icons/hicolor/48x48/apps");
        QVERIFY(QDir().mkpath(icons));
        QImage red(48, 48, QImage::Format_ARGB32);
        red.fill(Qt::red);
        QVERIFY(red.save(icons + QStringLiteral("/velmora-test-player.png")));
        m_wav = m_dir.filePath(QStringLiteral("quiet.wav"));
        // The sound has to outlast the waits of 30 and 20 seconds in the case below, or the
        // players would end and drop out of the lists.
        QVERIFY(writeWav(m_wav, 60));

        m_driver.setProcessChannelMode(QProcess::ForwardedChannels);
        m_driver.start(QStringLiteral(VELMORA_DRIVER_PROGRAM), {});
        QVERIFY(m_driver.waitForStarted(15000));
        // A started process isn't a node yet, and the players name this node as their target.
        QVERIFY(QTest::qWaitFor([] { return nodePresent(QStringLiteral("fenro.output.audio")); }, 60000));
    }
    void cleanupTestCase()
    {
        m_driver.terminate();
        m_driver.waitForFinished(15000);
    }

    void pickerOffersOthersWithIcons()
    {
        // pw-play as it is (no entry, no icon), one with a desktop entry,
        // and a stream of this application's own.
        const auto plain = play({});
        const auto withEntry = play(QStringLiteral("{ application.id = org.velmora.test.Player }"));
        const auto ours = play(QStringLiteral("{ application.id = com.vexo.Velmora application.name = velmora }"));
        for (QProcess *p : {plain.get(), withEntry.get(), ours.get()})
            QVERIFY(p->waitForStarted(5000));
        QVERIFY(QTest::qWaitFor(
            [&] {
                const QStringList ids = reportedByTheDriver();
                // The plain player's identifier isn't known here, so it is covered by the count of
                // three; the other two are looked for by name.
                return ids.size() >= 3 && ids.contains(QStringLiteral("com.vexo.Velmora"))
                       && ids.contains(QStringLiteral("org.velmora.test.Player"));
            },
            30000));
        const QStringList driverIds = reportedByTheDriver();

        pal::followPlayingApplications(100);
        QList<Workspace::RunningApplication> apps;
        // One less than the driver reports, since our own stream must be left out: three
        // identifiers there make two applications here. The assignment keeps the last list read
        // for the checks below.
        QVERIFY2(QTest::qWaitFor([&] { return (apps = Workspace::runningApplications()).size() == driverIds.size() - 1; },
                                 20000),
                 qPrintable(driverIds.join(u' ')));
        // Without this flag the loop would also pass if the player with the desktop entry were
        // missing.
        bool sawEntry = false;
        for (const Workspace::RunningApplication &app : std::as_const(apps)) {
            QVERIFY2(app.bundleIdentifier != QLatin1String("com.vexo.Velmora"), qPrintable(app.localizedName));
            QVERIFY2(app.icon && !app.icon->representations.isEmpty() && !app.icon->representations.first().isNull(),
                     qPrintable(app.bundleIdentifier));
            const QImage image = app.icon->representations.first();
            const QColor centre = image.pixelColor(image.width() / 2, image.height() / 2);
            if (app.bundleIdentifier == QLatin1String("org.velmora.test.Player")) {
                sawEntry = true;
                QCOMPARE(app.localizedName, QStringLiteral("Test Player"));
                QCOMPARE(centre, QColor(Qt::red));
            } else {
                // The generic icon: drawn, not blank.
                QVERIFY2(centre.alpha() == 255 && centre != QColor(Qt::red), qPrintable(app.bundleIdentifier));
            }
        }
        QVERIFY(sawEntry);
    }
};

QTEST_MAIN(TestPlayingApplications)
#include "tst_playingapplications.moc"
