/*
 * Checks how a contact reply is cut into fields and turned into contact details, and how the
 * contact-request, suggestion and chat addresses are built. split and parse are table driven: each
 * row pairs a raw reply with the fields or details it must give. The address tests decode what was
 * built with QUrl and QUrlQuery, showing that nothing in a code can add a query parameter or end
 * the query.
 */
#include "desktop/ContactInfo.h"

#include <QTest>
#include <QUrlQuery>

namespace
{

// Builds a QStringList from UTF-8 literals, so that rows holding Chinese text compare exactly and
// the expected lists stay short.
QStringList L(std::initializer_list<const char*> items)
{
    QStringList list;
    for (const char* item : items)
        list.append(QString::fromUtf8(item));
    return list;
}

} // namespace

class TestContactInfo : public QObject
{
    Q_OBJECT
private slots:
    void split_data()
    {
        // Fields are split at bars, and also at blanks and control characters. A run of separators
        // around one bar counts once. A field that starts with a quote keeps bars and blanks up to
        // its closing quote.
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QStringList>("fields");

        QTest::newRow("five fields") << "13800000001|12345|Acme|Wang|x"
                                     << L({"13800000001", "12345", "Acme", "Wang", "x"});
        QTest::newRow("empty field 1")
            << "13800000001||Acme|Wang|x" << L({"13800000001", "", "Acme", "Wang", "x"});
        QTest::newRow("empty field 2")
            << "13800000001|12345||Wang|x" << L({"13800000001", "12345", "", "Wang", "x"});
        // The blank cuts the company name in two, which moves every later field along by one.
        // parse and the about window both show this.
        QTest::newRow("blank splits a field")
            << "1|2|Acme Corp|Wang|x" << L({"1", "2", "Acme", "Corp", "Wang", "x"});
        QTest::newRow("blanks around bars") << " 1 | 2 |  3|4\t|5 " << L({"1", "2", "3", "4", "5"});
        QTest::newRow("control characters split") << "a\x01"
                                                     "b\r\nc"
                                                  << L({"a", "b", "c"});
        // The empty field after a trailing bar is kept only when nothing follows that bar. In the
        // next row a blank after it removes the empty field.
        QTest::newRow("bar at the end adds an empty field") << "a|b|" << L({"a", "b", ""});
        QTest::newRow("bar and blank at the end") << "a|b| " << L({"a", "b"});
        QTest::newRow("leading bar") << "|a" << L({"", "a"});
        QTest::newRow("leading blanks skipped") << "  \t a|b" << L({"a", "b"});
        QTest::newRow("quoted field keeps blanks and bars")
            << "1|\"Acme | Co\"|x" << L({"1", "Acme | Co", "x"});
        // Inside quotes, two quote characters stand for one.
        QTest::newRow("doubled quote") << "\"say \"\"hi\"\"\"|x" << L({"say \"hi\"", "x"});
        QTest::newRow("empty quoted field") << "\"\"|x" << L({"", "x"});
        QTest::newRow("unclosed quote runs to the end") << "a|\"b c|d" << L({"a", "b c|d"});
        QTest::newRow("text after a closing quote starts a field") << "\"a\"b|c" << L({"a", "b", "c"});
        QTest::newRow("quote inside a plain field") << "a\"b|c" << L({"a\"b", "c"});
        // Everything after a NUL character is ignored, so "a|b", NUL, "|c|d" gives only a and b.
        QTest::newRow("NUL ends the text")
            << QStringLiteral("a|b") + QChar(0) + QStringLiteral("|c|d") << L({"a", "b"});
        // Empty or blank-only text gives no fields at all, while a lone bar gives two empty ones.
        QTest::newRow("empty") << "" << QStringList();
        QTest::newRow("blanks only") << " \r\n" << QStringList();
        QTest::newRow("single bar") << "|" << L({"", ""});
        QTest::newRow("Chinese text")
            << "电话|号码|公司|联系人|备注" << L({"电话", "号码", "公司", "联系人", "备注"});
    }
    void split()
    {
        QFETCH(QString, reply);
        QFETCH(QStringList, fields);
        QCOMPARE(SplitContactReply(reply), fields);
    }

    void parse_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<bool>("usable");
        QTest::addColumn<QStringList>("details"); // telephone, messenger, company, person
        QTest::newRow("five fields") << "t|m|c|p|x" << true << L({"t", "m", "c", "p"});
        QTest::newRow("more fields") << "t|m|c|p|x|y|z" << true << L({"t", "m", "c", "p"});
        // A reply is usable only with at least five fields. The details are the first four, and
        // the rest are ignored.
        QTest::newRow("four fields") << "t|m|c|p" << false << QStringList();
        QTest::newRow("four fields and a bar") << "t|m|c|p|" << true << L({"t", "m", "c", "p"});
        // Because the blank split the company, the person detail becomes the second half of the
        // company name.
        QTest::newRow("company with a blank") << "t|m|Acme Corp|p|x" << true << L({"t", "m", "Acme", "Corp"});
        QTest::newRow("empty") << "" << false << QStringList();
    }
    void parse()
    {
        QFETCH(QString, reply);
        QFETCH(bool, usable);
        QFETCH(QStringList, details);
        const auto parsed = ParseContactReply(reply);
        QCOMPARE(parsed.has_value(), usable);
        if (usable)
            QCOMPARE((QStringList{parsed->telephone, parsed->messenger, parsed->company, parsed->person}),
                     details);
    }

    void requestUrl_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("url");
        // ContactRequestUrl appends this fixed path and query to the given root, then the
        // percent-encoded code.
        const QString base = QStringLiteral("http://127.0.0.1:1/http.aspx?action=contact&user=");
        QTest::newRow("letters and digits unchanged") << "tosk" << base + QStringLiteral("tosk");
        QTest::newRow("mixed case and digits") << "Ab12" << base + QStringLiteral("Ab12");
        // & and = are encoded, so the code cannot add an action parameter of its own.
        QTest::newRow("cannot add a parameter")
            << "x&action=Opinion" << base + QStringLiteral("x%26action%3DOpinion");
        QTest::newRow("cannot end the query") << "x#y" << base + QStringLiteral("x%23y");
        QTest::newRow("blank") << "a b" << base + QStringLiteral("a%20b");
        QTest::newRow("non-ASCII as UTF-8") << "中" << base + QStringLiteral("%E4%B8%AD");
    }
    void requestUrl()
    {
        QFETCH(QString, code);
        QFETCH(QString, url);
        const QString built = ContactRequestUrl(QStringLiteral("http://127.0.0.1:1/"), code);
        QCOMPARE(built, url);
        // Whatever the code holds, the service sees one user value: the code.
        const QUrlQuery query(QUrl(built).query(QUrl::FullyEncoded));
        // Exactly two items: action and user.
        QCOMPARE(query.queryItems().size(), 2);
        QCOMPARE(query.queryItemValue(QStringLiteral("action")), QStringLiteral("contact"));
        QCOMPARE(query.queryItemValue(QStringLiteral("user"), QUrl::FullyDecoded), code);
    }

    void opinionUrl()
    {
        QCOMPARE(OpinionUrl(QStringLiteral("http://127.0.0.1:1/")),
                 QStringLiteral("http://127.0.0.1:1/http.aspx?action=Opinion"));
    }

    void chatAddress_data()
    {
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("address");
        // The number is percent-encoded between the build-set prefix and a fixed suffix, so it
        // cannot add a site parameter.
        QTest::newRow("number") << "12345678"
                                << ChatLinkPrefix() + QStringLiteral("12345678&site=qq&menu=yes");
        QTest::newRow("cannot add a parameter")
            << "1&site=x" << ChatLinkPrefix() + QStringLiteral("1%26site%3Dx&site=qq&menu=yes");
    }
    void chatAddress()
    {
        QFETCH(QString, number);
        QFETCH(QString, address);
        QCOMPARE(ChatAddress(number), address);
    }

    void chatLinkPrefixIsTheBuildSetting()
    {
        // The prefix comes from the build, so only its shape is checked. It ends with '=' so that
        // the number becomes a parameter value.
        QVERIFY(ChatLinkPrefix().startsWith(QStringLiteral("http")));
        QVERIFY(ChatLinkPrefix().endsWith(QStringLiteral("=")));
    }
};

QTEST_GUILESS_MAIN(TestContactInfo)
#include "tst_contactinfo.moc"
