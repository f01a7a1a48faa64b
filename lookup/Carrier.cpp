#include "lookup/Carrier.h"

namespace
{

// Searched in this order; a prefix is looked for as "NNN;".
struct CarrierList {
    const char16_t* prefixes;
    const char16_t* name;
};

constexpr CarrierList Carriers[] = {
    {u"134;135;136;137;138;139;147;150;151;152;154;157;158;159;187;188;183;182;184;178;", u"移动"},
    {u"130;131;132;145;155;156;185;186;176;", u"联通"},
    {u"133;153;180;181;189;177;", u"电信"},
};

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
    for (const CarrierList& list : Carriers) {
        if (QStringView(list.prefixes).contains(needle))
            return QString::fromUtf16(list.name);
    }
    return QStringLiteral("其他");
}
