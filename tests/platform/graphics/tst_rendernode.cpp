/*
 * Builds a small copy of the kernel's graphics device tree in a temporary folder and checks which
 * render node is picked from it. Each data row lists nodes with a driver, optional feature bits
 * and a device file that may be absent; the test turns them into folders, links and plain files,
 * then passes the two roots to pal::renderNodeWith3D. An empty expected name means that no node
 * qualifies. As both roots are parameters, the result does not depend on the graphics hardware of
 * the machine.
 */
#include "OpenGLDrawing.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// Render nodes as the kernel lists them (sysfs) and as device files; the
// node files here are plain files, which open for reading and writing as a
// node the user may use does.
class RenderNodeTest : public QObject
{
    Q_OBJECT

    struct Node {
        QString name, driver, features;
        // False leaves the file out of dev/dri, so opening the node fails although sysfs still
        // lists it.
        bool deviceFile = true;
    };

    // Succeeds only if all bytes were accepted. With empty data it still creates the file, which
    // is how the device files are made.
    static bool write(const QString &path, const QByteArray &data)
    {
        QFile f(path);
        return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
    }

private slots:
    void firstNodeThatDrawsIn3D_data()
    {
        QTest::addColumn<QList<Node>>("nodes");
        QTest::addColumn<QString>("expected");
        QTest::newRow("no graphics device") << QList<Node>{} << QString();
        QTest::newRow("display-only device: a card, no render node")
            << QList<Node>{{QStringLiteral("card0"), QStringLiteral("simpledrm"), {}}} << QString();
        QTest::newRow("GPU") << QList<Node>{{QStringLiteral("renderD128"), QStringLiteral("i915"), {}}}
                             << QStringLiteral("renderD128");
        // This row and the next differ only in the first feature character: 0001 is passed over
        // and 1001 is accepted.
        QTest::newRow("virtual GPU without 3D")
            << QList<Node>{{QStringLiteral("renderD128"), QStringLiteral("virtio_gpu"), QStringLiteral("0001")}}
            << QString();
        QTest::newRow("virtual GPU with virgl")
            << QList<Node>{{QStringLiteral("renderD128"), QStringLiteral("virtio_gpu"), QStringLiteral("1001")}}
            << QStringLiteral("renderD128");
        QTest::newRow("node whose device file does not open")
            << QList<Node>{{QStringLiteral("renderD128"), QStringLiteral("amdgpu"), {}, false}} << QString();
        // The first node has a device file but lacks the feature, so the search has to go on to
        // renderD129 instead of stopping at the first entry.
        QTest::newRow("second node draws in 3D")
            << QList<Node>{{QStringLiteral("renderD128"), QStringLiteral("virtio_gpu"), QStringLiteral("0")},
                           {QStringLiteral("renderD129"), QStringLiteral("amdgpu"), {}}}
            << QStringLiteral("renderD129");
    }

    void firstNodeThatDrawsIn3D()
    {
        QFETCH(QList<Node>, nodes);
        QFETCH(QString, expected);
        QTemporaryDir root;
        QVERIFY(root.isValid());
        QDir dir(root.path());
        QVERIFY(dir.mkpath(QStringLiteral("sys/class/drm")) && dir.mkpath(QStringLiteral("dev/dri")));
        for (const Node &n : nodes) {
            const QString device = root.filePath(QStringLiteral("sys/devices/") + n.name);
            // Nodes may share a driver; mkpath also succeeds when the folder already exists.
            QVERIFY(dir.mkpath(QStringLiteral("sys/bus/drivers/") + n.driver));
            QVERIFY(dir.mkpath(device));
            // The driver's name appears only as the last part of this link's target, as in sysfs,
            // and no file holds it.
            QVERIFY(QFile::link(root.filePath(QStringLiteral("sys/bus/drivers/") + n.driver), device + "/driver"));
            // Rows with empty features get no such file at all, so i915 and amdgpu have to be
            // accepted without one.
            if (!n.features.isEmpty())
                QVERIFY(write(device + "/features", n.features.toLatin1() + '\n'));
            const QString entry = root.filePath(QStringLiteral("sys/class/drm/") + n.name);
            QVERIFY(dir.mkpath(entry));
            QVERIFY(QFile::link(device, entry + "/device"));
            if (n.deviceFile)
                QVERIFY(write(root.filePath(QStringLiteral("dev/dri/") + n.name), {}));
        }
        QCOMPARE(pal::renderNodeWith3D(root.filePath(QStringLiteral("sys/class/drm")),
                                       root.filePath(QStringLiteral("dev/dri"))),
                 expected);
    }
};

QTEST_GUILESS_MAIN(RenderNodeTest)
#include "tst_rendernode.moc"
