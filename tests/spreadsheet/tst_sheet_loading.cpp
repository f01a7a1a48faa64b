/*
 * Builds large and damaged xlsx packages with the WorkbookMaker helpers and opens them through
 * BuiltinApplication. The big-sheet tests generate the sheet XML and, alongside it, the text lines
 * they expect, then compare these with what SaveAs writes. The damaged-package test takes raw zip
 * bytes from its data function, writes them to one file, and expects a SpreadsheetError. That
 * error must match a pattern, name the faulty part and the file, and leave no text file behind.
 * All files live in one QTemporaryDir that is kept for the life of the test object.
 */
#include "WorkbookMaker.h"

#include "spreadsheet/BuiltinApplication.h"
#include "spreadsheet/SpreadsheetError.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace spreadsheet;

// A sheet is inflated on a thread of its own while its XML is parsed, and the
// shared strings are read there after it. These tests check that the cells
// come out as from a sheet read whole, and that a damaged package is reported
// as it was when the parts were read one after the other.

namespace
{

// Entry names searched for and patched in the raw zip bytes; each error message in damagedPackage
// is expected to name one of them or the styles part.
const QByteArray kSheetPart = "xl/worksheets/sheet1.xml";
const QByteArray kStringsPart = "xl/sharedStrings.xml";

// Several MB of rows, so that tokens straddle the pieces the inflater hands
// over: shared and inline strings with entities, numbers, comments, CDATA.
QByteArray bigRows(int rows)
{
    QByteArray xml;
    // Row n puts shared-string index n % 500 in A, an inline string with an escaped ampersand in B
    // and n.5 in C. Every 13th row adds a CDATA string in D, and a comment follows every 997th
    // row. For n = 26 that gives index 26, "x &amp; y 26" and 26.5, with no D cell.
    for (int n = 1; n <= rows; ++n) {
        const QByteArray r = QByteArray::number(n);
        xml += "<row r=\"" + r + "\"><c r=\"A" + r + "\" t=\"s\"><v>" + QByteArray::number(n % 500) +
               "</v></c><c r=\"B" + r + "\" t=\"inlineStr\"><is><t>x &amp; y " + r + "</t></is></c><c r=\"C" +
               r + "\"><v>" + r + ".5</v></c>";
        if (n % 13 == 0)
            xml += "<c r=\"D" + r + "\" t=\"str\"><v><![CDATA[a<b]]></v></c>";
        xml += "</row>";
        if (n % 997 == 0)
            xml += "<!-- rows " + r + " -->";
    }
    return xml;
}

QStringList bigRowsText(int rows)
{
    QStringList lines;
    // Each row becomes one tab-joined line: index i reads as "s" + i through bigStrings and the
    // entity is decoded. The fourth field is empty without a D cell, so row 1 gives "s1\tx & y
    // 1\t1.5\t" and row 13 gives "s13\tx & y 13\t13.5\ta<b".
    for (int n = 1; n <= rows; ++n)
        lines << QStringLiteral("s%1\tx & y %2\t%2.5\t%3")
                     .arg(n % 500)
                     .arg(n)
                     .arg(n % 13 == 0 ? QStringLiteral("a<b") : QString());
    return lines;
}

QByteArray bigStrings()
{
    QByteArray xml = "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">";
    // 500 entries "s0" to "s499", so every index n % 500 written by bigRows resolves.
    for (int i = 0; i < 500; ++i)
        xml += "<si><t>s" + QByteArray::number(i) + "</t></si>";
    return xml + "</sst>";
}

WorkbookParts bigWorkbook(int rows)
{
    WorkbookParts parts;
    parts.sheets << sheetXml(bigRows(rows));
    parts.sharedStrings = bigStrings();
    return parts;
}

QByteArray deflatedZip(const QString& path, const WorkbookParts& parts)
{
    // Callers pass one scratch path, so each call overwrites the file written before it; the bytes
    // returned are what callers keep.
    writeXlsx(path, parts);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(path));
    return file.readAll();
}

// "A", "Z", "AA", ... for column n.
void appendColumnLettersForTest(QByteArray& out, int n)
{
    QByteArray letters;
    // Bijective base 26: n = 28 gives (27 % 26) = 'B', then n = 27 / 26 = 1 gives 'A', so "AB"; n
    // = 40 gives "AN".
    for (; n > 0; n = (n - 1) / 26)
        letters.prepend(char('A' + (n - 1) % 26));
    out += letters;
}

} // namespace

class TestSheetLoading : public QObject
{
    Q_OBJECT

private slots:
    void bigSheet_data();
    void bigSheet();
    void bigSheetText_data();
    void bigSheetText();
    void damagedPackage_data();
    void damagedPackage();

private:
    QString write(const QString& name, const QByteArray& bytes);
    // Shared by every test function and data row; files are named per row, or overwritten on
    // purpose as damaged.xlsx is.
    QTemporaryDir m_dir;
};

QString TestSheetLoading::write(const QString& name, const QByteArray& bytes)
{
    const QString path = m_dir.filePath(name);
    QFile file(path);
    // A short write aborts the whole run, so no test goes on to read a half-written package.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

void TestSheetLoading::bigSheet_data()
{
    QTest::addColumn<bool>("stored");
    QTest::newRow("deflated parts") << false;
    QTest::newRow("stored parts") << true;
}

void TestSheetLoading::bigSheet()
{
    QFETCH(bool, stored);
    const int rows = 60000;
    const WorkbookParts parts = bigWorkbook(rows);
    // The flag is part of the file name, so the two data rows read different files.
    const QString path = m_dir.filePath(QStringLiteral("big-%1.xlsx").arg(stored));
    if (stored)
        write(QFileInfo(path).fileName(), storedZip(xlsxEntries(parts)));
    else
        writeXlsx(path, parts);
    // More than 4 MiB of sheet XML, so tokens cross the pieces handed from the inflater to the
    // parser.
    QVERIFY(parts.sheets[0].size() > (4 << 20));

    BuiltinApplication app;
    Workbook& workbook = app.WorkBooks().Open(path);
    Worksheet& sheet = app.WorkSheets(1);
    const QString text = path + QStringLiteral(".txt");
    sheet.SaveAs(text, 42);
    QCOMPARE(readUnicodeText(text), bigRowsText(rows));
    // Row 60000 holds index 60000 % 500 = 0, so A60000 must read "s0".
    QCOMPARE(sheet.Cells(rows, 1).Value(), QStringLiteral("s%1").arg(rows % 500));
    workbook.Close();
}

// The text of a big sheet is made a block of rows at a time on two threads;
// gaps between rows, a far last column and cell texts with breaks must come
// out as they do a line at a time.
void TestSheetLoading::bigSheetText_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("gapFrom");   // rows gapFrom to gapFrom + 4999 are missing; 0: none
    QTest::addColumn<int>("farColumn"); // a cell in row 100 at this column; 0: none
    QTest::addColumn<bool>("breaks");   // inline texts hold tabs and line breaks
    QTest::newRow("dense") << 50000 << 0 << 0 << false;
    QTest::newRow("gaps") << 50000 << 20000 << 0 << false;
    QTest::newRow("far last column") << 30000 << 0 << 40 << false;
    QTest::newRow("breaks in texts") << 30000 << 0 << 0 << true;
    QTest::newRow("a few blocks") << 33000 << 9000 << 5 << true;
}

void TestSheetLoading::bigSheetText()
{
    QFETCH(int, rows);
    QFETCH(int, gapFrom);
    QFETCH(int, farColumn);
    QFETCH(bool, breaks);

    QByteArray xml;
    QStringList lines;
    // Lines always have at least columns A to C; a far cell widens every line, e.g. to 40 fields
    // for column AN.
    const int lastColumn = std::max(3, farColumn);
    for (int n = 1; n <= rows; ++n) {
        // Rows with n % 7 == 3 (3, 10, 17, ...) are always left out, and with gapFrom 20000 so are
        // rows 20000 to 24999. A missing row still adds an all-empty line, because a gap inside
        // the used range is written out.
        const bool missing = n % 7 == 3 || (gapFrom > 0 && n >= gapFrom && n < gapFrom + 5000);
        // lastColumn empty fields join to lastColumn - 1 tabs, which is exactly what the
        // trailing-row trim compares against.
        QStringList cells(lastColumn);
        if (!missing) {
            const QByteArray r = QByteArray::number(n);
            xml += "<row r=\"" + r + "\"><c r=\"A" + r + "\" t=\"s\"><v>" + QByteArray::number(n % 500) +
                   "</v></c>";
            cells[0] = QStringLiteral("s%1").arg(n % 500);
            if (breaks && n % 3 == 0) {
                // The tab, the line feed and the carriage-return entity each turn into a space, so
                // row 3 expects "a b c 3".
                xml += "<c r=\"B" + r + "\" t=\"inlineStr\"><is><t>a\tb\nc&#13;" + r + "</t></is></c>";
                cells[1] = QStringLiteral("a b c ") + QString::number(n);
            }
            xml += "<c r=\"C" + r + "\"><v>" + r + ".5</v></c>";
            cells[2] = QString::number(n) + QStringLiteral(".5");
            if (farColumn > 0 && n == 100) {
                QByteArray reference;
                // With farColumn 40 the reference becomes "AN100".
                appendColumnLettersForTest(reference, farColumn);
                xml += "<c r=\"" + reference + r + "\"><v>7</v></c>";
                cells[farColumn - 1] = QStringLiteral("7");
            }
            xml += "</row>";
        }
        lines << cells.join(u'\t');
    }
    // Trailing rows without a value are not written.
    while (!lines.isEmpty() && lines.constLast() == QString(lastColumn - 1, u'\t'))
        lines.removeLast();

    WorkbookParts parts;
    parts.sheets << sheetXml(xml);
    parts.sharedStrings = bigStrings();
    // The data tag names the file, so each row writes its own package.
    const QString path = m_dir.filePath(QStringLiteral("text-%1.xlsx").arg(QString::fromUtf8(QTest::currentDataTag())));
    writeXlsx(path, parts);

    BuiltinApplication app;
    Workbook& workbook = app.WorkBooks().Open(path);
    const QString text = path + QStringLiteral(".txt");
    app.WorkSheets(1).SaveAs(text, 42);
    workbook.Close();
    const QStringList written = readUnicodeText(text);
    // Sizes first, then line by line, so a mismatch shows the first differing line rather than two
    // whole lists.
    QCOMPARE(written.size(), lines.size());
    for (qsizetype i = 0; i < lines.size(); ++i)
        QCOMPARE(written[i], lines[i]);
}

void TestSheetLoading::damagedPackage_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("message"); // a pattern
    QTest::addColumn<QString>("part");

    // Every package below passes through this one scratch file; only the returned bytes are kept.
    const QString scratch = m_dir.filePath(QStringLiteral("scratch.xlsx"));
    WorkbookParts small;
    small.sheets << sheetXml("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>");
    small.sharedStrings =
        "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><si><t>a</t>"
        "</si></sst>";
    const QByteArray smallZip = deflatedZip(scratch, small);
    // Inflated size of the sheet XML, the base for the two size patches below.
    const quint32 smallSheetSize = quint32(small.sheets[0].size());

    // Malformed at its start, then megabytes of good rows: the parser stops
    // long before the inflater reaches the end, where the CRC is checked.
    WorkbookParts malformed = bigWorkbook(40000);
    // The first c element is never closed before </row>, so parsing fails near the start while
    // megabytes still follow.
    malformed.sheets[0] = sheetXml("<row r=\"1\"><c r=\"A1\"><v>1</v></row>" + bigRows(40000));
    const QByteArray malformedZip = deflatedZip(scratch, malformed);

    QByteArray sheetCrc = smallZip;
    // The stored CRC is overwritten, so the inflated bytes no longer match it.
    patchZipEntry(sheetCrc, kSheetPart, ZipField::Crc, 0x12345678);
    QTest::newRow("sheet CRC") << sheetCrc << QStringLiteral("damaged \\(CRC error\\)")
                               << QString::fromUtf8(kSheetPart);

    // Both faults at once: the CRC error is expected, not the earlier XML error.
    QByteArray crcBeforeXml = malformedZip;
    patchZipEntry(crcBeforeXml, kSheetPart, ZipField::Crc, 0x12345678);
    QTest::newRow("sheet CRC and malformed XML")
        << crcBeforeXml << QStringLiteral("damaged \\(CRC error\\)") << QString::fromUtf8(kSheetPart);
    QTest::newRow("malformed XML") << malformedZip << QStringLiteral("malformed XML")
                                   << QString::fromUtf8(kSheetPart);

    QByteArray shorter = smallZip;
    // Declaring 10 bytes fewer than the sheet inflates to must be reported as data longer than
    // declared; declaring 10 more, below, must be reported as truncated.
    patchZipEntry(shorter, kSheetPart, ZipField::Size, smallSheetSize - 10);
    QTest::newRow("sheet longer than declared")
        << shorter << QStringLiteral("longer than its declared size") << QString::fromUtf8(kSheetPart);

    QByteArray longer = smallZip;
    patchZipEntry(longer, kSheetPart, ZipField::Size, smallSheetSize + 10);
    QTest::newRow("sheet shorter than declared")
        << longer << QStringLiteral("truncated") << QString::fromUtf8(kSheetPart);

    // The first block header of the sheet's stream, set to the reserved type 3.
    QByteArray badBlock = smallZip;
    // Position just past the first occurrence of the entry name, taken as the first byte of its
    // compressed data. Or-ing in 0x06 sets both block-type bits, giving type 3.
    const qsizetype smallSheetData = badBlock.indexOf(kSheetPart) + kSheetPart.size();
    badBlock[smallSheetData] = char(badBlock[smallSheetData] | 0x06);
    QTest::newRow("invalid block") << badBlock << QStringLiteral("damaged \\(corrupt compressed data\\)")
                                   << QString::fromUtf8(kSheetPart);

    // Flipped bits far into the stream: what the garbage inflates to varies,
    // but it is reported as damage, never as the XML it happened to make.
    QByteArray corrupt = deflatedZip(scratch, bigWorkbook(60000));
    const qsizetype sheetData = corrupt.indexOf(kSheetPart) + kSheetPart.size();
    // 64 bytes, 200000 bytes into the compressed sheet of a 60000-row workbook, are xored with
    // 0x5A. Either a damage report or an over-long stream is accepted, since the garbage varies.
    for (qsizetype i = 0; i < 64; ++i)
        corrupt[sheetData + 200000 + i] = char(corrupt[sheetData + 200000 + i] ^ 0x5A);
    QTest::newRow("corrupt stream late in the sheet")
        << corrupt << QStringLiteral("damaged|longer than its declared size")
        << QString::fromUtf8(kSheetPart);

    QByteArray stringsCrc = smallZip;
    patchZipEntry(stringsCrc, kStringsPart, ZipField::Crc, 0x12345678);
    QTest::newRow("shared strings CRC")
        << stringsCrc << QStringLiteral("damaged \\(CRC error\\)") << QString::fromUtf8(kStringsPart);

    WorkbookParts badStrings = malformed;
    // The broken sheet with a bad CRC, plus shared strings whose t element is never closed: the
    // shared-strings error is the one expected.
    badStrings.sharedStrings = "<sst><si><t>a</si></sst>";
    QByteArray badStringsZip = deflatedZip(scratch, badStrings);
    patchZipEntry(badStringsZip, kSheetPart, ZipField::Crc, 0x12345678);
    QTest::newRow("shared strings before a broken sheet")
        << badStringsZip << QStringLiteral("malformed XML") << QString::fromUtf8(kStringsPart);

    WorkbookParts badStyles = small;
    badStyles.styles = "<styleSheet><cellXfs></styleSheet>";
    QTest::newRow("styles") << deflatedZip(scratch, badStyles) << QStringLiteral("malformed XML")
                            << QStringLiteral("xl/styles.xml");
    // With broken styles as well, the shared-strings error is still the one reported.
    badStyles.sharedStrings = badStrings.sharedStrings;
    QTest::newRow("shared strings before broken styles")
        << deflatedZip(scratch, badStyles) << QStringLiteral("malformed XML")
        << QString::fromUtf8(kStringsPart);

    // An uncompressed entry is CRC-checked too.
    QByteArray storedCrc = storedZip(xlsxEntries(small));
    patchZipEntry(storedCrc, kSheetPart, ZipField::Crc, 0x12345678);
    QTest::newRow("stored sheet CRC")
        << storedCrc << QStringLiteral("damaged \\(CRC error\\)") << QString::fromUtf8(kSheetPart);
}

void TestSheetLoading::damagedPackage()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, message);
    QFETCH(QString, part);
    // One fixed name, rewritten for each row.
    const QString path = write(QStringLiteral("damaged.xlsx"), bytes);
    const QString text = path + QStringLiteral(".txt");
    // A text file left by an earlier row would fail the last check for a reason unrelated to this
    // row.
    QFile::remove(text);
    BuiltinApplication app;
    try {
        app.WorkBooks().Open(path);
        app.WorkSheets(1).SaveAs(text, 42);
        // Reached only when neither Open nor SaveAs throws.
        QFAIL("the damaged package was read");
    } catch (const SpreadsheetError& e) {
        // message is a regular expression, hence the escaped parentheses in the data.
        QVERIFY2(e.message().contains(QRegularExpression(message)), qPrintable(e.message()));
        QVERIFY2(e.message().contains(part), qPrintable(e.message()));
        QVERIFY2(e.message().contains(path), qPrintable(e.message()));
    }
    // A failed read must leave no partial text file.
    QVERIFY(!QFile::exists(text));
}

QTEST_GUILESS_MAIN(TestSheetLoading)
#include "tst_sheet_loading.moc"
