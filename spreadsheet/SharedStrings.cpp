/*
 * Parses the shared string part into one contiguous text buffer plus one (offset, length) span per
 * si item. A streaming scanner tracks element depths so that text is collected only from t
 * elements inside an si and outside any rPh phonetic run. Rich-text runs are concatenated into a
 * single item. Each finished item has its _xHHHH_ escapes decoded before it is stored.
 */
#include "spreadsheet/SharedStrings.h"

#include "spreadsheet/XmlScanner.h"

#include <algorithm>
#include <charconv>

namespace spreadsheet
{

namespace
{

// Returns -1 for a non-hex character so that the caller can reject the whole escape.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

void decodeEscapes(std::string& text, std::size_t from)
{
    // With no "_x" present the string is left untouched; otherwise the prefix before the first
    // match is copied once and the rest is rebuilt.
    std::size_t at = text.find("_x", from);
    if (at == std::string::npos)
        return;
    std::string out(text, 0, at);
    std::size_t i = at;
    while (i < text.size()) {
        // An escape is seven characters: underscore, x, four hex digits, underscore. The bounds
        // test keeps the closing underscore in range, and "_x000D_" yields cp 13.
        if (text[i] == '_' && i + 6 < text.size() + 0 && text[i + 1] == 'x' && text[i + 6] == '_') {
            int cp = 0;
            bool ok = true;
            for (int k = 2; k < 6; ++k) {
                const int v = hexValue(text[i + std::size_t(k)]);
                ok = ok && v >= 0;
                cp = cp * 16 + v;
            }
            // On any bad digit, cp is meaningless and only the underscore is copied, so scanning
            // resumes at the next character.
            if (ok) {
                if (cp < 0x80) {
                    out += static_cast<char>(cp);
                } else if (cp < 0x800) {
                    out += static_cast<char>(0xC0 | (cp >> 6));
                    out += static_cast<char>(0x80 | (cp & 0x3F));
                } else {
                    out += static_cast<char>(0xE0 | (cp >> 12));
                    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
                    out += static_cast<char>(0x80 | (cp & 0x3F));
                }
                i += 7;
                continue;
            }
        }
        out += text[i++];
    }
    text.swap(out);
}

SharedStrings::SharedStrings(std::string_view xml)
{
    XmlScanner scanner(xml);
    m_text.reserve(xml.size() / 2);
    // -1 means not inside; otherwise each holds the depth of the open si or rPh.
    int siDepth = -1;
    int phoneticDepth = -1;
    bool inT = false;
    std::string item;
    for (;;) {
        const auto token = scanner.next();
        if (token == XmlScanner::Token::EndOfDocument)
            break;
        if (token == XmlScanner::Token::StartElement) {
            const auto name = scanner.localName();
            if (scanner.depth() == 1) {
                // The item count, where the writer gave it, saves growing the
                // table a million items at a time; "<si/>" bounds it.
                std::size_t count = 0;
                const auto declared = scanner.attribute("uniqueCount");
                std::from_chars(declared.data(), declared.data() + declared.size(), count);
                m_spans.reserve(std::min(count, xml.size() / 5));
            }
            if (siDepth < 0) {
                if (name == "si") {
                    siDepth = scanner.depth();
                    item.clear();
                }
            } else if (name == "rPh") {
                phoneticDepth = scanner.depth();
            } else if (name == "t" && phoneticDepth < 0) {
                inT = true;
            }
        } else if (token == XmlScanner::Token::EndElement) {
            // A depth below the recorded one means that element itself has just closed.
            const int depthAfter = scanner.depth();
            if (inT && scanner.localName() == "t") {
                inT = false;
            } else if (phoneticDepth >= 0 && depthAfter < phoneticDepth) {
                phoneticDepth = -1;
            } else if (siDepth >= 0 && depthAfter < siDepth) {
                siDepth = -1;
                decodeEscapes(item);
                // The offset is taken before appending, and both offset and length are stored as
                // 32-bit values.
                m_spans.emplace_back(std::uint32_t(m_text.size()), std::uint32_t(item.size()));
                m_text.append(item.data(), item.size());
            }
        } else if (inT) {
            scanner.appendText(item);
        }
    }
}

} // namespace spreadsheet
