#include "WorkbookMaker.h"

#include "spreadsheet/BuiltinApplication.h"
#include "spreadsheet/SheetReuse.h"

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace spreadsheet;

// Closing a workbook may keep the cells of its sheet for the next opening of
// the same file. These tests check when cells are kept, that they are given
// out once and only for the sheet and file they came from, and that a file
// changed in between is read again.

namespace
{

void writeBook(const QString& path, const QByteArray& a1, const QByteArray& sheet2A1 = "second")
{
    WorkbookParts parts;
    parts.sheets << sheetXml("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>" + a1 + "</t></is></c></row>")
                 << sheetXml("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>" + sheet2A1 +
                             "</t></is></c></row>");
    writeXlsx(path, parts);
}

QString readA1(const QString& path, int sheet, bool edit = false)
{
    BuiltinApplication app;
    Workbook& book = app.WorkBooks().Open(path);
    const QString value = app.WorkSheets(sheet).cellValue(1, 1);
    if (edit)
        app.WorkSheets(sheet).setCellValue(2, 1, QStringLiteral("written"));
    book.Close();
    return value;
}

// The text of A1 in kept cells.
QString keptA1(const SheetData& data)
{
    std::string text;
    const RowRecord* row = data.findRow(1);
    if (const CellRecord* cell = row ? data.findCell(*row, 1) : nullptr)
        data.appendText(text, *cell);
    return QString::fromStdString(text);
}

} // namespace

class TestSheetReuse : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { setSheetReuse(false); }

    void keptOnClose_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<int>("sheet");
        QTest::addColumn<bool>("edit");
        QTest::addColumn<int>("askedIndex");
        QTest::addColumn<QString>("expected"); // empty: nothing given out

        QTest::newRow("off") << false << 1 << false << 0 << QString();
        QTest::newRow("unedited sheet 1") << true << 1 << false << 0 << QStringLiteral("first");
        QTest::newRow("unedited sheet 2") << true << 2 << false << 1 << QStringLiteral("second");
        QTest::newRow("edited") << true << 1 << true << 0 << QString();
        QTest::newRow("other sheet asked") << true << 1 << false << 1 << QString();
    }
    void keptOnClose()
    {
        QFETCH(bool, enabled);
        QFETCH(int, sheet);
        QFETCH(bool, edit);
        QFETCH(int, askedIndex);
        QFETCH(QString, expected);

        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("book.xlsx"));
        writeBook(path, "first");
        setSheetReuse(enabled);
        readA1(path, sheet, edit);

        std::optional<SheetData> kept = takeKeptSheet(path, askedIndex);
        QCOMPARE(kept.has_value(), !expected.isEmpty());
        if (kept)
            QCOMPARE(keptA1(*kept), expected);
        // Given out once, and let go when asked for another sheet.
        QVERIFY(!takeKeptSheet(path, sheet - 1).has_value());
    }

    void openingTakesKeptCells()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("book.xlsx"));
        writeBook(path, "first");
        setSheetReuse(true);
        QCOMPARE(readA1(path, 1), QStringLiteral("first"));
        // Opening again takes the kept cells, and closing keeps them anew.
        QCOMPARE(readA1(path, 1), QStringLiteral("first"));
        QVERIFY(takeKeptSheet(path, 0).has_value());
        QVERIFY(!takeKeptSheet(path, 0).has_value());
    }

    void changedFileIsReadAgain_data()
    {
        QTest::addColumn<QByteArray>("newA1");
        QTest::newRow("same size") << QByteArray("FIRST");
        QTest::newRow("other size") << QByteArray("a longer first cell");
    }
    void changedFileIsReadAgain()
    {
        QFETCH(QByteArray, newA1);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("book.xlsx"));
        writeBook(path, "first");
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        const QDateTime written = file.fileTime(QFileDevice::FileModificationTime);
        file.close();
        setSheetReuse(true);
        QCOMPARE(readA1(path, 1), QStringLiteral("first"));

        writeBook(path, newA1);
        // A rewrite within the same millisecond still counts as a change.
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(written.addSecs(-60), QFileDevice::FileModificationTime));
        file.close();
        QCOMPARE(readA1(path, 1), QString::fromUtf8(newA1));
    }

    void switchingOffLetsKeptCellsGo()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("book.xlsx"));
        writeBook(path, "first");
        setSheetReuse(true);
        readA1(path, 1);
        setSheetReuse(false);
        setSheetReuse(true);
        QVERIFY(!takeKeptSheet(path, 0).has_value());
    }
};

QTEST_GUILESS_MAIN(TestSheetReuse)
#include "tst_sheet_reuse.moc"
