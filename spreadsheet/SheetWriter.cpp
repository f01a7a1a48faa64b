/*
 * Writes an edited worksheet's XML to a sink by copying the original text and splicing in only
 * what changed. writeSheetXml first works out the used range from surviving rows and overrides. It
 * then copies everything before sheetData with the dimension's ref replaced, and walks the
 * original rows and the rows with overrides together in physical order, writing each through
 * writeRow into a buffer that goes to the sink about every mebibyte. The rest of the part is
 * copied as is or, after deletions, passed through fixTail, where RowMapper renumbers range
 * references with SheetEditor::logicalRow.
 */
#include "spreadsheet/SheetWriter.h"

#include "spreadsheet/XmlScanner.h"

#include <algorithm>
#include <charconv>
#include <optional>

namespace spreadsheet
{

namespace
{

bool isSpace(char c)
{
    return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}

struct AttributeSpan {
    std::size_t begin = 0;      // first char of the name, after the white space before it
    std::size_t valueBegin = 0; // after the quote
    std::size_t valueEnd = 0;   // the closing quote
};

// Matches name only as a whole attribute: white space before it, then optional spaces, '=' and a
// quoted value. Any other hit is passed over and the search resumes one character later, so the r
// of "<row" is skipped because '<' precedes it. In <c r="B3" s="4"> a search for "s" gives a span
// around the 4. An unclosed quote ends the search with nothing found.
std::optional<AttributeSpan> findAttribute(std::string_view tag, std::string_view name)
{
    std::size_t from = 0;
    for (;;) {
        const std::size_t at = tag.find(name, from);
        if (at == std::string_view::npos)
            return std::nullopt;
        from = at + 1;
        if (at == 0 || !isSpace(tag[at - 1]))
            continue;
        std::size_t p = at + name.size();
        while (p < tag.size() && isSpace(tag[p]))
            ++p;
        if (p >= tag.size() || tag[p] != '=')
            continue;
        ++p;
        while (p < tag.size() && isSpace(tag[p]))
            ++p;
        if (p >= tag.size() || (tag[p] != '"' && tag[p] != '\''))
            continue;
        const std::size_t close = tag.find(tag[p], p + 1);
        if (close == std::string_view::npos)
            return std::nullopt;
        return AttributeSpan{at, p + 1, close};
    }
}

// replaceAttribute() appending to out, which saves a string per cell when
// every row moves.
bool appendReplacingAttribute(std::string& out, std::string_view tag, std::string_view name,
                              std::string_view newValue, bool remove = false)
{
    const auto span = findAttribute(tag, name);
    if (!span) {
        out.append(tag);
        return false;
    }
    // The white space before the name goes too, so dropping spans from <row r="5" spans="1:3">
    // leaves <row r="5">.
    if (remove) {
        std::size_t start = span->begin;
        while (start > 0 && isSpace(tag[start - 1]))
            --start;
        out.append(tag.substr(0, start));
        out.append(tag.substr(span->valueEnd + 1));
        return true;
    }
    // Cuts after the opening quote and resumes at the closing one, so the original quote character
    // is kept.
    out.append(tag.substr(0, span->valueBegin));
    out.append(newValue);
    out.append(tag.substr(span->valueEnd));
    return true;
}

void appendNumber(std::string& out, std::uint32_t n)
{
    // Sixteen chars hold any 32-bit value, which has at most ten digits.
    char buffer[16];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, n);
    out.append(buffer, r.ptr);
}

void appendCellRef(std::string& out, std::uint32_t column, std::uint32_t row)
{
    appendColumnLetters(out, column);
    appendNumber(out, row);
}

bool needsEscape(char c)
{
    return c == '&' || c == '<' || c == '>' ||
           (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r');
}

void appendEscaped(std::string& out, std::string_view text)
{
    // Most texts need no escaping and are appended whole, without the per-character loop; quotes
    // never need it because the text is element content.
    if (std::none_of(text.begin(), text.end(), needsEscape)) {
        out.append(text);
        return;
    }
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        default:
            // Control characters that XML 1.0 cannot carry are written in the _xHHHH_ form, so
            // byte 0x01 becomes _x0001_.
            if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r') {
                static const char hex[] = "0123456789ABCDEF";
                out += "_x00";
                out += hex[(c >> 4) & 0xF];
                out += hex[c & 0xF];
                out += '_';
            } else {
                out += c;
            }
        }
    }
}

// A reference such as "$B$3" or "B3:D9" or "3:5"; columns-only references
// have no rows and stay as they are.
struct RangeRef {
    std::string col1, col2; // letters with any '$'
    bool abs1 = false, abs2 = false;
    std::uint32_t row1 = 0, row2 = 0;
    bool single = true;
};

// Reads one end of a reference. col keeps a leading '$' but not the one before the row, which goes
// to absRow. "$B$3" gives col "$B", absRow true, row 3. "B" succeeds with row 0, marking a whole
// column, and "3" gives an empty col with row 3. Empty text or trailing characters fail.
bool parseRef(std::string_view text, std::string& col, bool& absRow, std::uint32_t& row)
{
    std::size_t i = 0;
    if (i < text.size() && text[i] == '$')
        ++i;
    while (i < text.size() && std::isalpha(static_cast<unsigned char>(text[i])))
        ++i;
    col = std::string(text.substr(0, i));
    absRow = i < text.size() && text[i] == '$';
    if (absRow)
        ++i;
    if (i == text.size()) {
        row = 0;
        return !col.empty();
    }
    const auto r = std::from_chars(text.data() + i, text.data() + text.size(), row);
    return r.ec == std::errc() && r.ptr == text.data() + text.size();
}

class RowMapper
{
public:
    explicit RowMapper(const SheetEditor& sheet) : m_sheet(sheet) {}

    // The range's rows after the deletions; false when none is left.
    bool map(std::uint32_t& first, std::uint32_t& last) const
    {
        // Mapping the row before the range and adding one gives the new number of the first
        // surviving row, even when the range's own first row is deleted. If every row is gone the
        // two ends cross. Example: if logicalRow gives 2 for rows 2 and 4 and gives 3 for row 5,
        // then 3:5 becomes 3:3, while 3:4 yields 3 and 2 and is rejected.
        const std::uint32_t newFirst = m_sheet.logicalRow(first - 1) + 1;
        const std::uint32_t newLast = m_sheet.logicalRow(last);
        if (newLast < newFirst)
            return false;
        first = newFirst;
        last = newLast;
        return true;
    }

    // A space-separated list of references; an empty result means none is left.
    std::string mapList(std::string_view list) const
    {
        // References that map to nothing are dropped and the rest are joined by single spaces, so
        // "A3:B4  C9" with row 9 gone becomes "A3:B4".
        std::string out;
        std::size_t i = 0;
        while (i < list.size()) {
            while (i < list.size() && list[i] == ' ')
                ++i;
            std::size_t end = list.find(' ', i);
            if (end == std::string_view::npos)
                end = list.size();
            if (end > i) {
                std::string mapped = mapOne(list.substr(i, end - i));
                if (!mapped.empty()) {
                    if (!out.empty())
                        out += ' ';
                    out += mapped;
                }
            }
            i = end;
        }
        return out;
    }

private:
    std::string mapOne(std::string_view ref) const
    {
        const auto colon = ref.find(':');
        std::string c1, c2;
        bool a1 = false, a2 = false;
        std::uint32_t r1 = 0, r2 = 0;
        // A reference that does not parse is kept unchanged, not dropped.
        if (!parseRef(ref.substr(0, colon), c1, a1, r1))
            return std::string(ref);
        if (colon == std::string_view::npos) {
            c2 = c1;
            a2 = a1;
            r2 = r1;
        } else if (!parseRef(ref.substr(colon + 1), c2, a2, r2)) {
            return std::string(ref);
        }
        // Whole-column references such as "A:C" do not move with rows.
        if (r1 == 0 || r2 == 0)
            return std::string(ref); // whole columns
        // A reversed range like "B9:B3" is written with its rows ascending.
        if (r2 < r1)
            std::swap(r1, r2);
        if (!map(r1, r2))
            return {};
        // A range keeps its colon form even when it shrinks to one row, e.g. "B3:D5" with rows 4
        // and 5 gone becomes "B3:D3".
        std::string out = c1 + (a1 ? "$" : "") + std::to_string(r1);
        if (colon != std::string_view::npos)
            out += ":" + c2 + (a2 ? "$" : "") + std::to_string(r2);
        else if (r2 != r1)
            out += ":" + c2 + (a2 ? "$" : "") + std::to_string(r2);
        return out;
    }

    const SheetEditor& m_sheet;
};

// Rewrites the part of the sheet after </sheetData> for deleted rows.
std::string fixTail(const SheetEditor& sheet, std::string_view inner)
{
    const RowMapper mapper(sheet);
    // The wrapper root makes the tail one document for the scanner. copied starts at 3, past
    // "<w>", and the final copy stops 4 before the end, so neither wrapper tag reaches the output.
    std::string doc = "<w>";
    doc += inner;
    doc += "</w>";
    XmlScanner scanner(doc);
    scanner.next(); // <w>
    std::string out;
    std::size_t copied = 3;
    auto copyTo = [&](std::size_t pos) {
        out.append(doc, copied, pos - copied);
        copied = pos;
    };
    for (;;) {
        const auto t = scanner.next();
        if (t == XmlScanner::Token::EndElement && scanner.depth() == 0)
            break;
        // Only the listed elements are rebuilt; everything else, text between elements included,
        // is skipped here and later copied unchanged by copyTo.
        if (t != XmlScanner::Token::StartElement)
            continue;
        const std::string_view name = scanner.localName();
        const std::size_t begin = scanner.tokenBegin();
        const std::string startTag(doc.substr(begin, scanner.tokenEnd() - begin));
        const bool container = name == "mergeCells" || name == "hyperlinks" || name == "dataValidations" ||
                               name == "protectedRanges" || name == "ignoredErrors";
        const bool single = name == "conditionalFormatting" || name == "autoFilter";
        if (!container && !single) {
            scanner.skipElement();
            continue;
        }
        copyTo(begin);
        if (single) {
            const char* attr = name == "autoFilter" ? "ref" : "sqref";
            bool found = false;
            // The attribute is read while the scanner is still on the start tag, before
            // skipElement moves on.
            const std::string mapped = mapper.mapList(scanner.attribute(attr, &found));
            scanner.skipElement();
            const std::size_t end = scanner.tokenEnd();
            // An element that lacks the attribute is kept unchanged.
            if (found && mapped.empty()) {
                copied = end; // every row of it is gone
                continue;
            }
            out += found ? replaceAttribute(startTag, attr, mapped) : startTag;
            // Only the start tag is rewritten; the body and end tag come from the original. For a
            // self-closing element startTag already spans it all and nothing more is copied.
            copied = begin + startTag.size();
            copyTo(end);
            continue;
        }
        // a container of elements that each carry ref or sqref
        std::string children;
        // Children are gathered apart so the container's count can be set to the number kept; each
        // kept child keeps its body and end tag as they were.
        int kept = 0;
        std::size_t end = scanner.tokenEnd();
        if (!scanner.isSelfClosing()) {
            for (;;) {
                const auto ct = scanner.next();
                // An end tag that takes the depth back to the wrapper root closes the container.
                if (ct == XmlScanner::Token::EndElement && scanner.depth() < 2) {
                    end = scanner.tokenEnd();
                    break;
                }
                if (ct != XmlScanner::Token::StartElement)
                    continue;
                const std::size_t childBegin = scanner.tokenBegin();
                const std::string childTag(doc.substr(childBegin, scanner.tokenEnd() - childBegin));
                bool hasRef = false;
                bool hasSqref = false;
                const std::string_view ref = scanner.attribute("ref", &hasRef);
                const std::string_view sqref = scanner.attribute("sqref", &hasSqref);
                const std::string mapped = mapper.mapList(hasRef ? ref : sqref);
                scanner.skipElement();
                const std::size_t childEnd = scanner.tokenEnd();
                // Children with neither ref nor sqref are kept as they are.
                if ((hasRef || hasSqref) && mapped.empty())
                    continue;
                // a merge that shrank to one cell is no merge
                if (name == "mergeCells" && mapped.find(':') == std::string::npos)
                    continue;
                ++kept;
                children += (hasRef || hasSqref)
                                ? replaceAttribute(childTag, hasRef ? "ref" : "sqref", mapped)
                                : childTag;
                children.append(doc, childBegin + childTag.size(), childEnd - childBegin - childTag.size());
            }
        }
        copied = end;
        // With copied already past the container, one left with no children disappears whole,
        // start and end tags included.
        if (kept == 0)
            continue;
        // E.g. a mergeCells with count="3" that lost one merge is written with count="2"; its end
        // tag is rebuilt with the scanner's qualified name.
        out += replaceAttribute(startTag, "count", std::to_string(kept));
        out += children;
        out += "</";
        out += scanner.qualifiedName();
        out += '>';
    }
    copyTo(doc.size() - 4);
    return out;
}

} // namespace

std::string replaceAttribute(std::string_view tag, std::string_view name, std::string_view newValue,
                             bool remove)
{
    std::string out;
    appendReplacingAttribute(out, tag, name, newValue, remove);
    return out;
}

void writeSheetXml(const SheetEditor& sheet, const std::function<void(std::string_view)>& sink)
{
    const SheetData& data = sheet.data();
    const std::string_view xml = data.xml;
    const std::string& prefix = data.prefix;
    // A sheetDataEnd of 0 means no sheetData element was found.
    if (data.sheetDataEnd == 0)
        throw XmlError("the worksheet has no sheetData element");

    const std::vector<std::uint32_t> overrideRows = sheet.rowsWithOverrides();

    // The used range after the changes, for the dimension.
    std::uint32_t minRow = UINT32_MAX, maxRow = 0, minCol = UINT32_MAX, maxCol = 0;
    // Takes each row's first and last cell as its outermost columns, so a row's cells are expected
    // in column order.
    auto extend = [&](std::uint32_t logical, std::uint32_t column) {
        minRow = std::min(minRow, logical);
        maxRow = std::max(maxRow, logical);
        minCol = std::min(minCol, column);
        maxCol = std::max(maxCol, column);
    };
    for (const RowRecord& row : data.rows) {
        if (row.cellCount == 0 || sheet.isDeleted(row.number))
            continue;
        const std::uint32_t logical = sheet.logicalRow(row.number);
        extend(logical, data.cells[row.firstCell].column);
        extend(logical, data.cells[row.firstCell + row.cellCount - 1].column);
    }
    // Overrides widen the range even when their text is empty. Cells at B2 and D7 give "B2:D7", a
    // lone C4 gives "C4", and nothing left gives "A1".
    for (std::uint32_t physical : overrideRows) {
        if (sheet.isDeleted(physical))
            continue;
        const std::uint32_t logical = sheet.logicalRow(physical);
        for (auto i = sheet.firstOverride(physical); i != SheetEditor::kNone; i = sheet.override(i).next)
            extend(logical, sheet.override(i).column);
    }
    std::string dimension;
    if (maxRow == 0) {
        dimension = "A1";
    } else {
        appendCellRef(dimension, minCol, minRow);
        if (maxRow != minRow || maxCol != minCol) {
            dimension += ':';
            appendCellRef(dimension, maxCol, maxRow);
        }
    }

    // Everything before <sheetData>, with the dimension replaced.
    {
        XmlScanner scanner(xml);
        std::size_t dimensionBegin = 0, dimensionEnd = 0;
        for (auto t = scanner.next(); t != XmlScanner::Token::EndOfDocument; t = scanner.next()) {
            if (t != XmlScanner::Token::StartElement)
                continue;
            if (scanner.tokenBegin() >= data.sheetDataBegin)
                break;
            // Only a dimension directly under the root counts; other children are skipped whole. A
            // sheet without one gets none added.
            if (scanner.depth() == 2 && scanner.localName() == "dimension") {
                dimensionBegin = scanner.tokenBegin();
                dimensionEnd = scanner.tokenEnd();
                break;
            }
            if (scanner.depth() > 1)
                scanner.skipElement();
        }
        if (dimensionEnd > 0) {
            sink(xml.substr(0, dimensionBegin));
            sink(replaceAttribute(xml.substr(dimensionBegin, dimensionEnd - dimensionBegin), "ref",
                                  dimension));
            sink(xml.substr(dimensionEnd, data.sheetDataBegin - dimensionEnd));
        } else {
            sink(xml.substr(0, data.sheetDataBegin));
        }
    }
    // A self-closing <sheetData/> is written as an open and close pair, so rows can go between
    // them.
    const bool selfClosing = data.contentBegin == data.sheetDataEnd;
    if (selfClosing)
        sink("<" + prefix + "sheetData>");
    else
        sink(xml.substr(data.sheetDataBegin, data.contentBegin - data.sheetDataBegin));

    std::string buffer;
    // Rows gather here, reserved at 2 MiB, and go to the sink once 1 MiB is held.
    buffer.reserve(1 << 21);
    auto flush = [&](bool force) {
        if (force || buffer.size() >= (1u << 20)) {
            sink(buffer);
            buffer.clear();
        }
    };
    struct Written {
        std::uint32_t column;
        std::string_view text;
    };
    std::vector<Written> written;
    // New element names carry the sheet's own prefix, so they share the copied elements'
    // namespace.
    const std::string cellOpen = "<" + prefix + "c r=\"";
    const std::string cellClose = "</" + prefix + "c>";
    const std::string rowOpen = "<" + prefix + "row r=\"";
    const std::string rowClose = "</" + prefix + "row>";
    const std::string inlineOpen = " t=\"inlineStr\"><" + prefix + "is><" + prefix + "t";
    const std::string inlineClose = "</" + prefix + "t></" + prefix + "is>" + cellClose;
    // Scratch strings kept across rows, so that a row costs no allocation.
    std::string number;
    std::string tag;
    std::string unspanned;
    std::string ref;

    auto writeText = [&](std::string_view text) {
        // Empty text closes the cell tag at once: the cell is written empty, keeping any style set
        // before.
        if (text.empty()) {
            buffer += "/>";
            return;
        }
        buffer += inlineOpen;
        // Leading or trailing white space needs xml:space="preserve" or readers may drop it.
        if (isSpace(text.front()) || isSpace(text.back()))
            buffer += " xml:space=\"preserve\"";
        buffer += '>';
        appendEscaped(buffer, text);
        buffer += inlineClose;
    };

    auto writeRow = [&](const RowRecord* row, std::uint32_t physical) {
        const std::uint32_t logical = sheet.logicalRow(physical);
        written.clear();
        // Only the first override met for a column is used; later ones in the chain for that
        // column are skipped.
        for (auto i = sheet.firstOverride(physical); i != SheetEditor::kNone; i = sheet.override(i).next) {
            const auto& o = sheet.override(i);
            const bool newer = std::none_of(written.begin(), written.end(),
                                            [&](const Written& w) { return w.column == o.column; });
            if (newer)
                written.push_back({o.column, sheet.overrideText(o)});
        }
        // A row without overrides that keeps its number is copied byte for byte.
        if (row && written.empty() && logical == physical) {
            buffer.append(xml.substr(row->xmlBegin, row->xmlEnd - row->xmlBegin));
            return;
        }
        std::sort(written.begin(), written.end(),
                  [](const Written& a, const Written& b) { return a.column < b.column; });
        number.clear();
        appendNumber(number, logical);
        bool rowSelfClosing = false;
        if (row) {
            tag.clear();
            appendReplacingAttribute(tag, xml.substr(row->xmlBegin, row->startTagEnd - row->xmlBegin), "r",
                                     number);
            // spans is dropped once new cells are written, as the old span may not cover their
            // columns.
            if (!written.empty()) {
                unspanned.clear();
                appendReplacingAttribute(unspanned, tag, "spans", {}, true);
                tag.swap(unspanned);
            }
            // <row r="5"/> is opened as <row r="5">: the '/' and any white space before it are
            // erased so cells and the end tag can follow.
            rowSelfClosing = tag.size() >= 2 && tag[tag.size() - 2] == '/';
            if (rowSelfClosing) {
                tag.erase(tag.size() - 2, 1);
                while (tag.size() >= 2 && isSpace(tag[tag.size() - 2]))
                    tag.erase(tag.size() - 2, 1);
            }
            buffer += tag;
        } else {
            buffer += rowOpen;
            buffer += number;
            buffer += "\">";
        }
        std::size_t w = 0;
        const std::uint32_t cellCount = row ? row->cellCount : 0;
        // Original cells and written ones are merged by column; the extra step with column
        // UINT32_MAX writes overrides to the right of every original cell.
        for (std::uint32_t k = 0; k <= cellCount; ++k) {
            const CellRecord* cell = k < cellCount ? &data.cells[row->firstCell + k] : nullptr;
            const std::uint32_t column = cell ? cell->column : UINT32_MAX;
            while (w < written.size() && written[w].column < column) {
                buffer += cellOpen;
                appendColumnLetters(buffer, written[w].column);
                buffer += number;
                buffer += '"';
                writeText(written[w].text);
                ++w;
            }
            if (!cell)
                break;
            const std::string_view cellXml = xml.substr(cell->xmlBegin, cell->xmlEnd - cell->xmlBegin);
            if (w < written.size() && written[w].column == column) {
                // the written text replaces the cell; its style stays
                const auto tagEnd = cellXml.find('>');
                const std::string_view cellTag = cellXml.substr(0, tagEnd + 1);
                // Only the old cell's s attribute survives; its type, value and formula give way
                // to the inline text.
                const auto style = findAttribute(cellTag, "s");
                buffer += cellOpen;
                appendColumnLetters(buffer, column);
                buffer += number;
                buffer += '"';
                if (style) {
                    buffer += " s=\"";
                    buffer += cellTag.substr(style->valueBegin, style->valueEnd - style->valueBegin);
                    buffer += '"';
                }
                writeText(written[w].text);
                ++w;
                continue;
            }
            if (logical == physical) {
                buffer += cellXml;
                continue;
            }
            const auto tagEnd = cellXml.find('>');
            const std::string_view cellTag = cellXml.substr(0, tagEnd + 1);
            ref.clear();
            appendColumnLetters(ref, column);
            ref += number;
            // In a moved row the cell's r is rewritten, or inserted after the element name when
            // the cell had none.
            if (const auto span = findAttribute(cellTag, "r")) {
                buffer.append(cellTag.substr(0, span->valueBegin));
                buffer += ref;
                buffer.append(cellTag.substr(span->valueEnd));
            } else {
                const auto nameEnd = cellTag.find_first_of(" \t\r\n/>");
                buffer += cellTag.substr(0, nameEnd);
                buffer += " r=\"";
                buffer += ref;
                buffer += '"';
                buffer += cellTag.substr(nameEnd);
            }
            buffer += cellXml.substr(tagEnd + 1);
        }
        buffer += rowClose;
    };

    std::size_t o = 0;
    // Original rows and override rows are merged by physical number, with rowsWithOverrides taken
    // as ascending; the step past the end, numbered UINT32_MAX, writes override-only rows after
    // the last original one.
    for (std::size_t r = 0; r <= data.rows.size(); ++r) {
        const RowRecord* row = r < data.rows.size() ? &data.rows[r] : nullptr;
        const std::uint32_t number = row ? row->number : UINT32_MAX;
        while (o < overrideRows.size() && overrideRows[o] < number) {
            if (!sheet.isDeleted(overrideRows[o]))
                writeRow(nullptr, overrideRows[o]);
            ++o;
            flush(false);
        }
        if (!row)
            break;
        // This row's overrides are applied by writeRow below, so its entry is consumed here.
        if (o < overrideRows.size() && overrideRows[o] == number)
            ++o;
        if (!sheet.isDeleted(number))
            writeRow(row, number);
        flush(false);
    }
    flush(true);

    if (selfClosing)
        sink("</" + prefix + "sheetData>");
    else
        sink(xml.substr(data.contentEnd, data.sheetDataEnd - data.contentEnd));

    // The last "</" is the root's end tag; only with deletions is the stretch between sheetData
    // and it run through fixTail.
    const std::size_t rootClose = xml.rfind("</");
    if (!sheet.hasDeletions() || rootClose == std::string_view::npos || rootClose < data.sheetDataEnd) {
        sink(xml.substr(data.sheetDataEnd));
        return;
    }
    sink(fixTail(sheet, xml.substr(data.sheetDataEnd, rootClose - data.sheetDataEnd)));
    sink(xml.substr(rootClose));
}

} // namespace spreadsheet
