// BridgeAudio on the PipeWire audio system, against the private server of
// pw-fixture.sh: the device lists and SetDeviceSampleRate.
#include "BridgeAudio.h"
#include "PipeWireAudioSystem.h"

#include <QProcess>
#include <QtTest>

using namespace std::chrono_literals;

namespace {

// False covers a program that cannot start, one still running after 10 seconds, a crash and a
// non-zero exit code. In the first two cases `out` keeps its old content.
bool run(const QString &program, const QStringList &args, QByteArray *out = nullptr)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(10000))
        return false;
    // Filled before the exit status is judged, so a caller can receive output together with a
    // false result.
    if (out)
        *out = p.readAllStandardOutput();
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

QStringList names(const QVariantList &list)
{
    QStringList out;
    for (const QVariant &v : list)
        out << v.toMap().value("name").toString();
    return out;
}

// Destroys the node of that node.name.
bool destroyNode(const QString &nodeName)
{
    QByteArray list;
    if (!run("pw-cli", {"ls", "Node"}, &list))
        return false;
    const int at = list.indexOf("node.name = \"" + nodeName.toUtf8() + "\"");
    if (at < 0)
        return false;
    // The id line stands ahead of the node's properties in the listing, so the nearest one before
    // the name belongs to that node. In "\tid 57," the 4 skips the tab, "id" and the blank; the
    // comma is 6 past the tab, and 6 - 4 leaves the two digits.
    const int idAt = list.lastIndexOf("\tid ", at);
    return run("pw-cli", {"destroy", QString::fromLatin1(list.mid(idAt + 4, list.indexOf(',', idAt) - idAt - 4))});
}

BridgeAudio::Timing fastTiming()
{
    BridgeAudio::Timing t;
    t.deviceCacheInterval = 100ms;
    t.deviceCacheSettle = 20ms;
    t.endpointPollInterval = 10ms;
    return t;
}

} // namespace

class TestBridgeAudioPipeWire : public QObject
{
    Q_OBJECT

    std::unique_ptr<pal::PipeWireAudioSystem> m_system;
    const QString mic = qEnvironmentVariable("VELMORA_PW_MIC_DESCRIPTION");
    const QString speakers = qEnvironmentVariable("VELMORA_PW_SPEAKERS_DESCRIPTION");

    // QProcess::execute gives a negative number when the script cannot start or crashes, so both
    // count as a failed reset like a non-zero exit code.
    static bool reset()
    {
        return QProcess::execute(qEnvironmentVariable("VELMORA_PW_FIXTURE_SCRIPT"),
                                 {"reset", qEnvironmentVariable("VELMORA_PW_FIXTURE_DIR")})
            == 0;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(reset());
        m_system = std::make_unique<pal::PipeWireAudioSystem>();
        pal::setAudioSystem(m_system.get());
    }
    void cleanupTestCase()
    {
        // setAudioSystem was given a bare pointer while m_system kept the ownership, so it is
        // withdrawn before the object is destroyed.
        pal::setAudioSystem(nullptr);
        m_system.reset();
        reset();
    }

    void listsShowTheDevicesButNotTheDriversInputs()
    {
        // The driver's stream-mix source is left out of the inputs.
        QVERIFY(run("pw-cli", {"create-node", "adapter",
                               "{ factory.name=support.null-audio-sink node.name=fenro.streammix "
                               "node.description=\"FENRO Stream Mix\" media.class=Audio/Source/Virtual "
                               "audio.position=[ FL FR ] object.linger=true }"}));
        BridgeAudio bridge(fastTiming(), {});
        bridge.initMonitorDevice();
        // Retried because the device list may still be filling after initMonitorDevice; the two
        // lists below are then read once.
        QTRY_VERIFY(names(bridge.GetDeviceList(0)).contains(mic));
        const QVariantList inputs = bridge.GetDeviceList(1);
        const QVariantList outputs = bridge.GetDeviceList(2);
        QVERIFY2(names(inputs).contains(mic), qPrintable(names(inputs).join(", ")));
        QVERIFY(!names(inputs).contains(speakers));
        QVERIFY(!names(inputs).contains("FENRO Stream Mix"));
        QVERIFY2(names(outputs).contains(speakers), qPrintable(names(outputs).join(", ")));
        QVERIFY(!names(outputs).contains(mic));
        // The check above has shown the microphone to be in the list, so the comparisons inside
        // run at least once.
        for (const QVariant &v : inputs) {
            const QVariantMap m = v.toMap();
            if (m.value("name") == mic) {
                QCOMPARE(m.value("maxInputChannels").toInt(), 1);
                QCOMPARE(m.value("defaultSampleRate").toDouble(), 44100.0);
            }
        }
        bridge.Stop();
        // object.linger keeps the node alive after the pw-cli that created it has exited, so it
        // has to be removed by hand.
        QVERIFY(destroyNode("fenro.streammix"));
    }

    void setDeviceSampleRateChangesTheServersRate()
    {
        BridgeAudio bridge(fastTiming(), {});
        // No initMonitorDevice here: the rate can be set without an engine.
        QVERIFY(bridge.SetDeviceSampleRate(speakers, 88200));
        QByteArray out;
        QVERIFY(run("pw-metadata", {"-n", "settings", "0", "clock.force-rate"}, &out));
        QVERIFY2(out.contains("value:'88200'"), out.constData());
        QCOMPARE(bridge.GetDeviceCurrentRateKHz(speakers), BridgeAudio::sampleRateText(88200));
        // A rate the device cannot take, and a fixed-rate device, are refused.
        QVERIFY(!bridge.SetDeviceSampleRate(speakers, 22050));
        QVERIFY(!bridge.SetDeviceSampleRate(mic, 48000));
        QCOMPARE(bridge.GetDeviceCurrentRateKHz(mic), BridgeAudio::sampleRateText(44100));
        // The two refused calls must have left the forced rate where the accepted one put it.
        QVERIFY(run("pw-metadata", {"-n", "settings", "0", "clock.force-rate"}, &out));
        QVERIFY2(out.contains("value:'88200'"), out.constData());
    }
};

QTEST_GUILESS_MAIN(TestBridgeAudioPipeWire)
#include "tst_bridgeaudio_pipewire.moc"
