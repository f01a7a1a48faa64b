/*
 * Maps each cell style, in cellXfs order, to its number format. The scan collects custom numFmt
 * codes by id and the numFmtId of each xf directly under cellXfs, and formats are resolved only
 * after it, so where numFmts sits in the part does not matter. Each id's format is built once and
 * shared through m_byId, and a code that is empty falls back to the shared General format, which
 * also serves style indexes past the list.
 */
#include "spreadsheet/Styles.h"

#include "spreadsheet/XmlScanner.h"

#include <charconv>

namespace spreadsheet
{

namespace
{

// Text that does not start with a number gives fallback; from_chars stops at the first non-digit,
// so "12x" gives 12.
int toInt(std::string_view text, int fallback)
{
    int value = fallback;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), value);
    return r.ec == std::errc() ? value : fallback;
}

} // namespace

Styles::Styles() : m_general(std::make_shared<NumberFormat>()) {}

Styles::Styles(std::string_view xml) : Styles()
{
    std::map<int, std::string> custom;
    std::vector<int> xfIds;
    XmlScanner scanner(xml);
    int cellXfsDepth = -1;
    for (;;) {
        const auto token = scanner.next();
        if (token == XmlScanner::Token::EndOfDocument)
            break;
        if (token == XmlScanner::Token::EndElement) {
            // Once cellXfs closes, later xf elements are not taken as cell styles.
            if (scanner.depth() < cellXfsDepth)
                cellXfsDepth = -1;
            continue;
        }
        if (token != XmlScanner::Token::StartElement)
            continue;
        const auto name = scanner.localName();
        if (name == "numFmt") {
            std::string code;
            XmlScanner::appendDecoded(code, scanner.attribute("formatCode"));
            custom[toInt(scanner.attribute("numFmtId"), -1)] = code;
        } else if (name == "cellXfs") {
            cellXfsDepth = scanner.depth();
        } else if (name == "xf" && cellXfsDepth >= 0 && scanner.depth() == cellXfsDepth + 1) {
            xfIds.push_back(toInt(scanner.attribute("numFmtId"), 0));
        }
    }
    m_formats.reserve(xfIds.size());
    for (int id : xfIds)
        m_formats.push_back(formatById(id, custom));
}

const NumberFormat* Styles::formatById(int id, const std::map<int, std::string>& custom)
{
    auto known = m_byId.find(id);
    if (known != m_byId.end())
        return known->second.get();
    std::string code;
    if (auto c = custom.find(id); c != custom.end())
        code = c->second;
    else
        code = NumberFormat::builtinCode(id);
    auto format = code.empty() ? m_general : std::make_shared<NumberFormat>(code);
    m_byId[id] = format;
    return format.get();
}

} // namespace spreadsheet
