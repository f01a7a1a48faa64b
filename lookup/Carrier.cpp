#include "lookup/Carrier.h"

#include <array>

namespace
{

// Searched in this order; a prefix is looked for as "NNN;".
struct CarrierList {
    QStringView prefixes;
    QString name;
};

const CarrierList& List(int i)
{
    // Literals: copies of the names share static data and never allocate.
    static const CarrierList lists[] = {
        {u"134;135;136;137;138;139;147;150;151;152;154;157;158;159;187;188;183;182;184;178;",
         QStringLiteral("移动")},
        {u"130;131;132;145;155;156;185;186;176;", QStringLiteral("联通")},
        {u"133;153;180;181;189;177;", QStringLiteral("电信")},
        {u"", QStringLiteral("其他")},
    };
    return lists[i];
}

// Index of the first list that holds prefix + ";", 3 for none. The lists
// are matched as text, so a shorter prefix only matches when it plus ";"
// occurs somewhere in a list.
int SearchLists(QStringView prefix)
{
    char16_t buffer[4];
    qsizetype size = 0;
    for (QChar c : prefix)
        buffer[size++] = c.unicode();
    buffer[size++] = u';';
    const QStringView needle(buffer, size);
    for (int i = 0; i < 3; ++i) {
        if (List(i).prefixes.contains(needle))
            return i;
    }
    return 3;
}

// The answer of SearchLists for each prefix of three ASCII digits, which is
// what numbers have: found once rather than by a text search per number.
const std::array<qint8, 1000>& DigitPrefixes()
{
    static const std::array<qint8, 1000> table = [] {
        std::array<qint8, 1000> lists{};
        for (int n = 0; n < 1000; ++n) {
            const char16_t digits[3] = {char16_t(u'0' + n / 100), char16_t(u'0' + n / 10 % 10),
                                        char16_t(u'0' + n % 10)};
            lists[std::size_t(n)] = qint8(SearchLists(QStringView(digits, 3)));
        }
        return lists;
    }();
    return table;
}

} // namespace

QString CarrierOf(QStringView number)
{
    const QStringView prefix = number.left(3);
    int n = 0;
    for (QChar c : prefix)
        n = c >= u'0' && c <= u'9' && n >= 0 ? n * 10 + (c.unicode() - u'0') : -1;
    if (prefix.size() == 3 && n >= 0)
        return List(DigitPrefixes()[std::size_t(n)]).name;
    return List(SearchLists(prefix)).name;
}
