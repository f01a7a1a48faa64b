/*
 * Tests the import thread TExeclOpr against workbooks made with WriteXlsx and against .xls
 * fixtures found under ZELKA_TEST_DATA. Each case runs the thread to completion through Import,
 * which copies the results into an Imported value. The test then checks the rows produced, the
 * sheet chosen, the file name reported, and that the intermediate text file is gone. Cases cover
 * the choice among the first three sheets, trailing blank rows, failing inputs and two imports of
 * same-named files running at once.
 */
#include "XlsxMaker.h"

#include "sheets/ExeclOpr.h"
#include "shell/Global.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace
{

// Snapshot of one finished import: the failure flag and message, the rows written to the list, the
// chosen sheet number, the text file path used and the file name reported.
struct Imported {
    bool failed = false;
    QString error;
    QStringList rows;
    int sheet = 0;
    QString textPath;
    QString exFileName;
};

// rows is taken by value, so the reader fills this function's copy. wait() returns only after the
// thread has ended, so every field is read from a finished reader. The brace list follows the
// member order of Imported.
Imported Import(const QString& path, QStringList rows = {})
{
    TExeclOpr reader(&rows, path);
    reader.start();
    reader.wait();
    return {reader.Failed(),  reader.ErrorText(), rows,
            reader.SheetPage, reader.TextPath(),  reader.ExFileName};
}

QString Fixture(const QString& name)
{
    // Without the variable set, the path becomes a slash followed by the name.
    return qEnvironmentVariable("ZELKA_TEST_DATA") + QLatin1Char('/') + name;
}

// A header row and one data row; the number is a qlonglong, so WriteXlsx stores it as a numeric
// cell.
const XlsxSheet kNumbers{{u"号码"_s, u"姓名"_s}, {qlonglong(13800138000), u"张三"_s}};
// The rows the reader must give for kNumbers: cells joined by tabs, the number written with no
// decimal part.
const QStringList kNumberRows{u"号码\t姓名"_s, u"13800138000\t张三"_s};

} // namespace

class TestExeclOpr : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    // Sheets 1, 2, 3 in turn while the text is below 100 bytes; a sheet
    // that is missing leaves the text of the last one saved.
    void sheetChoice_data()
    {
        QTest::addColumn<QList<XlsxSheet>>("sheets");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<int>("sheet");
        // One cell of n characters is 2 + 2 * (n + 2) bytes: mark, text, CR LF.
        const QString bytes100(47, u'a');
        const QString bytes98(46, u'b');
        const XlsxSheet small1{{u"a"_s}};
        const XlsxSheet small2{{u"b"_s}};
        const XlsxSheet small3{{u"c"_s}};
        QTest::newRow("100 bytes stay on sheet 1, though sheet 2 holds more")
            << QList<XlsxSheet>{{{bytes100}}, kNumbers} << QStringList{bytes100} << 1;
        QTest::newRow("98 bytes go on to sheet 2")
            << QList<XlsxSheet>{{{bytes98}}, kNumbers} << kNumberRows << 2;
        QTest::newRow("an empty sheet 1 goes on to sheet 2")
            << QList<XlsxSheet>{{}, kNumbers} << kNumberRows << 2;
        QTest::newRow("sheets 1 and 2 small: sheet 3")
            << QList<XlsxSheet>{small1, small2, kNumbers} << kNumberRows << 3;
        QTest::newRow("sheet 3 is read whatever its size")
            << QList<XlsxSheet>{small1, small2, small3} << QStringList{u"c"_s} << 3;
        QTest::newRow("sheet 3 empty gives no rows")
            << QList<XlsxSheet>{small1, small2, {}} << QStringList{} << 3;
        // kNumbers as sheet 4 is never read: sheet 3 is the last one tried even though it is
        // small.
        QTest::newRow("no fourth sheet is tried")
            << QList<XlsxSheet>{small1, small2, small3, kNumbers} << QStringList{u"c"_s} << 3;
        // With nothing after a small sheet, the rows of the last sheet read are returned and that
        // sheet's number is reported.
        QTest::newRow("one small sheet and no more: its own rows")
            << QList<XlsxSheet>{small1} << QStringList{u"a"_s} << 1;
        QTest::newRow("two small sheets and no more: the second's rows")
            << QList<XlsxSheet>{small1, small2} << QStringList{u"b"_s} << 2;
    }
    void sheetChoice()
    {
        QFETCH(QList<XlsxSheet>, sheets);
        QFETCH(QStringList, rows);
        QFETCH(int, sheet);
        const QString path = m_dir.filePath(u"book.xlsx"_s);
        QVERIFY(WriteXlsx(path, sheets));
        const Imported got = Import(path);
        QVERIFY2(!got.failed, qPrintable(got.error));
        QCOMPARE(got.rows, rows);
        QCOMPARE(got.sheet, sheet);
        // The reader names a text file even on success, and must have removed it by the time the
        // thread ends.
        QVERIFY(!got.textPath.isEmpty());
        QVERIFY2(!QFile::exists(got.textPath), qPrintable(got.textPath));
    }

    void blankRows()
    {
        // Trailing rows holding only blanks go; an empty row between data
        // rows stays, as the tabs of its empty cells.
        const QString path = m_dir.filePath(u"blanks.xlsx"_s);
        QVERIFY(WriteXlsx(path, {{{u"号码"_s, u"姓名"_s, u"备注"_s},
                                  {qlonglong(13800138000), u"张三"_s, u"x"_s},
                                  {},
                                  {qlonglong(13912345678), u"李四"_s},
                                  {u" "_s},
                                  {QString(), QString(), u"  "_s}}}));
        const Imported got = Import(path);
        QVERIFY2(!got.failed, qPrintable(got.error));
        // Rows come back as wide as the widest row, three cells here. The empty third row becomes
        // two tabs and the two-cell row ends in a tab, while the rows of spaces at the end are
        // dropped.
        QCOMPARE(got.rows, (QStringList{u"号码\t姓名\t备注"_s, u"13800138000\t张三\tx"_s, u"\t\t"_s,
                                        u"13912345678\t李四\t"_s}));
    }

    void xlsWorkbooks_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<int>("sheet");
        QTest::newRow("one sheet, inner blank row kept, blank tail gone")
            << u"numbers.xls"_s
            << QStringList{u"姓名\t手机\t备注"_s, u"张三\t13800138000\t北京"_s, u"李四\t13912345678\t上海"_s,
                           u"\t\t"_s, u"王五\t15000001111\t"_s}
            << 1;
        // The fixture's first two sheets are short, so the reader falls through to sheet 3.
        QTest::newRow("two short sheets before the data")
            << u"fallback.xls"_s
            << QStringList{u"号码\t姓名"_s, u"13800138000\t赵六"_s, u"18612345678\t钱七"_s} << 3;
    }
    void xlsWorkbooks()
    {
        QFETCH(QString, file);
        QFETCH(QStringList, rows);
        QFETCH(int, sheet);
        const Imported got = Import(Fixture(file));
        QVERIFY2(!got.failed, qPrintable(got.error));
        QCOMPARE(got.rows, rows);
        QCOMPARE(got.sheet, sheet);
        // ExFileName holds only the file name, without its folder.
        QCOMPARE(got.exFileName, file);
        QVERIFY(!QFile::exists(got.textPath));
    }

    void failedImports_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("text named .xlsx") << u"text.xlsx"_s << QByteArray("号码,姓名\n13800138000,张三\n");
        // The bytes start with a zip signature but are not a valid archive.
        QTest::newRow("damaged package") << u"damaged.xlsx"_s << QByteArray("PK\x03\x04 not really a zip");
        QTest::newRow("empty file") << u"empty.xls"_s << QByteArray();
        // The marker "-" means failedImports writes no file, so this path does not exist.
        QTest::newRow("missing file") << u"missing.xlsx"_s << QByteArray("-");
    }
    void failedImports()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        const QString path = m_dir.filePath(name);
        if (content != "-") {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(content);
        }
        // The list the import was given stays as it was.
        const Imported got = Import(path, {u"untouched"_s});
        QVERIFY(got.failed);
        QVERIFY(!got.error.isEmpty());
        QCOMPARE(got.rows, QStringList{u"untouched"_s});
        // A failed import still reports sheet 1 and names a text path, and leaves no text file
        // behind.
        QCOMPARE(got.sheet, 1);
        QVERIFY(!got.textPath.isEmpty());
        QVERIFY(!QFile::exists(got.textPath));
    }

    void sameNameAtOnce()
    {
        // Two files of one name from two folders, imported at the same time,
        // each through a text file of its own.
        QVERIFY(QDir(m_dir.path()).mkpath(u"one"_s));
        QVERIFY(QDir(m_dir.path()).mkpath(u"two"_s));
        const QString one = m_dir.filePath(u"one/june.xlsx"_s);
        const QString two = m_dir.filePath(u"two/june.xlsx"_s);
        QStringList manyRows;
        XlsxSheet big{{u"号码"_s}};
        // 3000 rows make the first import run long enough for the second to start while it is
        // still working.
        for (int i = 0; i < 3000; ++i) {
            big.append(XlsxRow{qlonglong(13800000000) + i});
            manyRows << QString::number(13800000000LL + i);
        }
        manyRows.prepend(u"号码"_s);
        QVERIFY(WriteXlsx(one, {big}));
        QVERIFY(WriteXlsx(two, {{{u"a"_s}}, kNumbers}));
        // Five rounds give the two threads repeated chances to overlap on the same file name.
        for (int round = 0; round < 5; ++round) {
            QStringList rowsOne, rowsTwo;
            TExeclOpr first(&rowsOne, one);
            TExeclOpr second(&rowsTwo, two);
            first.start();
            second.start();
            first.wait();
            second.wait();
            QVERIFY2(!first.Failed(), qPrintable(first.ErrorText()));
            QVERIFY2(!second.Failed(), qPrintable(second.ErrorText()));
            QCOMPARE(rowsOne, manyRows);
            QCOMPARE(first.SheetPage, 1);
            QCOMPARE(rowsTwo, kNumberRows);
            QCOMPARE(second.SheetPage, 2);
            QCOMPARE(first.ExFileName, u"june.xlsx"_s);
            QCOMPARE(second.ExFileName, u"june.xlsx"_s);
            QVERIFY(first.TextPath() != second.TextPath());
            for (const QString& text : {first.TextPath(), second.TextPath()}) {
                // Both text files sit under the application's temp folder and begin with the
                // source's file name. Only the part between that name and ".txt" keeps them apart.
                QVERIFY(text.startsWith(GetAppPath() + u"temp/june.xlsx."_s));
                QVERIFY(text.endsWith(u".txt"_s));
                QVERIFY(!QFile::exists(text));
            }
        }
    }

    void importReplacesTheList()
    {
        const QString path = m_dir.filePath(u"replace.xlsx"_s);
        QVERIFY(WriteXlsx(path, {kNumbers}));
        // The list starts with three old rows; the import must replace them, not append to them.
        const Imported got = Import(path, {u"old"_s, u"rows"_s, u"here"_s});
        QVERIFY2(!got.failed, qPrintable(got.error));
        QCOMPARE(got.rows, kNumberRows);
    }

private:
    // Removed with its contents when the test object is destroyed.
    QTemporaryDir m_dir;
};

QTEST_GUILESS_MAIN(TestExeclOpr)
#include "tst_execlopr.moc"
