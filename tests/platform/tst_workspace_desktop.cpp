// Installed applications from the desktop entries of the XDG data folders,
// their theme icons, and opening an entry through the desktop's launcher.
#include "ProcessLauncher.h"
#include "Workspace.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// QVERIFY expands to a plain return on failure, so this helper has to stay void. The missing
// parent folders are created first, and the file is closed on return, so a lookup that follows
// sees the full text.
void write(const QString &path, const QByteArray &text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(text);
}

// entry("Zeta") yields Name=Zeta, Exec=run-zeta %U and Icon=zeta. Lines in extra land before the
// action group and so belong to the main one; each must end in a newline, or the group header
// would run into it. The second Name catches a reader that ignores group borders.
QByteArray entry(const QByteArray &name, const QByteArray &extra = {})
{
    return "# comment\n[Desktop Entry]\nType=Application\nName=" + name + "\nExec=run-" + name.toLower()
           + " %U\nIcon=" + name.toLower() + "\n" + extra + "[Desktop Action New]\nName=Not this one\n";
}

} // namespace

class TestWorkspaceDesktop : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        QVERIFY(m_dir.isValid());
        Workspace::reset();
        ProcessLauncher::reset();
        Workspace::useDesktop();
        m_home = m_dir.filePath(QStringLiteral("home"));
        m_sys = m_dir.filePath(QStringLiteral("sys"));
        m_sys2 = m_dir.filePath(QStringLiteral("sys2"));
        // Both variables apply to the whole process. The order inside XDG_DATA_DIRS matters: tests
        // expect the first folder to win over the second for the same id.
        qputenv("XDG_DATA_HOME", m_home.toLocal8Bit());
        qputenv("XDG_DATA_DIRS", (m_sys + QLatin1Char(':') + m_sys2).toLocal8Bit());
    }
    void cleanup()
    {
        Workspace::reset();
        ProcessLauncher::reset();
        // One temporary folder serves all the test functions, so it is emptied and made again at
        // the same path; files left behind would show up in the next test's results.
        QDir(m_dir.path()).removeRecursively();
        QDir().mkpath(m_dir.path());
    }

    void foldersFollowXdg()
    {
        // No folder has been written at this point, so the list must not depend on the folders
        // existing.
        QCOMPARE(Workspace::applicationFolders(),
                 (QStringList{m_home + "/applications", m_sys + "/applications", m_sys2 + "/applications"}));
    }

    // Ten entries are written and four are expected back, each of the others dropping out for a
    // different reason or being shadowed by an equal id.
    void entriesShownByTheMenus()
    {
        write(m_sys + "/applications/org.example.Zeta.desktop", entry("Zeta"));
        write(m_sys + "/applications/alpha.desktop", entry("Alpha", "Name[de]=Alfa\nName[fr_FR]=Alpha FR\n"));
        write(m_sys + "/applications/hidden.desktop", entry("Hidden", "NoDisplay=true\n"));
        write(m_sys + "/applications/gone.desktop", entry("Gone", "Hidden=true\n"));
        write(m_sys + "/applications/link.desktop", "[Desktop Entry]\nType=Link\nName=Link\nURL=http://x\n");
        write(m_sys + "/applications/noexec.desktop", "[Desktop Entry]\nType=Application\nName=NoExec\n");
        // Differs from noexec.desktop in being D-Bus activatable, which is enough to be listed
        // without an Exec line.
        write(m_sys + "/applications/dbus.desktop",
              "[Desktop Entry]\nType=Application\nName=Activated\nDBusActivatable=true\n");
        // A subfolder becomes part of the id, kde/editor.desktop turning into kde-editor.desktop,
        // while desktopFile keeps the real path.
        write(m_sys + "/applications/kde/editor.desktop", entry("Editor"));
        // The user's own entry hides the system's of the same id.
        write(m_home + "/applications/org.example.Zeta.desktop", entry("Zeta Mine"));
        write(m_sys2 + "/applications/alpha.desktop", entry("Second Alpha"));

        QLocale::setDefault(QLocale(QStringLiteral("de_DE")));
        const auto apps = Workspace::installedApplications();
        // Put back before the comparisons, since a failing QCOMPARE returns at once and would
        // leave the German locale to later tests.
        QLocale::setDefault(QLocale::c());
        QStringList names, ids;
        for (const auto &a : apps) {
            names << a.name;
            ids << a.id;
        }
        // The order follows the translated names, not the ids: alpha.desktop would otherwise come
        // before dbus.desktop.
        QCOMPARE(names, (QStringList{"Activated", "Alfa", "Editor", "Zeta Mine"}));
        QCOMPARE(ids, (QStringList{"dbus.desktop", "alpha.desktop", "kde-editor.desktop", "org.example.Zeta.desktop"}));
        QCOMPARE(apps[2].desktopFile, m_sys + "/applications/kde/editor.desktop");
        QCOMPARE(apps[2].icon, QStringLiteral("editor"));
    }

    void iconsFromTheTheme()
    {
        write(m_sys + "/icons/hicolor/48x48/apps/small.png", "x");
        write(m_sys2 + "/icons/hicolor/256x256/apps/small.png", "x");
        write(m_sys + "/icons/hicolor/scalable/apps/vector.svg", "x");
        write(m_sys + "/icons/hicolor/64x64/apps/vector.png", "x");
        write(m_sys2 + "/pixmaps/legacy.xpm", "x");
        // The larger size wins although its folder comes later in XDG_DATA_DIRS.
        QCOMPARE(Workspace::iconFile("small"), m_sys2 + "/icons/hicolor/256x256/apps/small.png");
        // A scalable icon wins over a bitmap of the same name.
        QCOMPARE(Workspace::iconFile("vector"), m_sys + "/icons/hicolor/scalable/apps/vector.svg");
        QCOMPARE(Workspace::iconFile("legacy"), m_sys2 + "/pixmaps/legacy.xpm");
        QCOMPARE(Workspace::iconFile(m_sys2 + "/pixmaps/legacy.xpm"), m_sys2 + "/pixmaps/legacy.xpm");
        QCOMPARE(Workspace::iconFile("missing"), QString());
        // Joined to the pixmaps folder this name would reach the existing legacy.xpm, so a name
        // with path parts has to be refused.
        QCOMPARE(Workspace::iconFile("../pixmaps/legacy"), QString());
        QCOMPARE(Workspace::iconFile(QString()), QString());
    }

    void opensThroughTheLauncher()
    {
        const QString file = m_sys + "/applications/alpha.desktop";
        write(file, entry("Alpha"));
        bool starts = true;
        // The flag is captured by reference, so the second half can make the start fail without a
        // new handler.
        ProcessLauncher::setHandler([&starts](const ProcessLauncher::Call &) {
            ProcessLauncher::RunResult r;
            r.started = starts;
            return r;
        });
        // Success is reported as an empty string, so a different start value is needed to tell it
        // from a callback that has not run yet.
        QString error = QStringLiteral("unset");
        Workspace::openApplication(file, true, [&error](const QString &e) { error = e; });
        QTRY_VERIFY(error != QLatin1String("unset"));
        QCOMPARE(error, QString());
        const auto calls = ProcessLauncher::calls();
        QCOMPARE(calls.size(), 1);
        QCOMPARE(calls[0].program, QStringLiteral("gio"));
        QCOMPARE(calls[0].arguments, (QStringList{"launch", file}));
        QVERIFY(calls[0].detached);
        // Nothing is pretended to run.
        QVERIFY(Workspace::runningApplications().isEmpty());

        starts = false;
        // Without this the wait below would end at once on the empty string left by the first
        // call.
        error = QStringLiteral("unset");
        Workspace::openApplication(file, true, [&error](const QString &e) { error = e; });
        QTRY_VERIFY(error != QLatin1String("unset"));
        QVERIFY(error.contains(QLatin1String("gio")));
    }

private:
    QTemporaryDir m_dir;
    QString m_home, m_sys, m_sys2;
};

QTEST_MAIN(TestWorkspaceDesktop)
#include "tst_workspace_desktop.moc"
