/*
 * Exercises the first-run settings step on a Linux desktop, where ReadSettings reads or creates
 * zelka.cfg in the program folder and returns the p value of its [config] section. It places a
 * .desktop launcher on the desktop whenever the first key there is not 1, and writes the
 * executable path as an install marker that platform::RegReadString reads back. init() gives every
 * test a fresh temporary program folder, an emptied desktop folder and no marker file, so no test
 * depends on another. Further cases pin CreateShortcut's launcher text and quoting,
 * GetShellFolder's lookup, and how unwritable config and marker paths are handled.
 */
#include "desktop/DesktopShortcut.h"
#include "desktop/IniFile.h"
#include "desktop/LocalSettings.h"
#include "platform/Registry.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

namespace
{

// Gives an empty array when the file cannot be opened, so a missing file and an empty one compare
// the same.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// True only when the open succeeds and every byte is written; opening WriteOnly truncates any
// existing content first.
bool writeAll(const QString& path, const QByteArray& data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

// Built from the home path rather than from QStandardPaths, so that initTestCase can check that
// the two agree.
QString desktopFolder()
{
    return QDir::homePath() + QStringLiteral("/Desktop");
}

// The file that platform::RegistryFilePath maps InstallMarkerKey to;
// firstRunPlacesLauncherAndMarker pins it under the test home.
QString markerFile()
{
    return platform::RegistryFilePath(InstallMarkerKey);
}

// The value of one key of a launcher, as written.
QString launcherValue(const QString& path, const QString& key)
{
    // The first line that begins with "key=" wins, and the rest is returned raw with no
    // unescaping, e.g. "Exec=/opt/z/zelka" gives "/opt/z/zelka"; the "<missing>" result keeps an
    // absent key apart from an empty value.
    const QStringList lines = QString::fromUtf8(readAll(path)).split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        if (line.startsWith(key + QLatin1Char('=')))
            return line.mid(key.size() + 1);
    }
    return QStringLiteral("<missing>");
}

// desktop-file-validate's verdict on a launcher; empty when it is valid.
QString validate(const QString& path)
{
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    // Without the tool installed, every launcher passes this check.
    if (tool.isEmpty())
        return {};
    QProcess process;
    process.start(tool, {path});
    process.waitForFinished();
    // A crash and a nonzero exit both count as a rejection; both output streams are returned so a
    // failing QCOMPARE shows the tool's reason.
    if (process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)
        return {};
    return QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError());
}

} // namespace

class TestLocalSettings : public QObject
{
    Q_OBJECT
private slots:
    // init() deletes the desktop folder recursively, so the run stops here unless HOME is the
    // test's own folder.
    void initTestCase()
    {
        // The test's own HOME and config folders, set by the test runner.
        QVERIFY(QDir::homePath().contains(QStringLiteral("test-home")));
        QCOMPARE(QStandardPaths::writableLocation(QStandardPaths::DesktopLocation), desktopFolder());
    }

    void init()
    {
        // reset deletes the previous test's folder along with its QTemporaryDir.
        m_dir.reset(new QTemporaryDir);
        QVERIFY(m_dir->isValid());
        // The folder keeps a trailing slash because names are appended to it directly, as in
        // folder + "zelka.cfg".
        m_program.folder = m_dir->path() + QLatin1Char('/');
        m_program.exePath = m_program.folder + QStringLiteral("zelka");
        m_program.MyExeAppName = QStringLiteral("zelka");
        // An empty desktop and no marker file make every test start as a first run.
        QDir(desktopFolder()).removeRecursively();
        QVERIFY(QDir().mkpath(desktopFolder()));
        QFile::remove(markerFile());
    }

    void firstRunPlacesLauncherAndMarker()
    {
        // The newly created settings file has no p key, so the contact code is empty.
        QCOMPARE(ReadSettings(m_program), QString());

        const QString launcher = desktopFolder() + QStringLiteral("/zelka.desktop");
        QVERIFY(QFile::exists(launcher));
        QVERIFY(QFile::permissions(launcher) & QFile::ExeOwner);
        QCOMPARE(launcherValue(launcher, QStringLiteral("Type")), QStringLiteral("Application"));
        QCOMPARE(launcherValue(launcher, QStringLiteral("Name")), QStringLiteral("zelka"));
        QCOMPARE(launcherValue(launcher, QStringLiteral("Comment")), QStringLiteral("zelka"));
        // Exec holds the bare executable path and Path its folder with the trailing slash, since
        // nothing in them needs quoting.
        QCOMPARE(launcherValue(launcher, QStringLiteral("Exec")), m_program.exePath);
        QCOMPARE(launcherValue(launcher, QStringLiteral("Path")), m_program.folder);
        QCOMPARE(validate(launcher), QString());

        // The new file already holds first=1, so a second run places no launcher.
        QCOMPARE(readAll(m_program.folder + QStringLiteral("zelka.cfg")), QByteArray("[config]\nfirst=1\n"));
        QCOMPARE(platform::RegReadString(InstallMarkerKey, QStringLiteral("install")), m_program.exePath);
        QCOMPARE(markerFile(), QDir::homePath() + QStringLiteral("/config/corvith/zelka.conf"));
    }

    void settingsFile_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QString>("contactCode");
        QTest::addColumn<bool>("placesLauncher");
        // An empty value means the file must stay byte-for-byte as it was.
        QTest::addColumn<QByteArray>("after"); // empty: unchanged

        QTest::newRow("first is 1: nothing placed, nothing written")
            << QByteArray("[config]\np=abc\nfirst=1\n") << "abc" << false << QByteArray();
        // Section and key names match regardless of letter case.
        QTest::newRow("names in other case")
            << QByteArray("[CONFIG]\nP=abc\nFirst=1\n") << "abc" << false << QByteArray();
        // Only the first value changes; the hand comment, the blank line and the other section
        // survive the rewrite.
        QTest::newRow("first holds a word: placed and rewritten")
            << QByteArray("; by hand\n[config]\np=abc\nfirst=yes\n\n[extra]\nx=1\n") << "abc" << true
            << QByteArray("; by hand\n[config]\np=abc\nfirst=1\n\n[extra]\nx=1\n");
        // The rewritten key keeps its place ahead of p.
        QTest::newRow("first is 0") << QByteArray("[config]\nfirst=0\np=q1\n") << "q1" << true
                                    << QByteArray("[config]\nfirst=1\np=q1\n");
        QTest::newRow("no p: empty code") << QByteArray("[config]\nfirst=1\n") << "" << false << QByteArray();
        // A missing first key is appended at the end of the [config] section.
        QTest::newRow("no first: placed, key added")
            << QByteArray("[config]\np=abc\n") << "abc" << true << QByteArray("[config]\np=abc\nfirst=1\n");
        // p counts only inside [config]; the one under [other] is ignored.
        QTest::newRow("p of another section")
            << QByteArray("[other]\np=abc\n[config]\nfirst=1\n") << "" << false << QByteArray();
    }
    void settingsFile()
    {
        QFETCH(QByteArray, before);
        QFETCH(QString, contactCode);
        QFETCH(bool, placesLauncher);
        QFETCH(QByteArray, after);
        const QString cfg = m_program.folder + QStringLiteral("zelka.cfg");
        QVERIFY(writeAll(cfg, before));

        QCOMPARE(ReadSettings(m_program), contactCode);
        QCOMPARE(QFile::exists(desktopFolder() + QStringLiteral("/zelka.desktop")), placesLauncher);
        QCOMPARE(readAll(cfg), after.isEmpty() ? before : after);
        // The marker is written in every row, whether or not a launcher was placed.
        QCOMPARE(platform::RegReadString(InstallMarkerKey, QStringLiteral("install")), m_program.exePath);
    }

    // The first run leaves first=1 behind, so a launcher the user has deleted is not recreated.
    void deletedLauncherIsNotPlacedAgain()
    {
        ReadSettings(m_program);
        const QString launcher = desktopFolder() + QStringLiteral("/zelka.desktop");
        QVERIFY(QFile::remove(launcher));
        ReadSettings(m_program);
        QVERIFY(!QFile::exists(launcher));
    }

    void renamedExecutable()
    {
        ReadSettings(m_program);
        ProgramInfo renamed = m_program;
        renamed.exePath = m_program.folder + QStringLiteral("zelka2");
        renamed.MyExeAppName = QStringLiteral("zelka2");
        // The second run sees first=1 and places no launcher for the new name.
        ReadSettings(renamed);
        // The marker follows; the launcher keeps its old name and target.
        QCOMPARE(platform::RegReadString(InstallMarkerKey, QStringLiteral("install")), renamed.exePath);
        QVERIFY(!QFile::exists(desktopFolder() + QStringLiteral("/zelka2.desktop")));
        QCOMPARE(launcherValue(desktopFolder() + QStringLiteral("/zelka.desktop"), QStringLiteral("Exec")),
                 m_program.exePath);
    }

    void unwritableSettingsFile_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<bool>("readOnlyFolder");
        // A folder named zelka.cfg makes opening the settings file for writing fail.
        QTest::newRow("settings file is a folder") << QString() << false;
        QTest::newRow("read-only program folder") << QString() << true;
        // Not writable even for the super-user.
        QTest::newRow("system folder") << QStringLiteral("/proc/") << false;
    }
    void unwritableSettingsFile()
    {
        QFETCH(QString, folder);
        QFETCH(bool, readOnlyFolder);
        ProgramInfo program = m_program;
        if (!folder.isEmpty())
            program.folder = folder;
        else if (readOnlyFolder) {
            // The super-user ignores permission bits, so that row cannot fail here.
            if (::geteuid() == 0)
                QSKIP("the super-user writes into read-only folders");
            // Removing owner write on the program folder stops zelka.cfg from being created in it.
            QVERIFY(QFile::setPermissions(m_dir->path(), QFile::ReadOwner | QFile::ExeOwner));
        } else
            QVERIFY(QDir(program.folder).mkdir(QStringLiteral("zelka.cfg")));

        const QString cfg = program.folder + QStringLiteral("zelka.cfg");
        try {
            ReadSettings(program);
            QFAIL("no error raised");
        } catch (const EIniFileException& e) {
            // The message names the full path that could not be written.
            QCOMPARE(e.Message(), QStringLiteral("Unable to write to ") + cfg);
        }
        // The failure leaves before the marker is written.
        QVERIFY(!QFile::exists(markerFile()));
        // Write permission is given back so that the temporary folder can be removed afterwards.
        QFile::setPermissions(m_dir->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    void marker_data()
    {
        // "<exe>" and "<EXE>" stand for the test's own executable path and its lower-case form,
        // filled in by marker().
        QTest::addColumn<QString>("recorded"); // "<none>": no marker file
        QTest::addColumn<bool>("rewritten");
        QTest::newRow("missing") << "<none>" << true;
        // An identical recorded path leaves the file untouched.
        QTest::newRow("same path: left alone") << "<exe>" << false;
        // The comparison is case-sensitive: a lower-cased path counts as different, so the marker
        // is rewritten.
        QTest::newRow("differs in letter case") << "<EXE>" << true;
        QTest::newRow("another path") << "/opt/old/zelka" << true;
        QTest::newRow("empty") << "" << true;
    }
    void marker()
    {
        QFETCH(QString, recorded);
        QFETCH(bool, rewritten);
        // The capital Z makes the lower-cased form differ from the real path.
        const QString exe = m_program.folder + QStringLiteral("Zelka");
        QByteArray before;
        if (recorded != QStringLiteral("<none>")) {
            if (recorded == QStringLiteral("<exe>"))
                recorded = exe;
            else if (recorded == QStringLiteral("<EXE>"))
                recorded = exe.toLower();
            // Written by hand: any rewrite changes these bytes.
            before = "; written by hand\n[General]\ninstall = " + recorded.toUtf8() + "\n";
            // init() removes only the marker file, so its folder may be missing here.
            QVERIFY(QDir().mkpath(QFileInfo(markerFile()).path()));
            QVERIFY(writeAll(markerFile(), before));
        }
        WriteInstallMarker(exe);
        QCOMPARE(platform::RegReadString(InstallMarkerKey, QStringLiteral("install")), exe);
        // Byte comparison tells "left alone" apart from a rewrite of the same value, since the
        // hand comment and spacing would not survive a rewrite.
        if (!rewritten)
            QCOMPARE(readAll(markerFile()), before);
        else
            QVERIFY(readAll(markerFile()) != before);
    }

    void markerErrorsAreSwallowed()
    {
        // The vendor folder is a file: the marker cannot be written, and no error leaves.
        QFile::remove(markerFile());
        const QString vendor = QFileInfo(markerFile()).path();
        // A plain file in place of the vendor folder makes creating the marker fail.
        QDir(vendor).removeRecursively();
        QVERIFY(writeAll(vendor, "not a folder"));
        WriteInstallMarker(m_program.exePath);
        // ReadSettings still returns normally and writes zelka.cfg despite the failed marker.
        QCOMPARE(ReadSettings(m_program), QString());
        QVERIFY(QFile::exists(m_program.folder + QStringLiteral("zelka.cfg")));
        // init() deletes only the marker file, so this plain file must go or later tests could not
        // write markers.
        QVERIFY(QFile::remove(vendor));
    }

    void noDesktopFolder()
    {
        // A desktop folder that cannot be read does not stop the step, and the
        // launcher is not dropped into the current folder instead.
        QVERIFY(QDir(desktopFolder()).removeRecursively());
        // GetShellFolder gives an empty string when the folder does not exist.
        QCOMPARE(GetShellFolder(QStringLiteral("Desktop")), QString());
        const QString cwd = QDir::currentPath();
        // With the program folder as the current folder, a launcher written to a relative path
        // would land where the next check looks for it.
        QVERIFY(QDir::setCurrent(m_program.folder));
        ReadSettings(m_program);
        QDir::setCurrent(cwd);
        QVERIFY(!QFile::exists(m_program.folder + QStringLiteral("zelka.desktop")));
        QVERIFY(!QFile::exists(desktopFolder()));
        // first=1 is written even though no launcher was placed, so later runs will not try again.
        QCOMPARE(readAll(m_program.folder + QStringLiteral("zelka.cfg")), QByteArray("[config]\nfirst=1\n"));
        QCOMPARE(platform::RegReadString(InstallMarkerKey, QStringLiteral("install")), m_program.exePath);
    }

    void shellFolder()
    {
        // The folder name matches regardless of letter case; a name it does not know gives an
        // empty string.
        QCOMPARE(GetShellFolder(QStringLiteral("Desktop")), desktopFolder());
        QCOMPARE(GetShellFolder(QStringLiteral("desktop")), desktopFolder());
        QCOMPARE(GetShellFolder(QStringLiteral("Favorites")), QString());
    }

    void shortcutExtension_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("written");
        QTest::newRow("desktop") << "a.desktop" << true;
        QTest::newRow("upper case") << "b.DESKTOP" << true;
        QTest::newRow("lnk") << "c.lnk" << false;
        QTest::newRow("none") << "d" << false;
        QTest::newRow("desktop inside the name") << "e.desktop.txt" << false;
    }
    // CreateShortcut writes only when the name ends in .desktop in any letter case, and otherwise
    // returns false without creating a file.
    void shortcutExtension()
    {
        QFETCH(QString, name);
        QFETCH(bool, written);
        const QString link = m_dir->filePath(name);
        QCOMPARE(CreateShortcut(m_program.exePath, QString(), link, QStringLiteral("x")), written);
        QCOMPARE(QFile::exists(link), written);
    }

    // Expected values are C++ literals, so each pair of backslashes in the source is one backslash
    // in the file.
    void shortcutExec_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("arguments");
        QTest::addColumn<QString>("exec");
        QTest::addColumn<QString>("path");
        QTest::newRow("plain") << "/opt/z/zelka"
                               << ""
                               << "/opt/z/zelka"
                               << "/opt/z/";
        QTest::newRow("blank in the folder") << "/opt/my tools/zelka"
                                             << ""
                                             << "\"/opt/my tools/zelka\""
                                             << "/opt/my tools/";
        // In Exec a percent sign is doubled to "%%"; Path keeps it single.
        QTest::newRow("percent") << "/opt/100%/zelka"
                                 << ""
                                 << "/opt/100%%/zelka"
                                 << "/opt/100%/";
        // Inside the quoted Exec, the quote and the dollar each get a backslash, and that
        // backslash is then doubled by string escaping, giving two backslashes before each; Path
        // holds them unescaped.
        QTest::newRow("quote and dollar") << "/opt/a\"b$c/zelka"
                                          << ""
                                          << "\"/opt/a\\\\\"b\\\\$c/zelka\""
                                          << "/opt/a\"b$c/";
        // A backslash doubled by quoting and then again by string escaping becomes four in Exec,
        // while Path has only the string escaping, so two.
        QTest::newRow("backslash") << "/opt/a\\b/zelka"
                                   << ""
                                   << "\"/opt/a\\\\\\\\b/zelka\""
                                   << "/opt/a\\\\b/";
        // Arguments follow the unquoted path after one space, as given.
        QTest::newRow("arguments") << "/opt/z/zelka"
                                   << "-a \"b c\""
                                   << "/opt/z/zelka -a \"b c\""
                                   << "/opt/z/";
    }
    void shortcutExec()
    {
        QFETCH(QString, target);
        QFETCH(QString, arguments);
        QFETCH(QString, exec);
        QFETCH(QString, path);
        const QString link = m_dir->filePath(QStringLiteral("x.desktop"));
        QVERIFY(CreateShortcut(target, arguments, link, QStringLiteral("line\nbreak")));
        QCOMPARE(launcherValue(link, QStringLiteral("Exec")), exec);
        QCOMPARE(launcherValue(link, QStringLiteral("Path")), path);
        // A line break in the comment is stored as the two characters backslash and n, keeping the
        // entry on one line.
        QCOMPARE(launcherValue(link, QStringLiteral("Comment")), QStringLiteral("line\\nbreak"));
        QCOMPARE(validate(link), QString());
    }

    // An existing file at the link path is replaced, and the optional fifth argument becomes the
    // Icon key.
    void shortcutReplacesAnExistingFile()
    {
        const QString link = m_dir->filePath(QStringLiteral("r.desktop"));
        QVERIFY(writeAll(link, "old"));
        QVERIFY(CreateShortcut(m_program.exePath, QString(), link, QStringLiteral("d"),
                               QStringLiteral("/i.png")));
        QCOMPARE(launcherValue(link, QStringLiteral("Exec")), m_program.exePath);
        QCOMPARE(launcherValue(link, QStringLiteral("Icon")), QStringLiteral("/i.png"));
    }

private:
    // Held by pointer so init() can swap in a new temporary folder for each test.
    std::unique_ptr<QTemporaryDir> m_dir;
    ProgramInfo m_program;
};

QTEST_GUILESS_MAIN(TestLocalSettings)
#include "tst_localsettings.moc"
