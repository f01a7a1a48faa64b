/*
 * Tests the office text helpers. parseOfficeText turns UTF-16 tab-separated bytes (with or without
 * a byte-order mark, little- or big-endian) into rows, honouring quoted cells. writeUnicodeText
 * writes rows as little-endian UTF-16 with a mark and CRLF line ends, without quoting. It throws a
 * SpreadsheetError naming the file when the file cannot be written.
 */
#include "spreadsheet/SpreadsheetError.h"
#include "spreadsheet/office/OfficeText.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace spreadsheet;

namespace
{

// Writes each UTF-16 unit low byte first, e.g. 'a' becomes 61 00; a character outside the BMP
// gives two units.
QByteArray utf16le(const QString& text, bool bom = true)
{
    QByteArray bytes = bom ? QByteArray("\xFF\xFE", 2) : QByteArray();
    for (QChar c : text) {
        bytes.append(char(c.unicode() & 0xFF));
        bytes.append(char(c.unicode() >> 8));
    }
    return bytes;
}

using Rows = std::vector<QStringList>;

Rows R(std::initializer_list<std::initializer_list<const char*>> list)
{
    Rows rows;
    for (const auto& row : list) {
        QStringList cells;
        for (const char* cell : row)
            cells << QString::fromUtf8(cell);
        rows.push_back(cells);
    }
    return rows;
}

} // namespace

// Lets QFETCH and addColumn carry Rows.
Q_DECLARE_METATYPE(Rows)

class TestOfficeText : public QObject
{
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
    void bigEndian();
    void write_data();
    void write();
    void writeFailsOnAMissingFolder();

private:
    QTemporaryDir m_dir;
};

void TestOfficeText::parse_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<Rows>("rows");

    // Quoted cells may hold tabs, line breaks and doubled quotes; a quote inside an unquoted cell
    // stays literal; CRLF counts as one break; an empty line is one row with one empty cell; empty
    // input gives no rows.
    QTest::newRow("plain") << QStringLiteral("a\tb\nc\td\n") << R({{"a", "b"}, {"c", "d"}});
    QTest::newRow("padded rows") << QStringLiteral("a\t\t\n\t\tx\n") << R({{"a", "", ""}, {"", "", "x"}});
    QTest::newRow("quoted tab") << QStringLiteral("\"x\ty\"\tz\n") << R({{"x\ty", "z"}});
    QTest::newRow("quoted line break")
        << QStringLiteral("\"line1\nline2\"\t2\n3\t4\n") << R({{"line1\nline2", "2"}, {"3", "4"}});
    QTest::newRow("doubled quotes") << QStringLiteral("\"\"\"q\"\"\"\tend\n") << R({{"\"q\"", "end"}});
    QTest::newRow("quote inside a plain cell") << QStringLiteral("a\"b\n") << R({{"a\"b"}});
    QTest::newRow("CR LF") << QStringLiteral("a\r\nb\r\n") << R({{"a"}, {"b"}});
    QTest::newRow("no final line break") << QStringLiteral("a\tb") << R({{"a", "b"}});
    QTest::newRow("empty line") << QStringLiteral("a\n\nb\n") << R({{"a"}, {""}, {"b"}});
    QTest::newRow("empty") << QString() << Rows{};
}

void TestOfficeText::parse()
{
    QFETCH(QString, text);
    QFETCH(Rows, rows);
    // Each case must parse the same with and without the byte-order mark.
    QCOMPARE(parseOfficeText(utf16le(text)), rows);
    QCOMPARE(parseOfficeText(utf16le(text, false)), rows);
}

void TestOfficeText::bigEndian()
{
    // Big-endian input with its mark must give the same one-row result as little-endian input.
    const QByteArray bytes("\xFE\xFF\x4E\x2D\x00\x09\x00\x31\x00\x0A", 10);
    QCOMPARE(parseOfficeText(bytes), R({{"中", "1"}}));
}

void TestOfficeText::write_data()
{
    QTest::addColumn<Rows>("rows");
    QTest::addColumn<QString>("text");

    // The width is the widest row up to its last non-empty cell, here 3, so "a" gets two empty
    // cells.
    QTest::newRow("as wide as the widest")
        << R({{"a"}, {"b", "c", "d"}}) << QStringLiteral("a\t\t\r\nb\tc\td\r\n");
    // Each of CR and LF becomes one space, so "3\r\n4" becomes "3  4"; U+2028 also becomes a
    // space.
    QTest::newRow("breaks inside cells become spaces")
        << R({{"x\ty", "1\n2", "3\r\n4"}, {"p\u2028q"}}) << QStringLiteral("x y\t1 2\t3  4\r\np q\t\t\r\n");
    QTest::newRow("no quoting") << R({{"\"q\"", "a,b"}}) << QStringLiteral("\"q\"\ta,b\r\n");
    QTest::newRow("empty rows inside stay, trailing ones go")
        << R({{"a", ""}, {"", ""}, {"b", ""}, {"", ""}, {""}}) << QStringLiteral("a\r\n\r\nb\r\n");
    // Rows with only empty cells give no text, so the file holds just the byte-order mark.
    QTest::newRow("nothing") << R({{"", ""}}) << QString();
    // The character is written as a surrogate pair, matching utf16le.
    QTest::newRow("outside the BMP") << R({{"\U0001F600"}}) << QStringLiteral("\U0001F600\r\n");
}

void TestOfficeText::write()
{
    QFETCH(Rows, rows);
    QFETCH(QString, text);
    const QString path = m_dir.filePath(QStringLiteral("out.txt"));
    writeUnicodeText(rows, path);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The expected bytes include the byte-order mark that utf16le adds by default.
    QCOMPARE(file.readAll(), utf16le(text));
}

void TestOfficeText::writeFailsOnAMissingFolder()
{
    // The folder under m_dir does not exist, so the write must fail with the file name and create
    // nothing.
    const QString path = m_dir.filePath(QStringLiteral("missing/out.txt"));
    try {
        writeUnicodeText(R({{"a"}}), path);
        QFAIL("no error");
    } catch (const SpreadsheetError& e) {
        QVERIFY2(e.message().contains(QStringLiteral("out.txt")), qPrintable(e.message()));
    }
    QVERIFY(!QFile::exists(path));
}

QTEST_GUILESS_MAIN(TestOfficeText)
#include "tst_officetext.moc"
