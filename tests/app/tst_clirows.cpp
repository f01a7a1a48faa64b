/*
 * Tests the "rows" command of the built zelka-cli executable, which prints the rows the engine
 * imports from a workbook as tab-separated lines on stdout. Each case runs the executable,
 * compares stdout byte for byte with UTF-8 text, and checks stderr and the exit code. It also
 * checks that the temp folder beside the executable holds no file named after the workbook
 * afterwards. Fixtures come from the source tree through ZELKA_SOURCE_DIR, and generated workbooks
 * go to a temporary folder.
 */
#include "tests/sheets/XlsxMaker.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace
{

struct Run {
    int exitCode = -1;
    // Raw bytes, so stdout is compared exactly, including its final newline and its encoding.
    QByteArray out;
    QString err;
};

QString Cli()
{
    return qEnvironmentVariable("ZELKA_BIN_DIR") + u"/zelka-cli"_s;
}

// Prepends the "rows" command. After a timeout of 60 seconds or a crash the result keeps exitCode
// -1.
Run RunRows(const QStringList& args)
{
    QProcess cli;
    cli.start(Cli(), QStringList{u"rows"_s} + args);
    Run run;
    if (!cli.waitForFinished(60000) || cli.exitStatus() != QProcess::NormalExit)
        return run;
    run.exitCode = cli.exitCode();
    run.out = cli.readAllStandardOutput();
    run.err = QString::fromUtf8(cli.readAllStandardError());
    return run;
}

QString SheetsFixture(const QString& name)
{
    return qEnvironmentVariable("ZELKA_SOURCE_DIR") + u"/tests/sheets/data/"_s + name;
}

// Text files the imports of a file of this name left in the program folder.
QStringList LeftInTemp(const QString& fileName)
{
    // The pattern matches any file whose name starts with the workbook's name. Hidden files are
    // included so that no leftover text file escapes the check.
    return QDir(qEnvironmentVariable("ZELKA_BIN_DIR") + u"/temp"_s)
        .entryList({fileName + u"*"_s}, QDir::Files | QDir::Hidden);
}

} // namespace

class TestCliRows : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY2(QFile::exists(Cli()), qPrintable(Cli()));
        QVERIFY(m_dir.isValid());
    }

    void printsTheRowList_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("out");
        // A blank row inside the data prints as its tabs alone, while blank rows at the end are
        // not printed. A row with an empty last cell still prints the tab before it.
        QTest::newRow("xls, inner blank row kept, blank tail gone")
            << SheetsFixture(u"numbers.xls"_s)
            << u"姓名\t手机\t备注\n张三\t13800138000\t北京\n李四\t13912345678\t上海\n\t\t\n王五\t15000001111\t\n"_s
                   .toUtf8();
        // Sheets before the third yield nothing, and the import moves on until a sheet has data.
        QTest::newRow("xls, data on sheet 3")
            << SheetsFixture(u"fallback.xls"_s)
            << u"号码\t姓名\n13800138000\t赵六\n18612345678\t钱七\n"_s.toUtf8();
        const QString book = m_dir.filePath(u"cli-book.xlsx"_s);
        // The short row {"x"} is printed padded to the header's two columns, as "x\t".
        QVERIFY(WriteXlsx(book, {{{u"号码"_s, u"备注"_s}, {qlonglong(13800138000), u"a b"_s}, {u"x"_s}}}));
        QTest::newRow("xlsx") << book << u"号码\t备注\n13800138000\ta b\nx\t\n"_s.toUtf8();
        const QString empty = m_dir.filePath(u"cli-empty.xlsx"_s);
        QVERIFY(WriteXlsx(empty, {{}}));
        // An empty sheet prints no bytes at all, not even a newline, and still exits with 0.
        QTest::newRow("an empty sheet prints nothing") << empty << QByteArray();
    }
    void printsTheRowList()
    {
        QFETCH(QString, path);
        QFETCH(QByteArray, out);
        const Run run = RunRows({path});
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.out, out);
        QCOMPARE(run.err, QString());
        QCOMPARE(LeftInTemp(QFileInfo(path).fileName()), QStringList{});
    }

    void relativePath()
    {
        QProcess cli;
        // A relative file name is taken against the working directory of the process.
        cli.setWorkingDirectory(SheetsFixture(QString()));
        cli.start(Cli(), {u"rows"_s, u"fallback.xls"_s});
        QVERIFY(cli.waitForFinished(60000));
        QCOMPARE(cli.exitCode(), 0);
        QVERIFY(cli.readAllStandardOutput().startsWith(u"号码\t姓名\n"_s.toUtf8()));
    }

    void failedImport_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("text named .xlsx") << u"cli-text.xlsx"_s << QByteArray("号码,姓名\n");
        // "-" marks a file that is not created.
        QTest::newRow("missing file") << u"cli-missing.xls"_s << QByteArray("-");
    }
    void failedImport()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        const QString path = m_dir.filePath(name);
        if (content != "-") {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        const Run run = RunRows({path});
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.out, QByteArray());
        // The message quotes the full path and then gives the reason after ": ".
        QVERIFY2(run.err.startsWith(u"zelka-cli rows: cannot import \""_s + path + u"\": "_s),
                 qPrintable(run.err));
        QVERIFY(run.err.endsWith(u'\n'));
        QCOMPARE(LeftInTemp(name), QStringList{});
    }

    void usage_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("no file") << QStringList{} << 2;
        QTest::newRow("two files") << QStringList{u"a.xls"_s, u"b.xls"_s} << 2;
        QTest::newRow("unknown option") << QStringList{u"--all"_s} << 2;
        QTest::newRow("help") << QStringList{u"--help"_s} << 0;
    }
    void usage()
    {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        const Run run = RunRows(args);
        QCOMPARE(run.exitCode, exitCode);
        // --help prints its usage on stdout and exits with 0. Usage errors print it on stderr and
        // exit with 2.
        const QString text = exitCode == 0 ? QString::fromUtf8(run.out) : run.err;
        QVERIFY2(text.contains(u"Usage: zelka-cli rows FILE"_s), qPrintable(text));
    }

    void listedInTheCommands()
    {
        QProcess cli;
        cli.start(Cli(), {u"--help"_s});
        QVERIFY(cli.waitForFinished(60000));
        // The top-level help lists the command indented by two spaces.
        QVERIFY(cli.readAllStandardOutput().contains("  rows "));
    }

private:
    QTemporaryDir m_dir;
};

QTEST_GUILESS_MAIN(TestCliRows)
#include "tst_clirows.moc"
