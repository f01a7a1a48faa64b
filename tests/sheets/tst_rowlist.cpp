/*
 * Tests the free functions of RowList.h that move rows between tab-separated text and lists. They
 * split a row into cells and join them back, split text into lines, decode a text file's bytes by
 * its byte-order mark, and drop blank rows at the end of a list. The data rows cover the edge
 * cases that code relies on: trailing tabs, CR, LF and CR LF breaks, missing or repeated marks,
 * odd byte counts and addresses, and which characters count as blank.
 */
#include "sheets/RowList.h"

#include <QStringDecoder>
#include <QStringEncoder>
#include <QTest>

using namespace Qt::StringLiterals;

class TestRowList : public QObject
{
    Q_OBJECT
private slots:
    void splitCells_data()
    {
        QTest::addColumn<QString>("row");
        QTest::addColumn<QStringList>("cells");
        QTest::newRow("two cells") << QStringLiteral("a\tb") << QStringList{u"a"_s, u"b"_s};
        // A single trailing tab ends the last cell without starting a new one; a second tab adds
        // one empty cell.
        QTest::newRow("one trailing tab gives one cell") << QStringLiteral("x\t") << QStringList{u"x"_s};
        QTest::newRow("two trailing tabs give two cells")
            << QStringLiteral("x\t\t") << QStringList{u"x"_s, QString()};
        QTest::newRow("empty row has no cells") << QString() << QStringList{};
        QTest::newRow("a lone tab is one empty cell") << QStringLiteral("\t") << QStringList{QString()};
        QTest::newRow("leading empty cell") << QStringLiteral("\ta") << QStringList{QString(), u"a"_s};
        QTest::newRow("empty cell inside")
            << QStringLiteral("a\t\tc") << QStringList{u"a"_s, QString(), u"c"_s};
        QTest::newRow("blanks are kept") << QStringLiteral(" a \t ") << QStringList{u" a "_s, u" "_s};
        // Line breaks also separate cells. CR LF counts once, as does CR followed by a tab.
        QTest::newRow("CR LF is one break") << QStringLiteral("a\r\nb") << QStringList{u"a"_s, u"b"_s};
        QTest::newRow("CR then tab is one break") << QStringLiteral("a\r\tb") << QStringList{u"a"_s, u"b"_s};
        QTest::newRow("lone CR and LF break")
            << QStringLiteral("a\rb\nc") << QStringList{u"a"_s, u"b"_s, u"c"_s};
    }
    void splitCells()
    {
        QFETCH(QString, row);
        QFETCH(QStringList, cells);
        QCOMPARE(SplitCells(row), cells);
        // The work-list form clears what the list held.
        QStringList work{u"old"_s, u"cells"_s};
        // The overload that fills a given list; work starts with two old entries to show they are
        // cleared.
        SplitCells(row, work);
        QCOMPARE(work, cells);
    }

    void joinCells_data()
    {
        QTest::addColumn<QStringList>("cells");
        QTest::addColumn<QString>("row");
        // Every cell, the last included, is followed by a tab, so an empty list gives an empty
        // string.
        QTest::newRow("every cell ends in a tab") << QStringList{u"a"_s, u"b"_s} << QStringLiteral("a\tb\t");
        QTest::newRow("empty cells keep their place")
            << QStringList{u"a"_s, QString(), u"c"_s} << QStringLiteral("a\t\tc\t");
        QTest::newRow("no cells") << QStringList{} << QString();
    }
    void joinCells()
    {
        QFETCH(QStringList, cells);
        QFETCH(QString, row);
        QCOMPARE(JoinCells(cells), row);
        // Joined cells split back into the same cells.
        QCOMPARE(SplitCells(JoinCells(cells)), cells);
    }

    void splitLines_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("three kinds of line end")
            << QStringLiteral("a\r\nb\rc\nd") << QStringList{u"a"_s, u"b"_s, u"c"_s, u"d"_s};
        // A break at the very end closes the last line without opening an empty one, yet a lone
        // break still gives one empty line.
        QTest::newRow("a final line end adds no line") << QStringLiteral("a\r\n") << QStringList{u"a"_s};
        QTest::newRow("empty text") << QString() << QStringList{};
        QTest::newRow("one line end is one empty line") << QStringLiteral("\r\n") << QStringList{QString()};
        QTest::newRow("empty line inside")
            << QStringLiteral("a\r\n\r\nb") << QStringList{u"a"_s, QString(), u"b"_s};
        QTest::newRow("tabs stay in the line") << QStringLiteral("a\tb\n") << QStringList{u"a\tb"_s};
    }
    void splitLines()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, lines);
        QCOMPARE(SplitLines(text), lines);
    }

    void decodeTextLines_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("lines");
        const QString text = QStringLiteral("号码\t姓名\r\n13800138000\t张三\r\n");
        const QStringList lines{u"号码\t姓名"_s, u"13800138000\t张三"_s};
        QStringEncoder le(QStringConverter::Utf16LE);
        QStringEncoder be(QStringConverter::Utf16BE);
        // The encoders are built without WriteBom, so the mark is prepended by hand.
        QTest::newRow("UTF-16LE with mark") << QByteArray("\xFF\xFE", 2) + QByteArray(le(text)) << lines;
        QTest::newRow("UTF-16BE with mark") << QByteArray("\xFE\xFF", 2) + QByteArray(be(text)) << lines;
        QTest::newRow("UTF-8 with mark") << QByteArray("\xEF\xBB\xBF") + text.toUtf8() << lines;
        // The system encoding of this platform is UTF-8.
        QTest::newRow("no mark") << text.toUtf8() << lines;
        // A mark alone decodes to no text and so no lines.
        QTest::newRow("only a mark") << QByteArray("\xFF\xFE", 2) << QStringList{};
        // Only the first mark is consumed; the second stays in the text as U+FEFF. The literal is
        // split in two so the hex escape does not take in the "a".
        QTest::newRow("a second mark is text") << QByteArray("\xEF\xBB\xBF\xEF\xBB\xBF"
                                                             "a")
                                               << QStringList{QStringLiteral(u"\uFEFFa")};
    }
    void decodeTextLines()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, lines);
        QCOMPARE(DecodeTextLines(bytes), lines);
    }

    // UTF-16LE is cut into lines straight from the bytes; the lines must be
    // those of the decoder, whatever the bytes hold.
    void utf16LinesAsDecoded_data()
    {
        // The offset shifts the start so the view can begin at an odd address, which tests reads
        // that are not 2-byte aligned.
        QTest::addColumn<QByteArray>("payload"); // after the mark
        QTest::addColumn<int>("offset");         // where the bytes start in memory
        QTest::newRow("plain") << QByteArray("a\0\t\0b\0\r\0\n\0c\0", 12) << 0;
        // A mark inside the payload, which must stay a character once the first mark has been
        // consumed.
        QTest::newRow("second mark") << QByteArray("\xFF\xFEx\0", 4) << 0;
        QTest::newRow("swapped mark") << QByteArray("\xFE\xFFx\0", 4) << 0;
        // Unpaired surrogates separated by an LF.
        QTest::newRow("lone surrogates") << QByteArray("\x00\xD8\n\0\x00\xDC", 6) << 0;
        // A valid surrogate pair followed by z.
        QTest::newRow("pair") << QByteArray("\x3D\xD8\x00\xDEz\0", 6) << 0;
        // A trailing lone byte that forms no whole code unit.
        QTest::newRow("odd byte count") << QByteArray("a\0b", 3) << 0;
        QTest::newRow("odd address") << QByteArray("a\0\r\0b\0", 6) << 1;
        QTest::newRow("lines only") << QByteArray("\r\0\r\0\n\0\n\0", 8) << 0;
    }
    void utf16LinesAsDecoded()
    {
        QFETCH(QByteArray, payload);
        QFETCH(int, offset);
        // The filler bytes sit before the mark, so only the view moves, not the data.
        QByteArray storage(offset, 'x');
        storage += QByteArray("\xFF\xFE", 2) + payload;
        const QByteArrayView bytes = QByteArrayView(storage).sliced(offset);
        QStringDecoder decode(QStringConverter::Utf16LE,
                              QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
        // Stateless with ConvertInitialBom decodes the payload in one pass and keeps any mark at
        // its start as text, which gives the reference lines.
        const QString text = decode(QByteArrayView(payload));
        QCOMPARE(DecodeTextLines(bytes), SplitLines(text));
    }

    void trailingBlankRows_data()
    {
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QStringList>("kept");
        QTest::newRow("blank tail removed, inner blank kept")
            << QStringList{u"h"_s, u"a"_s, QString(), u"\t\t"_s, u"b"_s, u" \t "_s, u"\t\t"_s, QString()}
            << QStringList{u"h"_s, u"a"_s, QString(), u"\t\t"_s, u"b"_s};
        // Characters up to U+001F count as blank, like spaces and tabs.
        QTest::newRow("control characters count as blank")
            << QStringList{u"h"_s, QStringLiteral(u"\u0001\u001f")} << QStringList{u"h"_s};
        QTest::newRow("a non-blank last row stays")
            << QStringList{u"h"_s, u" x "_s} << QStringList{u"h"_s, u" x "_s};
        // The no-break space is not treated as blank, so this row stays.
        QTest::newRow("U+00A0 is not blank") << QStringList{u"h"_s, QStringLiteral(u"\u00a0")}
                                             << QStringList{u"h"_s, QStringLiteral(u"\u00a0")};
        // When every row is blank the list ends empty.
        QTest::newRow("all blank") << QStringList{u" "_s, QString()} << QStringList{};
        QTest::newRow("empty list") << QStringList{} << QStringList{};
    }
    void trailingBlankRows()
    {
        QFETCH(QStringList, rows);
        QFETCH(QStringList, kept);
        RemoveTrailingBlankRows(rows);
        QCOMPARE(rows, kept);
    }

    void lastFilledCellAndBlankRows()
    {
        // The index of the last non-empty cell, or -1 when there is none; a space counts as
        // filled.
        QCOMPARE(LastFilledCell({u"a"_s, u"b"_s, QString()}), 1);
        QCOMPARE(LastFilledCell({QString(), QString()}), -1);
        QCOMPARE(LastFilledCell({}), -1);
        QCOMPARE(LastFilledCell({u" "_s}), 0);
        // A row of spaces, tabs, CR and LF is blank, as is an empty row; a row with any other
        // character here is not.
        QVERIFY(IsBlankRow(u" \t\r\n"));
        QVERIFY(IsBlankRow(u""));
        QVERIFY(!IsBlankRow(u"\t.\t"));
    }
};

// No application object is created; these functions need none.
QTEST_APPLESS_MAIN(TestRowList)
#include "tst_rowlist.moc"
