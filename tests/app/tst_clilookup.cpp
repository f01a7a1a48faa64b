/*
 * Tests the "lookup" command of the built zelka-cli executable, which is found through
 * ZELKA_BIN_DIR and run as a child process. initTestCase first asks "query" for two numbers and
 * keeps their answers as the expected lookup fields. It then writes a five-row workbook. The
 * workbook tests read each exported workbook back through the spreadsheet engine as tab-separated
 * rows and also check the summary lines on stderr. The failure cases check exit codes, messages
 * and that no file is left behind. A pseudo-terminal case checks the progress bar drawn on stderr.
 */
#include "tests/sheets/XlsxMaker.h"

#include "sheets/RowList.h"
#include "spreadsheet/ApplicationRegistry.h"
#include "spreadsheet/SpreadsheetError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <thread>

#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace
{

const QString A = u"13800138000"_s;
const QString B = u"13912345678"_s;
const QString U = u"10000000000"_s; // no segment starts with 100

struct Run {
    int exitCode = -1;
    QString out;
    QString err;
};

QString Cli()
{
    return qEnvironmentVariable("ZELKA_BIN_DIR") + u"/zelka-cli"_s;
}

// Output is read only after the process ends. A timeout of 120 seconds or a crash returns the
// default Run with exitCode -1 and empty text, so the callers' comparisons fail instead of waiting
// forever.
Run RunCli(const QStringList& args)
{
    QProcess cli;
    cli.start(Cli(), args);
    Run run;
    if (!cli.waitForFinished(120000) || cli.exitStatus() != QProcess::NormalExit)
        return run;
    run.exitCode = cli.exitCode();
    run.out = QString::fromUtf8(cli.readAllStandardOutput());
    run.err = QString::fromUtf8(cli.readAllStandardError());
    return run;
}

// What "zelka-cli query" gives for a number: province, city, carrier and
// card, tab-separated.
QString Query(const QString& number)
{
    const Run run = RunCli({u"query"_s, number});
    QString line = run.out;
    if (line.endsWith(u'\n'))
        line.chop(1);
    // Keeps everything after the first field. For example, "n\tp\tc\tk\tt" gives "p\tc\tk\tt", and
    // initTestCase checks that the result has exactly three tabs.
    return line.section(u'\t', 1);
}

// Sheet 1 of a workbook as the engine reads it, empty cells at a row's end
// left out.
QStringList SheetRows(const QString& path)
{
    // The scratch folder and the text file in it are removed on return, after the file has been
    // read.
    QTemporaryDir scratch;
    const QString text = scratch.filePath(u"sheet.txt"_s);
    try {
        spreadsheet::runWithSpreadsheetApplication([&](spreadsheet::Application& app) {
            spreadsheet::Workbook& book = app.WorkBooks().Open(path);
            app.WorkSheets(1).SaveAs(text, 42);
            book.Close();
        });
    } catch (const spreadsheet::SpreadsheetError& e) {
        // An engine error becomes a single row holding its message, so a failed QCOMPARE shows the
        // reason.
        return {e.message()};
    }
    QFile file(text);
    if (!file.open(QIODevice::ReadOnly))
        return {u"(no text)"_s};
    QStringList rows = DecodeTextLines(file.readAll());
    for (QString& row : rows) {
        // Trailing tabs go, so a row whose lookup fields are all empty compares equal to just its
        // name and number.
        while (row.endsWith(u'\t'))
            row.chop(1);
    }
    return rows;
}

// The value of a "name: value" line of the summary.
QString Summary(const QString& err, const QString& name)
{
    // Returns "(none)" when the line is missing, so a failed comparison names what was absent
    // rather than showing an empty value.
    for (const QString& line : err.split(u'\n')) {
        if (line.startsWith(name + u": "_s))
            return line.mid(name.size() + 2);
    }
    return u"(none)"_s;
}

} // namespace

class TestCliLookup : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY2(QFile::exists(Cli()), qPrintable(Cli()));
        QVERIFY(m_dir.isValid());
        // These answers become the expected lookup columns of the exported rows. A and B must give
        // four fields with a non-empty first one.
        m_ra = Query(A);
        m_rb = Query(B);
        QVERIFY2(m_ra.count(u'\t') == 3 && !m_ra.startsWith(u'\t'), qPrintable(m_ra));
        QVERIFY2(m_rb.count(u'\t') == 3 && !m_rb.startsWith(u'\t'), qPrintable(m_rb));
        // A number with no segment still gets four fields, all of them empty.
        QCOMPARE(Query(U), u"\t\t\t"_s);
        m_book = m_dir.filePath(u"book.xlsx"_s);
        // Header plus four rows: the 王五 row repeats A, so --dedupe removes it, and the 赵六 row
        // holds the unknown number U. The numbers are stored as integers, not text.
        QVERIFY(WriteXlsx(m_book, {XlsxSheet{{u"姓名"_s, u"手机"_s},
                                             {u"张三"_s, qlonglong(13800138000)},
                                             {u"李四"_s, qlonglong(13912345678)},
                                             {u"王五"_s, qlonglong(13800138000)},
                                             {u"赵六"_s, qlonglong(10000000000)}}}));
    }

    void writesTheWorkbook_data()
    {
        QTest::addColumn<bool>("dedupe");
        QTest::newRow("all rows") << false;
        QTest::newRow("--dedupe") << true;
    }
    void writesTheWorkbook()
    {
        QFETCH(bool, dedupe);
        // This is the default output name, in the source's folder. It is removed first so that a
        // result from the other data row cannot pass.
        const QString out = m_dir.filePath(u"归属地_book.xlsx"_s);
        QFile::remove(out);
        const Run run = RunCli(dedupe ? QStringList{u"lookup"_s, u"--dedupe"_s, m_book}
                                      : QStringList{u"lookup"_s, m_book});
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        QVERIFY(run.out.isEmpty());
        // Found rows get the four lookup fields after the phone column. With --dedupe only the
        // first row of a repeated number stays.
        QStringList expected{u"姓名\t手机"_s, u"张三\t"_s + A + u'\t' + m_ra, u"李四\t"_s + B + u'\t' + m_rb};
        if (!dedupe)
            expected << u"王五\t"_s + A + u'\t' + m_ra;
        // The unknown number's row ends at the number because SheetRows drops its four empty
        // cells.
        expected << u"赵六\t"_s + U;
        QCOMPARE(SheetRows(out), expected);

        // The counts are the same with and without --dedupe: 4 data rows, with the header not
        // counted, and 3 found. So they are taken over every row before repeats are removed.
        QCOMPARE(Summary(run.err, u"rows"_s), u"4"_s);
        QCOMPARE(Summary(run.err, u"numbers found"_s), u"3"_s);
        QCOMPARE(Summary(run.err, u"numbers not found"_s), u"1"_s);
        QCOMPARE(Summary(run.err, u"repeats removed"_s), dedupe ? u"1"_s : u"0"_s);
        QCOMPARE(Summary(run.err, u"output"_s), out);
        // The time varies, so the test checks only that the value starts with a digit.
        QVERIFY2(Summary(run.err, u"seconds"_s).front().isDigit(), qPrintable(run.err));
        // Not a terminal: no bar.
        QVERIFY(!run.err.contains(u'\r'));
    }

    void printsTheFinalRows()
    {
        const QString out = m_dir.filePath(u"rows-out.xlsx"_s);
        // --rows prints the final rows to stdout. The header carries the four added column
        // captions, and the last newline yields the trailing empty string of the split.
        const Run run = RunCli({u"lookup"_s, u"--dedupe"_s, u"--rows"_s, u"-o"_s, out, m_book});
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        QCOMPARE(run.out.split(u'\n'),
                 (QStringList{u"姓名\t手机\t归属地省份\t归属地城市\t运营商\t卡类型"_s,
                              u"张三\t"_s + A + u'\t' + m_ra, u"李四\t"_s + B + u'\t' + m_rb, u"赵六\t"_s + U,
                              QString()}));
        // Header plus the three rows that remain after --dedupe.
        QCOMPARE(SheetRows(out).size(), 4);
    }

    void outputWithoutExtensionTakesTheSources()
    {
        // A name without an extension gets ".xlsx" from the source, as the summary's output line
        // shows.
        const Run run = RunCli({u"lookup"_s, u"-o"_s, m_dir.filePath(u"plain"_s), m_book});
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        QCOMPARE(Summary(run.err, u"output"_s), m_dir.filePath(u"plain.xlsx"_s));
        QCOMPARE(SheetRows(m_dir.filePath(u"plain.xlsx"_s)).value(1), u"张三\t"_s + A + u'\t' + m_ra);
    }

    void failures_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("says");

        // Argument mistakes exit with 2. Failures met while working, such as a missing or
        // unreadable file, exit with 1.
        QTest::newRow("no file") << QStringList{} << 2 << u"no file given"_s;
        QTest::newRow("two files") << QStringList{u"a.xlsx"_s, u"b.xlsx"_s} << 2 << u"one file at a time"_s;
        QTest::newRow("unknown option") << QStringList{u"--fast"_s, u"a.xlsx"_s} << 2 << u"unknown option"_s;
        QTest::newRow("-o without a name")
            << QStringList{u"a.xlsx"_s, u"-o"_s} << 2 << u"needs a file name"_s;
        QTest::newRow("missing file") << QStringList{u"/nowhere/book.xlsx"_s} << 1 << u"no such file"_s;
        // @book, @text, @names and @dir are placeholders that failures() replaces with real paths.
        QTest::newRow("output over the source")
            << QStringList{u"-o"_s, u"@book"_s, u"@book"_s} << 2 << u"would overwrite"_s;
        QTest::newRow("not a workbook") << QStringList{u"@text"_s} << 1 << u"cannot import"_s;
        QTest::newRow("output folder missing")
            << QStringList{u"-o"_s, u"@dir/missing/out.xlsx"_s, u"@book"_s} << 1 << u"无法保存到"_s;
        QTest::newRow("no number column") << QStringList{u"@names"_s} << 1 << u"号码列"_s;
    }
    void failures()
    {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QString, says);
        // Every data row rewrites the two helper files. text.xlsx is comma-separated text under a
        // workbook name, and names.xlsx has no number column.
        const QString text = m_dir.filePath(u"text.xlsx"_s);
        QFile file(text);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("手机\n13800138000\n");
        file.close();
        const QString names = m_dir.filePath(u"names.xlsx"_s);
        QVERIFY(WriteXlsx(names, {XlsxSheet{{u"姓名"_s}, {u"张三"_s}}}));
        for (QString& arg : args) {
            arg.replace(u"@book"_s, m_book);
            arg.replace(u"@text"_s, text);
            arg.replace(u"@names"_s, names);
            arg.replace(u"@dir"_s, m_dir.path());
        }
        // Comparing the folder listing before and after shows that a failed run writes no output
        // file.
        const QStringList before = QDir(m_dir.path()).entryList(QDir::Files);
        const Run run = RunCli(QStringList{u"lookup"_s} + args);
        QCOMPARE(run.exitCode, exitCode);
        QVERIFY2(run.err.startsWith(u"zelka-cli"_s), qPrintable(run.err));
        QVERIFY2(run.err.contains(says), qPrintable(run.err));
        QVERIFY(run.out.isEmpty());
        // Nothing written beside the files.
        QCOMPARE(QDir(m_dir.path()).entryList(QDir::Files), before);
    }

    // On a terminal the stages draw a bar on stderr, which is cleared before
    // the summary.
    void barOnATerminal()
    {
        // stderr of the child goes to a pseudo-terminal so the executable sees a terminal, while
        // stdout stays piped.
        int master = -1;
        int slave = -1;
        QVERIFY(openpty(&master, &slave, nullptr, nullptr, nullptr) == 0);
        QByteArray seen;
        // Drains the master side until read returns 0 or an error. That happens only after every
        // copy of the slave side is closed, which is why the parent closes its own copy once the
        // child has started.
        std::thread reader([&seen, master]() {
            char buffer[4096];
            for (;;) {
                const ssize_t n = read(master, buffer, sizeof buffer);
                if (n <= 0)
                    break;
                seen.append(buffer, n);
            }
        });
        QProcess cli;
        // Runs in the child before the program starts, so only the child's stderr is replaced.
        cli.setChildProcessModifier([slave]() { dup2(slave, STDERR_FILENO); });
        cli.start(Cli(), {u"lookup"_s, u"-o"_s, m_dir.filePath(u"tty-out.xlsx"_s), m_book});
        QVERIFY(cli.waitForStarted());
        // Without this close the reader would never see the end and join() would block.
        close(slave);
        QVERIFY(cli.waitForFinished(120000));
        reader.join();
        close(master);
        QCOMPARE(cli.exitCode(), 0);
        const QString err = QString::fromUtf8(seen);
        // Each stage redraws its bar in place, so every stage name follows a carriage return.
        for (const QString& stage : {u"import"_s, u"lookup"_s, u"export"_s})
            QVERIFY2(err.contains(u'\r' + stage), qPrintable(err));
        QVERIFY2(err.contains(u"100%"_s), qPrintable(err));
        // The summary starts a new line or overwrites the cleared bar, so either character may
        // come before it.
        QVERIFY2(err.contains(u"\rrows: 4"_s) || err.contains(u"\nrows: 4"_s), qPrintable(err));
    }

private:
    // Holds the workbook and every output for the whole run, and is removed when the test object
    // is destroyed.
    QTemporaryDir m_dir;
    QString m_book;
    QString m_ra;
    QString m_rb;
};

QTEST_GUILESS_MAIN(TestCliLookup)
#include "tst_clilookup.moc"
