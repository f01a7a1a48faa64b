#pragma once

#include <cstddef>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace spreadsheet
{

class XmlError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// A pull tokenizer over a whole XML document held in memory, made for the
// large parts of a workbook: it hands out views into the document instead of
// building a tree, checks that the document is well formed (names, quoting,
// nesting, a single root) and refuses document type declarations, so entity
// expansion cannot blow up. Namespace prefixes are not resolved; callers
// compare local names.
class XmlScanner
{
public:
    enum class Token { StartElement, EndElement, Text, EndOfDocument };

    struct Attribute {
        std::string_view name;
        std::string_view rawValue;
    };

    explicit XmlScanner(std::string_view document);
    // A document that is still arriving, such as a part being inflated on
    // another thread: more(have) blocks until more than have bytes of it are
    // there (or all of them) and returns how many are. Tokens are handed out
    // only once they are there whole; an error is reported as it would be on
    // the whole document. Exceptions from more() pass through next().
    using MoreInput = std::function<std::size_t(std::size_t have)>;
    XmlScanner(std::string_view document, MoreInput more);

    // Throws XmlError when the document is not well formed.
    Token next();

    std::string_view qualifiedName() const { return m_name; }
    std::string_view localName() const { return m_localName; }
    bool isSelfClosing() const { return m_selfClosing; }
    const std::vector<Attribute>& attributes() const { return m_attributes; }
    // The undecoded value of the attribute with this local name, or nullptr
    // semantics through found.
    std::string_view attribute(std::string_view localName, bool* found = nullptr) const;

    // Text token: the raw characters (entities not resolved) or CDATA content.
    std::string_view rawText() const { return m_text; }
    bool isCData() const { return m_cdata; }
    void appendText(std::string& out) const;

    // Byte range of the current token in the document.
    std::size_t tokenBegin() const { return m_tokenBegin; }
    std::size_t tokenEnd() const { return m_tokenEnd; }
    // Elements open around the current token (a start tag counts itself).
    int depth() const { return static_cast<int>(m_stack.size()); }

    // After a start element: skips to its end element (which becomes current).
    void skipElement();

    // Resolves entity and character references; CR LF and CR become LF.
    static void appendDecoded(std::string& out, std::string_view raw);
    static std::string_view localPart(std::string_view qualified);

private:
    struct NeedMore {
    };
    [[noreturn]] void fail(const char* what) const;
    bool arriving() const { return m_doc.size() < m_whole.size(); }
    void waitForMore();
    Token nextToken();
    void parseStartTag();
    void parseEndTag();
    bool skipMarkup(); // comment, PI, CDATA; true when a CDATA token was produced
    std::size_t scanName(std::size_t pos) const;

    std::string_view m_whole;
    std::string_view m_doc; // the part of m_whole there so far
    MoreInput m_more;
    std::size_t m_pos = 0;
    std::size_t m_tokenBegin = 0;
    std::size_t m_tokenEnd = 0;
    std::string_view m_name;
    std::string_view m_localName;
    std::string_view m_text;
    bool m_cdata = false;
    bool m_selfClosing = false;
    bool m_pendingEnd = false;
    bool m_rootSeen = false;
    bool m_rootClosed = false;
    std::vector<Attribute> m_attributes;
    std::vector<std::string_view> m_stack;
};

} // namespace spreadsheet
