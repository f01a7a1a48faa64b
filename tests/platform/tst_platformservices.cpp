/*
 * Checks platform services built on files and processes: named mutexes held as lock files in
 * RuntimeFolder, registry keys mapped to config files under XDG_CONFIG_HOME, a process snapshot
 * with termination, and ShellExecute launching a program with a split argument string. The tests
 * drive real tools such as flock, sleep and /bin/sh, and check what those tools observe, not only
 * the return values.
 */
#include "platform/NamedMutex.h"
#include "platform/Processes.h"
#include "platform/Registry.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

class TestPlatformServices : public QObject
{
    Q_OBJECT
private slots:
    void namedMutexIsExclusiveAcrossProcesses()
    {
        // The first acquire must succeed; it is not released in the test, so the lock is held from
        // here until the process exits.
        QVERIFY(platform::AcquireNamedMutex(QStringLiteral("zelkatestmutex")));
        // Another open of the lock (here or in another process) must fail.
        QVERIFY(!platform::AcquireNamedMutex(QStringLiteral("zelkatestmutex")));
        const QString lockFile = platform::RuntimeFolder() + QStringLiteral("/zelkatestmutex.lock");
        QVERIFY(QFile::exists(lockFile));
        QProcess other;
        // flock -n fails at once with exit code 1 instead of waiting when the file is already
        // locked, which shows the lock is visible to other processes too.
        other.start(QStringLiteral("flock"), {QStringLiteral("-n"), lockFile, QStringLiteral("true")});
        QVERIFY(other.waitForFinished(5000));
        QCOMPARE(other.exitCode(), 1);
        // A different name is a different mutex.
        QVERIFY(platform::AcquireNamedMutex(QStringLiteral("zelkatestmutex2")));
    }

    void registryKeyMapsToSettingsFile()
    {
        // Backslash-separated key: SOFTWARE, then the folder, then the file name, as in expected
        // below.
        const QString key = QStringLiteral("SOFTWARE\\corvith\\zelka");
        const QString expected =
            qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/corvith/zelka.conf");
        QCOMPARE(platform::RegistryFilePath(key), expected);
        // Removing the file first makes the key absent whatever earlier runs left behind, so the
        // checks that follow start from nothing.
        QFile::remove(expected);
        QVERIFY(!platform::RegKeyExists(key));
        QVERIFY(!platform::RegValueExists(key, QStringLiteral("install")));
        // The third argument is the default, returned when the value is missing.
        QCOMPARE(platform::RegReadString(key, QStringLiteral("install"), QStringLiteral("none")),
                 QStringLiteral("none"));
        QVERIFY(platform::RegWriteString(key, QStringLiteral("install"), QStringLiteral("/opt/zelka/")));
        QVERIFY(platform::RegKeyExists(key));
        QCOMPARE(platform::RegReadString(key, QStringLiteral("install")), QStringLiteral("/opt/zelka/"));
        QFile file(expected);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The value is stored as plain key=value text in the file.
        QVERIFY(file.readAll().contains("install=/opt/zelka/"));
    }

    // Each row breaks one rule of the key's shape: fewer than three parts, a first part other than
    // SOFTWARE, or a ".." part that would leave the config folder.
    void registryRefusesOtherShapes_data()
    {
        QTest::addColumn<QString>("key");
        QTest::newRow("too short") << QStringLiteral("SOFTWARE\\corvith");
        QTest::newRow("not software") << QStringLiteral("SYSTEM\\corvith\\zelka");
        QTest::newRow("parent folder") << QStringLiteral("SOFTWARE\\..\\zelka");
    }

    void registryRefusesOtherShapes()
    {
        QFETCH(QString, key);
        // A refused key maps to an empty path, writes fail and reads fall back to the default.
        QVERIFY(platform::RegistryFilePath(key).isEmpty());
        QVERIFY(!platform::RegWriteString(key, QStringLiteral("v"), QStringLiteral("x")));
        QCOMPARE(platform::RegReadString(key, QStringLiteral("v"), QStringLiteral("d")), QStringLiteral("d"));
    }

    void snapshotSeesAndTerminatesAChild()
    {
        QProcess child;
        child.start(QStringLiteral("sleep"), {QStringLiteral("30")});
        QVERIFY(child.waitForStarted());
        // The pid taken from QProcess is matched against the entries that ProcessSnapshot reports.
        const auto pid = static_cast<pid_t>(child.processId());
        const auto entries = platform::ProcessSnapshot();
        const auto it =
            std::find_if(entries.begin(), entries.end(), [pid](const auto& e) { return e.pid == pid; });
        QVERIFY(it != entries.end());
        QCOMPARE(it->exeFile, QStringLiteral("sleep"));
        QVERIFY(it->exePath.endsWith(QStringLiteral("/sleep")));
        QVERIFY(platform::TerminateProcess(pid));
        QVERIFY(child.waitForFinished(5000));
        // CrashExit shows the child was ended by a signal rather than exiting by itself.
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        // Pid 0 is refused rather than passed on to the system.
        QVERIFY(!platform::TerminateProcess(0));
    }

    void shellExecuteSplitsArgumentsWithoutAShell()
    {
        QTemporaryDir dir;
        const QString out = dir.filePath(QStringLiteral("args.txt"));
        const QString script = dir.filePath(QStringLiteral("record.sh"));
        QFile f(script);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The script writes each argument it receives on a line of its own into the file named by
        // $OUT, so the output shows how the argument string was split.
        f.write("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$OUT\"\n");
        f.close();
        f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
        // The OUT variable is set in this process's environment, where the launched script reads
        // it.
        qputenv("OUT", out.toLocal8Bit());
        // Double quotes group "two words", and ";rm$(x)" must arrive as one literal argument,
        // which shows no shell interprets the string.
        QVERIFY(platform::ShellExecute(script, QStringLiteral("one \"two words\" ;rm$(x)")));
        // QTRY_VERIFY polls, because ShellExecute may return before the script has written
        // anything.
        QTRY_VERIFY(QFile::exists(out) && QFileInfo(out).size() > 0);
        QFile result(out);
        QVERIFY(result.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(result.readAll()), QStringLiteral("one\ntwo words\n;rm$(x)\n"));
        // A path to a missing file makes ShellExecute return false.
        QVERIFY(!platform::ShellExecute(dir.filePath(QStringLiteral("missing"))));
    }
};

QTEST_MAIN(TestPlatformServices)
#include "tst_platformservices.moc"
