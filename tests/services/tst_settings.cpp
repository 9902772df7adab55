/*
 * Exercises the SettingsManager singleton, which sorts keys into an application store and a device
 * store and switches the device store's file with the device scope. All tests share that one
 * object and its files, so init() goes back to the empty scope and clears it before each row. The
 * program has two roles: normally main() runs the tests, but when started with kChildArg it only
 * reads back what the parent stored and returns the number of mismatches as its exit code. Both
 * roles build the expected values from typedRows().
 */
#include "SettingsManager.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QJSEngine>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

// Typed round trip: the test writes, a second process reads with the types.
static const char *kChildArg = "--read-typed";

struct TypedRow
{
    const char *key;
    QVariant value;
};

// Add new types here and both the writing and the reading process cover them. The one-element and
// empty lists are edge cases, as a text format can easily turn them into a string or nothing.
static QList<TypedRow> typedRows()
{
    return {
        {"t_bool", false},
        {"t_true", true},
        {"t_int", 42},
        {"t_double", 2.5},
        {"t_list1", QStringList{"only"}},
        {"t_list0", QStringList{}},
        {"t_map", QVariantMap{{"a", 1}, {"b", QStringList{"x", "y"}}, {"c", false}}},
        {"t_color", QColor(0x12, 0x34, 0x56)},
        {"share_data", false}, // application store
    };
}

static int readTypedValues()
{
    SettingsManager *s = SettingsManager::instance();
    int failures = 0;
    for (const TypedRow &row : typedRows()) {
        const QVariant v = s->getValue(row.key);
        // The types are compared as well because QVariant equality converts between numbers: an
        // int 42 equals a double 42.0, and a changed type would go unnoticed.
        if (v.metaType() != row.value.metaType() || v != row.value) {
            qWarning() << "mismatch" << row.key << v << "expected" << row.value;
            ++failures;
        }
    }
    // Stored values must win over defaults even when they look empty: the stored empty list beats
    // {"default"}, and the stored false beats true. c_text is not in the table; the parent writes
    // it separately with setColor().
    if (s->getStringList("t_list1") != QStringList{"only"}
        || s->getStringList("t_list0", {"default"}) != QStringList{}
        || s->getColor("c_text") != QColor(0xab, 0xcd, 0xef)
        || s->getValue("t_bool", true).toBool()) {
        qWarning() << "conversion mismatch";
        ++failures;
    }
    return failures;
}

// A Qt message handler is a plain function without a context pointer, so the captured lines have
// to be global.
static QStringList g_debugLines;
static void captureDebug(QtMsgType, const QMessageLogContext &, const QString &msg)
{
    g_debugLines << msg;
}

class TestSettings : public QObject
{
    Q_OBJECT

private:
    SettingsManager *s = SettingsManager::instance();

private slots:
    void init()
    {
        // The scope goes first, so that clear() works on the unscoped device store and not on the
        // one the last test left open.
        s->setDeviceScope(QString());
        s->clear();
    }

    // The rows fix an order of rules. A listed key goes to the application store, even device_mix;
    // any other key starting with "device_" goes to the device store, so device_x_mix does too;
    // after that the endings _monitor, _mix and _dB lead to the application store. Letter case
    // counts: Device_mix misses the prefix and is caught by its ending, while listen_Mix matches
    // nothing.
    void routing_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("app");
        QTest::newRow("listed") << "share_data" << true;
        QTest::newRow("listed language") << "language" << true;
        QTest::newRow("device_monitor listed") << "device_monitor" << true;
        QTest::newRow("device_mix listed") << "device_mix" << true;
        QTest::newRow("device_dB") << "device_dB" << false;
        QTest::newRow("device_ prefix") << "device_equalizer_current" << false;
        QTest::newRow("channel _monitor") << "listen_monitor" << true;
        QTest::newRow("bundle _mix") << "com.example.player_mix" << true;
        QTest::newRow("channel _dB") << "mix_dB" << true;
        QTest::newRow("capital Device_mix") << "Device_mix" << true;
        QTest::newRow("device_ capital suffix") << "device_MIX" << false;
        QTest::newRow("device_ with _mix") << "device_x_mix" << false;
        QTest::newRow("case-sensitive suffix") << "listen_Mix" << false;
        QTest::newRow("plain device key") << "auto_gain" << false;
        QTest::newRow("enable_log") << "enable_log" << false;
        QTest::newRow("listed case-sensitive") << "Language" << false;
    }
    void routing()
    {
        QFETCH(QString, key);
        QFETCH(bool, app);
        QCOMPARE(SettingsManager::isAppKey(key), app);

        // The key really lands in that store: it follows a scope change only
        // when it is a device key.
        s->setValue(key, 7);
        // Switching the scope opens another device store while the application store stays, so the
        // key is still found here only if it is an application key.
        s->setDeviceScope("r40");
        QCOMPARE(s->contains(key), app);
        s->setDeviceScope(QString());
        QVERIFY(s->contains(key));
        s->removeValue(key);
    }

    void deviceScopeKeepsModelsApart()
    {
        const QString unscoped = s->deviceStoreFileName();
        QVERIFY(unscoped.endsWith("/VEXO Velmora/Settings.vconf"));
        s->setValue("auto_gain", 1);
        s->setValue("language", "de");

        s->setDeviceScope("r40");
        QCOMPARE(s->deviceScope(), QString("r40"));
        QVERIFY(s->deviceStoreFileName().endsWith("/VEXO Velmora/Settings_r40.vconf"));
        // The fallback of -1 shows that the new scope starts without the value 1 stored before.
        // From here three stores hold 1 (no scope), 2 (r40) and 3 (t90), and going back to a scope
        // must bring its own number back.
        QCOMPARE(s->getValue("auto_gain", -1), QVariant(-1));
        QCOMPARE(s->getValue("language"), QVariant("de"));
        s->setValue("auto_gain", 2);

        s->setDeviceScope("t90");
        QCOMPARE(s->getValue("auto_gain", -1), QVariant(-1));
        s->setValue("auto_gain", 3);

        s->setDeviceScope("r40");
        QCOMPARE(s->getValue("auto_gain"), QVariant(2));
        s->setDeviceScope(QString());
        QCOMPARE(s->getValue("auto_gain"), QVariant(1));
        QCOMPARE(s->deviceStoreFileName(), unscoped);
    }

    void sameScopeDoesNotReopen()
    {
        s->setDeviceScope("t90");
        s->setValue("auto_gain", 5);
        const QString before = s->deviceStoreFileName();
        g_debugLines.clear();
        // Installed after the first switch to t90, so of the three calls below only the change to
        // k7 may log a line. The previous handler goes back in before the checks, which report
        // through Qt's messages themselves.
        QtMessageHandler prev = qInstallMessageHandler(captureDebug);
        s->setDeviceScope("t90");
        s->setDeviceScope("k7");
        s->setDeviceScope("k7");
        qInstallMessageHandler(prev);
        QCOMPARE(g_debugLines.size(), 1); // one reopen, for k7
        QVERIFY(g_debugLines.at(0).startsWith(QString::fromUtf8("切换设备配置文件:")));
        QVERIFY(g_debugLines.at(0).endsWith("/Settings_k7.vconf"));
        s->setDeviceScope("t90");
        QCOMPARE(s->deviceStoreFileName(), before);
        QCOMPARE(s->getValue("auto_gain"), QVariant(5));
    }

    void scopeNameStaysInFolder_data()
    {
        QTest::addColumn<QString>("id");
        QTest::newRow("parent path") << "../../evil";
        QTest::newRow("absolute") << "/tmp/evil";
        QTest::newRow("backslash") << "a\\b";
    }
    void scopeNameStaysInFolder()
    {
        QFETCH(QString, id);
        s->setDeviceScope("k7");
        // Must be announced before the call. Qt Test also fails the test if the expected warning
        // does not appear, so this checks the warning too.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("refusing device scope"));
        s->setDeviceScope(id);
        // A refused name leaves the current scope and its file in place; it does not fall back to
        // the empty scope.
        QCOMPARE(s->deviceScope(), QString("k7"));
        QVERIFY(s->deviceStoreFileName().endsWith("/Settings_k7.vconf"));
    }

    void valueChangedOnlyOnRealChange()
    {
        QSignalSpy spy(s, &SettingsManager::valueChanged);
        s->setValue("auto_gain", 1);            // absent -> emits
        s->setValue("auto_gain", 1);            // same -> nothing
        s->setValue("auto_gain", 2);            // new -> emits
        s->setStringList("apps", {"a"});        // absent -> emits
        s->setStringList("apps", {"a"});        // same -> nothing
        s->setColor("c", QColor("#102030"));    // emits with the text
        s->setColor("c", QColor("#102030"));    // same text -> nothing
        // Two from auto_gain, one from the list and one from the colour, so the colour is at index
        // 3 and carries its stored text.
        QCOMPARE(spy.count(), 4);
        QCOMPARE(spy.at(0).at(0).toString(), QString("auto_gain"));
        QCOMPARE(spy.at(1).at(1), QVariant(2));
        QCOMPARE(spy.at(3).at(1), QVariant(QString("#102030")));
        spy.clear();

        s->removeValue("never_stored");         // absent still emits, invalid value
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toString(), QString("never_stored"));
        QVERIFY(!spy.at(0).at(1).isValid());
        spy.clear();

        s->clear();
        // Clearing gives a single signal with an empty key, not one for each removed key;
        // listeners must read that as everything having changed.
        QCOMPARE(spy.count(), 1);
        QVERIFY(spy.at(0).at(0).toString().isEmpty());
        QVERIFY(s->getAllKeys().isEmpty());
    }

    void emptyKeyRemovesNothing()
    {
        s->setValue("auto_gain", 1);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("empty key"));
        // An empty key must neither remove the other entries nor store one; each call only warns.
        s->removeValue(QString());
        QCOMPARE(s->getValue("auto_gain"), QVariant(1));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("empty key"));
        s->setValue(QString(), 3);
        QCOMPARE(s->getAllKeys(), QStringList{"auto_gain"});
    }

    void defaultsAndConversions()
    {
        QCOMPARE(s->getValue("missing", 11), QVariant(11));
        QVERIFY(!s->getValue("missing").isValid());
        QCOMPARE(s->getStringList("missing", {"d"}), QStringList{"d"});
        QCOMPARE(s->getColor("missing", QColor(1, 2, 3)), QColor(1, 2, 3));
        QCOMPARE(s->getColor("missing"), QColor(Qt::black)); // invalid default gives black
        s->setColor("c", QColor(10, 20, 30, 40));
        // The colour is stored as text without alpha: 10, 20, 30 become 0a, 14, 1e and the 40 is
        // lost, so reading gives an opaque colour.
        QCOMPARE(s->getValue("c"), QVariant(QString("#0a141e")));
        QCOMPARE(s->getColor("c"), QColor(10, 20, 30));
    }

    void scriptObjectsStoredAsPlainValues()
    {
        QJSEngine js;
        const QJSValue obj = js.evaluate("({type: 1, value: [1, 2.5, 3]})");
        // The script object is turned into an ordinary map before storing, so the value no longer
        // depends on the engine that made it.
        s->setValue("device_equalizer_current", QVariant::fromValue(obj));
        const QVariant v = s->getValue("device_equalizer_current");
        QCOMPARE(v.metaType(), QMetaType::fromType<QVariantMap>());
        QCOMPARE(v.toMap().value("type").toInt(), 1);
        QCOMPARE(v.toMap().value("value").toList().size(), 3);
    }

    void getAllKeysListsBothStores()
    {
        s->setValue("shared_key", 1);           // device store
        s->setValue("share_data", true);        // app store
        const QStringList keys = s->getAllKeys();
        // Device keys come first, then application keys. Sorting them together would give the
        // opposite order, since "_" comes before "d".
        QCOMPARE(keys, (QStringList{"shared_key", "share_data"}));
    }

    void typedRoundTripAcrossProcesses()
    {
        for (const TypedRow &row : typedRows())
            s->setValue(row.key, row.value);
        s->setColor("c_text", QColor(0xab, 0xcd, 0xef));
        // The child reads the files, so everything must be on disk before it starts.
        s->sync();

        QProcess child;
        // Passes the child's mismatch warnings through to this program's output; otherwise only
        // the exit code would tell of them.
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(), {kChildArg});
        QVERIFY(child.waitForFinished(30000));
        // The exit code means something only after a normal exit, so this is checked first.
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
    }

    void corruptStoreReadsAsEmpty()
    {
        s->setDeviceScope("k7");
        const QString path = s->deviceStoreFileName();
        // Leaves k7 before its file is overwritten by hand. Setting the same scope again does not
        // reopen the store, so the detour is also what makes the later switch read the new
        // content.
        s->setDeviceScope(QString());
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("[General]\nauto_gain=1\n");
        f.close();
        s->setDeviceScope("k7");
        // The file is not in the store's format, so the key must read as absent instead of
        // yielding the 1 written in it.
        QVERIFY(!s->getValue("auto_gain").isValid());
        s->setValue("auto_gain", 4); // writable again afterwards
        // Leaving and returning reads the value from the file again, which shows that the store
        // was really repaired on disk.
        s->setDeviceScope(QString());
        s->setDeviceScope("k7");
        QCOMPARE(s->getValue("auto_gain"), QVariant(4));
    }
};

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    // Set before either role calls instance(), so parent and child run under the same application
    // name.
    QCoreApplication::setApplicationName("VEXO Velmora");
    // Has to be handled before qExec(), which would reject the argument as an unknown option.
    if (argc > 1 && qstrcmp(argv[1], kChildArg) == 0)
        return readTypedValues();
    TestSettings test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_settings.moc"
