/*
 * Tests XmlScanner, a pull tokenizer over a byte view, by turning a whole scan into a log. Each
 * start tag with its attributes, each end tag and each text gets a line with its byte range and
 * depth. The log ends with the end of the document or the XmlError message that stopped the scan.
 * A scanner whose input arrives in pieces through a callback must give the same log. An exception
 * thrown by that callback must reach the caller of next().
 */
#include "spreadsheet/XmlScanner.h"

#include <QTest>

#include <string>

using spreadsheet::XmlError;
using spreadsheet::XmlScanner;

namespace
{

// Every token with its name, text and byte range, or the error that ended the
// scan, one line each.
QStringList scanAll(XmlScanner& scanner)
{
    QStringList log;
    // An XmlError ends the scan but not the test: its message becomes the last line, so error
    // cases compare like any other log.
    try {
        for (;;) {
            const auto token = scanner.next();
            QString line;
            switch (token) {
            case XmlScanner::Token::StartElement:
                line = QStringLiteral("start %1").arg(QString::fromUtf8(scanner.qualifiedName()));
                for (const auto& a : scanner.attributes())
                    line += QStringLiteral(" %1=%2").arg(QString::fromUtf8(a.name),
                                                         QString::fromUtf8(a.rawValue));
                break;
            case XmlScanner::Token::EndElement:
                line = QStringLiteral("end %1").arg(QString::fromUtf8(scanner.qualifiedName()));
                break;
            case XmlScanner::Token::Text: {
                std::string text;
                // The text goes into a fresh string, so each line shows only this token's text.
                scanner.appendText(text);
                line = QStringLiteral("text%1 [%2]")
                           .arg(scanner.isCData() ? QStringLiteral(" cdata") : QString(),
                                QString::fromStdString(text));
                break;
            }
            case XmlScanner::Token::EndOfDocument:
                log << QStringLiteral("end of document");
                return log;
            }
            // Each line carries tokenBegin, tokenEnd and depth, so a piecewise scan must report
            // the same byte offsets, not just the same names.
            log << QStringLiteral("%1 @%2-%3 depth %4")
                       .arg(line)
                       .arg(scanner.tokenBegin())
                       .arg(scanner.tokenEnd())
                       .arg(scanner.depth());
        }
    } catch (const XmlError& e) {
        log << QStringLiteral("error: %1").arg(QString::fromUtf8(e.what()));
    }
    return log;
}

} // namespace

class TestXmlScanner : public QObject
{
    Q_OBJECT

private slots:
    void arrivingDocument_data();
    void arrivingDocument();
    void failedInputPassesThrough();
};

void TestXmlScanner::arrivingDocument_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::newRow("sheet-like") << QByteArray(
        "\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<x:worksheet xmlns:x=\"urn:a\"><x:sheetData>"
        "<x:row r=\"1\" spans='1:2'><x:c r=\"A1\" t=\"inlineStr\"><x:is><x:t>a &amp; "
        "b&#x4E2D;</x:t></x:is></x:c>"
        "<x:c r=\"B1\"><x:v>13812345678</x:v></x:c></x:row><!-- a comment -->"
        "<x:row r=\"2\"/><x:row r = \"3\" ><x:c><x:v><![CDATA[<raw>]]></x:v></x:c></x:row>"
        "</x:sheetData></x:worksheet>\n");
    QTest::newRow("text up to the end") << QByteArray("<a>some text</a>   \n");
    QTest::newRow("cut inside a tag") << QByteArray("<a><b attr=\"1\"");
    QTest::newRow("cut inside text") << QByteArray("<a>text without end");
    QTest::newRow("unterminated comment") << QByteArray("<a><!-- never closed");
    QTest::newRow("unterminated attribute") << QByteArray("<a b=\"1></a>");
    QTest::newRow("mismatched end tag") << QByteArray("<a><b></a></b>");
    // Three hundred bytes of text put the bad "<" in an attribute value well after the first
    // pieces have been read.
    QTest::newRow("late error") << QByteArray("<a>" + QByteArray(300, 'x') + "<b c=\"<\"/></a>");
    QTest::newRow("second root") << QByteArray("<a/><b/>");
    QTest::newRow("doctype") << QByteArray("<!DOCTYPE a [<!ENTITY e \"x\">]><a/>");
    // Even an empty document must log its end of document or an error.
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("bad entity") << QByteArray("<a>&nope;</a>");
}

// A document that arrives in pieces gives the same tokens, ranges and
// errors as the whole document, whatever the size of the pieces.
void TestXmlScanner::arrivingDocument()
{
    QFETCH(QByteArray, document);
    const std::string_view whole(document.constData(), std::size_t(document.size()));
    XmlScanner reference(whole);
    const QStringList expected = scanAll(reference);
    QVERIFY(!expected.isEmpty());

    // Pieces of 1, 2, 7 and 64 bytes cut the document at every byte, at uneven points and in
    // larger steps.
    for (std::size_t piece : {std::size_t(1), std::size_t(2), std::size_t(7), std::size_t(64)}) {
        std::size_t calls = 0;
        // The callback is told how many bytes are available and returns the new count, capped at
        // the document's length.
        XmlScanner arriving(whole, [&](std::size_t have) {
            ++calls;
            // QVERIFY returns from the function it sits in, so it is wrapped in an inner lambda
            // returning void while the outer one still returns a size_t. The check says the
            // scanner asks for more only while bytes remain.
            [&] { QVERIFY(have < whole.size()); }();
            return std::min(whole.size(), have + piece);
        });
        QCOMPARE(scanAll(arriving), expected);
        // When one piece cannot cover the document, the scanner must have asked for more at least
        // once.
        if (piece < whole.size())
            QVERIFY(calls > 0);
    }
}

// What the producer of the document throws reaches the caller of next().
void TestXmlScanner::failedInputPassesThrough()
{
    // Eighteen bytes, handed out four at a time until eight are available; the next request
    // throws.
    const std::string document = "<a><b>text</b></a>";
    struct InputFailed {
    };
    // InputFailed is a local type, so the test can see it leave next() unchanged and not turned
    // into an XmlError.
    XmlScanner scanner(document, [](std::size_t have) -> std::size_t {
        if (have >= 8)
            throw InputFailed{};
        return have + 4;
    });
    // The start of <a> is reported before the producer fails; the exception comes on a later call.
    QCOMPARE(scanner.next(), XmlScanner::Token::StartElement);
    QVERIFY_THROWS_EXCEPTION(InputFailed, {
        while (scanner.next() != XmlScanner::Token::EndOfDocument) {
        }
    });
}

QTEST_GUILESS_MAIN(TestXmlScanner)
#include "tst_xml_scanner.moc"
