// The Debian package: built with CPack from this build's install rules,
// listed, and installed with dpkg into a scratch root whose layout is
// checked (and read back the way the desktop reads it).
#include "Workspace.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtTest>

namespace {

// The code stays -1 when the program doesn't start, runs too long or crashes, so a comparison with
// 0 covers those cases too. The output is empty after a failed start or a timeout.
struct Run
{
    int exitCode = -1;
    QString out;
};

Run run(const QString &program, const QStringList &args, int timeoutMs = 120000)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // dpkg looks for ldconfig and start-stop-daemon on the path.
    env.insert(QStringLiteral("PATH"), QStringLiteral("/usr/local/sbin:/usr/sbin:/sbin:") + env.value(QStringLiteral("PATH")));
    p.setProcessEnvironment(env);
    // Error output goes into the same text, so that a failed check can print what the tool
    // complained about.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    Run r;
    // On a timeout the return destroys p, which kills the program if it is still running.
    if (!p.waitForStarted(10000) || !p.waitForFinished(timeoutMs))
        return r;
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromLocal8Bit(p.readAll());
    return r;
}

// A missing file reads as empty text, so a caller notices it when the content it looks for isn't
// there.
QString readText(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Takes the first line that starts with the key and an equals sign, whatever group it is in. The
// sign keeps "Comment" from matching "Comment[ja]=", and a key may carry the locale itself. A
// missing key gives a null string.
QString desktopValue(const QString &text, const QString &key)
{
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        if (line.startsWith(key + QLatin1Char('=')))
            return line.mid(key.size() + 1).trimmed();
    }
    return {};
}

// These paths have no leading slash, so the same constants serve the archive listing, the scratch
// root and the output of dpkg -L, with a slash put in front where one is needed.
const QString kDesktop = QStringLiteral("usr/share/applications/com.vexo.Velmora.desktop");
const QString kMetainfo = QStringLiteral("usr/share/metainfo/com.vexo.velmora.metainfo.xml");
// This link is made by the maintainer script during installation and is not part of the archive,
// so expectedFiles() doesn't name it.
const QString kWants = QStringLiteral("etc/systemd/user/pipewire.service.wants/velmora-driver.service");

// Every file and link under `root` (folders left out), relative to it.
QStringList filesUnder(const QString &root)
{
    // QDir::System also brings in links whose target doesn't exist. kWants can be one: its target
    // is an absolute path that doesn't include the scratch root. Without the flag such a leftover
    // would escape the purge check.
    QStringList out;
    QDirIterator it(root, QDir::Files | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(root).relativeFilePath(it.next());
    out.sort();
    return out;
}
const QString kIcon = QStringLiteral("usr/share/icons/hicolor/scalable/apps/com.vexo.Velmora.svg");
const QString kRules = QStringLiteral("usr/lib/udev/rules.d/70-velmora-microphones.rules");

// Names what the package must at least hold; further files are no error. The driver's entries
// count only in a build that has the driver.
QStringList expectedFiles()
{
    QStringList files{QStringLiteral("usr/bin/velmora"),
                      kDesktop,
                      kMetainfo,
                      kIcon,
                      kRules,
                      QStringLiteral("usr/share/doc/velmora/copyright"),
                      QStringLiteral("usr/share/doc/velmora/changelog.gz"),
                      QStringLiteral("usr/share/man/man1/velmora.1.gz")};
#ifdef VELMORA_HAS_DRIVER
    files << QStringLiteral("usr/bin/velmora-driver") << QStringLiteral("usr/share/man/man1/velmora-driver.1.gz");
#endif
    return files;
}

} // namespace

// The slots build on each other in declaration order: initTestCase makes the package,
// installsIntoAScratchRoot unpacks it and notes what was there before, and
// purgeLeavesNothingBehind removes it from the same root. If initTestCase fails, QTest skips the
// others.
class TestPackage : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // The -B option sends the result into the temporary folder. Packing gets ten minutes
        // instead of the usual two.
        const Run r = run(QStringLiteral("cpack"),
                          {QStringLiteral("-G"), QStringLiteral("DEB"), QStringLiteral("--config"),
                           QStringLiteral(VELMORA_BINARY_DIR "/CPackConfig.cmake"), QStringLiteral("-B"),
                           m_dir.filePath(QStringLiteral("out"))},
                          600000);
        QVERIFY2(r.exitCode == 0, qPrintable(r.out));
        const QStringList debs = QDir(m_dir.filePath(QStringLiteral("out")))
                                     .entryList({QStringLiteral("velmora_*.deb")}, QDir::Files);
        // The folder is new, so a second match would mean that the build makes more than one such
        // package. With no match, first() below would have nothing to return.
        QCOMPARE(debs.size(), 1);
        m_deb = m_dir.filePath(QStringLiteral("out/") + debs.first());
    }

    void controlFields()
    {
        // Asked for several fields, dpkg-deb puts the name in front of each value; asked for one,
        // as in the calls below, it prints the value alone.
        const Run r = run(QStringLiteral("dpkg-deb"), {QStringLiteral("-f"), m_deb, QStringLiteral("Package"),
                                                       QStringLiteral("Version"), QStringLiteral("Section")});
        QCOMPARE(r.exitCode, 0);
        QVERIFY2(r.out.contains(QStringLiteral("Package: velmora")), qPrintable(r.out));
        QVERIFY2(r.out.contains(QStringLiteral("Version: " VELMORA_VERSION)), qPrintable(r.out));
        QVERIFY2(r.out.contains(QStringLiteral("Section: sound")), qPrintable(r.out));
        // The audio server and its session manager that the driver runs on.
        const Run depends = run(QStringLiteral("dpkg-deb"), {QStringLiteral("-f"), m_deb, QStringLiteral("Depends")});
        // Matches just the start of the version bound, so a newer minimum version needs no change
        // here.
        QVERIFY2(depends.out.contains(QStringLiteral("pipewire (>= ")), qPrintable(depends.out));
        QVERIFY2(depends.out.contains(QStringLiteral("wireplumber | pipewire-media-session")), qPrintable(depends.out));
        QVERIFY2(depends.out.contains(QStringLiteral("init-system-helpers")), qPrintable(depends.out));
        // Loaded when a screen recording starts, so named by hand.
        QVERIFY2(depends.out.contains(QStringLiteral("libgstreamer1.0-0")), qPrintable(depends.out));
    }

    // The interface's Chinese and Japanese texts (its source texts, the
    // catalogues and the language list) need a font the desktop may lack:
    // the package recommends one, and the first of its alternatives that is
    // installed here holds every such character.
    void recommendsAFontForTheChineseAndJapaneseTexts()
    {
        const Run r = run(QStringLiteral("dpkg-deb"), {QStringLiteral("-f"), m_deb, QStringLiteral("Recommends")});
        QCOMPARE(r.exitCode, 0);
        QStringList fonts;
        // Commas separate the recommendations and bars the alternatives of one. "a, fonts-x (>= 1)
        // | fonts-y" gives the groups "a" and "fonts-x", "fonts-y", with the version cut off at
        // the bracket. The second is kept because its first name starts with "fonts-"; if several
        // groups did, the last would win.
        for (const QString &group : r.out.split(QLatin1Char(','))) {
            QStringList alternatives;
            for (const QString &alt : group.split(QLatin1Char('|')))
                alternatives << alt.section(QLatin1Char('('), 0, 0).trimmed();
            if (alternatives.first().startsWith(QLatin1String("fonts-")))
                fonts = alternatives;
        }
        QVERIFY2(!fonts.isEmpty(), qPrintable(QStringLiteral("no font recommended: ") + r.out));

        QString installed;
        QStringList files;
        // dpkg -L fails for a package that isn't installed, so the loop settles on the first
        // alternative present. It stops there, since characters from another alternative would
        // hide gaps in this one. The machine that runs the test needs at least one of them.
        for (const QString &font : fonts) {
            const Run list = run(QStringLiteral("dpkg"), {QStringLiteral("-L"), font});
            if (list.exitCode != 0)
                continue;
            for (const QString &f : list.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
                if (f.endsWith(QLatin1String(".ttf")) || f.endsWith(QLatin1String(".ttc"))
                    || f.endsWith(QLatin1String(".otf")))
                    files << f.trimmed();
            }
            installed = font;
            break;
        }
        QVERIFY2(!files.isEmpty(), qPrintable(QStringLiteral("none of %1 is installed").arg(fonts.join(QLatin1String(" | ")))));

        // fc-query's charset: hexadecimal code points and ranges ("4e00-9fa5").
        QSet<uint> covered;
        for (const QString &file : files) {
            // A collection file holds several fonts, each of which prints its own set. The newline
            // in the format, which fc-query expands itself, keeps the last range of one from
            // running into the first of the next. All of them add to the same set.
            const Run q = run(QStringLiteral("fc-query"), {QStringLiteral("--format=%{charset}\\n"), file});
            QCOMPARE(q.exitCode, 0);
            for (const QString &range : q.out.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts)) {
                // "4e00-9fa5" gives both ends, while a single "3000" gives from = to. ok2 starts
                // as true because such an entry has no second number to parse.
                bool ok1 = false, ok2 = true;
                const uint from = range.section(QLatin1Char('-'), 0, 0).toUInt(&ok1, 16);
                const uint to = range.contains(QLatin1Char('-')) ? range.section(QLatin1Char('-'), 1).toUInt(&ok2, 16) : from;
                // 0x110000 is the number of Unicode code points. The bound stops a misread range
                // before the loop below fills the set with it.
                QVERIFY2(ok1 && ok2 && to >= from && to - from < 0x110000, qPrintable(range));
                for (uint c = from; c <= to; ++c)
                    covered.insert(c);
            }
        }

        QStringList texts;
        QDirIterator ts(QStringLiteral(VELMORA_SOURCE_DIR "/resources/translations"), {QStringLiteral("*.ts")});
        while (ts.hasNext())
            texts << ts.next();
        QDirIterator qml(QStringLiteral(VELMORA_SOURCE_DIR "/ui"), {QStringLiteral("*.qml")}, QDir::Files,
                         QDirIterator::Subdirectories);
        while (qml.hasNext())
            texts << qml.next();
        // A moved or empty folder would otherwise let the check pass without having read anything.
        QVERIFY(texts.size() > 9);
        QSet<uint> missing;
        int cjk = 0;
        for (const QString &path : texts) {
            // Goes through whole code points of the raw file, so comments and markup count as well
            // as texts. Two spans are kept, 2e80 to 9fff and f900 to ffef: U+6D88 is checked,
            // while the Hangul syllable U+AC00 falls in the gap and is skipped.
            for (const uint c : readText(path).toUcs4()) {
                // CJK radicals, punctuation, kana, ideographs and full-width forms.
                if (c < 0x2e80 || (c >= 0xa000 && c < 0xf900) || c > 0xffef)
                    continue;
                // Counted so that an empty set of missing characters means something: at least one
                // character must have been looked up.
                ++cjk;
                if (!covered.contains(c))
                    missing.insert(c);
            }
        }
        QVERIFY(cjk > 0);
        QStringList names;
        for (const uint c : missing)
            names << QString::fromUcs4(reinterpret_cast<const char32_t *>(&c), 1) + QStringLiteral(" U+") + QString::number(c, 16);
        QVERIFY2(missing.isEmpty(), qPrintable(installed + QStringLiteral(" lacks ") + names.join(QLatin1String(", "))));
    }

    void listingHoldsTheLayoutOwnedByRoot()
    {
        const Run r = run(QStringLiteral("dpkg-deb"), {QStringLiteral("-c"), m_deb});
        QCOMPARE(r.exitCode, 0);
        QStringList paths;
        for (const QString &line : r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            // The listing is padded into columns, and simplified() reduces the padding to single
            // spaces so that they can be indexed: mode, owner, size, day, time and path. A link's
            // arrow and target come after the path and are ignored.
            const QStringList cols = line.simplified().split(QLatin1Char(' '));
            QVERIFY2(cols.size() >= 6, qPrintable(line));
            // Files must belong to root although an ordinary user may have built the package;
            // otherwise they would be installed under the builder's ids.
            QVERIFY2(cols[1] == QLatin1String("root/root"), qPrintable(line));
            QString path = cols[5];
            // The archive writes "./usr/bin/velmora", and without the prefix it compares with the
            // constants above.
            if (path.startsWith(QLatin1String("./")))
                path.remove(0, 2);
            paths << path;
        }
        for (const QString &file : expectedFiles())
            QVERIFY2(paths.contains(file), qPrintable(file + QStringLiteral(" missing from\n") + r.out));
        // A path below these folders would mean that a local install prefix had leaked into the
        // package.
        for (const QString &path : paths)
            QVERIFY2(!path.startsWith(QLatin1String("usr/local")) && !path.startsWith(QLatin1String("home")),
                     qPrintable(path));
    }

    void installsIntoAScratchRoot()
    {
        const QString root = m_dir.filePath(QStringLiteral("root"));
        // With --root, dpkg expects its database inside that root. These folders and an empty
        // status file stand for a system with no package installed.
        for (const char *d : {"var/lib/dpkg/info", "var/lib/dpkg/updates", "var/lib/dpkg/triggers"})
            QVERIFY(QDir().mkpath(root + QLatin1Char('/') + QLatin1String(d)));
        QFile status(root + QStringLiteral("/var/lib/dpkg/status"));
        QVERIFY(status.open(QIODevice::WriteOnly));
        status.close();
        // Taken after the database files are made and before dpkg runs, so that the purge test can
        // tell what the package brought.
        m_before = filesUnder(root);

        // Lets an ordinary user run dpkg on the scratch root and keeps the run out of the system's
        // log.
        const QStringList common{QStringLiteral("--root=") + root, QStringLiteral("--force-not-root"),
                                 QStringLiteral("--log=/dev/null")};
        // The empty database knows none of the dependencies, so they have to be overridden. The
        // maintainer scripts run without a chroot, which would need root rights and a shell inside
        // the scratch root.
        Run r = run(QStringLiteral("dpkg"), common + QStringList{QStringLiteral("--force-depends"),
                                                                  QStringLiteral("--force-script-chrootless"),
                                                                  QStringLiteral("-i"), m_deb});
        QVERIFY2(r.exitCode == 0, qPrintable(r.out));
        r = run(QStringLiteral("dpkg"), common + QStringList{QStringLiteral("-L"), QStringLiteral("velmora")});
        QCOMPARE(r.exitCode, 0);
        for (const QString &file : expectedFiles()) {
            // Checked twice: dpkg must have recorded the file, and it must be there on disk.
            QVERIFY2(r.out.contains(QLatin1Char('/') + file), qPrintable(file));
            QVERIFY2(QFileInfo(root + QLatin1Char('/') + file).isFile(), qPrintable(file));
        }
        QVERIFY(QFileInfo(root + QStringLiteral("/usr/bin/velmora")).isExecutable());
#ifdef VELMORA_HAS_DRIVER
        QVERIFY(QFileInfo(root + QStringLiteral("/usr/bin/velmora-driver")).isExecutable());
        bool service = false;
        // The unit may lie at any depth below the user folder; only its name is fixed.
        QDirIterator it(root + QStringLiteral("/usr/lib/systemd/user"), QDirIterator::Subdirectories);
        while (it.hasNext())
            service = service || it.next().endsWith(QLatin1String("/velmora-driver.service"));
        QVERIFY2(service, "velmora-driver.service is not installed under /usr/lib/systemd/user");
        // The maintainer script enabled it for every user: it starts with each user's PipeWire.
        const QFileInfo wants(root + QLatin1Char('/') + kWants);
        // Both calls look at the link itself. Its target is the path on an installed system,
        // without the scratch root, so the link needn't lead anywhere here.
        QVERIFY2(wants.isSymLink(), qPrintable(wants.filePath()));
        QCOMPARE(wants.symLinkTarget(), QStringLiteral("/usr/lib/systemd/user/velmora-driver.service"));
        // Its manual page lists every option.
        const Run man = run(QStringLiteral("sh"), {QStringLiteral("-c"),
                                                   QStringLiteral("gzip -dc '%1/usr/share/man/man1/velmora-driver.1.gz'").arg(root)});
        QCOMPARE(man.exitCode, 0);
        // Manual page source writes a hyphen as a backslash and a minus, so "--socket" stands
        // there as "\-\-socket"; the C++ literal doubles each backslash.
        for (const char *option : {"\\-\\-socket", "\\-\\-check", "\\-\\-help"})
            QVERIFY2(man.out.contains(QLatin1String(option)), option);
#endif

        // Debian's validators take the installed desktop entry and metadata as they are.
        Run check = run(QStringLiteral("desktop-file-validate"), {root + QLatin1Char('/') + kDesktop});
        // The validator can succeed and still print warnings or hints, so its output has to be
        // empty too.
        QVERIFY2(check.exitCode == 0 && check.out.trimmed().isEmpty(), qPrintable(check.out));
        check = run(QStringLiteral("appstreamcli"), {QStringLiteral("validate"), QStringLiteral("--pedantic"),
                                                     QStringLiteral("--no-net"), root + QLatin1Char('/') + kMetainfo});
        // A zero exit code doesn't rule out minor remarks either, so the report is searched for
        // them. With --no-net the result doesn't depend on a connection.
        QVERIFY2(check.exitCode == 0 && !check.out.contains(QStringLiteral("pedantic:"))
                     && !check.out.contains(QStringLiteral("warning")),
                 qPrintable(check.out));

        // The desktop entry starts the installed program and names the installed icon.
        const QString entry = readText(root + QLatin1Char('/') + kDesktop);
        QCOMPARE(desktopValue(entry, QStringLiteral("Exec")), QStringLiteral("velmora"));
        // The entry names the icon without its extension, as icon themes expect, so ".svg" is
        // added before comparing it with the installed file's name.
        QCOMPARE(desktopValue(entry, QStringLiteral("Icon")) + QStringLiteral(".svg"), QFileInfo(kIcon).fileName());
        // The menus describe it in each interface language, not in English there.
        for (const char *locale : {"zh_CN", "zh_TW", "ja", "ru", "de", "fr", "es", "it"}) {
            for (const QString key : {QStringLiteral("GenericName"), QStringLiteral("Comment")}) {
                // Builds keys such as "GenericName[zh_CN]". A missing translation gives an empty
                // string, and one copied from the default text is caught by the comparison.
                const QString text = desktopValue(entry, key + QLatin1Char('[') + QLatin1String(locale) + QLatin1Char(']'));
                QVERIFY2(!text.isEmpty() && text != desktopValue(entry, key), qPrintable(key + QLatin1Char(' ') + QLatin1String(locale)));
            }
        }
        // The id in the metadata has to equal the desktop entry's file name, since that is what
        // links the two.
        QVERIFY(readText(root + QLatin1Char('/') + kMetainfo)
                    .contains(QStringLiteral("<launchable type=\"desktop-id\">com.vexo.Velmora.desktop</launchable>")));
        // The software centre shows its summary and description in each interface language.
        const QString metainfo = readText(root + QLatin1Char('/') + kMetainfo);
        for (const char *locale : {"zh_CN", "zh_TW", "ja", "ru", "de", "fr", "es", "it"}) {
            // Looks for the opening tags only, so it shows that a translation is present, not what
            // it says.
            for (const char *element : {"<summary xml:lang=\"%1\">", "<p xml:lang=\"%1\">"})
                QVERIFY2(metainfo.contains(QString::fromLatin1(element).arg(QLatin1String(locale))),
                         qPrintable(QString::fromLatin1(element).arg(QLatin1String(locale))));
        }

        // The update's polkit action: a policy polkit can read, for the
        // helper, whose prompt the desktop's agent shows in each interface
        // language.
        QFile policy(root + QStringLiteral("/usr/share/polkit-1/actions/com.vexo.velmora.policy"));
        QVERIFY(policy.open(QIODevice::ReadOnly));
        QXmlStreamReader xml(&policy);
        QString action, execPath;
        QSet<QString> descriptions, messages;
        // Collects the languages per element while reading. An element without xml:lang adds the
        // empty string, which stands for the default text and is the first entry of the list
        // checked below.
        while (!xml.atEnd()) {
            if (xml.readNext() != QXmlStreamReader::StartElement)
                continue;
            if (xml.name() == QLatin1String("action"))
                action = xml.attributes().value(QLatin1String("id")).toString();
            const QString lang = xml.attributes().value(QLatin1String("xml:lang")).toString();
            if (xml.name() == QLatin1String("description"))
                descriptions << lang;
            else if (xml.name() == QLatin1String("message"))
                messages << lang;
            else if (xml.name() == QLatin1String("annotate")
                     && xml.attributes().value(QLatin1String("key")) == QLatin1String("org.freedesktop.policykit.exec.path"))
                execPath = xml.readElementText();
        }
        // A parse error also ends the loop, leaving the sets half filled, so it is reported before
        // they are looked at.
        QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
        QCOMPARE(action, QStringLiteral("com.vexo.velmora.install-update"));
        // Just the end of the helper's path is compared, since the part before /libexec depends on
        // how the build was configured.
        QVERIFY2(execPath.endsWith(QLatin1String("/libexec/velmora/velmora-install-update")), qPrintable(execPath));
        for (const char *locale : {"", "zh_CN", "zh_TW", "ja", "ru", "de", "fr", "es", "it"}) {
            QVERIFY2(descriptions.contains(QLatin1String(locale)), locale);
            QVERIFY2(messages.contains(QLatin1String(locale)), locale);
        }

        // Every microphone and the boot loader get the seat user's access.
        const QString rules = readText(root + QLatin1Char('/') + kRules);
        // Each entry starts with the quoted value that stands before the product id, so both ids
        // have to appear in this order in one rule. The rule also has to stay on one line, because
        // the search goes line by line.
        for (const char *ids : {"\"3327\", ATTRS{idProduct}==\"9829\"", "\"3327\", ATTRS{idProduct}==\"0820\"",
                                "\"2f05\", ATTRS{idProduct}==\"1396\"", "\"2f05\", ATTRS{idProduct}==\"1397\""}) {
            const QString id = QLatin1String(ids);
            bool found = false;
            for (const QString &line : rules.split(QLatin1Char('\n'))) {
                if (line.contains(id) && line.startsWith(QLatin1String("SUBSYSTEM==\"hidraw\""))
                    && line.contains(QLatin1String("TAG+=\"uaccess\"")))
                    found = true;
            }
            QVERIFY2(found, qPrintable(id));
        }

        // The desktop's view of the installed folders finds the entry and its icon.
        qputenv("XDG_DATA_DIRS", (root + QStringLiteral("/usr/share")).toLocal8Bit());
        // The variable above points at the scratch root alone and is set before the lookup, so
        // that a copy installed on this machine can't answer for the package.
        Workspace::useDesktop();
        const auto apps = Workspace::installedApplications();
        const auto own = std::find_if(apps.begin(), apps.end(), [](const Workspace::InstalledApplication &a) {
            return a.id == QLatin1String("com.vexo.Velmora.desktop");
        });
        QVERIFY(own != apps.end());
        QCOMPARE(own->name, QStringLiteral("VEXO Velmora"));
        // Comparing the full path shows that the icon came from the scratch root and not from a
        // theme of the machine.
        QCOMPARE(Workspace::iconFile(own->icon), root + QLatin1Char('/') + kIcon);
        Workspace::reset();
    }

    void purgeLeavesNothingBehind()
    {
        const QString root = m_dir.filePath(QStringLiteral("root"));
        // Needs the root that installsIntoAScratchRoot prepared; run on its own, this slot stops
        // here.
        QVERIFY(!m_before.isEmpty() || QFileInfo::exists(root + QStringLiteral("/var/lib/dpkg/status")));
        const QStringList common{QStringLiteral("--root=") + root, QStringLiteral("--force-not-root"),
                                 QStringLiteral("--log=/dev/null"), QStringLiteral("--force-script-chrootless")};
        // Removal first (as apt does), then purge.
        Run r = run(QStringLiteral("dpkg"), common + QStringList{QStringLiteral("--remove"), QStringLiteral("velmora")});
        QVERIFY2(r.exitCode == 0, qPrintable(r.out));
        r = run(QStringLiteral("dpkg"), common + QStringList{QStringLiteral("--purge"), QStringLiteral("velmora")});
        QVERIFY2(r.exitCode == 0, qPrintable(r.out));
        QStringList left;
        for (const QString &f : filesUnder(root)) {
            // dpkg's own database changes by being used and is left out. Anything else has to have
            // been there before, so the link that the maintainer script made must be gone as well.
            // Empty folders go unnoticed because filesUnder() lists none.
            if (!f.startsWith(QLatin1String("var/lib/dpkg/")) && !m_before.contains(f))
                left << f;
        }
        QVERIFY2(left.isEmpty(), qPrintable(left.join(QLatin1Char('\n'))));
    }

private:
    // Holds the built package and the scratch root, and deletes both when the test object is
    // destroyed.
    QTemporaryDir m_dir;
    QString m_deb;
    QStringList m_before;
};

// Creates an application object without a GUI, so the test needs no display.
QTEST_GUILESS_MAIN(TestPackage)
#include "tst_package.moc"
