/*
 * Runs a real NetworkManager against HTTP servers living in the same process and checks both ends:
 * what arrives at the server and which signals the client emits. A Recorder turns those signals
 * into one ordered event list; a test starts a request, spins the event loop with the QTRY_ macros
 * until the completed event for its id is there, then compares events, received requests and
 * files. init() builds a new server, client, recorder and temporary folder for every test row. The
 * server address is static state of NetworkManager, so cleanup() has to reset it.
 */
#include "LocalHttpServer.h"
#include "NetworkManager.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJSEngine>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkInterface>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

// Records every signal of one client in arrival order.
struct Recorder
{
    // One shape for all five signals: kind says which of the other fields carry something, and the
    // rest keep their defaults.
    struct Event
    {
        QString kind;
        int id;
        int code = 0;
        QString text;
        bool success = false;
        QVariantMap response;
        // The two numbers of a progress signal, in the order they were emitted; downloads()
        // expects the last a to equal the payload size.
        qint64 a = 0, b = 0;
    };
    QList<Event> events;

    // nm is the context object, so the connections last as long as nm, while the lambdas hold a
    // bare pointer to this recorder: nm must not emit once the recorder is gone.
    explicit Recorder(NetworkManager *nm)
    {
        QObject::connect(nm, &NetworkManager::requestError, nm, [this](int id, int code, const QString &text) {
            events.append({QStringLiteral("error"), id, code, text});
        });
        QObject::connect(nm, &NetworkManager::requestCompleted, nm,
                         [this](int id, bool ok, const QVariantMap &r) {
                             Event e{QStringLiteral("completed"), id};
                             e.success = ok;
                             e.response = r;
                             events.append(e);
                         });
        QObject::connect(nm, &NetworkManager::fileDownloaded, nm, [this](int id, const QString &path) {
            events.append({QStringLiteral("file"), id, 0, path});
        });
        QObject::connect(nm, &NetworkManager::downloadProgress, nm, [this](int id, qint64 a, qint64 b) {
            Event e{QStringLiteral("progress"), id};
            e.a = a;
            e.b = b;
            events.append(e);
        });
        QObject::connect(nm, &NetworkManager::uploadProgress, nm, [this](int id, qint64 a, qint64 b) {
            Event e{QStringLiteral("upload"), id};
            e.a = a;
            e.b = b;
            events.append(e);
        });
    }

    // Events of one request, progress left out.
    QList<Event> of(int id) const
    {
        // Upload progress is dropped as well. How many progress signals a transfer gives depends
        // on how its data is split up, so keeping them would make exact comparisons of event
        // sequences unstable.
        QList<Event> out;
        for (const Event &e : events)
            if (e.id == id && e.kind != QLatin1String("progress") && e.kind != QLatin1String("upload"))
                out.append(e);
        return out;
    }
    // Gives the whole sequence in arrival order with repeats kept, so one comparison checks order,
    // count and absence of extra signals, as with error, error, completed for a lost download.
    QStringList kinds(int id) const
    {
        QStringList out;
        for (const Event &e : of(id))
            out.append(e.kind);
        return out;
    }
    // Cheap enough to be polled by QTRY_VERIFY on every turn of the wait.
    bool completed(int id) const
    {
        for (const Event &e : events)
            if (e.id == id && e.kind == QLatin1String("completed"))
                return true;
        return false;
    }
    // Returns the first completed event. Without one the result is an empty event whose success is
    // false, so wait for completed() before trusting a false here.
    Event completion(int id) const
    {
        for (const Event &e : events)
            if (e.id == id && e.kind == QLatin1String("completed"))
                return e;
        return {};
    }
};

// Qt Test calls the private slots in order of declaration. A slot with a _data twin runs once per
// row, and init() and cleanup() go around every row, not just around every slot.
class TestNetwork : public QObject
{
    Q_OBJECT

private slots:
    // Runs once, before the first init() and so before the credentials tests start their HTTPS
    // servers.
    void initTestCase() { LocalHttpServer::trustTestCertificates(); }
    void init();
    void cleanup();

    void requestIds();
    void methods_data();
    void methods();
    void headers_data();
    void headers();
    void results_data();
    void results();
    void slotMayStartRequest();
    void timeoutIsReportedAsTimeout();
    void downloads_data();
    void downloads();
    void downloadCreatesPrivateFolder();
    void downloadedFileIsOwnerOnly_data();
    void downloadedFileIsOwnerOnly();
    void abortAllSilencesEverything();
    void upload();
    void onlineProbe();
    void singletonStaysWithCpp();
    void credentialsStayWithTheServer_data();
    void credentialsStayWithTheServer();
    void noCredentialsWithoutAServer();

private:
    QVariantMap echoOf(const Recorder &rec, int id);

    // These four exist only between init() and cleanup(); nothing may keep them from one row to
    // the next.
    LocalHttpServer *m_server = nullptr;
    NetworkManager *m_nm = nullptr;
    Recorder *m_rec = nullptr;
    QTemporaryDir *m_dir = nullptr;
};

// Starting anew matters: requestIds() counts on ids beginning at 1, and methods() on an empty
// request list.
void TestNetwork::init()
{
    m_server = new LocalHttpServer;
    m_nm = new NetworkManager;
    m_rec = new Recorder(m_nm);
    m_dir = new QTemporaryDir;
}

void TestNetwork::cleanup()
{
    // The address is static and would outlive m_nm. Resetting it here rather than in the test
    // covers a test that stopped at a failed check, and noCredentialsWithoutAServer() depends on
    // finding no server set.
    NetworkManager::setServerUrl({});
    delete m_rec;
    delete m_nm;
    delete m_server;
    delete m_dir;
}

QVariantMap TestNetwork::echoOf(const Recorder &rec, int id)
{
    return rec.completion(id).response;
}

void TestNetwork::requestIds()
{
    // Reads the counter without using up an id: it gives the last id handed out, so 0 before the
    // first request and 2 once the second has been made.
    QCOMPARE(m_nm->getNextRequestId(), 0);
    QCOMPARE(m_nm->get(m_server->url("/object")), 1);
    // An unknown method still uses up an id and reports on the next turn,
    // after the caller has learnt it.
    const int bad = m_nm->requestWithMethod(QStringLiteral("PATCH"), m_server->url("/echo"));
    QCOMPARE(bad, 2);
    QVERIFY(m_rec->of(bad).isEmpty());
    QCOMPARE(m_nm->getNextRequestId(), 2);
    QCOMPARE(m_nm->post(m_server->url("/object")), 3);
    // Waiting for the two real requests turns the event loop, which also delivers the postponed
    // error of the bad one.
    QTRY_VERIFY(m_rec->completed(1) && m_rec->completed(3));
    // A request that could not be built ends with the error alone; no completed event follows, so
    // callers must not wait for one.
    QCOMPARE(m_rec->kinds(bad), QStringList{"error"});
    QCOMPARE(m_rec->of(bad).first().code, -1);
    QCOMPARE(m_rec->of(bad).first().text, QStringLiteral("Failed to create network request"));
}

void TestNetwork::methods_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<QVariantMap>("data");
    QTest::addColumn<QString>("sentMethod");
    QTest::addColumn<QByteArray>("sentBody");

    QVariantMap obj{{"b", 2}, {"a", "x"}};
    // QJsonObject orders its keys, so "a" comes before "b" in the text although the map literal
    // names "b" first. The comparison is byte for byte, indentation included.
    const QByteArray objBody = QJsonDocument(QJsonObject::fromVariantMap(obj)).toJson(QJsonDocument::Indented);
    QVariantMap twelve;
    for (int i = 0; i < 12; ++i)
        twelve.insert(QString::number(i), QStringLiteral("v%1").arg(i));
    // post_list sends the values of the map as an array, in the order of the map's keys.
    // QVariantMap sorts keys as text, so "10" and "11" come before "2" and v10 is the third
    // element, not the eleventh.
    QJsonArray order;
    for (int i : {0, 1, 10, 11, 2, 3, 4, 5, 6, 7, 8, 9})
        order.append(QStringLiteral("v%1").arg(i));

    // Lower and mixed case names go out in capitals. GET and DELETE send no body even when data is
    // passed in.
    QTest::newRow("get lower") << "get" << obj << "GET" << QByteArray();
    QTest::newRow("post mixed") << "Post" << obj << "POST" << objBody;
    QTest::newRow("put") << "PUT" << obj << "PUT" << objBody;
    QTest::newRow("delete") << "delete" << obj << "DELETE" << QByteArray();
    QTest::newRow("post list of twelve") << "post_list" << twelve << "POST"
                                         << QJsonDocument(order).toJson(QJsonDocument::Indented);
    // An empty map still goes out as an empty JSON object, not as an empty body.
    QTest::newRow("post empty map") << "POST" << QVariantMap() << "POST" << QByteArray("{\n}\n");
}

void TestNetwork::methods()
{
    QFETCH(QString, method);
    QFETCH(QVariantMap, data);
    QFETCH(QString, sentMethod);
    QFETCH(QByteArray, sentBody);

    const int id = m_nm->requestWithMethod(method, m_server->url("/echo"), data);
    QTRY_VERIFY(m_rec->completed(id));
    QVERIFY(m_rec->completion(id).success);
    // Must be exactly one: a second request would show that the call was repeated, and first()
    // below relies on there being an entry.
    QCOMPARE(m_server->requests.size(), 1);
    QCOMPARE(QString::fromLatin1(m_server->requests.first().method), sentMethod);
    QCOMPARE(m_server->requests.first().body, sentBody);
}

void TestNetwork::headers_data()
{
    QTest::addColumn<QVariantMap>("defaults"); // empty: keep the built-in ones
    QTest::addColumn<QVariantMap>("perCall");
    QTest::addColumn<QVariantMap>("expected"); // header -> value, null: absent or not that value

    QTest::newRow("built-in defaults")
        << QVariantMap() << QVariantMap()
        << QVariantMap{{"User-Agent", "VEXO Velmora/1.0.0"}, {"Accept", "application/json"},
                       {"Content-Type", "application/json"}};
    // The per-call value takes the place of the default with the same name, defaults not named
    // stay, and the number 7 is sent as the text "7".
    QTest::newRow("per-call replaces default")
        << QVariantMap() << QVariantMap{{"Content-Type", "text/plain"}, {"X-Extra", 7}}
        << QVariantMap{{"Content-Type", "text/plain"}, {"X-Extra", "7"}, {"Accept", "application/json"}};
    // Setting defaults does not merge: the three built-in headers disappear because the new map
    // doesn't name them.
    QTest::newRow("set defaults replaces all")
        << QVariantMap{{"X-Client", "ui"}, {"Authorization", "Token t"}} << QVariantMap()
        << QVariantMap{{"X-Client", "ui"}, {"Authorization", "Token t"}, {"User-Agent", QVariant()},
                       {"Accept", QVariant()}, {"Content-Type", QVariant()}};
}

void TestNetwork::headers()
{
    QFETCH(QVariantMap, defaults);
    QFETCH(QVariantMap, perCall);
    QFETCH(QVariantMap, expected);

    if (!defaults.isEmpty())
        m_nm->setDefaultHeaders(defaults);
    const int id = m_nm->post(m_server->url("/echo"), {{"k", 1}}, perCall);
    QTRY_VERIFY(m_rec->completed(id));
    const ReceivedRequest &req = m_server->requests.first();
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        const QByteArray name = it.key().toUtf8();
        // Absence can't be demanded here, since Qt adds headers such as User-Agent on its own. It
        // is enough that the client's built-in values are gone.
        if (it.value().isNull()) {
            QVERIFY2(req.header(name) != "VEXO Velmora/1.0.0" && req.header(name) != "application/json",
                     name.constData());
        } else {
            // The count catches a header that was added beside the default instead of replacing
            // it.
            QCOMPARE(req.headerCount(name), 1);
            QCOMPARE(req.header(name), it.value().toString().toUtf8());
        }
    }
}

void TestNetwork::results_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("success");
    QTest::addColumn<int>("errorCode");
    QTest::addColumn<QVariantMap>("expected");

    // Members of a JSON object sit at the top level of the response, next to status_code, which
    // must hold the HTTP status.
    QTest::newRow("object, status replaced")
        << "/object" << true << 0
        << QVariantMap{{"name", "velmora"}, {"count", 3}, {"status_code", 200},
                       {"nested", QVariantMap{{"a", QVariantList{1, 2}}}}};
    // An array has no member names, so it goes whole under "data".
    QTest::newRow("array under data") << "/array" << true << 0
                                      << QVariantMap{{"data", QVariantList{1, "two", QVariantMap{{"three", 3}}}},
                                                     {"status_code", 200}};
    // A body that isn't JSON does not fail the request: the text is kept in raw_data and the parse
    // error goes in "error", with success still true. The empty body in the next row is treated
    // the same way.
    QTest::newRow("not json") << "/text" << true << 0
                              << QVariantMap{{"raw_data", "plain words"}, {"status_code", 200}};
    QTest::newRow("empty body") << "/empty" << true << 0
                                << QVariantMap{{"raw_data", ""}, {"status_code", 200}};
    // The expected map stays empty in the failing rows because results() does not read it for
    // them.
    QTest::newRow("404") << "/missing" << false << int(QNetworkReply::ContentNotFoundError) << QVariantMap();
    QTest::newRow("500") << "/fail" << false << int(QNetworkReply::InternalServerError) << QVariantMap();
}

void TestNetwork::results()
{
    QFETCH(QString, path);
    QFETCH(bool, success);
    QFETCH(int, errorCode);
    QFETCH(QVariantMap, expected);

    const int id = m_nm->get(m_server->url(path));
    QTRY_VERIFY(m_rec->completed(id));
    const auto c = m_rec->completion(id);
    QCOMPARE(c.success, success);
    if (success) {
        QCOMPARE(m_rec->kinds(id), QStringList{"completed"});
        // Only the listed keys are compared, so the response may hold more, such as the headers
        // checked below.
        for (auto it = expected.cbegin(); it != expected.cend(); ++it)
            QCOMPARE(c.response.value(it.key()), it.value());
        if (expected.contains("raw_data"))
            QVERIFY(c.response.value("error").toString().startsWith("JSON parse error: "));
        else
            QVERIFY(!c.response.contains("error"));
        const QVariantMap headers = c.response.value("headers").toMap();
        QVERIFY(headers.contains("Content-Length"));
        // Header values stay byte arrays and are not turned into strings; code reading them has to
        // convert.
        QCOMPARE(headers.value("Content-Length").typeId(), QMetaType::QByteArray);
    } else {
        // The error comes first, and completed still follows, so a caller that listens only for
        // completed learns of the failure too.
        QCOMPARE(m_rec->kinds(id), (QStringList{"error", "completed"}));
        QCOMPARE(m_rec->of(id).first().code, errorCode);
        // This is Qt's error number, not the HTTP status: a 404 gives ContentNotFoundError, which
        // is 203. A failed response has no status_code at all.
        QCOMPARE(c.response.value("error_code").toInt(), errorCode);
        QCOMPARE(c.response.value("error").toString(), m_rec->of(id).first().text);
        QVERIFY(!c.response.contains("status_code"));
    }
    // The finished request must already be off the client's books, after a failure as well as
    // after a success.
    QCOMPARE(m_nm->pendingCount(), 0);
}

// Both slots call back into the client while it is still emitting. The error for /missing starts a
// second request, then completed aborts everything. A lock held during an emit would hang here, so
// the client must have its own state in order before it signals.
void TestNetwork::slotMayStartRequest()
{
    int second = 0;
    connect(m_nm, &NetworkManager::requestError, this, [&](int, int, const QString &) {
        // Only the first error may start a request, otherwise a failing one would start the next
        // without end.
        if (!second)
            second = m_nm->get(m_server->url("/object"));
    });
    connect(m_nm, &NetworkManager::requestCompleted, this, [&](int, bool, const QVariantMap &) {
        m_nm->abortAllRequests(); // must not dead-lock either
    });
    const int first = m_nm->get(m_server->url("/missing"));
    QTRY_VERIFY(m_rec->completed(first));
    QCOMPARE(second, first + 1);
}

void TestNetwork::timeoutIsReportedAsTimeout()
{
    // Has to come before the two requests so that the short limit applies to them.
    m_nm->setTimeout(300);
    const int get = m_nm->get(m_server->url("/stall"));
    const QString path = m_dir->filePath("stall.bin");
    const int dl = m_nm->downloadFile(m_server->url("/stall"), path);
    // The wait is far longer than the limit so that a slow machine does not fail the test.
    QTRY_VERIFY_WITH_TIMEOUT(m_rec->completed(get) && m_rec->completed(dl), 20000);

    QCOMPARE(m_rec->kinds(get), (QStringList{"error", "completed"}));
    // Qt ends an aborted reply with OperationCanceledError; callers must see TimeoutError instead,
    // both in the signal and in the response.
    QCOMPARE(m_rec->of(get)[0].code, int(QNetworkReply::TimeoutError));
    QCOMPARE(m_rec->completion(get).response.value("error_code").toInt(), int(QNetworkReply::TimeoutError));

    // A download that loses its connection reports twice: the error itself, then one with the same
    // code and the fixed text "Network disconnection". A plain request reports once.
    QCOMPARE(m_rec->kinds(dl), (QStringList{"error", "error", "completed"}));
    QCOMPARE(m_rec->of(dl)[1].code, int(QNetworkReply::TimeoutError));
    QCOMPARE(m_rec->of(dl)[1].text, QStringLiteral("Network disconnection"));
    QVERIFY(!QFile::exists(path));
}

void TestNetwork::downloads_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("target"); // relative to the temporary folder
    QTest::addColumn<QStringList>("kinds");
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("written");

    const QStringList ok{"file", "completed"};
    // The folders a and b do not exist yet, so this row also needs the client to create them.
    QTest::newRow("with length") << "/bin" << "a/b/fw.bin" << ok << 0 << true;
    QTest::newRow("without length") << "/bin-close" << "fw.bin" << ok << 0 << true;
    QTest::newRow("replaces file") << "/bin" << "old.bin" << ok << 0 << true;
    // "refused" is no path but a marker, which downloads() swaps for an address where nobody
    // listens.
    QTest::newRow("refused") << "refused" << "fw.bin" << QStringList{"error", "error", "completed"}
                             << int(QNetworkReply::ConnectionRefusedError) << false;
    // old.bin is there beforehand, so this row shows that a partial download does not touch the
    // earlier file.
    QTest::newRow("cut mid-way") << "/cut" << "old.bin" << QStringList{"error", "error", "completed"}
                                 << int(QNetworkReply::RemoteHostClosedError) << false;
    // The server did answer, so the second error about a disconnection must not appear.
    QTest::newRow("404 is no disconnection") << "/missing" << "old.bin" << QStringList{"error", "completed"}
                                             << int(QNetworkReply::ContentNotFoundError) << false;
    // "plain" is an ordinary file, so no folder of that name can be made. The failure is local and
    // has no Qt network code, hence -1.
    QTest::newRow("save path not writable") << "/bin" << "plain/fw.bin" << QStringList{"error", "completed"} << -1
                                            << false;
}

void TestNetwork::downloads()
{
    QFETCH(QString, path);
    QFETCH(QString, target);
    QFETCH(QStringList, kinds);
    QFETCH(int, code);
    QFETCH(bool, written);

    const QByteArray old("previous content");
    // Both files exist in every row, whether or not it uses them; the check for leftovers at the
    // end allows for them.
    for (const char *name : {"old.bin", "plain"}) {
        QFile f(m_dir->filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(old);
    }
    QString url = m_server->url(path);
    if (path == QLatin1String("refused")) {
        // Listening on port 0 lets the system pick a free port; closing the server again leaves an
        // address that refuses connections. The port must be read before close(), which resets it.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        url = QStringLiteral("http://127.0.0.1:%1/bin").arg(probe.serverPort());
        probe.close();
    }
    const QString save = m_dir->filePath(target);
    const int id = m_nm->downloadFile(url, save);
    QTRY_VERIFY_WITH_TIMEOUT(m_rec->completed(id), 20000);
    QCOMPARE(m_rec->kinds(id), kinds);
    QCOMPARE(m_rec->completion(id).success, written);

    if (written) {
        // The signal hands back the path as the caller gave it.
        QCOMPARE(m_rec->of(id).first().text, save);
        QFile f(save);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // Comparing digests keeps the message short when the binary contents differ.
        QCOMPARE(QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256),
                 QCryptographicHash::hash(LocalHttpServer::binaryPayload(), QCryptographicHash::Sha256));
        // The last progress event of this download. If none came, a stays 0 and the comparison
        // below fails, so missing progress is caught too.
        const auto &last = [&] {
            Recorder::Event e;
            for (const auto &ev : m_rec->events)
                if (ev.kind == QLatin1String("progress") && ev.id == id)
                    e = ev;
            return e;
        }();
        QCOMPARE(last.a, qint64(LocalHttpServer::binaryPayload().size()));
    } else {
        const auto first = m_rec->of(id).first();
        QCOMPARE(first.code, code);
        if (code == -1)
            QCOMPARE(first.text, QStringLiteral("Cannot open file: ") + save);
        // Two errors mean a lost connection; the second repeats the code of the first.
        if (kinds.count("error") == 2) {
            QCOMPARE(m_rec->of(id)[1].code, code);
            QCOMPARE(m_rec->of(id)[1].text, QStringLiteral("Network disconnection"));
        }
        QCOMPARE(m_rec->completion(id).response.value("error_code").toInt(), code);
        // Nothing half-written: an earlier file stays as it was.
        QFile f(save);
        // In the rows whose target did not exist, opening fails and there is nothing to compare.
        // Had the client left a partial file there, it would open and differ from the old content.
        if (f.open(QIODevice::ReadOnly))
            QCOMPARE(f.readAll(), old);
    }
    // No temporary file is left behind.
    const QStringList left = QDir(m_dir->path()).entryList(QDir::Files);
    for (const QString &name : left)
        QVERIFY2(name == "old.bin" || name == "plain" || name == QFileInfo(save).fileName(), qPrintable(name));
}

// The client creates both missing levels, and each must be closed to group and others, not just
// the innermost one.
void TestNetwork::downloadCreatesPrivateFolder()
{
    const QString save = m_dir->filePath("new/deeper/fw.bin");
    const int id = m_nm->downloadFile(m_server->url("/bin"), save);
    QTRY_VERIFY(m_rec->completed(id));
    QVERIFY(m_rec->completion(id).success);
    for (const char *dir : {"new", "new/deeper"}) {
        const QFile::Permissions p = QFileInfo(m_dir->filePath(dir)).permissions();
        QVERIFY(p.testFlag(QFile::ReadOwner) && p.testFlag(QFile::WriteOwner));
        QVERIFY(!(p & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther)));
    }
}

void TestNetwork::downloadedFileIsOwnerOnly_data()
{
    QTest::addColumn<bool>("existing");
    QTest::newRow("new file") << false;
    QTest::newRow("replaces a file others may read") << true;
}

void TestNetwork::downloadedFileIsOwnerOnly()
{
    QFETCH(bool, existing);
    const QString save = m_dir->filePath("fw.bin");
    // With this mask a file created the usual way would get 0666 & ~022 = 0644. That makes the
    // 0600 expected below the client's doing and not the effect of a stricter mask in the
    // environment. The mask belongs to the whole process, so the old one is put back.
    const mode_t mask = ::umask(022);
    if (existing) {
        QFile old(save);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old");
        old.close();
        // Sets the mode outright, so the file to be replaced is readable by others and the result
        // can't be inherited from it.
        QVERIFY(::chmod(QFile::encodeName(save).constData(), 0644) == 0);
    }
    const int id = m_nm->downloadFile(m_server->url("/bin"), save);
    QTRY_VERIFY(m_rec->completed(id));
    ::umask(mask);
    QVERIFY(m_rec->completion(id).success);
    struct stat st {};
    QVERIFY(::stat(QFile::encodeName(save).constData(), &st) == 0);
    // Masking with 0777 drops the file type bits that st_mode also holds.
    QCOMPARE(st.st_mode & 0777, mode_t(0600));
}

void TestNetwork::abortAllSilencesEverything()
{
    const int a = m_nm->get(m_server->url("/stall"));
    const int b = m_nm->downloadFile(m_server->url("/stall"), m_dir->filePath("x.bin"));
    // Both requests must have reached the server first, so that the abort meets transfers under
    // way and not just queued ones.
    QTRY_COMPARE(m_server->requests.size(), 2);
    QCOMPARE(m_nm->pendingCount(), 2);
    // Its error is still waiting for the next turn of the event loop when the abort comes, so the
    // abort has to drop postponed reports as well as running replies.
    const int c = m_nm->requestWithMethod("BREW", m_server->url("/echo"));
    m_nm->abortAllRequests();
    QCOMPARE(m_nm->pendingCount(), 0);
    // The client keeps working afterwards; by the time a later request has
    // gone to the server and back, the aborted ones would have said something.
    const int d = m_nm->get(m_server->url("/object"));
    QTRY_VERIFY_WITH_TIMEOUT(m_rec->completed(d), 20000);
    // Not even a completed event may come for an aborted request; callers that abort must do their
    // own tidying up.
    for (int id : {a, b, c})
        QVERIFY2(m_rec->of(id).isEmpty(), qPrintable(QString::number(id)));
    QVERIFY(!QFile::exists(m_dir->filePath("x.bin")));
}

void TestNetwork::upload()
{
    const QString missing = m_dir->filePath("none.bin");
    // A missing file is found out before anything is sent. The call still returns an id, and the
    // error arrives later without a completed event.
    const int bad = m_nm->uploadFile(m_server->url("/echo"), missing);
    QVERIFY(m_rec->of(bad).isEmpty());
    QTRY_COMPARE(m_rec->kinds(bad), QStringList{"error"});
    QCOMPARE(m_rec->of(bad).first().text, QStringLiteral("File does not exist: ") + missing);

    const QString path = m_dir->filePath("log.bin");
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("payload-bytes");
    // Closing writes out the buffered bytes; without it the client could read an empty file.
    f.close();
    const int id = m_nm->uploadFile(m_server->url("/echo"), path);
    QTRY_VERIFY(m_rec->completed(id));
    QVERIFY(m_rec->completion(id).success);
    const ReceivedRequest &req = m_server->requests.last();
    QCOMPARE(req.method, QByteArray("POST"));
    QVERIFY(req.header("Content-Type").startsWith("multipart/form-data; boundary="));
    // The part is named "file" and carries the bare file name, not the full local path.
    QVERIFY(req.body.contains("form-data; name=\"file\"; filename=\"log.bin\""));
    QVERIFY(req.body.contains("payload-bytes"));
    // of() leaves upload events out, so the raw list is searched.
    bool sawUpload = false;
    for (const auto &e : m_rec->events)
        sawUpload |= e.kind == QLatin1String("upload") && e.id == id;
    QVERIFY(sawUpload);
}

void TestNetwork::onlineProbe()
{
    // Works out whether the machine has a running interface other than loopback. Without one the
    // client is expected to stay offline, even though the local server could be reached.
    bool haveInterface = false;
    for (const QNetworkInterface &i : QNetworkInterface::allInterfaces())
        haveInterface |= i.flags().testFlag(QNetworkInterface::IsUp) && i.flags().testFlag(QNetworkInterface::IsRunning)
            && !i.flags().testFlag(QNetworkInterface::IsLoopBack);
    QSignalSpy spy(m_nm, &NetworkManager::onlineStatusChanged);
    m_nm->setProbeUrl(QUrl(m_server->url("/object")));
    m_nm->checkNetworkStatus();
    if (!haveInterface) {
        // A signal that must not come can't be waited for, so the loop gets a short while to prove
        // its absence.
        QTest::qWait(100);
        QCOMPARE(spy.count(), 0);
        QVERIFY(!m_nm->isOnline());
        QSKIP("no network interface besides loopback");
    }
    QTRY_COMPARE(spy.count(), 1);
    QVERIFY(m_nm->isOnline());
    QCOMPARE(m_server->requests.last().method, QByteArray("HEAD"));
    // The probe goes out without the client's default headers.
    QVERIFY(m_server->requests.last().header("User-Agent") != "VEXO Velmora/1.0.0");

    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
    // The port is read while the server still listens; once it is closed the probe fails and the
    // status has to flip, giving the second signal.
    m_nm->setProbeUrl(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(closed.serverPort())));
    closed.close();
    m_nm->checkNetworkStatus();
    QTRY_COMPARE(spy.count(), 2);
    QVERIFY(!m_nm->isOnline());
}

void TestNetwork::singletonStaysWithCpp()
{
    QObject *obj = NetworkManager::qmlInstance(nullptr, nullptr);
    QCOMPARE(obj, NetworkManager::instance());
    // With C++ ownership the QML engine will not delete the object, which C++ code goes on using
    // through instance().
    QCOMPARE(QJSEngine::objectOwnership(obj), QJSEngine::CppOwnership);
    // Other tests change settings only on their own m_nm, so the shared instance still shows its
    // initial values here.
    QCOMPARE(NetworkManager::instance()->defaultTimeout(), 10000);
    QCOMPARE(NetworkManager::instance()->retryCount(), 3);
}

namespace {
// "METHOD /path key" when the request carried the access key and the token,
// "METHOD /path -" when it carried neither.
QStringList seen(const LocalHttpServer &server)
{
    QStringList out;
    for (const ReceivedRequest &r : server.requests) {
        // Stays "?" for a mix, such as a key without a token or a wrong value. No expected row
        // contains it, so a half-sent set of credentials fails the comparison.
        QString mark = QStringLiteral("?");
        if (r.header("accessKey") == "key-42" && r.header("token") == "token")
            mark = QStringLiteral("key");
        else if (r.headerCount("accessKey") == 0 && r.headerCount("token") == 0)
            mark = QStringLiteral("-");
        // The query is cut off, so a redirect request reads "/redirect" whatever port its target
        // has.
        out << QStringLiteral("%1 %2 %3")
                   .arg(QString::fromLatin1(r.method), QString::fromLatin1(r.path.split('?').value(0)), mark);
    }
    return out;
}
} // namespace

void TestNetwork::credentialsStayWithTheServer_data()
{
    QTest::addColumn<QString>("method");      // GET, POST or DOWNLOAD
    QTest::addColumn<QString>("start");       // server or other
    QTest::addColumn<int>("redirect");        // 0: none, else the status of the server's redirect
    QTest::addColumn<QString>("target");      // server, other or plain, with the final path
    QTest::addColumn<QStringList>("byServer");
    QTest::addColumn<QStringList>("byOther");
    QTest::addColumn<bool>("success");

    using L = QStringList;
    QTest::newRow("request to the server")
        << "GET" << "server" << 0 << "server /echo" << L{"GET /echo key"} << L{} << true;
    QTest::newRow("address on another host")
        << "GET" << "other" << 0 << "other /echo" << L{} << L{"GET /echo -"} << true;
    QTest::newRow("download from another host")
        << "DOWNLOAD" << "other" << 0 << "other /bin" << L{} << L{"GET /bin -"} << true;
    // Being redirected does not strip the credentials as long as the target is the configured
    // server.
    QTest::newRow("redirect within the server")
        << "GET" << "server" << 302 << "server /echo" << L{"GET /redirect key", "GET /echo key"} << L{} << true;
    QTest::newRow("download redirected to another host")
        << "DOWNLOAD" << "server" << 302 << "other /bin" << L{"GET /redirect key"} << L{"GET /bin -"} << true;
    // A 307 repeats the request as it was, so the body reaches the other server while the
    // credentials do not; 303 in the next row turns it into a GET.
    QTest::newRow("307 to another host keeps method and body")
        << "POST" << "server" << 307 << "other /echo" << L{"POST /redirect key"} << L{"POST /echo -"} << true;
    QTest::newRow("303 to another host becomes a GET")
        << "POST" << "server" << 303 << "other /echo" << L{"POST /redirect key"} << L{"GET /echo -"} << true;
    // Going from https to http must stop at the redirect: the request fails and the plain server
    // sees nothing.
    QTest::newRow("redirect to plain http refused")
        << "GET" << "server" << 302 << "plain /echo" << L{"GET /redirect key"} << L{} << false;
}

// Two HTTPS servers on 127.0.0.1: the configured one and another one.
void TestNetwork::credentialsStayWithTheServer()
{
    QFETCH(QString, method);
    QFETCH(QString, start);
    QFETCH(int, redirect);
    QFETCH(QString, target);
    QFETCH(QStringList, byServer);
    QFETCH(QStringList, byOther);
    QFETCH(bool, success);

    LocalHttpServer server(nullptr, true), other(nullptr, true), plain;
    // The configured address has the path /api while requests go to /echo, so the path must not
    // decide who gets the credentials.
    NetworkManager::setServerUrl(server.url("/api"));
    m_nm->setDefaultHeaders({{"User-Agent", "ua"}, {"accessKey", "key-42"}, {"token", "token"}});
    auto host = [&](const QString &name) -> LocalHttpServer & {
        return name == "server" ? server : name == "other" ? other : plain;
    };
    // "other /bin" splits into the server's name and the path to ask it for.
    const QStringList to = target.split(' ');
    QString address = host(to[0]).url(to[1]);
    // The target becomes a query value, so its ":" and "/" must be encoded. It is filled in last
    // on purpose: the encoded text contains "%2F", and a later arg() call would take its "%2" for
    // a place marker.
    if (redirect)
        address = host(start).url(QStringLiteral("/redirect?status=%1&to=%2")
                                      .arg(redirect)
                                      .arg(QString::fromLatin1(QUrl::toPercentEncoding(address))));

    int id;
    const QString file = m_dir->filePath("fw.bin");
    if (method == "DOWNLOAD")
        id = m_nm->downloadFile(address, file);
    else if (method == "POST")
        id = m_nm->post(address, {{"k", 1}});
    else
        id = m_nm->get(address);
    QTRY_VERIFY_WITH_TIMEOUT(m_rec->completed(id), 10000);
    QCOMPARE(m_rec->completion(id).success, success);
    QCOMPARE(seen(server), byServer);
    QCOMPARE(seen(other), byOther);
    QVERIFY(plain.requests.isEmpty());
    // Only the credentials are held back; an ordinary default header still goes to the other
    // server.
    for (const ReceivedRequest &r : other.requests)
        QCOMPARE(r.header("User-Agent"), QByteArray("ua"));
    if (!success) {
        QCOMPARE(m_rec->kinds(id), (QStringList{"error", "completed"}));
        QCOMPARE(m_rec->of(id).first().code, int(QNetworkReply::InsecureRedirectError));
    } else if (method == "DOWNLOAD") {
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), LocalHttpServer::binaryPayload());
    } else if (method == "POST" && redirect == 307) {
        // Comparing the two received bodies shows that the redirect passed the data on unchanged.
        QCOMPARE(other.requests.first().body, server.requests.first().body);
    }
}

// A client left without a server sends the credentials to nobody.
void TestNetwork::noCredentialsWithoutAServer()
{
    // No setServerUrl() call comes before this: cleanup() of the previous row has emptied the
    // address, and the client must then match no server rather than every server.
    LocalHttpServer other(nullptr, true);
    m_nm->setDefaultHeaders({{"accessKey", "key-42"}, {"token", "token"}});
    const int id = m_nm->get(other.url("/echo"));
    QTRY_VERIFY(m_rec->completed(id));
    QCOMPARE(seen(other), QStringList{"GET /echo -"});
}

// Creates a QCoreApplication, which supplies the event loop the requests need, and does without a
// display.
QTEST_GUILESS_MAIN(TestNetwork)
#include "tst_network.moc"
