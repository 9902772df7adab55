/*
 * Exercises VEXODriverInterface against the simulated audio system: finding the output device by
 * name, writing the routing table, muting and restoring microphone entries, polling levels and
 * making the device the default output. A test acts on the interface, then compares the table held
 * by the simulated driver, or the log lines caught by LogTap, with what it expects. The simulator
 * is one instance shared by the tests, so init() resets it before each; tests that need the driver
 * missing remove it and install it again later. Asynchronous writes and polls are awaited with
 * QTRY macros, which keep the event loop running.
 */
#include "SimAudioSystem.h"
#include "SimVirtualDriver.h"
#include "VEXODriverInterface.h"
#include "MainTimerTicks.h"

#include <QtTest>

#include <atomic>
#include <mutex>

using namespace std::chrono_literals;
using pal::SimAudioSystem;

namespace {

// Captures the interface's system-log lines.
struct LogTap
{
    // The handler keeps a pointer to this tap, so the tap must stay at one address; its mutex
    // member already rules out copying and moving.
    LogTap()
    {
        VEXODriverInterface::setSystemLogHandler([this](const QString &l) {
            std::lock_guard<std::mutex> g(m);
            lines << l;
        });
    }
    // Takes the handler out while the mutex and the list still exist: members are destroyed after
    // this body, and a line logged later would otherwise reach a dead object.
    ~LogTap() { VEXODriverInterface::setSystemLogHandler({}); }
    // Hands over the lines caught so far and empties the list, so a test can compare the lines of
    // one step exactly.
    QStringList take()
    {
        std::lock_guard<std::mutex> g(m);
        QStringList out = lines;
        lines.clear();
        return out;
    }
    // Counts lines that contain the needle, minding case and leaving the list as it is. A line
    // with two occurrences counts once, and a short needle also matches longer messages that
    // contain it.
    int count(const QString &needle)
    {
        std::lock_guard<std::mutex> g(m);
        int n = 0;
        for (const QString &l : lines)
            n += l.contains(needle) ? 1 : 0;
        return n;
    }
    std::mutex m;
    QStringList lines;
};

QVariantMap bus(bool enabled, double volume, bool muted)
{
    return {{"enabled", enabled}, {"volume", volume}, {"muted", muted}};
}

// Builds one routing table row whose two buses share the same volume and mute state. The start of
// the id decides how muting treats the row: "%0%" and "%%" mark microphones, other ids are left
// alone.
QVariantMap entry(const QString &id, double volume = 0.8, bool muted = false)
{
    return {{"bundleID", id}, {"deviceName", "K7"}, {"solo", false}, {"streamID", quint64(0)},
            {"input1", bus(true, volume, muted)}, {"input2", bus(true, volume, muted)}};
}

// Polls every 10 ms and checks the default device after 20 ms, so tests that wait for either end
// quickly. Waits in the tests are derived from these values.
VEXODriverInterface::Timing fast()
{
    VEXODriverInterface::Timing t;
    t.pollInterval = 10ms;
    t.defaultCheckDelay = 20ms;
    return t;
}

} // namespace

// QtTest runs the private slots as tests in the order declared here. A slot ending in _data fills
// the rows for the slot of the same name, and init() runs again before each row.
class TestDriverInterface : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void findsDeviceByNameWithCaseSensitiveContainment_data();
    void findsDeviceByNameWithCaseSensitiveContainment();
    void refusedWriteLogsStatusAndErrorType_data();
    void refusedWriteLogsStatusAndErrorType();
    void muteRewritesOnlyMicrophoneEntries_data();
    void muteRewritesOnlyMicrophoneEntries();
    void queuedWritesKeepCallOrderAndMuteComesAfterThem();
    void withoutDriverNothingIsWrittenAndPollNeverCalls();
    void failedLevelReadFindsDeviceAgainAndRestoresTable();
    void tableAskedForWhileDriverAbsentArrivesMutedAfterMute();
    void secondStartReplacesCallback();
    void defaultOutputIsSetAndChecked_data();
    void defaultOutputIsSetAndChecked();
    void driverOutputBecomesDefaultEachTimeItAppears();
    void restoreGivesBackTheMicrophonesAsTheUserSetThem();
};

void TestDriverInterface::init()
{
    // Devices, refused writes or a routing table left by one test would otherwise reach the next.
    // Tests also count on the driver being installed after this call.
    SimAudioSystem::instance().reset();
}

// An empty expected name means that no device may be found. The search is for a device name
// containing "FENRO Output" with the same case, so "FENRO Output 2" matches and "fenro output"
// does not.
void TestDriverInterface::findsDeviceByNameWithCaseSensitiveContainment_data()
{
    QTest::addColumn<QStringList>("devices");
    QTest::addColumn<QString>("expected");
    QTest::newRow("numbered name found") << QStringList{"Speakers", "FENRO Output 2"} << "FENRO Output 2";
    QTest::newRow("other case not found") << QStringList{"fenro output"} << "";
    QTest::newRow("first match wins") << QStringList{"fenro output", "FENRO Output A", "FENRO Output B"} << "FENRO Output A";
    QTest::newRow("no devices") << QStringList{} << "";
}

void TestDriverInterface::findsDeviceByNameWithCaseSensitiveContainment()
{
    QFETCH(QStringList, devices);
    QFETCH(QString, expected);
    auto &sim = SimAudioSystem::instance();
    // The simulated driver's own output is called "FENRO Output" too and would match in rows that
    // expect another device or none.
    sim.installDriver(false);
    for (const QString &name : devices)
        sim.addDevice({.name = name.toStdString(), .inputChannels = 0, .outputChannels = 2});
    // The lookup line is logged by the time deviceID() returns, possibly already during
    // construction, so the tap has to be in place before the interface.
    LogTap tap;
    VEXODriverInterface driver;
    if (expected.isEmpty()) {
        // ID 0 stands for "no device" throughout these tests.
        QCOMPARE(driver.deviceID(), 0u);
        QCOMPARE(tap.count("❌ 未找到设备: FENRO Output（启动查询后会持续尝试）"), 1);
    } else {
        const auto id = sim.deviceByName(expected.toStdString());
        QCOMPARE(driver.deviceID(), id);
        QCOMPARE(tap.count(QString("✅ 找到设备: FENRO Output (ID: %1)").arg(id)), 1);
    }
}

// Three statuses have an explanatory second log line. An empty typeLine means the status line must
// stand alone.
void TestDriverInterface::refusedWriteLogsStatusAndErrorType_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("typeLine");
    QTest::newRow("bad size") << int(pal::kErrBadPropertySize) << "   错误类型: 属性大小错误";
    QTest::newRow("not running") << int(pal::kErrNotRunning) << "   错误类型: 音频硬件未运行";
    QTest::newRow("illegal") << int(pal::kErrIllegalOperation) << "   错误类型: 非法操作";
    QTest::newRow("other") << int(pal::kErrUnspecified) << "";
}

void TestDriverInterface::refusedWriteLogsStatusAndErrorType()
{
    QFETCH(int, status);
    QFETCH(QString, typeLine);
    auto &sim = SimAudioSystem::instance();
    VEXODriverInterface driver;
    // Gives the driver a table before writes are refused, so the end of the test can show that a
    // failed write leaves the earlier table in place.
    QVERIFY(driver.writeConfig({entry("com.app.one")}));
    sim.refusePropertyWrite(sim.driverOutputDevice(), pal::prop::AppRouting, status);
    // Set up after the successful write, whose own log line would otherwise spoil the exact
    // comparison below.
    LogTap tap;
    QVERIFY(!driver.writeConfig({entry("com.app.two")}));
    // The status appears in decimal and in hex: kErrUnspecified, 2003329396, is logged as
    // "2003329396 (0x77686174)".
    QStringList expected{QString("❌ 无法设置配置: %1 (0x%2)").arg(status).arg(quint32(status), 0, 16)};
    if (!typeLine.isEmpty())
        expected << typeLine;
    QCOMPARE(tap.take(), expected);
    QCOMPARE(sim.driver().routingTable().value(0).toMap().value("bundleID").toString(), "com.app.one");
}

void TestDriverInterface::muteRewritesOnlyMicrophoneEntries_data()
{
    QTest::addColumn<QVariantList>("table");
    QTest::addColumn<bool>("written");
    // One bus is not a map and the other is missing. Muting must still leave two complete, muted
    // buses in this row.
    QVariantMap bare{{"bundleID", "%%Line In"}, {"streamID", quint64(2)}, {"input1", "not a map"}};
    QTest::newRow("two apps and two microphones")
        << QVariantList{entry("com.app.one"), entry("%0%K7 Mic"), entry("com.app.two", 0.3, true), entry("%%USB Audio")}
        << true;
    QTest::newRow("microphone with odd buses") << QVariantList{entry("com.app.one"), QVariant(bare)} << true;
    // None of these ids starts with "%0%" or "%%", not even the plain "0", so the mute has nothing
    // to write and returns false.
    QTest::newRow("no microphone entries")
        << QVariantList{entry("com.app.one"), entry("__input2_device__"), entry("0")} << false;
    QTest::newRow("empty table") << QVariantList{} << false;
}

void TestDriverInterface::muteRewritesOnlyMicrophoneEntries()
{
    QFETCH(QVariantList, table);
    QFETCH(bool, written);
    auto &sim = SimAudioSystem::instance();
    VEXODriverInterface driver;
    QCOMPARE(driver.writeConfig(table), true);
    // Starts after the first write, so the update line counted below can only come from the mute.
    LogTap tap;
    QCOMPARE(driver.muteAllShmMicsSync(), written);
    const QVariantList after = sim.driver().routingTable();
    QCOMPARE(after.size(), table.size());
    QCOMPARE(tap.count("✅ 配置已更新"), written ? 1 : 0);
    QCOMPARE(tap.count("muteAllShmMicsSync: 已静音所有共享内存麦克风"), written ? 1 : 0);
    for (int i = 0; i < table.size(); ++i) {
        const QVariantMap before = table[i].toMap();
        const QVariantMap now = after[i].toMap();
        const QString id = before.value("bundleID").toString();
        QCOMPARE(now.value("bundleID").toString(), id);
        // Rows that are not microphones must come back identical, field by field, at the same
        // position.
        if (!id.startsWith("%0%") && !id.startsWith("%%")) {
            QCOMPARE(now, before);
            continue;
        }
        for (const char *key : {"input1", "input2"}) {
            const QVariant v = now.value(key);
            // toMap() turns a value that is not a map into an empty one, so the type is checked
            // first.
            QCOMPARE(v.typeId(), int(QMetaType::QVariantMap));
            const QVariantMap b = v.toMap();
            QCOMPARE(b.value("volume").typeId(), int(QMetaType::Double));
            QCOMPARE(b.value("volume").toDouble(), 0.0);
            QCOMPARE(b.value("muted").toBool(), true);
            // Muting silences a bus without disabling it, and the row with odd buses gets enabled
            // ones.
            QCOMPARE(b.value("enabled").toBool(), true);
        }
        for (const QString &k : before.keys()) {
            if (k != "input1" && k != "input2")
                QCOMPARE(now.value(k), before.value(k));
        }
    }
}

void TestDriverInterface::queuedWritesKeepCallOrderAndMuteComesAfterThem()
{
    auto &sim = SimAudioSystem::instance();
    VEXODriverInterface driver;
    LogTap tap;
    // Nothing waits between these calls, so the writes pile up in the interface's queue with the
    // mute behind them.
    for (int i = 0; i < 100; ++i)
        driver.writeConfigAsync({entry(QString("com.app.%1").arg(i)), entry("%0%K7", i / 100.0)});
    QVERIFY(driver.muteAllShmMicsSync()); // returns after the hundred writes
    const QVariantList t = sim.driver().routingTable();
    QCOMPARE(t.size(), 2);
    QCOMPARE(t[0].toMap().value("bundleID").toString(), "com.app.99");
    QCOMPARE(t[1].toMap().value("input1").toMap().value("muted").toBool(), true);
    // A hundred queued writes and the mute's own make 101: no write is dropped or merged with a
    // later one.
    QCOMPARE(tap.count("✅ 配置已更新"), 101);

    // This time no synchronous call follows, so the end of the queue is recognised by the last
    // table reaching the driver.
    for (int i = 0; i < 100; ++i)
        driver.writeConfigAsync({entry(QString("com.last.%1").arg(i))});
    QTRY_COMPARE(sim.driver().routingTable().value(0).toMap().value("bundleID").toString(), "com.last.99");
}

// Without a device the calls that need one return false and log why, while monitoring still
// starts, because its polls are what look for the device.
void TestDriverInterface::withoutDriverNothingIsWrittenAndPollNeverCalls()
{
    auto &sim = SimAudioSystem::instance();
    sim.installDriver(false);
    LogTap tap;
    VEXODriverInterface driver("FENRO Output", fast());
    QVERIFY(!driver.writeConfig({entry("com.app.one")}));
    // Counted at once, since the fetchStreamIDs and mute messages further down contain the same
    // words.
    QCOMPARE(tap.count("设备未找到"), 1);
    QVERIFY(!driver.readConfig());
    QVERIFY(!driver.fetchOutputStreamIDs());
    QCOMPARE(tap.count("❌ fetchStreamIDs: 设备未找到"), 1);
    QVERIFY(!driver.setInput2AsDefaultDevice());
    QCOMPARE(tap.count("⚠️  未找到 FENRO Output 设备，不进行设置"), 1);
    QVERIFY(!driver.muteAllShmMicsSync());
    QCOMPARE(tap.count("muteAllShmMicsSync: 设备未找到，跳过"), 1);
    int calls = 0;
    QVERIFY(driver.startLevelMonitoring([&](const QVariantList &) { ++calls; }));
    QVERIFY(waitMainTimerTicks(fast().pollInterval, 8)); // eight polls
    QCOMPARE(calls, 0);
    QVERIFY(driver.isMonitoring());
}

// Plays through a driver restart: a poll fails to read and drops the device ID, a table written
// meanwhile is kept, and a later poll finds the new device and writes that table to it.
void TestDriverInterface::failedLevelReadFindsDeviceAgainAndRestoresTable()
{
    auto &sim = SimAudioSystem::instance();
    VEXODriverInterface driver("FENRO Output", fast());
    const QVariantList table{entry("com.app.one", 0.5, true), entry("%0%K7")};
    driver.writeConfigAsync(table);
    int calls = 0;
    QVERIFY(driver.startLevelMonitoring([&](const QVariantList &) { ++calls; }));
    QTRY_VERIFY(calls > 0);

    LogTap tap;
    // Fetched before the driver goes, because the expected log line names the old ID.
    const auto oldId = sim.driverOutputDevice();
    sim.installDriver(false); // the driver restarts and forgets its table
    QTRY_COMPARE(tap.count(QString("⚠️ 读取电平失败，设备 ID %1 可能已失效，下次查询将重试").arg(oldId)), 1);
    QCOMPARE(driver.deviceID(), 0u);
    // With the ID at 0 there are no levels to report, so the count must stand still from here
    // until the driver is back.
    const int callsWhileGone = calls;
    // The user mutes a channel while the driver is away: that write is lost
    // unless the interface keeps it.
    const QVariantList mutedTable{entry("com.app.one", 0.5, true), entry("%0%K7", 0.7, true)};
    driver.writeConfigAsync(mutedTable);
    QVERIFY(waitMainTimerTicks(fast().pollInterval, 5)); // five polls
    QCOMPARE(calls, callsWhileGone);
    QCOMPARE(tap.count("⚠️ 读取电平失败"), 1); // rescans without reading

    sim.installDriver(true);
    const auto newId = sim.driverOutputDevice();
    QTRY_VERIFY(calls > callsWhileGone);
    QCOMPARE(driver.deviceID(), newId);
    QCOMPARE(tap.count(QString("🔁 查询时重新找到设备 FENRO Output (ID: %1)").arg(newId)), 1);
    // The driver holds the table the user set last, the channel muted.
    QTRY_COMPARE(sim.driver().routingTable(), mutedTable);
}

void TestDriverInterface::tableAskedForWhileDriverAbsentArrivesMutedAfterMute()
{
    auto &sim = SimAudioSystem::instance();
    sim.installDriver(false);
    VEXODriverInterface driver("FENRO Output", fast());
    driver.writeConfigAsync({entry("com.app.one"), entry("%%Line In", 0.9)});
    // The mute returns false for want of a device, yet it must change the kept table, or the
    // microphone would be open once the driver appears.
    QVERIFY(!driver.muteAllShmMicsSync());
    // The callback has nothing to do: monitoring runs here for its polls, which find the driver
    // and deliver the kept table.
    QVERIFY(driver.startLevelMonitoring([](const QVariantList &) {}));
    sim.installDriver(true);
    QTRY_COMPARE(sim.driver().routingTable().size(), 2);
    const QVariantMap mic = sim.driver().routingTable()[1].toMap();
    QCOMPARE(mic.value("input1").toMap().value("muted").toBool(), true);
    QCOMPARE(mic.value("input2").toMap().value("volume").toDouble(), 0.0);
    QCOMPARE(sim.driver().routingTable()[0].toMap(), entry("com.app.one"));
}

void TestDriverInterface::secondStartReplacesCallback()
{
    auto &sim = SimAudioSystem::instance();
    VEXODriverInterface driver("FENRO Output", fast());
    QVERIFY(driver.writeConfig({entry("com.app.one")}));
    std::atomic<int> first{0}, second{0};
    QVariantList seen;
    LogTap tap;
    QVERIFY(driver.startLevelMonitoring([&](const QVariantList &) { ++first; }));
    QTRY_VERIFY(first > 0);
    QVERIFY(driver.startLevelMonitoring([&](const QVariantList &l) {
        ++second;
        seen = l;
    }));
    QCOMPARE(tap.count("⚠️  电平查询已在运行"), 1);
    // Read after the second start has returned. From then on the first callback may not run again,
    // while the second is awaited for at least three calls.
    const int firstAtSwitch = first;
    QTRY_VERIFY(second > 2);
    QCOMPARE(first.load(), firstAtSwitch);
    QCOMPARE(seen.value(0).toMap().value("bundleID").toString(), "com.app.one");
    Q_UNUSED(sim);
}

// Each fault name picks a setup in the test below. The "%1" in the "ignored" row is filled with
// the speakers' ID there.
void TestDriverInterface::defaultOutputIsSetAndChecked_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QString>("lastLine");
    QTest::newRow("takes effect") << "" << true << "✅ 验证成功：设备已设置为默认";
    QTest::newRow("already default") << "already" << true << "✅ FENRO Output 已经是默认输出设备";
    QTest::newRow("silently ignored") << "ignored" << false << "⚠️  警告：设置未生效，当前默认设备仍然是 %1";
    QTest::newRow("refused") << "refused" << false << "❌ 设置默认设备失败，错误代码: 2003329396";
}

void TestDriverInterface::defaultOutputIsSetAndChecked()
{
    QFETCH(QString, fault);
    QFETCH(bool, result);
    QFETCH(QString, lastLine);
    auto &sim = SimAudioSystem::instance();
    const auto speakers = sim.addDevice({.name = "Speakers", .inputChannels = 0, .outputChannels = 2});
    QCOMPARE(sim.setDefaultDevice(true, speakers), pal::kNoError);
    // "already" makes the driver the default beforehand. "ignored" lets the change be accepted
    // without effect, which only reading the default back can reveal, and "refused" makes the
    // write itself fail.
    if (fault == "already")
        QCOMPARE(sim.setDefaultDevice(true, sim.driverOutputDevice()), pal::kNoError);
    else if (fault == "ignored")
        sim.ignoreDefaultDeviceChanges(true);
    else if (fault == "refused")
        sim.refusePropertyWrite(pal::kSystemObject, pal::prop::DefaultOutputDevice, pal::kErrUnspecified);
    VEXODriverInterface driver; // the real 100 ms wait before the check
    LogTap tap;
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(driver.setInput2AsDefaultDevice(), result);
    // In the other two rows there is no accepted change to verify, so no waiting time is required
    // of them.
    if (fault.isEmpty() || fault == "ignored")
        QVERIFY(clock.elapsed() >= 100);
    const QStringList lines = tap.take();
    QCOMPARE(lines.first(), "🔍 查找 FENRO Output 设备 (UID: fenro.output.audio)...");
    QVERIFY(lines.contains("   ✅ 匹配目标设备！"));
    QCOMPARE(lines.last(), lastLine.arg(speakers));
    pal::ObjectID now = 0;
    sim.getDefaultDevice(true, now);
    // Asks the system itself, so a wrong return value from the interface cannot hide a wrong
    // default.
    QCOMPARE(now, result ? sim.driverOutputDevice() : speakers);
    if (fault.isEmpty())
        QVERIFY(lines.contains(QString("   验证：当前默认设备 ID=%1, Name='FENRO Output'").arg(sim.driverOutputDevice())));
}

void TestDriverInterface::driverOutputBecomesDefaultEachTimeItAppears()
{
    auto &sim = SimAudioSystem::instance();
    const auto speakers = sim.addDevice({.name = "Speakers", .inputChannels = 0, .outputChannels = 2});
    QCOMPARE(sim.setDefaultDevice(true, speakers), pal::kNoError);
    sim.installDriver(false);
    LogTap tap;
    VEXODriverInterface driver(QStringLiteral("FENRO Output"), fast());
    std::atomic<int> appeared{0};
    driver.followDriverOutput([&] { ++appeared; });
    const QVariantList table{entry("%0%K7"), entry("com.example.music", 0.3)};
    driver.writeConfigAsync(table);   // no driver yet: kept for it

    // The driver starts after the application: the default follows, the kept table is written.
    sim.installDriver(true);
    pal::ObjectID now = 0;
    // The comma expression reads the default again at each retry. Its extra parentheses keep the
    // macro from taking the comma as an argument separator.
    QTRY_VERIFY((sim.getDefaultDevice(true, now), now == sim.driverOutputDevice()));
    QTRY_COMPARE(sim.driver().routingTable(), table);
    QTRY_COMPARE(appeared.load(), 1);

    // The user picks the speakers: a device list change elsewhere leaves that be.
    QCOMPARE(sim.setDefaultDevice(true, speakers), pal::kNoError);
    const auto other = sim.addDevice({.name = "Headset", .inputChannels = 0, .outputChannels = 2});
    sim.waitForNotifications();
    // Something that must not happen cannot be awaited, so a wrong switch back to the driver gets
    // 200 ms to show itself.
    QTest::qWait(200);
    QVERIFY((sim.getDefaultDevice(true, now), now == speakers));
    QCOMPARE(appeared.load(), 1);

    // The driver ends and comes back (new ids, an empty table): default and table again.
    sim.installDriver(false);
    sim.waitForNotifications();
    // The interface has to notice the loss before the driver returns, so that the return counts as
    // a new appearance.
    QTRY_COMPARE(driver.deviceID(), 0u);
    sim.driver().setRoutingTable({});   // a new driver holds no table
    sim.installDriver(true);
    QTRY_VERIFY((sim.getDefaultDevice(true, now), now == sim.driverOutputDevice()));
    QTRY_COMPARE(sim.driver().routingTable(), table);
    QTRY_COMPARE(appeared.load(), 2);
    QVERIFY(tap.count("🔁 FENRO Output 已出现") == 2);
    sim.removeDevice(other);
}

void TestDriverInterface::restoreGivesBackTheMicrophonesAsTheUserSetThem()
{
    auto &sim = SimAudioSystem::instance();
    sim.installDriver(false);
    VEXODriverInterface driver(QStringLiteral("FENRO Output"), fast());
    // Level monitoring is not started in this test, so following the driver is what finds the
    // device after each restart.
    driver.followDriverOutput();
    sim.installDriver(true);
    QTRY_VERIFY(driver.deviceID() != 0);
    const QVariantList table{entry("com.app.one", 0.3, true), entry("%0%K7", 0.7), entry("%%Line In", 0.4)};
    QVERIFY(driver.writeConfig(table));

    // Nothing muted: nothing to give back.
    LogTap tap;
    driver.restoreShmMicsAsync();
    QVERIFY(driver.muteAllShmMicsSync()); // queued behind the restore
    // The one update belongs to the mute. The restore queued before it had nothing muted to give
    // back and must not write.
    QCOMPARE(tap.count("✅ 配置已更新"), 1);
    QCOMPARE(tap.count("restoreShmMics"), 0);
    const QVariantList muted = sim.driver().routingTable();
    QVERIFY(muted != table);

    // The driver restarts while they are muted: it gets them muted.
    sim.installDriver(false);
    sim.waitForNotifications();
    QTRY_COMPARE(driver.deviceID(), 0u);
    sim.driver().setRoutingTable({});
    sim.installDriver(true);
    QTRY_COMPARE(sim.driver().routingTable(), muted);

    // The device is back: the driver has the table the user set, not the
    // muted one, and keeps it across its next restart.
    driver.restoreShmMicsAsync();
    QTRY_COMPARE(sim.driver().routingTable(), table);
    QTRY_COMPARE(tap.count("restoreShmMics: 已恢复共享内存麦克风"), 1);
    sim.installDriver(false);
    sim.waitForNotifications();
    QTRY_COMPARE(driver.deviceID(), 0u);
    sim.driver().setRoutingTable({});
    sim.installDriver(true);
    QTRY_COMPARE(sim.driver().routingTable(), table);
}

// Supplies a main() with a QCoreApplication, which gives the timers an event loop without needing
// a display.
QTEST_GUILESS_MAIN(TestDriverInterface)
#include "tst_driverinterface.moc"
