// The device manager end to end: hidsim, the real link stack and the
// simulated microphone. Scans are driven by hand; the watchdog runs on an
// injected clock.
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <optional>
#include <QScopeGuard>
#include <sys/stat.h>

#include "HIDDevice.h"
#include "HIDHotplugManager.h"
#include "SimMicrophone.h"
#include "hidsim.h"
#include "razi_port.h"
#include "razi_response.h"
#include "razi_route.h"

using Model = SimMicrophone::Model;
Q_DECLARE_METATYPE(Model)

namespace {

HIDHotplugManager *mgr() { return HIDHotplugManager::instance(); }

void scan() { QMetaObject::invokeMethod(mgr(), "onScanTimer", Qt::DirectConnection); }
void health() { QMetaObject::invokeMethod(mgr(), "checkConnectionHealth", Qt::DirectConnection); }

QByteArray bytes(std::initializer_list<int> list)
{
    QByteArray b;
    for (int v : list)
        b.append(char(v));
    return b;
}

QString logPath(const QString &name)
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).filePath(name);
}

QStringList logLines(const QString &name)
{
    QFile f(logPath(name));
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
}

hidsim::DeviceSpec rawSpec(const std::string &path, quint16 vid, quint16 pid, quint16 page)
{
    hidsim::DeviceSpec s;
    s.path = path;
    s.vendorId = vid;
    s.productId = pid;
    s.usagePage = page;
    return s;
}

bool identified(const QVariantMap &info)
{
    return info.contains("name") && info.contains("sn") && info.contains("version");
}

// Runs the event loop itself: QTest::qWait sleeps between passes, which
// would slow the link stack's 1 ms tick down to about one in ten.
template<class Pred>
bool waitUntil(Pred pred, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!pred()) {
        if (t.elapsed() > ms)
            return false;
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

// Routes and requests of earlier tests' microphones have aged out.
bool linkSettled()
{
    for (const auto &e : res_list)
        if (e.active)
            return false;
    return razi_ro_get_rolist()[0].next == 0;
}

// Each test's microphone takes a fresh link address, so routes the stack
// still holds from an earlier test never stand in for a new login.
quint8 s_nextChannel = 0x40;

} // namespace

class TestHotplugManager : public QObject
{
    Q_OBJECT

    std::unique_ptr<SimMicrophone> m_mic;

    SimMicrophone &plugMic(Model model, bool twoInterfaces = false)
    {
        m_mic = std::make_unique<SimMicrophone>(model);
        simlink::Address a = m_mic->address();
        a.channel = s_nextChannel++;
        m_mic->setAddress(a);
        m_mic->setHeartbeatInterval(100);
        m_mic->setSecondInterface(twoInterfaces);
        m_mic->plugIn();
        return *m_mic;
    }

    // Plugs a microphone, scans and waits for its full identity.
    SimMicrophone &connectMic(Model model)
    {
        SimMicrophone &mic = plugMic(model);
        scan();
        // Answers of an earlier test's device may still sit in the link's queue:
        // wait for this device's own login as well.
        const quint8 channel = mic.address().channel;
        if (!waitUntil([channel] { return mgr()->peerAddress().chid == channel && identified(mgr()->getDeviceInfo()); },
                       30000))
            qWarning() << "the microphone was not identified in time";
        return mic;
    }

private slots:
    void initTestCase()
    {
        mgr()->setScanInterval(3600 * 1000); // scans are driven by the tests
    }

    void init()
    {
        hidsim::reset();
        mgr()->setClock({});
        mgr()->setUpgrading(false);
        mgr()->startAndConnectDevice();
        scan(); // nothing attached: clears a scan skip left by a watchdog reopen
    }

    void cleanup()
    {
        m_mic.reset();
        waitUntil([] { return false; }, 50); // the link drains what it still holds
        mgr()->stopAndDisconnectDevice();
        hidsim::reset();
        QVERIFY(QThreadPool::globalInstance()->waitForDone(20000)); // the handles are closed
        QCOMPARE(hidsim::record().closeDuringRead, 0);
        QTest::qWait(20);
    }

    void identityArrives_data()
    {
        QTest::addColumn<Model>("model");
        QTest::addColumn<QString>("version");
        QTest::newRow("K7") << Model::K7 << "V1.05";
        QTest::newRow("R40") << Model::R40 << "V2.123";
        QTest::newRow("T90") << Model::T90 << "V3.07";
    }
    void identityArrives()
    {
        QFETCH(Model, model);
        QFETCH(QString, version);
        QSignalSpy spy(mgr(), &HIDHotplugManager::deviceConnected);
        QSignalSpy reports(mgr()->device(), &HIDDevice::dataReceived);
        SimMicrophone &mic = plugMic(model);
        scan();
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy[0][1].toBool(), true);
        QCOMPARE(spy[0][0].toMap().value("dpid").toInt(), int(mic.productId()));
        QVERIFY(!spy[0][0].toMap().contains("name"));

        QVERIFY(waitUntil([&] { return identified(spy.last()[0].toMap()); }, 30000));
        // One notification per answer: name, then serial number, then version.
        QVERIFY(spy.count() >= 4);
        QVERIFY(spy[1][0].toMap().contains("name") && !spy[1][0].toMap().contains("sn"));
        QVERIFY(spy[2][0].toMap().contains("sn") && !spy[2][0].toMap().contains("version"));
        const QVariantMap info = spy[3][0].toMap();
        QCOMPARE(spy[3][1].toBool(), true);
        QCOMPARE(info.value("dpid").toInt(), int(mic.productId()));
        QCOMPARE(info.value("vid").toInt(), int(mic.address().type));
        QCOMPARE(info.value("pid").toInt(), int(mic.address().id));
        QCOMPARE(info.value("name").toString(), mic.name());
        QCOMPARE(info.value("sn").toString(), mic.serial());
        QCOMPARE(info.value("version").toString(), version);
        QVERIFY(waitUntil([&] { return mic.subscriberCount() == 1; }, 30000));

        // Unplugged: the last notification still names the device; the map then forgets it.
        spy.clear();
        mic.unplug();
        QTRY_COMPARE(spy.count(), 1);
        QCOMPARE(spy[0][1].toBool(), false);
        QVERIFY(identified(spy[0][0].toMap()));
        QVariantMap after = mgr()->getDeviceInfo();
        QVERIFY(!after.contains("name") && !after.contains("sn") && !after.contains("version"));

        // Answers read before the close but handled after it (a loaded
        // machine) do not bring the identity back: replayed here.
        QVERIFY(!reports.isEmpty());
        spy.clear();
        const QList<QList<QVariant>> answers = reports; // replaying adds to the spy
        for (const QList<QVariant> &r : answers)
            emit mgr()->device()->dataReceived(r[0].toString(), r[1].toByteArray());
        waitUntil([] { return false; }, 100);
        QCOMPARE(spy.count(), 0);
        after = mgr()->getDeviceInfo();
        QVERIFY(!after.contains("name") && !after.contains("sn") && !after.contains("version"));
        QCOMPARE(after.value("dpid").toInt(), int(mic.productId()));
        QCOMPARE(after.value("vid").toInt(), int(mic.address().type));
        QVERIFY(!mgr()->isDevicePresent());
    }

    void twoInterfacesKeepIdentityUntilTheLastCloses()
    {
        SimMicrophone &mic = plugMic(Model::R40, true);
        QSignalSpy spy(mgr(), &HIDHotplugManager::deviceConnected);
        scan();
        QCOMPARE(spy.count(), 2); // one per interface
        QVERIFY(waitUntil([] { return identified(mgr()->getDeviceInfo()); }, 30000));
        spy.clear();
        mic.unplug();
        QTRY_COMPARE(spy.count(), 2);
        QCOMPARE(spy[0][1].toBool(), true);
        QCOMPARE(spy[1][1].toBool(), false);
        QVERIFY(identified(spy[0][0].toMap()));
        QVERIFY(identified(spy[1][0].toMap()));
        QVERIFY(!identified(mgr()->getDeviceInfo()));
    }

    void missingNameIsAskedAgainAfterOpen()
    {
        waitUntil([] { return false; }, 600); // lets the re-asks of earlier opens run out
        SimMicrophone &mic = plugMic(Model::R40);
        mic.setIgnored(1, true);
        auto nameRequests = [&] {
            int n = 0;
            for (const auto &m : mic.received())
                n += m.msgid == 1 ? 1 : 0;
            return n;
        };
        QElapsedTimer sinceOpen;
        scan();
        sinceOpen.start();
        QVERIFY(waitUntil([&] { return mgr()->getDeviceInfo().contains("version"); }, 30000));
        QCOMPARE(nameRequests(), 1); // at login
        QVERIFY(waitUntil([&] { return nameRequests() == 2; }, 30000));
        QVERIFY2(sinceOpen.elapsed() >= 490, "asked again before 500 ms had passed");
        QVERIFY(!mgr()->getDeviceInfo().contains("name"));
        mic.setIgnored(1, false); // the next resend is answered
        QVERIFY(waitUntil([] { return identified(mgr()->getDeviceInfo()); }, 30000));
    }

    void attributes_data()
    {
        QTest::addColumn<int>("attID");
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QByteArray>("onWire"); // empty: nothing sent
        QTest::addColumn<QString>("logged");
        QTest::newRow("27 [1]") << 27 << bytes({1}) << bytes({0x1B, 1, 1}) << "attID:0x001B 数据:01";
        QTest::newRow("high byte dropped") << 0x011B << bytes({0}) << bytes({0x1B, 1, 0}) << "attID:0x011B 数据:00";
        QTest::newRow("empty value") << 7 << QByteArray() << bytes({7, 0}) << "attID:0x0007 数据:";
        QTest::newRow("198 bytes") << 10 << QByteArray(198, 3) << bytes({10, char(198)}) + QByteArray(198, 3)
                                   << "attID:0x000A 数据:" + QString(396, '0').replace("00", "03");
        QTest::newRow("199 bytes refused") << 10 << QByteArray(199, 3) << QByteArray() << QString();
    }
    void attributes()
    {
        QFETCH(int, attID);
        QFETCH(QByteArray, value);
        QFETCH(QByteArray, onWire);
        QFETCH(QString, logged);
        SimMicrophone &mic = connectMic(Model::K7);
        mic.clearReceived();
        const int logBefore = logLines("hid_attribute.log").size();
        mgr()->messageSend(uint16_t(attID), value);
        // The call's own line is in the file once it returns.
        if (!onWire.isEmpty()) {
            const QStringList now = logLines("hid_attribute.log").mid(logBefore);
            QVERIFY(std::any_of(now.cbegin(), now.cend(),
                                [&](const QString &l) { return l.endsWith("] [属性发送] " + logged); }));
        }
        // A get afterwards: its answer proves the set (sent before it) was handled.
        QSignalSpy received(mgr(), &HIDHotplugManager::messageReceived);
        mgr()->messageGet(5);
        QVERIFY(waitUntil([&] { return received.count() == 1; }, 30000));
        QCOMPARE(received[0][0].value<uint16_t>(), uint16_t(5));
        QCOMPARE(received[0][1].toList(), (QVariantList{QVariant::fromValue(quint8(15))}));

        QList<simlink::Message> got; // attribute traffic only
        for (const auto &m : mic.received())
            if (m.msgid == 30 || m.msgid == 31)
                got.append(m);
        if (onWire.isEmpty()) {
            QCOMPARE(got.size(), 1);
            QCOMPARE(got[0].msgid, quint16(31));
            QCOMPARE(logLines("hid_attribute.log").size(), logBefore + 1); // only the answer
            return;
        }
        QCOMPARE(got.size(), 2);
        QCOMPARE(got[0].msgid, quint16(30));
        QCOMPARE(got[0].type, quint8(simlink::Request));
        QVERIFY(got[0].dst == mic.address());
        QCOMPARE(got[0].payload.toHex(' '), onWire.toHex(' '));
        const QStringList lines = logLines("hid_attribute.log");
        QVERIFY(lines.size() >= logBefore + 2);
        QVERIFY2(lines[logBefore].endsWith("] [属性发送] " + logged), qPrintable(lines[logBefore]));
        QVERIFY(QRegularExpression(R"(^\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}\] \[属性接收\] attID:0x0005 数据:0F$)")
                    .match(lines.last()).hasMatch());
    }

    void changeNotificationAndNoDevice()
    {
        SimMicrophone &mic = connectMic(Model::R40);
        QSignalSpy received(mgr(), &HIDHotplugManager::messageReceived);
        mic.changeAttribute(6, bytes({0xFF, 0}));
        QVERIFY(waitUntil([&] { return received.count() == 1; }, 30000));
        QCOMPARE(received[0][0].value<uint16_t>(), uint16_t(6));
        QCOMPARE(received[0][1].toList(),
                 (QVariantList{QVariant::fromValue(quint8(255)), QVariant::fromValue(quint8(0))}));

        // Without an open interface, sets and gets go nowhere.
        mgr()->stopAndDisconnectDevice();
        mic.clearReceived();
        mgr()->startAndConnectDevice();
        mgr()->messageSend(1, bytes({1}));
        mgr()->messageGet(1);
        QTest::qWait(300);
        QVERIFY(mic.received().isEmpty());
    }

    void privateMessages_data()
    {
        QTest::addColumn<quint16>("msgid");
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<bool>("spoofed");
        QTest::addColumn<bool>("emitted");
        QTest::newRow("knob 0x8003") << quint16(0x8003) << bytes({2}) << false << true;
        QTest::newRow("gain level 0x8002") << quint16(0x8002) << bytes({15, 9}) << false << true;
        QTest::newRow("no payload") << quint16(0x8003) << QByteArray() << false << false;
        QTest::newRow("another address") << quint16(0x8003) << bytes({2}) << true << false;
    }
    void privateMessages()
    {
        QFETCH(quint16, msgid);
        QFETCH(QByteArray, payload);
        QFETCH(bool, spoofed);
        QFETCH(bool, emitted);
        SimMicrophone &mic = connectMic(Model::K7);
        QSignalSpy pri(mgr(), &HIDHotplugManager::priMsgCallback);
        QSignalSpy conn(mgr(), &HIDHotplugManager::deviceConnected);
        if (spoofed) {
            // Another node on the link: it has a route (its heartbeat) but is not the device.
            simlink::Message hb;
            hb.type = simlink::Notification;
            hb.src = {0x7E, 0x05, 0x0001};
            hb.msgid = 0;
            hb.payload = bytes({0, 0xF4, 0x01, 0, 1, 10, 0, 0, 0, 0, 0, 0, 0x24});
            mic.sendRaw(hb);
            simlink::Message m;
            m.type = simlink::Notification;
            m.seq = 9;
            m.src = hb.src;
            m.dst = mic.hostAddress();
            m.msgid = msgid;
            m.payload = payload;
            mic.sendRaw(m);
        } else {
            QVERIFY(mic.sendPrivate(msgid, payload));
        }
        // A marker from the device afterwards; messages are handled in order.
        QVERIFY(mic.sendPrivate(0x8002, bytes({30})));
        QVERIFY(waitUntil([&] { return !pri.isEmpty() && pri.last()[1].value<uint8_t>() == 30; }, 30000));
        QCOMPARE(pri.count(), emitted ? 2 : 1);
        if (emitted) {
            QCOMPARE(pri[0][0].value<uint32_t>(), uint32_t(msgid));
            QCOMPARE(pri[0][1].value<uint8_t>(), uint8_t(payload[0]));
        }
        // A stranger's login neither replaces the device nor drops its identity.
        for (const auto &args : conn)
            QVERIFY(args[1].toBool());
        QVERIFY(identified(mgr()->getDeviceInfo()));
        QCOMPARE(mgr()->peerAddress().chid, mic.address().channel);
        QCOMPARE(mgr()->getDeviceInfo().value("vid").toInt(), int(mic.address().type));
    }

    // Reports reach the link through the read thread in the order read, also
    // when many come at once and a message spans several of them.
    void burstOfReportsArrivesWhole_data()
    {
        QTest::addColumn<int>("model");
        QTest::addColumn<int>("payloadSize");
        QTest::newRow("R40, one report each") << int(Model::R40) << 8;
        QTest::newRow("R40, three reports each") << int(Model::R40) << 150;
        QTest::newRow("K7, four reports each") << int(Model::K7) << 200;
    }
    void burstOfReportsArrivesWhole()
    {
        QFETCH(int, model);
        QFETCH(int, payloadSize);
        SimMicrophone &mic = connectMic(Model(model));
        QSignalSpy pri(mgr(), &HIDHotplugManager::priMsgCallback);
        constexpr int kCount = 30;
        for (int i = 1; i <= kCount; ++i) {
            QByteArray payload(payloadSize, char(0x5A));
            payload[0] = char(i);
            QVERIFY(mic.sendPrivate(0x8003, payload));
        }
        QVERIFY(waitUntil([&] { return pri.count() >= kCount; }, 30000));
        QTest::qWait(20);
        QCOMPARE(pri.count(), kCount);
        for (int i = 0; i < kCount; ++i)
            QCOMPARE(int(pri[i][1].value<uint8_t>()), i + 1);
    }

    void sendPriMessage_data()
    {
        QTest::addColumn<quint32>("msgid");
        QTest::addColumn<quint16>("onWire");
        QTest::addColumn<quint8>("type");
        QTest::newRow("0x8004 with upper bits") << quint32(0x12348004) << quint16(0x8004) << quint8(simlink::Notification);
        QTest::newRow("0x8006 is tracked") << quint32(0x8006) << quint16(0x8006) << quint8(simlink::Request);
    }
    // The device logs hold serial numbers and addresses: only the user may
    // read them, wherever they are started afresh.
    void deviceLogsArePrivate()
    {
        const auto mode = [](const QString &p) {
            struct stat st {};
            return ::stat(QFile::encodeName(p).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
        };
        QFile::remove(logPath("hid_attribute.log"));
        QFile::remove(logPath("hid_data.log"));
        connectMic(Model::K7);
        mgr()->sendPriMessage(0x8003, bytes({1}));
        QVERIFY(!logLines("hid_attribute.log").isEmpty());
        QVERIFY(!logLines("hid_data.log").isEmpty());
        QCOMPARE(mode(QFileInfo(logPath("hid_data.log")).absolutePath()), 0700);
        QCOMPARE(mode(logPath("hid_attribute.log")), 0600);
        QCOMPARE(mode(logPath("hid_data.log")), 0600);
    }

    void sendPriMessage()
    {
        QFETCH(quint32, msgid);
        QFETCH(quint16, onWire);
        QFETCH(quint8, type);
        SimMicrophone &mic = connectMic(Model::K7);
        mic.setAttribute(5, bytes({3}));
        mic.clearReceived();
        const QString logged = QStringLiteral("] [属性发送] attID:0x%1 数据:01")
                                   .arg(QString::number(onWire, 16).toUpper().rightJustified(4, '0'));
        mgr()->sendPriMessage(msgid, bytes({1}));
        // Written by the time the call returns.
        QVERIFY(logLines("hid_attribute.log").last().endsWith(logged));
        auto privateOne = [&] {
            for (const auto &m : mic.received())
                if (m.msgid >= 0x8000)
                    return std::optional<simlink::Message>(m);
            return std::optional<simlink::Message>();
        };
        QVERIFY(waitUntil([&] { return privateOne().has_value(); }, 30000));
        const simlink::Message m = *privateOne();
        QCOMPARE(m.msgid, onWire);
        QCOMPARE(m.type, type);
        QCOMPARE(m.payload, bytes({1}));
        QVERIFY(logLines("hid_attribute.log").last().endsWith(logged));
        if (onWire == 0x8004)
            QCOMPARE(mic.attribute(5), bytes({15})); // the K7's factory reset
    }

    void reportFraming_data()
    {
        QTest::addColumn<quint16>("vid");
        QTest::addColumn<quint16>("pid");
        QTest::addColumn<quint16>("page");
        QTest::addColumn<int>("frameLen");
        QTest::addColumn<QList<int>>("reportLens");
        QTest::addColumn<QByteArray>("head");
        QTest::newRow("R40 130") << quint16(0x2F05) << quint16(0x1396) << quint16(0x8C) << 130
                                 << QList<int>{65, 65, 3} << QByteArray(1, 0);
        QTest::newRow("T90 64") << quint16(0x2F05) << quint16(0x1397) << quint16(0x8C) << 64
                                << QList<int>{65} << QByteArray(1, 0);
        QTest::newRow("K7 130") << quint16(0x3327) << quint16(0x9829) << quint16(0x0C) << 130
                                << QList<int>{60, 60, 16} << QByteArray(1, 1);
        QTest::newRow("K7 10") << quint16(0x3327) << quint16(0x9829) << quint16(0x0C) << 10
                               << QList<int>{12} << QByteArray(1, 1);
    }
    void reportFraming()
    {
        QFETCH(quint16, vid);
        QFETCH(quint16, pid);
        QFETCH(quint16, page);
        QFETCH(int, frameLen);
        QFETCH(QList<int>, reportLens);
        QFETCH(QByteArray, head);
        const bool k7 = pid == 0x9829;
        QByteArray frame(frameLen, 0);
        for (int i = 0; i < frameLen; ++i)
            frame[i] = char(i + 1);

        // No interface: -1 and nothing logged.
        const int logBefore = logLines("hid_data.log").size();
        QCOMPARE(mgr()->sendData(1, frameLen, reinterpret_cast<unsigned char *>(frame.data())), -1);
        QCOMPARE(logLines("hid_data.log").size(), logBefore);

        hidsim::addDevice(rawSpec("raw", vid, pid, page));
        scan();
        QVERIFY(mgr()->device()->isConnected());
        const size_t before = hidsim::writtenReports("raw").size();
        const int logAt = logLines("hid_data.log").size();
        QCOMPARE(mgr()->sendData(1, frameLen, reinterpret_cast<unsigned char *>(frame.data())), 1);
        const auto reports = hidsim::writtenReports("raw");
        QCOMPARE(int(reports.size() - before), reportLens.size());
        QByteArray joined;
        for (int i = 0; i < reportLens.size(); ++i) {
            const hidsim::Bytes &r = reports[before + i];
            QCOMPARE(int(r.size()), reportLens[i]);
            QCOMPARE(r[0], quint8(head[0]));
            const int skip = k7 ? 2 : 1;
            if (k7)
                QCOMPARE(int(r[1]), int(r.size()) - 2);
            joined.append(reinterpret_cast<const char *>(r.data()) + skip, int(r.size()) - skip);
        }
        QCOMPARE(joined, frame);
        const QStringList lines = logLines("hid_data.log");
        QCOMPARE(lines.size(), logAt + reportLens.size());
        const QByteArray first(reinterpret_cast<const char *>(reports[before].data()), int(reports[before].size()));
        QVERIFY(QRegularExpression(R"(^\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}\] \[TX\] )" + first.toHex().toUpper() + "$")
                    .match(lines[logAt]).hasMatch());

        // Input: the K7's first four bytes are dropped, other reports are fed whole.
        QByteArray in(64, 0);
        for (int i = 0; i < 64; ++i)
            in[i] = char(0xA0 + i % 16);
        hidsim::pushInput("raw", hidsim::Bytes(in.begin(), in.end()));
        const QString rx = "] [RX] " + QString::fromLatin1((k7 ? in.mid(4) : in).toHex().toUpper());
        QTRY_VERIFY(!logLines("hid_data.log").filter(rx).isEmpty());
    }

    void logThatCannotBeWrittenIsSkipped()
    {
        // A folder where the data log should be: the line is dropped with a warning,
        // the report still goes out.
        QFile::remove(logPath("hid_data.log"));
        QVERIFY(QDir().mkpath(logPath("hid_data.log")));
        hidsim::addDevice(rawSpec("raw", 0x2F05, 0x1396, 0x8C));
        scan();
        QByteArray frame(5, 1);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^无法打开日志文件:"));
        QCOMPARE(mgr()->sendData(1, frame.size(), reinterpret_cast<unsigned char *>(frame.data())), 1);
        QCOMPARE(hidsim::writtenReports("raw").back(), (hidsim::Bytes{0, 1, 1, 1, 1, 1}));
        QDir(logPath("hid_data.log")).removeRecursively();
    }

    // A log that cannot be opened (a folder, a FIFO nobody reads) is said
    // once while the failure stays the same, and never holds the link up.
    void logOpenFailureIsSaidOnceUntilItChanges()
    {
        static QStringList warnings;
        warnings.clear();
        const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &msg) {
            if (type == QtWarningMsg && msg.startsWith(QStringLiteral("无法打开日志文件:")))
                warnings << msg;
        });
        const auto restore = qScopeGuard([previous] { qInstallMessageHandler(previous); });
        const QString path = logPath("hid_data.log");
        QFile::remove(path);
        hidsim::addDevice(rawSpec("raw", 0x2F05, 0x1396, 0x8C));
        scan();
        QByteArray frame(5, 1);
        const auto send = [&](int times) {
            for (int i = 0; i < times; ++i)
                QCOMPARE(mgr()->sendData(1, frame.size(), reinterpret_cast<unsigned char *>(frame.data())), 1);
        };
        // A line written first: whatever an earlier test left failing is over.
        send(1);
        QVERIFY(!logLines("hid_data.log").isEmpty());
        QVERIFY(QFile::remove(path));
        QVERIFY(QDir().mkpath(path));
        send(5);
        QCOMPARE(warnings.size(), 1);
        // Writable again: lines go in, and the next failure is said again.
        QVERIFY(QDir(path).removeRecursively());
        send(1);
        QCOMPARE(logLines("hid_data.log").size(), 1);
        QVERIFY(QFile::remove(path));
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        send(4);
        QCOMPARE(warnings.size(), 2);
        QVERIFY2(warnings.last().contains(QStringLiteral("not a regular file")), qPrintable(warnings.last()));
        QVERIFY(QFile::remove(path));
    }

    void isDevicePresent_data()
    {
        QTest::addColumn<quint16>("vid");
        QTest::addColumn<quint16>("pid");
        QTest::addColumn<bool>("present");
        QTest::newRow("K7") << quint16(0x3327) << quint16(0x9829) << true;
        QTest::newRow("K7 boot loader") << quint16(0x3327) << quint16(0x0820) << true;
        QTest::newRow("R40") << quint16(0x2F05) << quint16(0x1396) << true;
        QTest::newRow("T90") << quint16(0x2F05) << quint16(0x1397) << true;
        QTest::newRow("other product") << quint16(0x2F05) << quint16(0x1398) << false;
        QTest::newRow("other vendor") << quint16(0x1234) << quint16(0x9829) << false;
    }
    void isDevicePresent()
    {
        QFETCH(quint16, vid);
        QFETCH(quint16, pid);
        QFETCH(bool, present);
        QVERIFY(!mgr()->isDevicePresent());
        hidsim::addDevice(rawSpec("x", vid, pid, 0x8C));
        QCOMPARE(mgr()->isDevicePresent(), present);
        QCOMPARE(hidsim::record().opens, 0);
    }

    void firstSupportedEntryWins()
    {
        hidsim::addDevice(rawSpec("r40", 0x2F05, 0x1396, 0x8C));
        hidsim::addDevice(rawSpec("k7", 0x3327, 0x9829, 0x0C));
        scan();
        QCOMPARE(hidsim::openHandleCount("r40"), 1);
        QCOMPARE(hidsim::openHandleCount("k7"), 0);
        QCOMPARE(mgr()->getDeviceInfo().value("dpid").toInt(), 0x1396);
    }

    void bootLoaderStopsMonitoring()
    {
        hidsim::addDevice(rawSpec("boot", 0x3327, 0x0820, 0xFF00));
        hidsim::addDevice(rawSpec("k7", 0x3327, 0x9829, 0x0C));
        QSignalSpy boot(mgr(), &HIDHotplugManager::upgradeFirmwareSignal);
        scan();
        QCOMPARE(boot.count(), 1);
        QCOMPARE(hidsim::record().opens, 0);
        // The link stack stands still until monitoring resumes.
        const uint32_t clock = razi_clock;
        QTest::qWait(50);
        QCOMPARE(razi_clock, clock);
        mgr()->startAndConnectDevice();
        QTRY_VERIFY(razi_clock != clock);
    }

    // The link is stepped at its deadlines, not every millisecond: an
    // unanswered request is still resent after 1001 ticks, while the link
    // wakes only for the device's reports and its own deadlines.
    void linkSleepsBetweenDeadlines()
    {
        QVERIFY(waitUntil(linkSettled, 20000));
        SimMicrophone &mic = connectMic(Model::R40);
        mic.setIgnored(0x8006, true);
        auto requests = [&] {
            int n = 0;
            for (const hidsim::Bytes &r : hidsim::writtenReports(mic.path()))
                n += r.size() > 16 && r[15] == 0x06 && r[16] == 0x80 && r[11] == mic.address().channel;
            return n;
        };
        // The request's entry holds the link tick it last went out at.
        auto entryTick = [] () -> std::optional<uint32_t> {
            for (const auto &e : res_list)
                if (e.active && e.msg.msgid == 0x8006)
                    return e.time;
            return std::nullopt;
        };
        const quint64 wakes = mgr()->linkWakeCount();
        QElapsedTimer t;
        t.start();
        mgr()->sendPriMessage(0x8006, QByteArray(1, '\0'));
        QVERIFY(waitUntil([&] { return requests() == 1; }, 30000));
        const std::optional<uint32_t> sentAt = entryTick();
        QVERIFY(sentAt);
        QVERIFY(waitUntil([&] { return requests() == 2; }, 30000));
        const qint64 elapsed = t.elapsed();
        const std::optional<uint32_t> resentAt = entryTick();
        QVERIFY(resentAt);
        // Not before its time, and on the link's own clock at its deadline.
        QVERIFY2(elapsed >= 990, qPrintable(QString::number(elapsed)));
        const uint32_t resentAfter = *resentAt - *sentAt;
        QVERIFY2(resentAfter >= 1001 && resentAfter < 1150, qPrintable(QString::number(resentAfter)));
        // Ten heartbeats of the microphone a second (each a wake), the resend
        // and at most one own heartbeat: far from one a tick.
        const quint64 woken = mgr()->linkWakeCount() - wakes;
        QVERIFY2(woken < std::max<quint64>(40, quint64(elapsed) / 25),
                 qPrintable(QStringLiteral("%1 in %2 ms").arg(woken).arg(elapsed)));
    }

    // A main thread that stands still (a slow start) holds the link's clock
    // too: the reports queued meanwhile are heard before the route ages out.
    void linkClockStandsStillWhileTheLoopStalls()
    {
        QVERIFY(waitUntil(linkSettled, 20000));
        connectMic(Model::R40);
        QSignalSpy spy(mgr(), &HIDHotplugManager::deviceConnected);
        const uint32_t clock = razi_clock;
        const uint32_t due = razi_idle_ticks(); // the link's next deadline
        QThread::msleep(2000);
        QElapsedTimer ran;
        ran.start();
        waitUntil([] { return false; }, 300);
        // Up to the deadline it had, then as long as the loop ran: none of the stall.
        const uint32_t advanced = razi_clock - clock;
        QVERIFY2(due < 1500 && advanced <= due + ran.elapsed() + 20,
                 qPrintable(QStringLiteral("%1 %2 %3").arg(advanced).arg(due).arg(ran.elapsed())));
        for (const QList<QVariant> &args : std::as_const(spy))
            QVERIFY(args[1].toBool());
        QVERIFY(mgr()->device()->isConnected());
    }

    void linkWithoutDeviceWakesForItsHeartbeatOnly()
    {
        QVERIFY(waitUntil(linkSettled, 20000));
        const quint64 wakes = mgr()->linkWakeCount();
        const uint32_t clock = razi_clock;
        waitUntil([] { return false; }, 1500);
        const quint64 woken = mgr()->linkWakeCount() - wakes;
        QVERIFY2(woken >= 1 && woken <= 3, qPrintable(QString::number(woken)));
        // The clock still follows the elapsed time.
        const uint32_t advanced = razi_clock - clock;
        QVERIFY2(advanced >= 400 && advanced <= 1600, qPrintable(QString::number(advanced)));
    }

    void watchdogReopensASilentLink()
    {
        qint64 t = 1'000'000;
        mgr()->setClock([&t] { return t; });
        hidsim::addDevice(rawSpec("mute", 0x2F05, 0x1396, 0x8C)); // never answers
        QSignalSpy spy(mgr(), &HIDHotplugManager::deviceConnected);
        scan();
        QCOMPARE(spy.count(), 1);
        const qint64 t0 = t;

        t = t0 + 5999;
        scan();
        QCOMPARE(spy.count(), 1);

        t = t0 + 6000; // reopen: the watchdog's and the close handler's notifications,
        scan();        // and no open by this tick's scan
        QCOMPARE(spy.count(), 3);
        QCOMPARE(spy[1][1].toBool(), false);
        QCOMPARE(spy[2][1].toBool(), false);
        QVERIFY(!mgr()->device()->isConnected());

        t = t0 + 8000; // the next tick opens it again
        scan();
        QCOMPARE(spy.count(), 4);
        QCOMPARE(spy[3][1].toBool(), true);

        t = t0 + 13999;
        scan();
        QCOMPARE(spy.count(), 4);
        t = t0 + 14000;
        scan();
        QCOMPARE(spy.count(), 6);
        QTRY_COMPARE(hidsim::record().closes, 2);
    }

    void watchdogWaitsWhileUpgrading()
    {
        qint64 t = 5'000'000;
        mgr()->setClock([&t] { return t; });
        hidsim::addDevice(rawSpec("mute", 0x2F05, 0x1396, 0x8C));
        QSignalSpy spy(mgr(), &HIDHotplugManager::deviceConnected);
        scan();
        const qint64 t0 = t;
        mgr()->setUpgrading(true);

        // A lost heartbeat does not reopen during an upgrade.
        mgr()->userLogin(0, 1, mgr()->peerAddress());
        QTest::qWait(10);
        QCOMPARE(spy.count(), 1);

        t = t0 + 60000;
        health();
        QVERIFY(mgr()->isUpgrading());
        QCOMPARE(spy.count(), 1);
        t = t0 + 60001;
        health(); // leaves the upgrade state, no reopen yet
        QVERIFY(!mgr()->isUpgrading());
        QCOMPARE(spy.count(), 1);
        t = t0 + 62001;
        health();
        QCOMPARE(spy.count(), 3);
        QCOMPARE(spy[1][1].toBool(), false);
    }

    // A tick that comes long after the one before it (the application was
    // stopped, or stalled) restarts the count of silence instead of taking
    // the reports not handled yet for a hung device; the silence that
    // follows is judged as ever.
    void watchdogForgivesItsOwnStall()
    {
        qint64 t = 3'000'000'000;
        mgr()->setClock([&t] { return t; });
        hidsim::addDevice(rawSpec("mute", 0x2F05, 0x1396, 0x8C)); // never answers
        QSignalSpy spy(mgr(), &HIDHotplugManager::deviceConnected);
        scan();
        QCOMPARE(spy.count(), 1);
        const qint64 interval = 3600 * 1000; // the tests' scan interval

        t += 3 * interval + 1; // the first tick after the stall
        scan();
        QCOMPARE(spy.count(), 1);
        QVERIFY(mgr()->device()->isConnected());
        const qint64 resumed = t;

        t = resumed + 5999;
        scan();
        QCOMPARE(spy.count(), 1);
        t = resumed + 6000; // silent for 6 s since: reopened
        scan();
        QCOMPARE(spy.count(), 3);
        QCOMPARE(spy[1][1].toBool(), false);
        QVERIFY(!mgr()->device()->isConnected());
    }

    void heartbeatLossReopens()
    {
        SimMicrophone &mic = connectMic(Model::T90);
        QSignalSpy spy(mgr(), &HIDHotplugManager::deviceConnected);
        mic.setSilent(true); // the route ages out about 3.2 s (ticks) later
        // Answers to the login's requests may still come in before it.
        const auto closed = [&] {
            return std::find_if(spy.cbegin(), spy.cend(), [](const QList<QVariant> &a) { return !a[1].toBool(); });
        };
        QVERIFY(waitUntil([&] { return closed() != spy.cend(); }, 30000));
        QVERIFY(!mgr()->device()->isConnected());
        QVERIFY(!identified(mgr()->getDeviceInfo()));
        QVERIFY(mgr()->isDevicePresent()); // a reopen, not an unplug

        // It comes back with the next scan and is identified again.
        mic.setSilent(false);
        scan();
        QVERIFY(waitUntil([] { return identified(mgr()->getDeviceInfo()); }, 30000));
    }

    // Replugged within the route's life, with the same link address.
    void quickReplugStillActsOnRouteLoss()
    {
        SimMicrophone &mic = connectMic(Model::T90);
        const quint8 channel = mic.address().channel;
        QSignalSpy spy(mgr(), &HIDHotplugManager::deviceConnected);
        mic.unplug();
        QVERIFY(waitUntil([&] { return !spy.isEmpty() && !spy.last()[1].toBool(); }, 30000));
        mic.plugIn();
        scan();
        QVERIFY(mgr()->device()->isConnected());
        QVERIFY(waitUntil([&] { return identified(mgr()->getDeviceInfo()); }, 30000));
        QCOMPARE(mgr()->peerAddress().chid, channel);

        // The device hangs: its route ages out and the manager reopens at once,
        // without waiting for the watchdog (not driven here).
        spy.clear();
        mic.setSilent(true);
        QVERIFY(waitUntil([&] { return !spy.isEmpty(); }, 30000));
        QCOMPARE(spy[0][1].toBool(), false);
        QVERIFY(!mgr()->device()->isConnected());
        QVERIFY(mgr()->isDevicePresent());

        // It comes back with the next scan and is identified again.
        mic.setSilent(false);
        scan();
        QVERIFY(waitUntil([] { return identified(mgr()->getDeviceInfo()); }, 30000));
    }

    // Replugged within the route's life: no new login comes, and the device
    // has forgotten its subscriber; a change made on it still arrives.
    void quickReplugKeepsChangeNotifications_data()
    {
        QTest::addColumn<Model>("model");
        QTest::newRow("K7") << Model::K7;
        QTest::newRow("T90") << Model::T90;
    }
    void quickReplugKeepsChangeNotifications()
    {
        QFETCH(Model, model);
        SimMicrophone &mic = connectMic(model);
        QVERIFY(waitUntil([&] { return mic.subscriberCount() == 1; }, 30000));
        QSignalSpy logins(mgr(), &HIDHotplugManager::deviceConnected);
        mic.unplug();
        QVERIFY(waitUntil([&] { return !logins.isEmpty() && !logins.last()[1].toBool(); }, 30000));
        mic.plugIn();
        QCOMPARE(mic.subscriberCount(), 0);
        scan();
        QVERIFY(mgr()->device()->isConnected());
        QVERIFY(waitUntil([&] { return identified(mgr()->getDeviceInfo()); }, 30000));
        QVERIFY(waitUntil([&] { return mic.subscriberCount() == 1; }, 30000));

        QSignalSpy received(mgr(), &HIDHotplugManager::messageReceived);
        mic.changeAttribute(6, bytes({1}));
        QVERIFY(waitUntil([&] { return received.count() == 1; }, 30000));
        QCOMPARE(received[0][0].value<uint16_t>(), uint16_t(6));
        QCOMPARE(received[0][1].toList(), QVariantList{QVariant::fromValue(quint8(1))});
        QTest::qWait(300);
        QCOMPARE(mic.subscriberCount(), 1);
    }

    void byteArrayToVariantList()
    {
        QCOMPARE(mgr()->byteArrayToVariantList(bytes({0xFF, 0})),
                 (QVariantList{QVariant::fromValue(quint8(255)), QVariant::fromValue(quint8(0))}));
        QVERIFY(mgr()->byteArrayToVariantList({}).isEmpty());
    }

    void upgradeOfUnreadableFileFails()
    {
        QSignalSpy progress(mgr(), &HIDHotplugManager::upgradeFirmwareProgress);
        mgr()->upgradeFirmware(QStringLiteral("/nonexistent/firmware.bin"));
        QTRY_VERIFY(!progress.isEmpty());
        const QString text = progress.last()[1].toString();
        QVERIFY(text.contains("失败") || text.contains("不可以"));
    }
};

QTEST_MAIN(TestHotplugManager)
#include "tst_hotplugmanager.moc"
