// The whole update path on this machine: the reference service offers a newer
// version, the program downloads it with its updater, hands over and ends;
// the updater installs the package and starts the program again, which then
// finds no newer version and shows the notice.
#include "service/Crc32.h"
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

class TestEndToEnd : public QObject
{
    Q_OBJECT
private slots:
    void updateRoundTrip();
};

void TestEndToEnd::updateRoundTrip()
{
    QTemporaryDir root;
    QTemporaryDir programDir;
    const QString program = programDir.path() + u"/zelka"_s;
    const QString standIn = QCoreApplication::applicationDirPath() + u"/standin-program"_s;
    QVERIFY(QDir().mkpath(root.filePath(u"download"_s)));

    QProcess service;
    service.start(BinDir() + u"zelka-service"_s, {u"--root"_s, root.path(), u"--port"_s, u"0"_s});
    QVERIFY(service.waitForReadyRead(10000));
    const QString line = QString::fromUtf8(service.readLine());
    const QString base = line.mid(line.indexOf(u"http://"_s)).section(QLatin1Char(' '), 0, 0);
    QVERIFY2(base.startsWith(u"http://127.0.0.1:"_s), qPrintable(line));

    // The new version: the program file, its settings claiming 1.01, a data file.
    const QString ini = u"version=1.01\nbase=%1\n"_s.arg(base);
    QVERIFY(ZipMaker(root.filePath(u"download/zelka.zip"_s))
                .File(u"zelka"_s, ReadAll(standIn), 0755)
                .File(u"standin.ini"_s, ini.toUtf8())
                .File(u"Data/payload.txt"_s, "installed")
                .Close());
    // The updater package carries the real updater.
    QVERIFY(ZipMaker(root.filePath(u"download/up.zip"_s))
                .File(u"update"_s, ReadAll(BinDir() + u"update"_s), 0755)
                .Close());
    auto crcOf = [](const QString& path) {
        const ToolRun run = RunTool(u"zelka-config"_s, {u"crc"_s, path});
        return QString::fromLatin1(run.out).trimmed();
    };
    const QString programCrc = crcOf(root.filePath(u"download/zelka.zip"_s));
    const QString updaterCrc = crcOf(root.filePath(u"download/up.zip"_s));
    QCOMPARE(programCrc.toUInt(), FileCrc32(root.filePath(u"download/zelka.zip"_s)));
    QVERIFY(WriteAll(root.filePath(u"config.xml"_s),
                     u"<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<config><version>"
                     "<wibra ver=\"1.01\" info=\"已是最新版本\" crc=\"%1\">{{base}}download/zelka.zip</wibra>"
                     "<update ver=\"1.0.0.1\" crc=\"%2\">{{base}}download/up.zip</update>"
                     "</version></config>"_s.arg(programCrc, updaterCrc)
                         .toUtf8()));

    // The installed program: version 1.0, no updater yet.
    QVERIFY(QFile::copy(standIn, program));
    QVERIFY(WriteAll(programDir.path() + u"/standin.ini"_s, u"version=1.0\nbase=%1\n"_s.arg(base).toUtf8()));

    QProcess first;
    first.start(program, {});
    QVERIFY(first.waitForStarted());
    QVERIFY(first.waitForFinished(60000));
    // The hand-over ended the program at once.
    QCOMPARE(first.exitStatus(), QProcess::CrashExit);

    const QString notice = programDir.path() + u"/notice.txt"_s;
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(notice), 60000);
    QCOMPARE(ReadAll(notice), u"已是最新版本    \n"_s.toUtf8());
    QCOMPARE(ReadAll(programDir.path() + u"/started.txt"_s), QByteArray("1.0\n1.01\n"));
    QCOMPARE(ReadAll(programDir.path() + u"/Data/payload.txt"_s), QByteArray("installed"));
    QCOMPARE(ReadAll(programDir.path() + u"/uplog.txt"_s), QByteArray("zelka\r\n"));
    QVERIFY(!QFile::exists(programDir.path() + u"/update.zip"_s));
    QVERIFY(!QFile::exists(programDir.path() + u"/up.zip"_s));
    QCOMPARE(GetFileVersionStr(programDir.path() + u"/update"_s), GetFileVersionStr(BinDir() + u"update"_s));
    // Steps seen by the first run: window opened, progress up to 100, hand-over.
    const QStringList steps = QString::fromUtf8(ReadAll(programDir.path() + u"/steps.txt"_s))
                                  .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QVERIFY2(steps.size() >= 3, qPrintable(steps.join(u", "_s)));
    QCOMPARE(steps.first(), u"1 0"_s);
    QVERIFY(steps.contains(u"2 100"_s));
    QCOMPARE(steps.last(), u"5 0"_s);
    QVERIFY(!QFile::exists(programDir.path() + u"/messages.txt"_s));

    service.terminate();
    QVERIFY(service.waitForFinished(5000));
    const QString log = QString::fromUtf8(service.readAllStandardOutput());
    QCOMPARE(log.count(u"GET /soft/tolv/config.txt 200"_s), 2);
    QCOMPARE(log.count(u"GET /download/zelka.zip 200"_s), 1);
    QCOMPARE(log.count(u"GET /download/up.zip 200"_s), 1);
}

QTEST_GUILESS_MAIN(TestEndToEnd)
#include "tst_endtoend.moc"
