/*
 * Keeps events in one SQLite table and offers storing, counting, paging from the latest time down
 * and deleting by id, to C++ and QML alike. The constructor prepares the folder, the files, the
 * connection and the table, and m_ready becomes true only when the table is there; the public
 * calls on the data test it first. A database that fails SQLite's own check is renamed aside
 * together with its journals, and a new one is started. Errors of the start reach errorOccurred on
 * a later turn of the event loop, failed inserts, queries and deletions at once.
 */
#include "DataTrackerManager.h"

#include "PrivateFiles.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJSEngine>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QStringList>
#include <QVariantMap>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

DataTrackerManager *DataTrackerManager::m_instance = nullptr;

namespace {
const QString kConnectionName = QStringLiteral("DataTrackerManagerConnection");
// The order has to match the SELECT in queryEvents(), which pairs these names with the result
// columns by position.
const QStringList kTextColumns = {
    QStringLiteral("featureModule"), QStringLiteral("featureItem"), QStringLiteral("eventType"),
    QStringLiteral("eventValue"),    QStringLiteral("eventTime"),   QStringLiteral("source"),
    QStringLiteral("productSn"),
};
} // namespace

DataTrackerManager *DataTrackerManager::instance()
{
    // The first call opens the database, and it also fixes the thread: the object lives in the
    // calling thread, and its SQL connection is tied to that thread as well.
    if (!m_instance)
        m_instance = new DataTrackerManager(getDatabasePath(), kConnectionName);
    return m_instance;
}

QObject *DataTrackerManager::qmlInstance(QQmlEngine *, QJSEngine *)
{
    QObject *obj = instance();
    // Without this the QML engine could take the object as its own and delete it, while m_instance
    // still points to it.
    QJSEngine::setObjectOwnership(obj, QJSEngine::CppOwnership);
    return obj;
}

QString DataTrackerManager::getDatabasePath()
{
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    // An empty path is passed on as it is; initializeDatabase() turns it into a reported failure.
    if (dir.isEmpty())
        return {};
    return dir + QStringLiteral("/data_tracking.db");
}

DataTrackerManager::DataTrackerManager(const QString &databasePath, const QString &connectionName, QObject *parent)
    : QObject(parent)
    , m_connectionName(connectionName)
    , m_path(databasePath)
{
    initializeDatabase();
}

DataTrackerManager::~DataTrackerManager()
{
    if (m_db.isValid()) {
        m_db.close();
        // removeDatabase() expects that no QSqlDatabase object still holds the connection, so the
        // member is replaced by an empty one first.
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_connectionName);
    }
}

// The text is captured by value, as the reference does not outlive the call. The call is queued to
// this object, so Qt drops it if the object is deleted first.
void DataTrackerManager::reportLater(const QString &error)
{
    // Nobody can be connected while the store is being created: report on
    // the next turn, once the interface's wrapper has connected.
    QMetaObject::invokeMethod(this, [this, error] { emit errorOccurred(error); }, Qt::QueuedConnection);
}

void DataTrackerManager::initializeDatabase()
{
    const QString dir = QFileInfo(m_path).absolutePath();
    qDebug() << "DataTrackerManager dataDir:" << (m_path.isEmpty() ? QString() : dir);

    // A relative or empty path would land the database wherever the process
    // happens to run (the file-system root for a desktop launch).
    QString failure;
    if (m_path.isEmpty() || QFileInfo(m_path).isRelative())
        failure = QStringLiteral("no writable application data folder");
    else if (!velmora::makePrivateFolder(dir))
        failure = QStringLiteral("cannot create folder ") + dir;

    if (failure.isEmpty()) {
        // Something that is no database file would block or fail every start.
        struct stat st {};
        // A folder or a pipe of that name is moved away. A missing file makes stat() fail and is
        // simply created below. stat() follows links, so a link to a regular file is not moved.
        if (::stat(QFile::encodeName(m_path).constData(), &st) == 0 && !S_ISREG(st.st_mode))
            setDamagedAside();
        // Has to come before open(), which would otherwise create a missing file with the mode
        // that the umask allows.
        makeDatabaseFilesPrivate();
        m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connectionName);
        m_db.setDatabaseName(m_path);
        if (!m_db.open()) {
            failure = m_db.lastError().text();
        } else if (isDamaged()) {
            // Closed before the rename: an open connection would keep hold of the renamed file and
            // write into it.
            m_db.close();
            setDamagedAside();
            // Puts an empty file under the old name, which SQLite accepts as a new database. The
            // same connection then opens it, as its database name has not changed.
            makeDatabaseFilesPrivate();
            if (!m_db.open())
                failure = m_db.lastError().text();
        }
    }

    if (!failure.isEmpty()) {
        qDebug() << "Failed to open database:" << failure;
        reportLater(QStringLiteral("Failed to open database: ") + failure);
    } else {
        // createTables() reports its own failure, so only m_ready is needed here.
        m_ready = createTables();
    }

    if (m_ready)
        qDebug() << "DataTrackerManager initialized with SQLite database";
    else
        qDebug() << "DataTrackerManager failed to initialize database";
}

namespace {
// The empty first entry is the database file itself, so one loop covers it and its journals.
const char *const kCompanions[] = {"", "-journal", "-wal", "-shm"};
} // namespace

// A missing file is created empty with a mode no wider than 0600, so it is at no moment readable
// by others. Without O_TRUNC the content of an existing database stays. O_NOFOLLOW makes the open
// fail on a symbolic link, and O_NONBLOCK keeps a pipe from holding up the start. A failure is not
// reported here; m_db.open() decides whether the database can be used.
void DataTrackerManager::makeDatabaseFilesPrivate()
{
    // SQLite gives its journal files the mode of the database file.
    const int fd = ::open(QFile::encodeName(m_path).constData(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    // Only to be run while m_db is closed: POSIX drops a process's locks on a file when any of its
    // descriptors for that file is closed, and SQLite's locks would go too.
    if (fd >= 0)
        ::close(fd);
    for (const char *suffix : kCompanions)
        velmora::makePrivateFile(m_path + QLatin1String(suffix));
}

bool DataTrackerManager::isDamaged()
{
    QSqlQuery check(m_db);
    if (!check.exec(QStringLiteral("PRAGMA quick_check"))) {
        // SQLITE_CORRUPT and SQLITE_NOTADB; anything else (a lock, a full
        // disk) is no reason to give the file up.
        const QString code = check.lastError().nativeErrorCode();
        return code == QLatin1String("11") || code == QLatin1String("26");
    }
    // A sound file gives the single row "ok"; otherwise the first row describes a problem. No row
    // at all counts as undamaged.
    return check.next() && check.value(0).toString() != QLatin1String("ok");
}

void DataTrackerManager::setDamagedAside()
{
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString aside = m_path + QStringLiteral(".damaged-") + stamp;
    // The stamp has a resolution of one second, so a second file within it gets "-1", the next
    // "-2". exists() follows links and is false for a dangling one, hence the separate test for a
    // link.
    for (int i = 1; QFileInfo::exists(aside) || QFileInfo(aside).isSymLink(); ++i)
        aside = m_path + QStringLiteral(".damaged-") + stamp + u'-' + QString::number(i);
    // Its journal goes with it: rolled into a new database it would damage that one.
    for (const char *suffix : kCompanions) {
        // The suffix goes after the new name, as in "<aside>-wal". SQLite looks for a journal
        // under just that name, so the kept file can still be opened together with it.
        const QString from = m_path + QLatin1String(suffix);
        if (QFileInfo::exists(from) || QFileInfo(from).isSymLink())
            QFile::rename(from, aside + QLatin1String(suffix));
    }
    if (QFileInfo::exists(m_path))
        qWarning().noquote() << QStringLiteral("DataTrackerManager: %1 is damaged and could not be kept aside")
                                    .arg(m_path);
    else
        qWarning().noquote() << QStringLiteral("DataTrackerManager: %1 is damaged; kept as %2, starting a new database")
                                    .arg(m_path, aside);
}

bool DataTrackerManager::createTables()
{
    // An existing table is used as it is, whatever its columns. A change to the columns below
    // therefore reaches only new databases and needs a migration for the others.
    QSqlQuery check(m_db);
    if (check.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type='table' AND name='events'"))
        && check.next()) {
        qDebug() << "Table 'events' already exists, skipping creation";
        createIndexesIfNeeded();
        return true;
    }

    QSqlQuery create(m_db);
    const bool ok = create.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS events ("
                                               "id INTEGER PRIMARY KEY AUTOINCREMENT, "
                                               "featureModule TEXT NOT NULL, "
                                               "featureItem TEXT NOT NULL, "
                                               "eventType TEXT NOT NULL, "
                                               "eventValue TEXT NOT NULL, "
                                               "eventTime TEXT NOT NULL, "
                                               "source TEXT NOT NULL, "
                                               "productSn TEXT NOT NULL)"));
    if (!ok) {
        const QString text = create.lastError().text();
        qDebug() << "Failed to create events table:" << text;
        reportLater(QStringLiteral("Failed to create events table: ") + text);
        return false;
    }
    createIndexesIfNeeded();
    qDebug() << "Database tables created successfully";
    return true;
}

// Runs at every start, also for an existing table, so an index added to the list reaches old
// databases too. A failure is only logged: without an index the queries are slower but give the
// same rows.
void DataTrackerManager::createIndexesIfNeeded()
{
    static const char *const statements[] = {
        "CREATE INDEX IF NOT EXISTS idx_events_feature_module ON events(featureModule)",
        "CREATE INDEX IF NOT EXISTS idx_events_feature_item ON events(featureItem)",
        "CREATE INDEX IF NOT EXISTS idx_events_event_type ON events(eventType)",
        "CREATE INDEX IF NOT EXISTS idx_events_product_sn ON events(productSn)",
    };
    for (const char *sql : statements) {
        QSqlQuery query(m_db);
        if (!query.exec(QString::fromLatin1(sql)))
            qDebug() << "Failed to create index:" << query.lastError().text();
    }
}

void DataTrackerManager::storeEvent(const QString &featureModule, const QString &featureItem,
                                    const QString &eventType, const QString &eventValue, const QString &eventTime,
                                    const QString &source, const QString &productSn)
{
    if (!m_ready) {
        qDebug() << "Database not initialized, cannot store event";
        return;
    }
    // The values are bound by position, so this order has to match the column list in
    // insertEvent().
    insertEvent({featureModule, featureItem, eventType, eventValue, eventTime, source, productSn});
    qDebug() << "Event stored:" << featureModule << featureItem << eventType << eventValue;
}

// Expects exactly one field for each of the seven marks. The texts are bound, not pasted into the
// statement, so quotes in them need no escaping. A null QString would be bound as SQL NULL and
// refused by the table.
bool DataTrackerManager::insertEvent(const QStringList &fields)
{
    QSqlQuery query(m_db);
    query.prepare(QStringLiteral("INSERT INTO events (featureModule, featureItem, eventType, eventValue, "
                                 "eventTime, source, productSn) VALUES (?, ?, ?, ?, ?, ?, ?)"));
    // NOT NULL columns: a missing text is stored as an empty one.
    for (const QString &field : fields)
        query.addBindValue(field.isNull() ? QStringLiteral("") : field);
    if (!query.exec()) {
        const QString text = query.lastError().text();
        qDebug() << "Failed to insert event:" << text;
        emit errorOccurred(QStringLiteral("Failed to insert event: ") + text);
        return false;
    }
    return true;
}

// 0 stands for an empty table as well as for a failed count; no error is emitted.
int DataTrackerManager::countEvents()
{
    if (!m_ready)
        return 0;
    QSqlQuery query(m_db);
    if (!query.exec(QStringLiteral("SELECT COUNT(*) FROM events")) || !query.next())
        return 0;
    return query.value(0).toInt();
}

QVariantList DataTrackerManager::queryEvents(int offset)
{
    QVariantList rows;
    if (!m_ready) {
        qDebug() << "Database not initialized, cannot query events";
        return rows;
    }
    // The offset counts rows, not pages: the second page starts at PageSize. eventTime is a text
    // column and sorts as text, where "9:00" comes after "10:00", so the order follows time only
    // if all times share one fixed-width format.
    QSqlQuery query(m_db);
    // id breaks ties between equal times so that pages never overlap or skip.
    query.prepare(QStringLiteral("SELECT id, featureModule, featureItem, eventType, eventValue, eventTime, "
                                 "source, productSn FROM events ORDER BY eventTime DESC, id DESC "
                                 "LIMIT %1 OFFSET ?")
                      .arg(PageSize));
    query.addBindValue(offset);
    if (!query.exec()) {
        const QString text = query.lastError().text();
        qDebug() << "Failed to query events:" << text;
        emit errorOccurred(QStringLiteral("Failed to query events: ") + text);
        return rows;
    }
    while (query.next()) {
        QVariantMap row;
        row.insert(QStringLiteral("id"), query.value(0).toInt());
        // Column 0 is the id, so name i belongs to column i + 1: featureModule is column 1,
        // productSn column 7.
        for (int i = 0; i < kTextColumns.size(); ++i)
            row.insert(kTextColumns.at(i), query.value(i + 1).toString());
        rows.append(row);
    }
    qDebug() << "Queried" << rows.size() << "events with offset" << offset;
    return rows;
}

void DataTrackerManager::deleteByIds(const QVariantList &ids)
{
    // Comes before the test of m_ready, so an empty list gives no error even without a database.
    // It also keeps an empty IN () out of the statement.
    if (ids.isEmpty())
        return;
    if (!m_ready) {
        const QString text = QStringLiteral("Database not initialized");
        qDebug() << "Failed to delete events by IDs:" << text;
        emit errorOccurred(QStringLiteral("Failed to delete events by IDs: ") + text);
        return;
    }
    QStringList marks;
    marks.reserve(ids.size());
    // One mark for each id: three ids give "IN (?,?,?)". With a single statement either all the
    // matching rows go or none. SQLite limits the number of marks, and a list beyond that fails as
    // a whole and is reported below.
    for (qsizetype i = 0; i < ids.size(); ++i)
        marks.append(QStringLiteral("?"));
    QSqlQuery query(m_db);
    query.prepare(QStringLiteral("DELETE FROM events WHERE id IN (") + marks.join(QLatin1Char(',')) + QLatin1Char(')'));
    for (const QVariant &id : ids)
        query.addBindValue(id);
    if (!query.exec()) {
        const QString text = query.lastError().text();
        qDebug() << "Failed to delete events by IDs:" << text;
        emit errorOccurred(QStringLiteral("Failed to delete events by IDs: ") + text);
        return;
    }
    // Counts rows, not ids: the ids 4, 4 and 9 with only row 4 present give 1. An unknown id is no
    // error.
    qDebug() << "Deleted" << query.numRowsAffected() << "events";
}
