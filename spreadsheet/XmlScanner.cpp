/*
 * Scans an XML document held in memory, one token per call: start tags, end tags, text and CDATA.
 * Comments and processing instructions are skipped, and a DOCTYPE is refused. Names, text and
 * attribute values are views into the document with entities left raw; appendText and
 * appendDecoded decode them on request. An element stack checks that end tags match and that there
 * is a single root. Given a MoreInput callback, the scanner can read a document that is still
 * arriving. m_doc is the part available so far, a token that runs past its end throws NeedMore,
 * and next() then rewinds to the token's start, waits for more input and tries again.
 */
#include "spreadsheet/XmlScanner.h"

#include <cstring>
#include <string>

namespace spreadsheet
{

namespace
{

inline bool isSpace(char c)
{
    return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}

// Names are scanned by the million: a table answers in one load.
struct NameStops {
    // Marks every byte that ends a name: the four spaces, '/', '>', '=', '<' and both quotes. It
    // is built at compile time.
    bool stop[256] = {};
    constexpr NameStops()
    {
        for (unsigned char c : std::string_view(" \n\r\t/>=<\"'"))
            stop[c] = true;
    }
};
constexpr NameStops kNameStops;

inline bool isNameStop(char c)
{
    return kNameStops.stop[static_cast<unsigned char>(c)];
}

// ASCII letters, '_', ':' or any byte of 0x80 and above, so UTF-8 names pass without being
// decoded. A digit, '-' or '.' cannot start a name.
inline bool isNameStart(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' || c >= 0x80;
}

// Encodes one code point in 1 to 4 bytes. For example, U+00E9 gives 0xC0|3 = C3 and then 0x80|0x29
// = A9. The caller keeps cp at or below 0x10FFFF.
void appendUtf8(std::string& out, unsigned long cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

} // namespace

XmlScanner::XmlScanner(std::string_view document) : XmlScanner(document, {}) {}

// With MoreInput, m_doc starts empty and grows over the same buffer as m_whole.
XmlScanner::XmlScanner(std::string_view document, MoreInput more)
    : m_whole(document), m_doc(more ? document.substr(0, 0) : document), m_more(std::move(more))
{
    // Waits until at least three bytes are there, or until no more are coming, so a byte-order
    // mark is never judged on part of its bytes.
    while (m_doc.size() < 3 && arriving())
        waitForMore();
    if (m_doc.size() >= 3 && static_cast<unsigned char>(m_doc[0]) == 0xEF &&
        static_cast<unsigned char>(m_doc[1]) == 0xBB && static_cast<unsigned char>(m_doc[2]) == 0xBF)
        m_pos = 3;
    m_stack.reserve(16);
    m_attributes.reserve(8);
}

void XmlScanner::waitForMore()
{
    // The callback gets the current length and returns the new one. m_doc stays a prefix of
    // m_whole's buffer, so views taken earlier stay valid.
    m_doc = m_whole.substr(0, m_more(m_doc.size()));
}

void XmlScanner::fail(const char* what) const
{
    // Whatever failed may only lack the bytes still to come: the token is
    // tried again once they are there, and a real error comes back then.
    if (arriving())
        throw NeedMore{};
    // Inside a tag, m_pos is still the tag's '<', so the byte reported is the start of the token
    // rather than the exact place of the fault.
    throw XmlError("malformed XML at byte " + std::to_string(m_pos) + ": " + what);
}

std::string_view XmlScanner::localPart(std::string_view qualified)
{
    const auto colon = qualified.find(':');
    // Turns "x:row" into "row"; a name with no colon comes back whole.
    return colon == std::string_view::npos ? qualified : qualified.substr(colon + 1);
}

std::string_view XmlScanner::attribute(std::string_view localName, bool* found) const
{
    // Matches either the exact name or the local part of a prefixed name, but never a namespace
    // declaration. For example, asking for "id" finds "r:id" but not "xmlns:id". The first match
    // in tag order wins, and the value is raw.
    for (const auto& a : m_attributes) {
        if (a.name == localName || (a.name.size() > localName.size() && localPart(a.name) == localName &&
                                    a.name.substr(0, 6) != "xmlns:")) {
            if (found)
                *found = true;
            return a.rawValue;
        }
    }
    // A missing attribute and an empty value both give an empty view; only found tells them apart.
    if (found)
        *found = false;
    return {};
}

std::size_t XmlScanner::scanName(std::size_t pos) const
{
    const std::size_t n = m_doc.size();
    // Returns pos unchanged when no name starts there, which callers take as an invalid name.
    // After the first byte, any byte up to a stop byte is accepted.
    if (pos >= n || !isNameStart(static_cast<unsigned char>(m_doc[pos])))
        return pos;
    ++pos;
    while (pos < n && !isNameStop(m_doc[pos]))
        ++pos;
    return pos;
}

XmlScanner::Token XmlScanner::next()
{
    // Without MoreInput, every fault is an XmlError straight away.
    if (!m_more)
        return nextToken();
    for (;;) {
        const std::size_t start = m_pos;
        try {
            return nextToken();
        } catch (const NeedMore&) {
            // Rewinds to the token's start and scans it again. This works because the stack and
            // the pending end only change after every check that could throw.
            m_pos = start;
            waitForMore();
        }
    }
}

XmlScanner::Token XmlScanner::nextToken()
{
    // A self-closing tag yields StartElement, and then, on the next call, this synthetic
    // EndElement.
    if (m_pendingEnd) {
        m_pendingEnd = false;
        m_stack.pop_back();
        if (m_stack.empty())
            m_rootClosed = true;
        return Token::EndElement; // name and range stay those of the empty element
    }
    const std::size_t n = m_doc.size();
    for (;;) {
        if (m_pos >= n) {
            if (arriving())
                throw NeedMore{};
            if (!m_stack.empty())
                fail("the document ends inside an element");
            if (!m_rootSeen)
                fail("no root element");
            return Token::EndOfDocument;
        }
        const char c = m_doc[m_pos];
        if (c != '<') {
            const void* lt = std::memchr(m_doc.data() + m_pos, '<', n - m_pos);
            // With no '<' in sight, the text may go on in bytes still to come, so it is not
            // returned in parts.
            if (!lt && arriving())
                throw NeedMore{}; // the text may go on
            const std::size_t end = lt ? static_cast<const char*>(lt) - m_doc.data() : n;
            const std::string_view text = m_doc.substr(m_pos, end - m_pos);
            // Text outside the root may only be white space, and it is skipped.
            if (m_stack.empty()) {
                for (char t : text)
                    if (!isSpace(t))
                        fail("text outside the root element");
                m_pos = end;
                continue;
            }
            m_tokenBegin = m_pos;
            m_tokenEnd = end;
            // The text is raw; entities are decoded only by appendText.
            m_text = text;
            m_cdata = false;
            m_pos = end;
            return Token::Text;
        }
        // A '<' at the last available byte cannot yet tell which kind of token it opens.
        if (m_pos + 1 >= n)
            fail("the document ends inside a tag");
        const char d = m_doc[m_pos + 1];
        if (d == '/') {
            parseEndTag();
            return Token::EndElement;
        }
        if (d == '!' || d == '?') {
            // Only CDATA comes back, as a Text token; comments and processing instructions are
            // skipped.
            if (skipMarkup())
                return Token::Text;
            continue;
        }
        parseStartTag();
        return Token::StartElement;
    }
}

void XmlScanner::parseStartTag()
{
    if (m_rootClosed)
        fail("a second root element");
    const std::size_t n = m_doc.size();
    m_tokenBegin = m_pos;
    const std::size_t nameBegin = m_pos + 1;
    std::size_t p = scanName(nameBegin);
    if (p == nameBegin)
        fail("an invalid element name");
    m_name = m_doc.substr(nameBegin, p - nameBegin);
    m_localName = localPart(m_name);
    m_attributes.clear();
    m_selfClosing = false;
    for (;;) {
        // The position before the spaces is kept so an attribute that follows a value directly, as
        // in a="1"b="2", is refused.
        const std::size_t before = p;
        while (p < n && isSpace(m_doc[p]))
            ++p;
        if (p >= n)
            fail("the document ends inside a tag");
        if (m_doc[p] == '>') {
            ++p;
            break;
        }
        if (m_doc[p] == '/') {
            if (p + 1 >= n || m_doc[p + 1] != '>')
                fail("'/' not followed by '>'");
            p += 2;
            m_selfClosing = true;
            break;
        }
        if (p == before)
            fail("attributes not separated by white space");
        const std::size_t attrBegin = p;
        p = scanName(p);
        if (p == attrBegin)
            fail("an invalid attribute name");
        const std::string_view attrName = m_doc.substr(attrBegin, p - attrBegin);
        while (p < n && isSpace(m_doc[p]))
            ++p;
        if (p >= n || m_doc[p] != '=')
            fail("an attribute without a value");
        ++p;
        while (p < n && isSpace(m_doc[p]))
            ++p;
        if (p >= n || (m_doc[p] != '"' && m_doc[p] != '\''))
            fail("an attribute value without quotes");
        const char quote = m_doc[p];
        const std::size_t valueBegin = p + 1;
        // The value runs to the next matching quote, so the other quote may appear inside it.
        const void* close = std::memchr(m_doc.data() + valueBegin, quote, n - valueBegin);
        if (!close)
            fail("an unterminated attribute value");
        const std::size_t valueEnd = static_cast<const char*>(close) - m_doc.data();
        const std::string_view value = m_doc.substr(valueBegin, valueEnd - valueBegin);
        if (value.find('<') != std::string_view::npos)
            fail("'<' in an attribute value");
        // Duplicates are found by their qualified name, in a linear pass over the tag's
        // attributes.
        for (const auto& a : m_attributes)
            if (a.name == attrName)
                fail("a repeated attribute");
        m_attributes.push_back({attrName, value});
        p = valueEnd + 1;
    }
    m_pos = p;
    m_tokenEnd = p;
    m_rootSeen = true;
    // The name is a view into the document; end tags are compared against it.
    m_stack.push_back(m_name);
    m_pendingEnd = m_selfClosing;
}

void XmlScanner::parseEndTag()
{
    const std::size_t n = m_doc.size();
    m_tokenBegin = m_pos;
    const std::size_t nameBegin = m_pos + 2;
    std::size_t p = scanName(nameBegin);
    if (p == nameBegin)
        fail("an invalid end tag");
    m_name = m_doc.substr(nameBegin, p - nameBegin);
    m_localName = localPart(m_name);
    while (p < n && isSpace(m_doc[p]))
        ++p;
    if (p >= n || m_doc[p] != '>')
        fail("an unterminated end tag");
    // Names are compared qualified, so "</x:a>" does not close "<a>".
    if (m_stack.empty() || m_stack.back() != m_name)
        fail("an end tag that does not match its start tag");
    m_stack.pop_back();
    if (m_stack.empty())
        m_rootClosed = true;
    m_pos = p + 1;
    m_tokenEnd = m_pos;
}

bool XmlScanner::skipMarkup()
{
    const std::string_view rest = m_doc.substr(m_pos);
    // The search starts past the opener. This keeps "<!-->" from counting as closed by its own
    // dashes, while "<!---->" still closes at offset 4 and m_pos moves 7 bytes.
    auto skipTo = [&](std::string_view terminator, std::size_t from) {
        const std::size_t at = m_doc.find(terminator, m_pos + from);
        if (at == std::string_view::npos)
            fail("unterminated markup");
        return at;
    };
    if (rest.substr(0, 4) == "<!--") {
        m_pos = skipTo("-->", 4) + 3;
        return false;
    }
    if (rest.substr(0, 2) == "<?") {
        m_pos = skipTo("?>", 2) + 2;
        return false;
    }
    if (rest.substr(0, 9) == "<![CDATA[") {
        if (m_stack.empty())
            fail("CDATA outside the root element");
        const std::size_t end = skipTo("]]>", 9);
        m_tokenBegin = m_pos;
        m_text = m_doc.substr(m_pos + 9, end - m_pos - 9);
        m_cdata = true;
        m_pos = end + 3;
        m_tokenEnd = m_pos;
        return true;
    }
    // Any other markup that starts with "<!" falls through to unknown markup.
    if (rest.substr(0, 9) == "<!DOCTYPE")
        fail("document type declarations are not accepted");
    fail("unknown markup");
}

void XmlScanner::skipElement()
{
    // Reads tokens until depth() falls one below its value at the call. Called right after a
    // StartElement, this consumes the rest of that element through its end.
    const int target = depth() - 1;
    while (depth() > target) {
        if (next() == Token::EndOfDocument)
            fail("the document ends inside an element");
    }
}

void XmlScanner::appendText(std::string& out) const
{
    // CDATA is copied verbatim; ordinary text has its entities and line breaks decoded.
    if (m_cdata)
        out.append(m_text);
    else
        appendDecoded(out, m_text);
}

void XmlScanner::appendDecoded(std::string& out, std::string_view raw)
{
    std::size_t i = 0;
    const std::size_t n = raw.size();
    while (i < n) {
        std::size_t j = i;
        // Copies the runs between '&' and '\r' in bulk. CR LF and a lone CR both become LF.
        while (j < n && raw[j] != '&' && raw[j] != '\r')
            ++j;
        out.append(raw.data() + i, j - i);
        if (j >= n)
            break;
        if (raw[j] == '\r') {
            out += '\n';
            i = (j + 1 < n && raw[j + 1] == '\n') ? j + 2 : j + 1;
            continue;
        }
        const std::size_t semi = raw.find(';', j);
        // The ';' must come within 12 bytes of the '&', or the reference is refused.
        if (semi == std::string_view::npos || semi - j > 12)
            throw XmlError("malformed XML: an unterminated entity reference");
        const std::string_view ref = raw.substr(j + 1, semi - j - 1);
        if (ref == "lt")
            out += '<';
        else if (ref == "gt")
            out += '>';
        else if (ref == "amp")
            out += '&';
        else if (ref == "quot")
            out += '"';
        else if (ref == "apos")
            out += '\'';
        else if (ref.size() >= 2 && ref[0] == '#') {
            // For example, "&#65;" and "&#x41;" both give 'A'; only a lowercase 'x' marks hex.
            unsigned long cp = 0;
            const bool hex = ref[1] == 'x';
            const std::string_view digits = ref.substr(hex ? 2 : 1);
            if (digits.empty())
                throw XmlError("malformed XML: an empty character reference");
            for (char ch : digits) {
                int v;
                if (ch >= '0' && ch <= '9')
                    v = ch - '0';
                else if (hex && ch >= 'a' && ch <= 'f')
                    v = ch - 'a' + 10;
                else if (hex && ch >= 'A' && ch <= 'F')
                    v = ch - 'A' + 10;
                else
                    throw XmlError("malformed XML: a bad character reference");
                cp = cp * (hex ? 16 : 10) + v;
                // Checked after each digit, so cp cannot overflow. "&#9999999;" fails at its
                // seventh digit, which gives 9999999, above 1114111.
                if (cp > 0x10FFFF)
                    throw XmlError("malformed XML: a character reference out of range");
            }
            // Zero and surrogate code points are refused because they are not characters that
            // UTF-8 may carry.
            if (cp == 0 || (cp >= 0xD800 && cp <= 0xDFFF))
                throw XmlError("malformed XML: a character reference to an invalid character");
            appendUtf8(out, cp);
        } else {
            throw XmlError("malformed XML: an unknown entity &" + std::string(ref) + ";");
        }
        i = semi + 1;
    }
}

} // namespace spreadsheet
