/*
 * Drives the SQLite-backed event store through its public calls: events numbered from 0 are
 * stored, then read back as pages, counts and row maps, deleted by id, or looked up again after a
 * reopen. The number travels in the event's value and sets its default time, so a page can be
 * checked by arithmetic alone. Tests share one temporary folder and keep apart by file name and
 * connection name. Where a file is opened twice or its bytes are changed, an inner scope destroys
 * the first store beforehand.
 */
#include "DataTrackerManager.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QJSEngine>
#include <QSet>
#include <QFile>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

namespace {
// The fields are zero-padded and run from year to second, so sorting the text sorts by time:
// timeOf(75) is "2026-03-01 08:01:15".
QString timeOf(int i)
{
    // One event per second from a fixed start, as the interface writes them.
    return QDateTime(QDate(2026, 3, 1), QTime(8, 0)).addSecs(i).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

// Stores the half-open range, so 60 to 120 gives 60 events, item60 to item119. A non-empty time
// replaces the per-event one and makes all of them equal in time.
void storeNumbered(DataTrackerManager &store, int from, int to, const QString &time = {})
{
    for (int i = from; i < to; ++i)
        store.storeEvent("device", QStringLiteral("item%1").arg(i), "click", QString::number(i),
                         time.isEmpty() ? timeOf(i) : time, "hardware", "SN1");
}

// Keeps the order of the rows, which the paging tests rely on when they compare lists of ids.
QList<int> idsOf(const QVariantList &rows)
{
    QList<int> ids;
    for (const QVariant &r : rows)
        ids.append(r.toMap().value("id").toInt());
    return ids;
}
} // namespace

class TestTracker : public QObject
{
    Q_OBJECT

private slots:
    // Runs before each test function and each data row, but the folder is made once with the
    // object, so files left by one test are still there for the next.
    void init() { QVERIFY(m_dir.isValid()); }

    void createsFileTableAndIndexes();
    void pagesNewestFirst_data();
    void pagesNewestFirst();
    void equalTimesPageStably();
    void rowMapsCarryEveryColumn();
    void deleteByIds();
    void reopenKeepsEvents();
    void unwritableFolderRefuses_data();
    void unwritableFolderRefuses();
    void instanceUsesDataFolder();
    void damagedDatabaseSetAside_data();
    void damagedDatabaseSetAside();
    void databaseIsPrivate();

private:
    QString dbPath(const char *name = "data_tracking.db") const { return m_dir.filePath(name); }
    QTemporaryDir m_dir;
};

void TestTracker::createsFileTableAndIndexes()
{
    // Neither "deep" nor "er" exists yet, so the store has to create the missing parents itself.
    const QString path = m_dir.filePath("deep/er/data_tracking.db");
    {
        DataTrackerManager store(path, "c1");
        QVERIFY(store.isReady());
    }
    QVERIFY(QFile::exists(path));
    {
        // A second start finds the table and still has every index.
        DataTrackerManager store(path, "c2");
        QVERIFY(store.isReady());
        // Fetches the store's own connection by the name given to it. Both db and q are declared
        // after the store and so are destroyed before it.
        QSqlDatabase db = QSqlDatabase::database("c2");
        QSqlQuery q(db);
        QVERIFY(q.exec("SELECT name FROM sqlite_master WHERE type='index' AND name LIKE 'idx_events_%' ORDER BY name"));
        QStringList names;
        while (q.next())
            names << q.value(0).toString();
        QCOMPARE(names, (QStringList{"idx_events_event_type", "idx_events_feature_item", "idx_events_feature_module",
                                     "idx_events_product_sn"}));
    }
}

void TestTracker::pagesNewestFirst_data()
{
    QTest::addColumn<int>("offset");
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("newest"); // number of the first event on the page
    // The newest number on a page is 119 minus the offset: offset 50 starts at 69 and ends at 20.
    // At offset 100 only 20 events remain, and at 120 the page is empty, so -1 is not compared
    // with anything.
    QTest::newRow("0") << 0 << 50 << 119;
    QTest::newRow("50") << 50 << 50 << 69;
    QTest::newRow("100") << 100 << 20 << 19;
    QTest::newRow("120") << 120 << 0 << -1;
}

void TestTracker::pagesNewestFirst()
{
    QFETCH(int, offset);
    QFETCH(int, size);
    QFETCH(int, newest);
    DataTrackerManager store(dbPath(), QTest::currentDataTag());
    // Stored out of time order: ordering comes from eventTime.
    storeNumbered(store, 60, 120);
    // The earlier events are inserted last. Sorting by insertion would put 59 first on page one,
    // where sorting by time puts 119.
    storeNumbered(store, 0, 60);
    QCOMPARE(store.countEvents(), 120);
    const QVariantList page = store.queryEvents(offset);
    QCOMPARE(page.size(), size);
    for (int i = 0; i < page.size(); ++i)
        QCOMPARE(page[i].toMap().value("eventValue").toString(), QString::number(newest - i));
    // The rows of this test share the default file name; without the removal the next row would
    // count 240 events instead of 120.
    QFile::remove(dbPath());
}

void TestTracker::equalTimesPageStably()
{
    DataTrackerManager store(dbPath("same.db"), "same");
    // With one time for all 120 events, eventTime alone cannot order them, so the query needs a
    // tie-breaker to page without repeats or gaps.
    storeNumbered(store, 0, 120, timeOf(0));
    QList<int> all;
    for (int offset = 0; offset < 150; offset += 50)
        all += idsOf(store.queryEvents(offset));
    QCOMPARE(all.size(), 120);
    // Every event exactly once across the pages, and the same order each time.
    QCOMPARE(QSet<int>(all.begin(), all.end()).size(), 120);
    // Reading the middle page a second time must give the same slice, positions 50 to 99, as the
    // first pass.
    QCOMPARE(idsOf(store.queryEvents(50)), all.mid(50, 50));
}

void TestTracker::rowMapsCarryEveryColumn()
{
    DataTrackerManager store(dbPath("row.db"), "row");
    // The value holds a quote and an SQL statement; it must come back as plain text with the table
    // still in place.
    store.storeEvent("mod", "item", "type", "val'); DROP TABLE events;--", "2026-01-02 03:04:05", "software",
                     "SN-9");
    store.storeEvent("mod", QString(), "type", "v", "2026-01-02 03:04:06", "System", "SN-9");
    const QVariantList rows = store.queryEvents();
    QCOMPARE(rows.size(), 2);
    const QVariantMap older = rows[1].toMap();
    // QVariantMap sorts its keys, so this list is alphabetical whatever order the query selects
    // the columns in.
    QCOMPARE(older.keys(), (QStringList{"eventTime", "eventType", "eventValue", "featureItem", "featureModule", "id",
                                        "productSn", "source"}));
    // Checks the stored type itself, since toInt() would also accept an id delivered as text.
    QCOMPARE(older.value("id").typeId(), QMetaType::Int);
    QCOMPARE(older.value("eventValue").toString(), QStringLiteral("val'); DROP TABLE events;--"));
    QCOMPARE(older.value("source").toString(), QStringLiteral("software"));
    QCOMPARE(older.value("productSn").toString(), QStringLiteral("SN-9"));
    // A missing text is kept as an empty one rather than losing the event.
    QCOMPARE(rows[0].toMap().value("featureItem").toString(), QString(""));
    QVERIFY(rows[0].toMap().value("id").toInt() > older.value("id").toInt());
}

void TestTracker::deleteByIds()
{
    DataTrackerManager store(dbPath("del.db"), "del");
    QSignalSpy errors(&store, &DataTrackerManager::errorOccurred);
    storeNumbered(store, 0, 120);
    const QList<int> firstPage = idsOf(store.queryEvents(0));
    QVariantList ids;
    for (int id : firstPage)
        ids << id;

    store.deleteByIds({});
    QCOMPARE(store.countEvents(), 120);
    // Ids that match no row are ignored without an error. The text would match every row if it
    // were pasted into the statement, so a count still at 120 shows it was not run as SQL.
    store.deleteByIds({100000, 100001, QStringLiteral("0) OR (1=1")});
    QCOMPARE(store.countEvents(), 120);
    store.deleteByIds(ids);
    QCOMPARE(store.countEvents(), 70);
    // The 70 events left take two pages, 50 and 20, so both are read to be sure no deleted id
    // survives.
    const QList<int> rest = idsOf(store.queryEvents(0)) + idsOf(store.queryEvents(50));
    for (int id : firstPage)
        QVERIFY(!rest.contains(id));
    QCOMPARE(errors.count(), 0);
}

void TestTracker::reopenKeepsEvents()
{
    const QString path = dbPath("reopen.db");
    QList<int> before;
    {
        DataTrackerManager store(path, "r1");
        storeNumbered(store, 0, 75);
        before = idsOf(store.queryEvents(0)) + idsOf(store.queryEvents(50));
    }
    DataTrackerManager store(path, "r2");
    QCOMPARE(store.countEvents(), 75);
    QCOMPARE(idsOf(store.queryEvents(0)) + idsOf(store.queryEvents(50)), before);
    storeNumbered(store, 75, 76);
    // Event 75 is one second later than the last stored one, so it heads the page; its id must
    // continue above those given out before the reopen.
    QVERIFY(idsOf(store.queryEvents(0)).first() > *std::max_element(before.begin(), before.end()));
}

void TestTracker::unwritableFolderRefuses_data()
{
    QTest::addColumn<QString>("path");
    // A regular file stands where a folder is needed, so creating the path fails even for root,
    // which permission bits would not stop.
    QTest::newRow("folder is a file") << QStringLiteral("blocker/sub/data_tracking.db");
    QTest::newRow("no data folder") << QString();
    QTest::newRow("relative") << QStringLiteral("data_tracking.db");
}

void TestTracker::unwritableFolderRefuses()
{
    QFETCH(QString, path);
    QFile blocker(m_dir.filePath("blocker"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // Only the path with a slash is moved into the temporary folder; the empty and the relative
    // one reach the store as they are.
    if (path.contains('/'))
        path = m_dir.filePath(path);

    DataTrackerManager store(path, "bad");
    // The spy can only be attached after the constructor has returned, so an error emitted inside
    // it would be missed; the wait below runs the event loop for a deferred one.
    QSignalSpy errors(&store, &DataTrackerManager::errorOccurred);
    QVERIFY(!store.isReady());
    // Reported once a receiver can be connected.
    QTRY_COMPARE(errors.count(), 1);
    QVERIFY(errors[0][0].toString().startsWith("Failed to open database: "));

    store.storeEvent("m", "i", "t", "v", timeOf(0), "hardware", "SN");
    QCOMPARE(store.countEvents(), 0);
    QVERIFY(store.queryEvents().isEmpty());
    store.deleteByIds({1});
    // One error from opening and one from the delete: the store, count and query calls before it
    // on the unready store add none.
    QCOMPARE(errors.count(), 2);
    QVERIFY(errors[1][0].toString().startsWith("Failed to delete events by IDs: "));
    // An empty folder joined with the file name would give this path in the root directory.
    QVERIFY(!QFile::exists("/data_tracking.db"));
    QVERIFY(!QFile::exists(QDir::current().filePath("data_tracking.db")));
}

void TestTracker::instanceUsesDataFolder()
{
    // Qt builds AppDataLocation from these two names, so they are set before the path is computed
    // and before the first instance() call.
    QCoreApplication::setOrganizationName("VEXO");
    QCoreApplication::setApplicationName("VEXO Velmora");
    const QString expected = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/data_tracking.db";
    QVERIFY(expected.endsWith("VEXO/VEXO Velmora/data_tracking.db"));
    QCOMPARE(DataTrackerManager::getDatabasePath(), expected);
    DataTrackerManager *store = DataTrackerManager::instance();
    QCOMPARE(store, DataTrackerManager::instance());
    QVERIFY(store->isReady());
    QVERIFY(QFile::exists(expected));
    QVERIFY(QSqlDatabase::contains("DataTrackerManagerConnection"));
    // C++ ownership keeps the QML engine from deleting the shared instance during garbage
    // collection.
    QCOMPARE(QJSEngine::objectOwnership(DataTrackerManager::qmlInstance(nullptr, nullptr)), QJSEngine::CppOwnership);
}

// A database file that is no database or is corrupt is kept aside, a new
// one is started, and events are stored again.
void TestTracker::damagedDatabaseSetAside_data()
{
    QTest::addColumn<QString>("damage");
    QTest::newRow("not a database") << "garbage";
    QTest::newRow("header of a database, pages of nothing") << "header";
    QTest::newRow("a table's page overwritten") << "page";
    QTest::newRow("a folder") << "folder";
}

void TestTracker::damagedDatabaseSetAside()
{
    QFETCH(QString, damage);
    QTemporaryDir dir;
    const QString path = dir.filePath("data_tracking.db");
    if (damage == "garbage" || damage == "header") {
        // Two 4096-byte blocks of filler. The "header" case overwrites the first 16 bytes with
        // SQLite's signature, including its closing zero, so the file is recognised but its
        // contents make no sense.
        QByteArray bytes(8192, '\x5a');
        if (damage == "header")
            bytes.replace(0, 16, QByteArray("SQLite format 3\0", 16));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    } else if (damage == "page") {
        {
            DataTrackerManager store(path, "d0");
            storeNumbered(store, 0, 400);
        }
        // Page 2 onwards holds the table and its indexes.
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadWrite));
        // Page 1 with the header and schema stays intact, so the damage shows only when deeper
        // pages, bytes 4096 to 16383, are read.
        QVERIFY(f.seek(4096));
        f.write(QByteArray(3 * 4096, '\xA5'));
    } else {
        QVERIFY(QDir().mkdir(path));
    }
    // Read before the store opens, because opening moves the file away; a folder has no bytes to
    // compare and gives an empty array.
    const QByteArray damagedBytes = QFileInfo(path).isFile() ? [&] {
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }() : QByteArray();

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(
        "^DataTrackerManager: .*data_tracking\\.db is damaged; kept as .*data_tracking\\.db\\.damaged-\\d{8}-\\d{6}, starting a new database$"));
    {
        DataTrackerManager store(path, "d1");
        QVERIFY(store.isReady());
        storeNumbered(store, 0, 3);
        // Exactly 3 shows a fresh database: in the "page" case none of the 400 earlier events is
        // carried over.
        QCOMPARE(store.countEvents(), 3);
    }
    const QStringList aside = QDir(dir.path()).entryList({"data_tracking.db.damaged-*"}, QDir::AllEntries);
    QCOMPARE(aside.size(), 1);
    const QStringList main = aside;
    if (damage == "folder") {
        QVERIFY(QFileInfo(dir.filePath(main.first())).isDir());
    } else {
        QFile kept(dir.filePath(main.first()));
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), damagedBytes);
    }
    // The next start keeps the new database.
    DataTrackerManager again(path, "d2");
    QVERIFY(again.isReady());
    QCOMPARE(again.countEvents(), 3);
    // The same single name as before means the second start set nothing further aside.
    QCOMPARE(QDir(dir.path()).entryList({"data_tracking.db.damaged-*"}, QDir::AllEntries), aside);
}

// Its folder is 0700 and the database 0600, new or made open by an earlier version.
void TestTracker::databaseIsPrivate()
{
    // The mask drops the file type and keeps the permission and special bits; -1 for a failed stat
    // equals no expected mode.
    auto mode = [](const QString &p) {
        struct stat st {};
        return ::stat(QFile::encodeName(p).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
    };
    QTemporaryDir dir;
    const QString path = dir.filePath("VEXO/VEXO Velmora/data_tracking.db");
    {
        DataTrackerManager store(path, "p1");
        QVERIFY(store.isReady());
        storeNumbered(store, 0, 1);
    }
    QCOMPARE(mode(QFileInfo(path).absolutePath()), 0700);
    QCOMPARE(mode(path), 0600);

    // Loosens both modes while no store is open; the next start must tighten them again and still
    // find the one stored event.
    QVERIFY(::chmod(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), 0755) == 0);
    QVERIFY(::chmod(QFile::encodeName(path).constData(), 0644) == 0);
    {
        DataTrackerManager store(path, "p2");
        QVERIFY(store.isReady());
        QCOMPARE(store.countEvents(), 1);
    }
    QCOMPARE(mode(QFileInfo(path).absolutePath()), 0700);
    QCOMPARE(mode(path), 0600);
}

// Runs the tests under a QCoreApplication, so no display is needed while the event loop is still
// available.
QTEST_GUILESS_MAIN(TestTracker)
#include "tst_tracker.moc"
