/*
 * Tests the built updater by copying it into a temporary program folder with uplog.txt naming the
 * program to restart and, in most tests, an update.zip package. The runs show that it waits while
 * the named program is running, then unpacks the package over the folder, deletes the package and
 * starts the program. They also show that it refuses a package with an entry leaving the folder,
 * keeps that package and still restarts the old program, and that without a package it only
 * restarts. A missing or bad log stops it before anything is unpacked or started.
 */
#include "shell/Global.h"

#include "ToolRun.h"
#include "ZipMaker.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

namespace
{

// The new program: a script that records each start.
const QByteArray kNewProgram = "#!/bin/sh\necho new >> \"$(dirname \"$0\")/started.txt\"\n";

// A program folder with the real updater in it.
struct ProgramFolder {
    QTemporaryDir dir;
    // Ends in a slash, so file names can be appended directly.
    QString path() const { return dir.path() + QLatin1Char('/'); }
    QString updater() const { return path() + u"update"_s; }

    bool prepare(const QByteArray& log)
    {
        // Fails if either step fails; the log's single CRLF-ended line names the program file.
        return QFile::copy(BinDir() + u"update"_s, updater()) && WriteAll(path() + u"uplog.txt"_s, log);
    }
    // A real running executable named like the program (the stand-in pauses
    // until it is ended).
    bool installOldProgram()
    {
        return QFile::copy(QCoreApplication::applicationDirPath() + u"/fake-updater-1001"_s,
                           path() + u"zelka"_s);
    }
};

} // namespace

class TestUpdater : public QObject
{
    Q_OBJECT
private slots:
    void carriesFileVersion();
    void waitsThenInstallsAndRestarts();
    void unsafePackageKeepsOldProgram();
    void withoutPackageRestartsOnly();
    void refusesBadLog_data();
    void refusesBadLog();
};

void TestUpdater::carriesFileVersion()
{
    // The version built into the updater binary must equal the one the build defines for it.
    QCOMPARE(GetFileVersionStr(BinDir() + u"update"_s), QStringLiteral(ZELKA_EXPECTED_FILE_VERSION));
}

void TestUpdater::waitsThenInstallsAndRestarts()
{
    ProgramFolder folder;
    QVERIFY(folder.prepare("zelka\r\n"));
    QVERIFY(folder.installOldProgram());
    QVERIFY(ZipMaker(folder.path() + u"update.zip"_s)
                .File(u"zelka"_s, kNewProgram, 0755)
                .File(u"Data/readme.txt"_s, "new data")
                .Close());

    QProcess program;
    program.start(folder.path() + u"zelka"_s, {});
    QVERIFY(program.waitForStarted());
    QProcess updater;
    updater.start(folder.updater(), {});
    QVERIFY(updater.waitForStarted());

    // While the program runs nothing is touched.
    QVERIFY(!updater.waitForFinished(1500));
    QVERIFY(QFile::exists(folder.path() + u"update.zip"_s));
    QVERIFY(!QFile::exists(folder.path() + u"Data/readme.txt"_s));

    // Ending the program is what lets the updater go on; from here it has up to 10 seconds to
    // finish.
    program.kill();
    QVERIFY(program.waitForFinished());
    QVERIFY(updater.waitForFinished(10000));
    QCOMPARE(updater.exitStatus(), QProcess::NormalExit);
    QCOMPARE(updater.exitCode(), 0);
    QVERIFY(!QFile::exists(folder.path() + u"update.zip"_s));
    QCOMPARE(ReadAll(folder.path() + u"zelka"_s), kNewProgram);
    QCOMPARE(ReadAll(folder.path() + u"Data/readme.txt"_s), QByteArray("new data"));
    // The restart happens after the updater exits, so the file is polled. Exactly one "new" line
    // means exactly one start.
    QTRY_COMPARE(ReadAll(folder.path() + u"started.txt"_s), QByteArray("new\n"));
}

void TestUpdater::unsafePackageKeepsOldProgram()
{
    ProgramFolder folder;
    QVERIFY(folder.prepare("zelka\r\n"));
    // The existing program is the recording script itself, so a restart after the refusal shows up
    // in started.txt.
    QVERIFY(WriteAll(folder.path() + u"zelka"_s, kNewProgram));
    // A freshly written file has no execute bit, and the restart needs one.
    QVERIFY(QFile::setPermissions(folder.path() + u"zelka"_s,
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QVERIFY(ZipMaker(folder.path() + u"update.zip"_s)
                .File(u"zelka"_s, "replacement", 0755)
                .File(u"../outside.txt"_s, "escaped")
                .Close());
    QProcess updater;
    updater.start(folder.updater(), {});
    QVERIFY(updater.waitForFinished(10000));
    // Exit code 3 marks a refused package; a refused log gives 1.
    QCOMPARE(updater.exitCode(), 3);
    QVERIFY(updater.readAllStandardError().contains("leaving its folder"));
    // Refused whole: the package stays, the old program is started again.
    QVERIFY(QFile::exists(folder.path() + u"update.zip"_s));
    QCOMPARE(ReadAll(folder.path() + u"zelka"_s), kNewProgram);
    // The path is resolved against the temporary folder, so this checks its parent folder.
    QVERIFY(!QFile::exists(folder.dir.filePath(u"../outside.txt"_s)));
    QTRY_COMPARE(ReadAll(folder.path() + u"started.txt"_s), QByteArray("new\n"));
}

void TestUpdater::withoutPackageRestartsOnly()
{
    ProgramFolder folder;
    QVERIFY(folder.prepare("zelka\r\n"));
    QVERIFY(WriteAll(folder.path() + u"zelka"_s, kNewProgram));
    QVERIFY(QFile::setPermissions(folder.path() + u"zelka"_s,
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QProcess updater;
    updater.start(folder.updater(), {});
    QVERIFY(updater.waitForFinished(10000));
    QCOMPARE(updater.exitCode(), 0);
    QTRY_COMPARE(ReadAll(folder.path() + u"started.txt"_s), QByteArray("new\n"));
}

void TestUpdater::refusesBadLog_data()
{
    QTest::addColumn<QByteArray>("log");
    QTest::newRow("no log") << QByteArray();
    QTest::newRow("empty line") << QByteArray("\r\n");
    QTest::newRow("a path, not a name") << QByteArray("../zelka\r\n");
    QTest::newRow("absolute path") << QByteArray("/bin/sh\r\n");
}

void TestUpdater::refusesBadLog()
{
    QFETCH(QByteArray, log);
    ProgramFolder folder;
    QVERIFY(QFile::copy(BinDir() + u"update"_s, folder.updater()));
    if (!log.isEmpty())
        QVERIFY(WriteAll(folder.path() + u"uplog.txt"_s, log));
    QVERIFY(ZipMaker(folder.path() + u"update.zip"_s).File(u"zelka"_s, kNewProgram, 0755).Close());
    QProcess updater;
    updater.start(folder.updater(), {});
    QVERIFY(updater.waitForFinished(10000));
    QCOMPARE(updater.exitCode(), 1);
    // Nothing unpacked, nothing started.
    QVERIFY(QFile::exists(folder.path() + u"update.zip"_s));
    // The package holds zelka and the folder had none, so its absence shows nothing was unpacked.
    QVERIFY(!QFile::exists(folder.path() + u"zelka"_s));
}

QTEST_GUILESS_MAIN(TestUpdater)
#include "tst_updater.moc"
