/*
 * Builds the help centre's request and opinion addresses and the chat link, percent-encoding the
 * parts that come from outside, and turns the service's contact reply into fields and then into
 * contact details.
 */
#include "desktop/ContactInfo.h"

#include "desktop/BuildSettings.h"

#include <QUrl>

namespace
{

bool isSeparatorBlank(QChar c)
{
    // Code 0 is left out because SplitContactReply cuts the text at the first NUL before any blank
    // is tested.
    return c.unicode() >= 1 && c.unicode() <= 32;
}

QString queryValue(const QString& text)
{
    // toPercentEncoding returns ASCII, so reading it as Latin-1 loses nothing; "a&b" becomes
    // "a%26b".
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

} // namespace

QString ContactRequestUrl(const QString& serviceBaseUrl, const QString& Code)
{
    return serviceBaseUrl + QStringLiteral("http.aspx?action=contact&user=") + queryValue(Code);
}

QString OpinionUrl(const QString& serviceBaseUrl)
{
    return serviceBaseUrl + QStringLiteral("http.aspx?action=Opinion");
}

QStringList SplitContactReply(const QString& reply)
{
    // A NUL ends the text, as it ends the C string the rules were made for.
    const QString text = reply.left(reply.indexOf(QChar(0)) < 0 ? reply.size() : reply.indexOf(QChar(0)));
    const qsizetype n = text.size();
    // Past the end it yields NUL, so the lookahead at p + 1 and the bar test after the last field
    // need no bounds check.
    auto at = [&](qsizetype i) { return i < n ? text[i] : QChar(0); };
    const QChar quote = QLatin1Char('"');
    const QChar bar = QLatin1Char('|');

    QStringList fields;
    qsizetype p = 0;
    while (p < n && isSeparatorBlank(at(p)))
        ++p;
    // Blanks split fields just as bars do, and two bars in a row give an empty field between them;
    // 110|"a""b"|c| gives 110, a"b, c and a final empty field.
    while (p < n) {
        QString field;
        if (at(p) == quote) {
            ++p;
            for (;;) {
                if (p >= n)
                    break; // an unclosed quote runs to the end
                if (at(p) == quote) {
                    if (at(p + 1) == quote) {
                        field += quote;
                        p += 2;
                        continue;
                    }
                    ++p;
                    break;
                }
                field += at(p++);
            }
        } else {
            const qsizetype start = p;
            while (p < n && at(p).unicode() > 32 && at(p) != bar)
                ++p;
            field = text.mid(start, p - start);
        }
        fields.append(field);
        while (p < n && isSeparatorBlank(at(p)))
            ++p;
        if (at(p) == bar) {
            if (p + 1 == n)
                fields.append(QString());
            do
                ++p;
            while (p < n && isSeparatorBlank(at(p)));
        }
    }
    return fields;
}

std::optional<TContactDetails> ParseContactReply(const QString& reply)
{
    const QStringList fields = SplitContactReply(reply);
    // Five or more fields are needed, though only the first four are copied.
    if (fields.size() <= 4)
        return std::nullopt;
    return TContactDetails{fields[0], fields[1], fields[2], fields[3]};
}

QString ChatLinkPrefix()
{
    return QStringLiteral(ZELKA_CHAT_LINK_PREFIX);
}

QString ChatAddress(const QString& number)
{
    return ChatLinkPrefix() + queryValue(number) + QStringLiteral("&site=qq&menu=yes");
}
