/*
 * Parses spreadsheet number-format codes and applies them to numbers and text. The constructor
 * splits a code on unquoted semicolons into at most four sections and parses each section into
 * items (digit placeholders, date parts, literals) plus flags. An empty code or "General" leaves
 * no sections, so numbers print as General. appendNumber picks a section by condition or sign and
 * passes it to appendDate or appendFixed; unsupported sections and out-of-range dates fall back to
 * General. appendText uses the fourth section or a lone text section.
 */
#include "spreadsheet/NumberFormat.h"

#include "spreadsheet/GeneralFormat.h"

#include <QDate>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace spreadsheet
{

namespace
{

using T = NumberFormat::ItemType;

bool startsWithNoCase(std::string_view text, std::size_t pos, std::string_view word)
{
    // pos must not be past text.size(), and word must be lower case because only text is folded.
    if (text.size() - pos < word.size())
        return false;
    for (std::size_t i = 0; i < word.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[pos + i])) != word[i])
            return false;
    return true;
}

bool isDateItem(T t)
{
    // Relies on the enum order: every type from Year2 through SecondFraction is a date part.
    return t >= T::Year2 && t <= T::SecondFraction;
}

bool isDigitItem(T t)
{
    return t == T::Zero || t == T::Hash || t == T::Question;
}

std::vector<std::string_view> splitSections(std::string_view code)
{
    std::vector<std::string_view> sections;
    std::size_t start = 0;
    bool quoted = false;
    bool bracket = false;
    // Semicolons inside quotes or brackets, or right after a backslash, underscore or asterisk, do
    // not split: 0.0"a;b";-0.0 gives two sections. A code without semicolons yields one section,
    // and a trailing semicolon yields an empty last section.
    for (std::size_t i = 0; i < code.size(); ++i) {
        const char c = code[i];
        if (quoted) {
            quoted = c != '"';
        } else if (bracket) {
            bracket = c != ']';
        } else if (c == '"') {
            quoted = true;
        } else if (c == '[') {
            bracket = true;
        } else if (c == '\\' || c == '_' || c == '*') {
            ++i;
        } else if (c == ';') {
            sections.push_back(code.substr(start, i - start));
            start = i + 1;
        }
    }
    sections.push_back(code.substr(start));
    return sections;
}

void addLiteral(std::vector<NumberFormat::Item>& items, std::string_view text)
{
    if (!items.empty() && items.back().type == T::Literal)
        items.back().text.append(text);
    else
        items.push_back({T::Literal, std::string(text), 0});
}

NumberFormat::Section parseSection(std::string_view code)
{
    NumberFormat::Section s;
    auto& items = s.items;
    // afterDecimal makes a second '.' a literal. inExponent makes placeholders after E+ widen the
    // exponent instead of adding digits: "0.00E+00" gives an Exponent item of width 2.
    bool afterDecimal = false;
    bool inExponent = false;
    std::size_t i = 0;
    while (i < code.size()) {
        const char c = code[i];
        const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (c == '"') {
            const std::size_t end = code.find('"', i + 1);
            const std::size_t stop = end == std::string_view::npos ? code.size() : end;
            addLiteral(items, code.substr(i + 1, stop - i - 1));
            // An unclosed quote runs to the end of the code.
            i = stop + 1;
        } else if (c == '\\') {
            if (i + 1 < code.size()) {
                // one UTF-8 character
                std::size_t len = 1;
                while (i + 1 + len < code.size() &&
                       (static_cast<unsigned char>(code[i + 1 + len]) & 0xC0) == 0x80)
                    ++len;
                addLiteral(items, code.substr(i + 1, len));
                i += 1 + len;
            } else {
                ++i;
            }
        } else if (c == '_') {
            // '_' and the character after it become a single space; '*' and the character after it
            // show nothing.
            addLiteral(items, " ");
            i += 2;
        } else if (c == '*') {
            i += 2;
        } else if (c == '[') {
            const std::size_t end = code.find(']', i);
            const std::string_view inner =
                code.substr(i + 1, (end == std::string_view::npos ? code.size() : end) - i - 1);
            // A missing ']' takes in the rest of the code.
            i = end == std::string_view::npos ? code.size() : end + 1;
            if (inner.empty())
                continue;
            const char first = static_cast<char>(std::tolower(static_cast<unsigned char>(inner[0])));
            if (inner[0] == '$') {
                // A currency tag shows the text between '$' and '-': "[$USD-409]" adds the literal
                // "USD".
                const std::size_t dash = inner.find('-');
                addLiteral(items,
                           inner.substr(1, dash == std::string_view::npos ? inner.size() - 1 : dash - 1));
            } else if (inner[0] == '<' || inner[0] == '>' || inner[0] == '=') {
                // A condition such as [>=100] stores the operator ">=" and the value 100.
                std::size_t k = 0;
                while (k < inner.size() && (inner[k] == '<' || inner[k] == '>' || inner[k] == '='))
                    ++k;
                s.hasCondition = true;
                s.conditionOp = std::string(inner.substr(0, k));
                parseNumber(inner.substr(k), s.conditionValue);
            } else if (first == 'h' || first == 'm' || first == 's') {
                // A bracket made of one repeated letter, such as [h], [mm] or [ss], is an
                // elapsed-time counter whose width is the letter count; mixed letters such as [hm]
                // show nothing.
                bool same = true;
                for (char ch : inner)
                    same = same && std::tolower(static_cast<unsigned char>(ch)) == first;
                if (same) {
                    const T type = first == 'h'   ? T::ElapsedHours
                                   : first == 'm' ? T::ElapsedMinutes
                                                  : T::ElapsedSeconds;
                    items.push_back({type, {}, int(inner.size())});
                }
            }
            // colours, [DBNum] and other modifiers show nothing
        } else if (c == '0' || c == '#' || c == '?') {
            if (inExponent) {
                items.back().width += 1;
            } else {
                items.push_back({c == '0' ? T::Zero : c == '#' ? T::Hash : T::Question, {}, 0});
                s.hasDigits = true;
            }
            ++i;
        } else if (c == '.') {
            // After seconds, '.0' shows fractions of a second.
            if (i + 1 < code.size() && code[i + 1] == '0' && !items.empty() && !s.hasDigits &&
                (items.back().type == T::Second || items.back().type == T::Second2 ||
                 items.back().type == T::ElapsedSeconds)) {
                // "ss.00" gives a SecondFraction item of width 2; once digit placeholders have
                // been seen, the '.' stays a decimal point instead.
                int width = 0;
                ++i;
                while (i < code.size() && code[i] == '0') {
                    ++width;
                    ++i;
                }
                items.push_back({T::SecondFraction, {}, width});
                continue;
            }
            if (!afterDecimal && !inExponent) {
                items.push_back({T::DecimalPoint, {}, 0});
                afterDecimal = true;
            } else {
                addLiteral(items, ".");
            }
            ++i;
        } else if (c == ',') {
            // Commas are sorted out after the whole section is read, when the positions of the
            // digit placeholders are known.
            items.push_back({T::Thousands, {}, 0});
            ++i;
        } else if (c == '%') {
            items.push_back({T::Percent, {}, 0});
            ++s.percents;
            ++i;
        } else if ((c == 'E' || c == 'e') && i + 1 < code.size() &&
                   (code[i + 1] == '+' || code[i + 1] == '-') && s.hasDigits) {
            // An exponent needs a sign and an earlier digit placeholder; otherwise 'E' or 'e'
            // reaches the era-code branch below and marks the section unsupported.
            items.push_back({T::Exponent, std::string(1, code[i + 1]), 0});
            inExponent = true;
            i += 2;
        } else if (c == '@') {
            items.push_back({T::TextAt, {}, 0});
            s.hasText = true;
            ++i;
        } else if (startsWithNoCase(code, i, "general")) {
            items.push_back({T::GeneralWord, {}, 0});
            s.hasGeneral = true;
            i += 7;
        } else if (startsWithNoCase(code, i, "am/pm")) {
            items.push_back({T::AmPm, {}, 0});
            s.hasAmPm = true;
            i += 5;
        } else if (startsWithNoCase(code, i, "a/p")) {
            items.push_back({T::AmPmLetter, {}, 0});
            s.hasAmPm = true;
            i += 3;
        } else if (code.substr(i, 13) == "\xe4\xb8\x8a\xe5\x8d\x88/\xe4\xb8\x8b\xe5\x8d\x88") { // 上午/下午
            items.push_back({T::AmPmChinese, {}, 0});
            s.hasAmPm = true;
            i += 13;
        } else if (lower == 'y' || lower == 'm' || lower == 'd' || lower == 'h' || lower == 's') {
            // A run of one letter, in any case, picks the item: one or two y give Year2 and more
            // give Year4; "mmm" gives MonthAbbr and five or more m give MonthLetter; four or more
            // d give DayName; "hh" and "ss" give the two-digit forms. A one- or two-letter m run
            // may become minutes below.
            std::size_t run = 1;
            while (i + run < code.size() && std::tolower(static_cast<unsigned char>(code[i + run])) == lower)
                ++run;
            T type = T::Literal;
            switch (lower) {
            case 'y':
                type = run <= 2 ? T::Year2 : T::Year4;
                break;
            case 'm':
                type = run == 1   ? T::Month
                       : run == 2 ? T::Month2
                       : run == 3 ? T::MonthAbbr
                       : run == 4 ? T::MonthName
                                  : T::MonthLetter;
                break;
            case 'd':
                type = run == 1 ? T::Day : run == 2 ? T::Day2 : run == 3 ? T::DayAbbr : T::DayName;
                break;
            case 'h':
                type = run == 1 ? T::Hour : T::Hour2;
                break;
            default:
                type = run == 1 ? T::Second : T::Second2;
                break;
            }
            items.push_back({type, {}, 0});
            i += run;
        } else if (lower == 'b' || lower == 'g' || lower == 'e' || lower == 'a') {
            // era and weekday codes of other calendars
            s.unsupported = true;
            ++i;
        } else {
            std::size_t len = 1;
            while (i + len < code.size() && (static_cast<unsigned char>(code[i + len]) & 0xC0) == 0x80)
                ++len;
            addLiteral(items, code.substr(i, len));
            i += len;
        }
    }

    // Elapsed counters count as date parts too, so "[h]:mm" is formatted by appendDate.
    for (const auto& item : items)
        if (isDateItem(item.type) || item.type == T::ElapsedHours || item.type == T::ElapsedMinutes ||
            item.type == T::ElapsedSeconds)
            s.isDate = true;
    // A section that mixes date parts with digit placeholders is marked unsupported, so
    // appendNumber prints such values as General.
    if (s.isDate && s.hasDigits)
        s.unsupported = true;

    // 'm' next to hours or seconds means minutes.
    for (std::size_t k = 0; k < items.size(); ++k) {
        if (items[k].type != T::Month && items[k].type != T::Month2)
            continue;
        bool minute = false;
        // The nearest non-literal item before an 'm' decides first, so "h:mm" gives minutes.
        // Failing that, the nearest one after it decides, so "mm:ss" gives minutes, while
        // "yyyy-mm-dd" keeps a month.
        for (std::size_t b = k; b-- > 0;) {
            const T t = items[b].type;
            if (t == T::Literal)
                continue;
            minute = t == T::Hour || t == T::Hour2 || t == T::ElapsedHours;
            break;
        }
        for (std::size_t a = k + 1; !minute && a < items.size(); ++a) {
            const T t = items[a].type;
            if (t == T::Literal)
                continue;
            minute = t == T::Second || t == T::Second2;
            break;
        }
        if (minute)
            items[k].type = items[k].type == T::Month ? T::Minute : T::Minute2;
    }

    // Commas between digit placeholders group thousands; commas right after
    // the last digit placeholder divide by 1000 each.
    if (!s.isDate) {
        // Placeholders are scanned only up to the decimal point or exponent, so the two indices
        // describe the integer part. In "#,##0," the first comma lies between placeholders and
        // turns grouping on; the last one follows the last placeholder and divides by 1000.
        int lastDigit = -1;
        int firstDigit = -1;
        for (int k = 0; k < int(items.size()); ++k) {
            if (isDigitItem(items[k].type)) {
                if (firstDigit < 0)
                    firstDigit = k;
                lastDigit = k;
            }
            if (items[k].type == T::DecimalPoint || items[k].type == T::Exponent)
                break;
        }
        std::vector<NumberFormat::Item> kept;
        for (int k = 0; k < int(items.size()); ++k) {
            if (items[k].type != T::Thousands) {
                kept.push_back(items[k]);
                continue;
            }
            // A comma before the first placeholder, or in a section with no placeholders, stays a
            // literal comma.
            if (k > firstDigit && k < lastDigit && firstDigit >= 0)
                s.grouping = true;
            else if (lastDigit >= 0 && k > lastDigit)
                ++s.scaleCommas;
            else
                addLiteral(kept, ",");
        }
        items = std::move(kept);
    }
    return s;
}

const char* const kMonthNames[] = {"January", "February", "March",     "April",   "May",      "June",
                                   "July",    "August",   "September", "October", "November", "December"};
const char* const kDayNames[] = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                 "Friday", "Saturday", "Sunday"};

// Pads with leading zeros up to width but never truncates: 7 with width 2 gives "07", and 123
// gives "123".
void appendPadded(std::string& out, long long value, int width)
{
    std::string digits = std::to_string(value);
    if (int(digits.size()) < width)
        out.append(std::size_t(width) - digits.size(), '0');
    out += digits;
}

} // namespace

// Ids that are not listed give an empty code, which the constructor turns into the General format.
std::string NumberFormat::builtinCode(int id)
{
    switch (id) {
    case 0:
        return "General";
    case 1:
        return "0";
    case 2:
        return "0.00";
    case 3:
        return "#,##0";
    case 4:
        return "#,##0.00";
    case 5:
        return "\"$\"#,##0_);(\"$\"#,##0)";
    case 6:
        return "\"$\"#,##0_);[Red](\"$\"#,##0)";
    case 7:
        return "\"$\"#,##0.00_);(\"$\"#,##0.00)";
    case 8:
        return "\"$\"#,##0.00_);[Red](\"$\"#,##0.00)";
    case 9:
        return "0%";
    case 10:
        return "0.00%";
    case 11:
        return "0.00E+00";
    case 12:
        return "# ?/?";
    case 13:
        return "# ?\?/?\?";
    case 14:
        return "yyyy/m/d";
    case 15:
        return "d-mmm-yy";
    case 16:
        return "d-mmm";
    case 17:
        return "mmm-yy";
    case 18:
        return "h:mm AM/PM";
    case 19:
        return "h:mm:ss AM/PM";
    case 20:
        return "h:mm";
    case 21:
        return "h:mm:ss";
    case 22:
        return "yyyy/m/d h:mm";
    case 37:
        return "#,##0_);(#,##0)";
    case 38:
        return "#,##0_);[Red](#,##0)";
    case 39:
        return "#,##0.00_);(#,##0.00)";
    case 40:
        return "#,##0.00_);[Red](#,##0.00)";
    case 41:
        return "_(* #,##0_);_(* (#,##0);_(* \"-\"_);_(@_)";
    case 42:
        return "_(\"$\"* #,##0_);_(\"$\"* (#,##0);_(\"$\"* \"-\"_);_(@_)";
    case 43:
        return "_(* #,##0.00_);_(* (#,##0.00);_(* \"-\"??_);_(@_)";
    case 44:
        return "_(\"$\"* #,##0.00_);_(\"$\"* (#,##0.00);_(\"$\"* \"-\"??_);_(@_)";
    case 45:
        return "mm:ss";
    case 46:
        return "[h]:mm:ss";
    case 47:
        return "mm:ss.0";
    case 48:
        return "##0.0E+0";
    case 49:
        return "@";
    case 27:
    case 36:
    case 50:
    case 52:
    case 57:
        return "yyyy\"\xe5\xb9\xb4\"m\"\xe6\x9c\x88\"";
    case 28:
    case 29:
    case 51:
    case 53:
    case 54:
    case 58:
        return "m\"\xe6\x9c\x88\"d\"\xe6\x97\xa5\"";
    case 30:
        return "m-d-yy";
    case 31:
        return "yyyy\"\xe5\xb9\xb4\"m\"\xe6\x9c\x88\"d\"\xe6\x97\xa5\"";
    case 32:
        return "h\"\xe6\x97\xb6\"mm\"\xe5\x88\x86\"";
    case 33:
        return "h\"\xe6\x97\xb6\"mm\"\xe5\x88\x86\"ss\"\xe7\xa7\x92\"";
    case 34:
    case 55:
        return "\xe4\xb8\x8a\xe5\x8d\x88/\xe4\xb8\x8b\xe5\x8d\x88h\"\xe6\x97\xb6\"mm\"\xe5\x88\x86\"";
    case 35:
    case 56:
        return "\xe4\xb8\x8a\xe5\x8d\x88/"
               "\xe4\xb8\x8b\xe5\x8d\x88h\"\xe6\x97\xb6\"mm\"\xe5\x88\x86\"ss\"\xe7\xa7\x92\"";
    default:
        return {};
    }
}

NumberFormat::NumberFormat(std::string_view code)
{
    // Only the bare word General, in any case, takes this path; "General;-General" is parsed into
    // sections with GeneralWord items.
    if (code.empty() || (code.size() == 7 && startsWithNoCase(code, 0, "general")))
        return;
    for (std::string_view section : splitSections(code))
        m_sections.push_back(parseSection(section));
    if (m_sections.size() > 4)
        m_sections.resize(4);
    // m_general is cleared only after parsing, so a code that has sections never takes the General
    // shortcut in appendNumber.
    m_general = false;
}

bool NumberFormat::isDate() const
{
    return !m_sections.empty() && m_sections[0].isDate;
}

const NumberFormat::Section* NumberFormat::pickSection(double value, bool& showMinus) const
{
    showMinus = false;
    // The text section never formats numbers.
    std::size_t count = m_sections.size();
    // A fourth section, or a last section with '@' and no placeholders, is left out of the count:
    // for "0.0;@" the count becomes 1.
    if (count == 4 || (count > 1 && m_sections[count - 1].hasText && !m_sections[count - 1].hasDigits))
        --count;
    auto holds = [](const Section& s, double v) {
        const std::string& op = s.conditionOp;
        const double c = s.conditionValue;
        if (op == "<")
            return v < c;
        if (op == "<=" || op == "=<")
            return v <= c;
        if (op == ">")
            return v > c;
        if (op == ">=" || op == "=>")
            return v >= c;
        if (op == "<>")
            return v != c;
        return v == c;
    };
    // Conditional sections are tried in order: the first if its condition holds, then the second
    // if its condition holds or it has none, and otherwise the third. A plain second section of
    // two prints negatives with a minus, so "[>=100]0;0" shows -5 as -5.
    if (count >= 1 && m_sections[0].hasCondition) {
        if (holds(m_sections[0], value))
            return &m_sections[0];
        if (count >= 2 && (!m_sections[1].hasCondition || holds(m_sections[1], value))) {
            showMinus = value < 0 && !m_sections[1].hasCondition && count == 2;
            return &m_sections[1];
        }
        if (count >= 3)
            return &m_sections[2];
        showMinus = value < 0;
        return count >= 2 ? &m_sections[1] : &m_sections[0];
    }
    // Without conditions, sections are positive;negative;zero. A single section serves every value
    // and adds a minus for negatives. With two sections, zero goes to the first. A negative
    // section prints the magnitude without a minus, so "0;(0)" shows -3 as (3).
    if (count <= 1 || value > 0 || (value == 0 && count < 3)) {
        showMinus = value < 0;
        return &m_sections[0];
    }
    if (value < 0)
        return &m_sections[1];
    return &m_sections[2];
}

void NumberFormat::appendNumber(std::string& out, double value, bool date1904) const
{
    if (m_general || m_sections.empty()) {
        appendGeneral(out, value);
        return;
    }
    bool showMinus = false;
    const Section* s = pickSection(value, showMinus);
    // Unsupported sections, and a single section that holds only '@' and literals, print numbers
    // as General.
    if (s->unsupported || (!s->hasDigits && !s->isDate && s->hasText && m_sections.size() == 1)) {
        appendGeneral(out, value);
        return;
    }
    if (s->isDate) {
        // Negative serials and serials past the largest accepted one are printed as General rather
        // than as dates.
        if (value < 0 || value > 2958465.99999) {
            appendGeneral(out, value);
            return;
        }
        appendDate(out, *s, value, date1904);
        return;
    }
    // The sign comes only from showMinus, because appendFixed formats the magnitude.
    if (showMinus)
        out += '-';
    appendFixed(out, *s, value);
}

namespace
{

// The value with this many decimals, as printf's "%.*f" writes it, without
// printf's cost (formats such as "0.00" on a million cells).
std::string_view formatFixed(char (&buffer)[400], double value, int decimals)
{
    // to_chars handles most values within the buffer; snprintf is the fallback when it fails, and
    // its count is clamped to what the buffer holds.
    const auto r =
        std::to_chars(buffer, buffer + sizeof buffer - 1, value, std::chars_format::fixed, decimals);
    if (r.ec == std::errc())
        return std::string_view(buffer, std::size_t(r.ptr - buffer));
    const int n = std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
    return std::string_view(buffer, std::size_t(std::clamp(n, 0, int(sizeof buffer) - 1)));
}

double powerOfTen(int n)
{
    static constexpr double kExact[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                        1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                        1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    // Powers up to 1e22 are exact doubles and come from the table; other powers come from pow.
    return n >= 0 && n <= 22 ? kExact[n] : std::pow(10.0, n);
}

} // namespace

void NumberFormat::appendFixed(std::string& out, const Section& s, double value) const
{
    value = std::fabs(value);
    // Each '%' multiplies by 100 and each scaling comma divides by 1000: "0.0," shows 12345 as
    // 12.3.
    for (int k = 0; k < s.percents; ++k)
        value *= 100;
    for (int k = 0; k < s.scaleCommas; ++k)
        value /= 1000;

    // Placeholder counts on both sides of the decimal point.
    int integerPlaces = 0;
    int integerZeros = 0;
    int decimals = 0;
    bool seenPoint = false;
    int exponentWidth = -1;
    std::string exponentSign;
    // Only placeholders before the exponent count; integerZeros counts the '0' placeholders that
    // force integer digits to show.
    for (const auto& item : s.items) {
        if (item.type == T::Exponent) {
            exponentWidth = item.width;
            exponentSign = item.text;
            break;
        }
        if (item.type == T::DecimalPoint)
            seenPoint = true;
        else if (isDigitItem(item.type)) {
            if (seenPoint) {
                ++decimals;
            } else {
                ++integerPlaces;
                if (item.type == T::Zero)
                    ++integerZeros;
            }
        }
    }

    int exponent = 0;
    // Scientific formats scale the value to the integer placeholders: with "0.00E+00", 12345 gets
    // exponent 4 and value 1.2345, and shows as 1.23E+04.
    if (exponentWidth >= 0 && value != 0) {
        exponent = int(std::floor(std::log10(value)));
        // Engineering style: with "##0.0E+0" the exponent 4 drops to 3, so 12345 shows as 12.3E+3.
        if (integerPlaces > 1 && integerZeros < integerPlaces) {
            // engineering style: the exponent is a multiple of the integer places
            const int step = integerPlaces;
            exponent = int(std::floor(double(exponent) / step)) * step;
        } else {
            exponent -= std::max(integerZeros, 1) - 1;
        }
        value /= std::pow(10.0, exponent);
        char probe[400];
        const std::string probed(formatFixed(probe, value, decimals));
        // If rounding carries the mantissa to an extra digit, the value moves one more place: with
        // "0.00E+00", 9999 probes as "10.00" and ends up as 1.00E+04.
        if (std::atof(probed.c_str()) >= std::pow(10.0, std::max(integerPlaces, 1)) &&
            !(integerPlaces > 1 && integerZeros < integerPlaces)) {
            value /= 10;
            ++exponent;
        }
    }

    // Halves round away from zero, as spreadsheets show them.
    const double scale = powerOfTen(decimals);
    // std::round already sends halves away from zero; the factor 1 + 1e-15 lifts products that lie
    // just under a half. Values whose scaled form reaches 1e15 skip this step and keep
    // formatFixed's own rounding.
    if (value * scale < 1e15)
        value = std::round(value * scale * (1 + 1e-15)) / scale;
    char buffer[400];
    const std::string_view fixed = formatFixed(buffer, value, decimals);
    const auto point = fixed.find('.');
    std::string intDigits(fixed.substr(0, point));
    std::string fracDigits(point == std::string_view::npos ? std::string_view() : fixed.substr(point + 1));
    // A zero integer part becomes empty, so only '0' placeholders show it: "#.00" prints 0.5 as
    // .50, while "0.00" prints 0.50.
    if (intDigits == "0")
        intDigits.clear();
    if (int(intDigits.size()) < integerZeros)
        intDigits.insert(0, std::size_t(integerZeros) - intDigits.size(), '0');
    if (s.grouping && intDigits.size() > 3) {
        std::string grouped;
        // A comma goes before every third digit counted from the right: 1234567 has lead 1 and
        // becomes 1,234,567.
        const int lead = int(intDigits.size() % 3);
        for (std::size_t k = 0; k < intDigits.size(); ++k) {
            if (k != 0 && (int(k) - lead) % 3 == 0)
                grouped += ',';
            grouped += intDigits[k];
        }
        intDigits = grouped;
    }
    // Trailing fraction digits: '#' drops a zero, '?' shows a space.
    std::vector<T> fracTypes;
    {
        bool point2 = false;
        for (const auto& item : s.items) {
            if (item.type == T::Exponent)
                break;
            if (item.type == T::DecimalPoint)
                point2 = true;
            else if (point2 && isDigitItem(item.type))
                fracTypes.push_back(item.type);
        }
    }
    // Scanning from the right, trailing zeros under '#' are removed and those under '?' become
    // spaces; a '0' placeholder or a nonzero digit stops the scan. "0.0#" shows 1.5 as 1.5.
    for (int k = int(fracDigits.size()) - 1; k >= 0 && fracDigits[std::size_t(k)] == '0'; --k) {
        if (fracTypes[std::size_t(k)] == T::Hash)
            fracDigits.erase(std::size_t(k), 1);
        else if (fracTypes[std::size_t(k)] == T::Question)
            fracDigits[std::size_t(k)] = ' ';
        else
            break;
    }

    // Integer digits fill the integer placeholders from the right; the first
    // placeholder takes whatever is left. Grouped numbers go in one piece.
    std::vector<std::string> intPieces(static_cast<std::size_t>(integerPlaces), std::string());
    if (integerPlaces > 0) {
        if (s.grouping) {
            intPieces[0] = intDigits;
        } else {
            // Digits go one per placeholder from the right, and the leftmost placeholder takes the
            // rest: "0-00" shows 12345 as 123-45.
            std::size_t remaining = intDigits.size();
            for (int k = integerPlaces - 1; k >= 0; --k) {
                if (k == 0) {
                    intPieces[0] = intDigits.substr(0, remaining);
                } else if (remaining > 0) {
                    intPieces[std::size_t(k)] = intDigits.substr(remaining - 1, 1);
                    --remaining;
                }
            }
        }
        // placeholders beyond the digits: '?' shows a space
        int k = 0;
        for (const auto& item : s.items) {
            if (item.type == T::DecimalPoint || item.type == T::Exponent)
                break;
            if (!isDigitItem(item.type))
                continue;
            // An empty '?' slot prints a space; an empty '#' slot prints nothing.
            if (intPieces[std::size_t(k)].empty() && item.type == T::Question && !s.grouping)
                intPieces[std::size_t(k)].assign(1, ' ');
            ++k;
        }
    }

    int intIndex = 0;
    std::size_t fracIndex = 0;
    bool afterPoint = false;
    bool inExponent = false;
    for (const auto& item : s.items) {
        switch (item.type) {
        case T::Literal:
            out += item.text;
            break;
        case T::Zero:
        case T::Hash:
        case T::Question:
            if (inExponent)
                break;
            if (!afterPoint) {
                if (intIndex < integerPlaces)
                    out += intPieces[std::size_t(intIndex)];
                ++intIndex;
            } else if (fracIndex < fracDigits.size()) {
                out += fracDigits[fracIndex++];
            }
            break;
        case T::DecimalPoint:
            // With no integer placeholders, as in ".00", the integer digits are written just
            // before the point: 3.25 prints as 3.25.
            if (integerPlaces == 0 && !intDigits.empty())
                out += intDigits;
            out += '.';
            afterPoint = true;
            break;
        case T::Percent:
            out += '%';
            break;
        case T::Exponent:
            inExponent = true;
            out += 'E';
            if (exponent < 0)
                out += '-';
            else if (item.text == "+")
                out += '+';
            // The exponent gets a '-' whenever it is negative, a '+' only for E+, and at least as
            // many digits as the zeros that followed the sign.
            appendPadded(out, std::abs(exponent), item.width);
            break;
        case T::TextAt:
            break;
        case T::GeneralWord:
            // A GeneralWord prints the magnitude as scaled and rounded above, in General format.
            appendGeneral(out, value);
            break;
        default:
            break;
        }
    }
    if (!afterPoint && integerPlaces == 0 && !intDigits.empty() && s.hasDigits)
        out += intDigits;
}

void NumberFormat::appendDate(std::string& out, const Section& s, double value, bool date1904) const
{
    // For the 1904 date system the serial is moved 1462 days onto the 1899-12-30 base used below.
    if (date1904)
        value += 1462;
    int fractionWidth = 0;
    for (const auto& item : s.items)
        if (item.type == T::SecondFraction)
            fractionWidth = std::max(fractionWidth, item.width);
    // Time is rounded to the smallest unit shown: with "ss.00" a day has 8,640,000 units, so
    // rounding happens at hundredths of a second.
    const double unitsPerDay = 86400.0 * std::pow(10.0, fractionWidth);
    long long days = static_cast<long long>(std::floor(value));
    long long units = std::llround((value - double(days)) * unitsPerDay);
    // Rounding can reach a full day: 0.9999999 with whole seconds rounds to 86400 units, so the
    // day advances and the time becomes zero.
    if (units >= static_cast<long long>(unitsPerDay)) {
        ++days;
        units = 0;
    }
    const long long scale = static_cast<long long>(std::pow(10.0, fractionWidth));
    const long long totalSeconds = units / scale;
    const long long fraction = units % scale;
    const int hour = int(totalSeconds / 3600);
    const int minute = int(totalSeconds / 60 % 60);
    const int second = int(totalSeconds % 60);
    // Day 0 is 1899-12-30, so serial 2.25 is 1900-01-01 at 06:00.
    const QDate date = QDate(1899, 12, 30).addDays(days);

    for (const auto& item : s.items) {
        switch (item.type) {
        case T::Literal:
            out += item.text;
            break;
        case T::Year2:
            appendPadded(out, date.year() % 100, 2);
            break;
        case T::Year4:
            appendPadded(out, date.year(), 4);
            break;
        case T::Month:
            appendPadded(out, date.month(), 1);
            break;
        case T::Month2:
            appendPadded(out, date.month(), 2);
            break;
        case T::MonthAbbr:
            out.append(kMonthNames[date.month() - 1], 3);
            break;
        case T::MonthName:
            out += kMonthNames[date.month() - 1];
            break;
        case T::MonthLetter:
            out += kMonthNames[date.month() - 1][0];
            break;
        case T::Day:
            appendPadded(out, date.day(), 1);
            break;
        case T::Day2:
            appendPadded(out, date.day(), 2);
            break;
        case T::DayAbbr:
            out.append(kDayNames[date.dayOfWeek() - 1], 3);
            break;
        case T::DayName:
            out += kDayNames[date.dayOfWeek() - 1];
            break;
        case T::Hour:
        case T::Hour2: {
            int h = hour;
            // With an AM/PM marker, hour 0 shows as 12 and hour 13 shows as 1.
            if (s.hasAmPm) {
                h = hour % 12;
                if (h == 0)
                    h = 12;
            }
            appendPadded(out, h, item.type == T::Hour ? 1 : 2);
            break;
        }
        case T::Minute:
            appendPadded(out, minute, 1);
            break;
        case T::Minute2:
            appendPadded(out, minute, 2);
            break;
        case T::Second:
            appendPadded(out, second, 1);
            break;
        case T::Second2:
            appendPadded(out, second, 2);
            break;
        case T::SecondFraction:
            out += '.';
            appendPadded(out, fraction, fractionWidth);
            // The fraction is padded to the widest SecondFraction in the section and then cut to
            // this item's width: with widths 3 and 1, a fraction of 456 prints as .456 and as .4.
            out.resize(out.size() - std::size_t(fractionWidth - item.width));
            break;
        case T::AmPm:
            out += hour < 12 ? "AM" : "PM";
            break;
        case T::AmPmLetter:
            out += hour < 12 ? "A" : "P";
            break;
        case T::AmPmChinese:
            out += hour < 12 ? "\xe4\xb8\x8a\xe5\x8d\x88" : "\xe4\xb8\x8b\xe5\x8d\x88";
            break;
        case T::ElapsedHours:
            // Elapsed counters include whole days, so 1.5 under "[h]:mm" shows 36:00.
            appendPadded(out, days * 24 + hour, item.width);
            break;
        case T::ElapsedMinutes:
            appendPadded(out, (days * 24 + hour) * 60 + minute, item.width);
            break;
        case T::ElapsedSeconds:
            appendPadded(out, ((days * 24 + hour) * 60 + minute) * 60 + second, item.width);
            break;
        default:
            break;
        }
    }
}

void NumberFormat::appendText(std::string& out, std::string_view text) const
{
    const Section* textSection = nullptr;
    // Text uses the fourth section, or a single section that has '@' and no number or date parts;
    // otherwise it is copied unchanged. In the chosen section '@' inserts the text and literals
    // are kept, so "Item "@ shows pen as Item pen.
    if (m_sections.size() == 4)
        textSection = &m_sections[3];
    else if (m_sections.size() == 1 && m_sections[0].hasText && !m_sections[0].hasDigits &&
             !m_sections[0].isDate)
        textSection = &m_sections[0];
    if (!textSection) {
        out.append(text);
        return;
    }
    for (const auto& item : textSection->items) {
        if (item.type == T::Literal)
            out += item.text;
        else if (item.type == T::TextAt)
            out.append(text);
    }
}

} // namespace spreadsheet
