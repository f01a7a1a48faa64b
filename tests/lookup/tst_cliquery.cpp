/*
 * Runs zelka-cli as a child process and checks its exit code, standard output and standard error:
 * 0 with one tab-separated line per number, 2 with a usage message for bad arguments, and 1 when
 * the database cannot be opened or read. Most tests use the built binary and its built-in
 * database; tests that need their own data copy the binary into a ProgramFolder, and the copy then
 * reports the Data/hddata.db path of that folder. Each output line holds the number, province,
 * city, carrier and card, with empty fields when nothing matches.
 */
#include "TestDb.h"

#include <QFile>
#include <QProcess>
#include <QTest>

namespace
{

// exitCode stays -1 when the process times out or crashes, so every exit-code comparison fails
// then.
struct Run {
    int exitCode = -1;
    QString out;
    QString err;
};

Run RunCli(const QString& program, const QStringList& args)
{
    QProcess cli;
    cli.start(program, args);
    Run run;
    if (!cli.waitForFinished(60000) || cli.exitStatus() != QProcess::NormalExit)
        return run;
    run.exitCode = cli.exitCode();
    run.out = QString::fromUtf8(cli.readAllStandardOutput());
    run.err = QString::fromUtf8(cli.readAllStandardError());
    return run;
}

QString BuiltCli()
{
    // When ZELKA_BIN_DIR is unset the path becomes "/zelka-cli", and initTestCase stops the run.
    return qEnvironmentVariable("ZELKA_BIN_DIR") + QStringLiteral("/zelka-cli");
}

// A copy of zelka-cli in a program folder of its own.
QString CopyCliInto(const ProgramFolder& folder)
{
    const QString copy = folder.Path() + QStringLiteral("zelka-cli");
    // Returns an empty path when copying fails; callers check for it before running.
    if (!QFile::copy(BuiltCli(), copy))
        return {};
    // Copying the permission bits keeps the copy executable.
    QFile::setPermissions(copy, QFile::permissions(BuiltCli()));
    return copy;
}

} // namespace

class TestCliQuery : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY2(QFile::exists(BuiltCli()), qPrintable(BuiltCli())); }

    // Against the database the build made from data/segments.tsv.gz.
    void knownSegments_data()
    {
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("line");
        QTest::newRow("Beijing mobile")
            << QStringLiteral("13800138000") << QStringLiteral("13800138000\t北京\t北京\t移动\t中国移动");
        QTest::newRow("Jinan unicom")
            << QStringLiteral("13000001234") << QStringLiteral("13000001234\t山东\t济南\t联通\t中国联通");
        QTest::newRow("renamed city")
            << QStringLiteral("18972241234") << QStringLiteral("18972241234\t湖北\t襄阳\t电信\t中国电信");
        QTest::newRow("virtual range")
            << QStringLiteral("17000001234") << QStringLiteral("17000001234\t北京\t北京\t其他\t虚拟运营商");
        QTest::newRow("no card") << QStringLiteral("13490001234")
                                 << QStringLiteral("13490001234\t北京\t北京\t移动\t");
        // The echoed number is trimmed of surrounding blanks.
        QTest::newRow("blanks trimmed")
            << QStringLiteral(" 13800138000\t") << QStringLiteral("13800138000\t北京\t北京\t移动\t中国移动");
        // A ten-digit number still matches on its leading segment.
        QTest::newRow("10 digits") << QStringLiteral("1380013800")
                                   << QStringLiteral("1380013800\t北京\t北京\t移动\t中国移动");
        QTest::newRow("unknown segment")
            << QStringLiteral("19912345678") << QStringLiteral("19912345678\t\t\t\t");
        // A leading +86 is not stripped, so nothing matches and all four fields stay empty.
        QTest::newRow("country code")
            << QStringLiteral("+8613800138000") << QStringLiteral("+8613800138000\t\t\t\t");
    }
    void knownSegments()
    {
        QFETCH(QString, number);
        QFETCH(QString, line);
        const Run run = RunCli(BuiltCli(), {QStringLiteral("query"), number});
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.out, line + u'\n');
        QCOMPARE(run.err, QString());
    }

    void oneLinePerNumberInOrder()
    {
        // "--" ends option parsing and is not echoed as a number; output keeps the order of the
        // arguments.
        const Run run = RunCli(BuiltCli(), {QStringLiteral("query"), QStringLiteral("19912345678"),
                                            QStringLiteral("13800138000"), QStringLiteral("--"),
                                            QStringLiteral("13000001234")});
        QCOMPARE(run.exitCode, 0);
        const QStringList lines = run.out.split(u'\n');
        // Splitting on the final newline leaves an empty last piece, hence four entries for three
        // lines.
        QCOMPARE(lines.size(), 4); // three lines and the final newline
        QVERIFY(lines[0].startsWith(u"19912345678\t"));
        QVERIFY(lines[1].startsWith(u"13800138000\t北京"));
        QVERIFY(lines[2].startsWith(u"13000001234\t山东"));
    }

    void help_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("mentions");
        QTest::newRow("--help") << QStringList{QStringLiteral("--help")} << QStringLiteral("query");
        QTest::newRow("-h") << QStringList{QStringLiteral("-h")} << QStringLiteral("query");
        QTest::newRow("query --help")
            << QStringList{QStringLiteral("query"), QStringLiteral("--help")} << QStringLiteral("NUMBER...");
    }
    void help()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, mentions);
        // Help exits 0 and goes to standard output only.
        const Run run = RunCli(BuiltCli(), args);
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(run.out.contains(mentions), qPrintable(run.out));
        QCOMPARE(run.err, QString());
    }

    void usageErrors_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("nothing") << QStringList{};
        QTest::newRow("unknown command") << QStringList{QStringLiteral("frobnicate")};
        QTest::newRow("query without numbers") << QStringList{QStringLiteral("query")};
        QTest::newRow("unknown option")
            << QStringList{QStringLiteral("query"), QStringLiteral("--fast"), QStringLiteral("13800138000")};
    }
    void usageErrors()
    {
        QFETCH(QStringList, args);
        const Run run = RunCli(BuiltCli(), args);
        // Every usage error exits 2 with nothing on standard output.
        QCOMPARE(run.exitCode, 2);
        QCOMPARE(run.out, QString());
        QVERIFY(run.err.contains(u"Usage: zelka-cli"));
    }

    void missingDatabase()
    {
        ProgramFolder folder;
        const QString cli = CopyCliInto(folder);
        QVERIFY(!cli.isEmpty());
        const Run run = RunCli(cli, {QStringLiteral("query"), QStringLiteral("13800138000")});
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.out, QString());
        QVERIFY2(run.err.contains(folder.DbPath()), qPrintable(run.err));
        // Nothing was created in its place.
        QVERIFY(!QFile::exists(folder.DbPath()));
    }

    void unreadableDatabase()
    {
        ProgramFolder folder;
        // Written under OtherKey, so the CLI's own key cannot read it.
        folder.WriteDb({Row("1380013", "北京", "北京", "中国移动")}, OtherKey());
        const QString cli = CopyCliInto(folder);
        QVERIFY(!cli.isEmpty());
        const Run run = RunCli(cli, {QStringLiteral("query"), QStringLiteral("13800138000")});
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.out, QString());
        // SQLite's own message for a file it cannot decipher is passed through.
        QVERIFY2(run.err.contains(u"file is encrypted or is not a database"), qPrintable(run.err));
    }

    void duplicateSegmentAnswersOnce()
    {
        ProgramFolder folder;
        // The two identical rows still give a single line for their number.
        folder.WriteDb({Row("1380013", "北京", "北京", "中国移动"),
                        Row("1380013", "北京", "北京", "中国移动"),
                        Row("1300000", "山东", nullptr, nullptr)});
        const QString cli = CopyCliInto(folder);
        QVERIFY(!cli.isEmpty());
        const Run run = RunCli(
            cli, {QStringLiteral("query"), QStringLiteral("13800138000"), QStringLiteral("13000001234")});
        QCOMPARE(run.exitCode, 0);
        // The carrier column is filled even where the card is null, so it depends on the number
        // rather than on the card field; a null city comes out as an empty field.
        QCOMPARE(run.out, QStringLiteral("13800138000\t北京\t北京\t移动\t中国移动\n"
                                         "13000001234\t山东\t\t联通\t\n"));
    }
};

QTEST_GUILESS_MAIN(TestCliQuery)
#include "tst_cliquery.moc"
