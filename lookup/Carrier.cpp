#include "lookup/Carrier.h"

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

} // namespace

QString CarrierOf(QStringView number)
{
    // The lists are matched as text, so a shorter number only matches when
    // its prefix plus ";" occurs somewhere in a list.
    const QStringView prefix = number.left(3);
    char16_t buffer[4];
    qsizetype size = 0;
    for (QChar c : prefix)
        buffer[size++] = c.unicode();
    buffer[size++] = u';';
    const QStringView needle(buffer, size);
    for (int i = 0; i < 3; ++i) {
        if (List(i).prefixes.contains(needle))
            return List(i).name;
    }
    return List(3).name;
}
