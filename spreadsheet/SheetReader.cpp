/*
 * Parses a worksheet's XML in one pass into the row and cell records of a SheetData, and loads a
 * sheet from a package while its bytes are still being inflated. Plain values stay offsets into
 * the XML; values that need entity, line-end or escape decoding are decoded into the arena; shared
 * string cells keep their index. Each row's cells are sorted by column when the row closes, and
 * out-of-order rows are sorted once at the end. readSheet orders the work so errors come out in a
 * fixed part order.
 */
#include "spreadsheet/SheetReader.h"

#include "spreadsheet/SheetInflater.h"
#include "spreadsheet/SpreadsheetError.h"
#include "spreadsheet/XmlScanner.h"

#include <algorithm>
#include <charconv>

namespace spreadsheet
{

namespace
{

// from_chars reads a leading run of digits, so "12x" gives 12; no digits or an overflow give
// fallback.
std::uint32_t toUInt(std::string_view text, std::uint32_t fallback)
{
    std::uint32_t value = fallback;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), value);
    return r.ec == std::errc() ? value : fallback;
}

// A missing type or "n" is a number; any unlisted type, such as "str" or "inlineStr", is treated
// as text.
CellKind kindFromType(std::string_view t)
{
    if (t.empty() || t == "n")
        return CellKind::Number;
    if (t == "s")
        return CellKind::Shared;
    if (t == "b")
        return CellKind::Boolean;
    if (t == "e")
        return CellKind::Error;
    return CellKind::String; // str, inlineStr, d
}

// buffer gathers the value once it can no longer stay a view into the XML.
struct CellState {
    CellRecord cell;
    bool inlineString = false;
    bool sawValue = false;
    std::string buffer; // decoded value when it cannot be a view
    bool buffered = false;
};

} // namespace

void parseSheetXml(SheetData& data)
{
    parseSheetXml(data, {});
}

void parseSheetXml(SheetData& data, const XmlScanner::MoreInput& more)
{
    XmlScanner scanner(data.xml, more);
    auto t = scanner.next();
    if (t != XmlScanner::Token::StartElement || scanner.localName() != "worksheet")
        throw XmlError("the part is not a worksheet");
    {
        const auto q = scanner.qualifiedName();
        const auto colon = q.find(':');
        // "x:worksheet" keeps "x:"; an unprefixed root keeps an empty prefix.
        data.prefix = colon == std::string_view::npos ? std::string() : std::string(q.substr(0, colon + 1));
    }

    std::uint32_t nextRow = 1;
    bool unordered = false;
    for (;;) {
        t = scanner.next();
        if (t == XmlScanner::Token::EndOfDocument)
            break;
        if (t != XmlScanner::Token::StartElement)
            continue;
        // Only sheetData directly under the root is parsed; every other element is skipped whole.
        if (scanner.depth() != 2 || scanner.localName() != "sheetData") {
            scanner.skipElement();
            continue;
        }
        data.sheetDataBegin = scanner.tokenBegin();
        data.contentBegin = scanner.tokenEnd();
        // A self-closing sheetData has empty content: contentEnd equals contentBegin.
        if (scanner.isSelfClosing()) {
            scanner.next();
            data.contentEnd = data.contentBegin;
            data.sheetDataEnd = scanner.tokenEnd();
            continue;
        }
        // rows
        for (;;) {
            t = scanner.next();
            if (t == XmlScanner::Token::EndElement) { // </sheetData>
                data.contentEnd = scanner.tokenBegin();
                data.sheetDataEnd = scanner.tokenEnd();
                break;
            }
            if (t != XmlScanner::Token::StartElement)
                continue;
            if (scanner.localName() != "row") {
                scanner.skipElement();
                continue;
            }
            RowRecord row;
            bool hasR = false;
            const auto r = scanner.attribute("r", &hasR);
            // A row without r takes the number after the previous row; an r that does not parse
            // gives 0, which is rejected below.
            row.number = hasR ? toUInt(r, 0) : nextRow;
            if (row.number == 0 || row.number > kMaxRows)
                throw XmlError("a row number out of range");
            // A number equal to or below the last row's marks the rows for the final sort.
            if (!data.rows.empty() && row.number <= data.rows.back().number)
                unordered = true;
            nextRow = row.number + 1;
            row.xmlBegin = std::uint32_t(scanner.tokenBegin());
            row.startTagEnd = std::uint32_t(scanner.tokenEnd());
            row.firstCell = std::uint32_t(data.cells.size());
            std::uint32_t nextColumn = 1;
            // cells
            for (;;) {
                t = scanner.next();
                if (t == XmlScanner::Token::EndElement)
                    break; // </row>
                if (t != XmlScanner::Token::StartElement)
                    continue;
                if (scanner.localName() != "c") {
                    scanner.skipElement();
                    continue;
                }
                CellState state;
                CellRecord& cell = state.cell;
                cell.xmlBegin = std::uint32_t(scanner.tokenBegin());
                bool hasRef = false;
                const auto ref = scanner.attribute("r", &hasRef);
                if (hasRef) {
                    // columnFromLetters reads only the letters, so "C12" gives 3.
                    cell.column = columnFromLetters(ref);
                    if (cell.column == 0)
                        throw XmlError("a cell reference out of range");
                } else {
                    // A cell without r follows the previous cell of its row, starting at column 1.
                    cell.column = nextColumn;
                }
                if (cell.column > kMaxColumns)
                    throw XmlError("a cell reference out of range");
                nextColumn = cell.column + 1;
                cell.style = toUInt(scanner.attribute("s"), 0);
                const std::string_view type = scanner.attribute("t");
                const CellKind declared = kindFromType(type);
                // Only inline strings take their text from t elements; other cells take theirs
                // from v.
                state.inlineString = type == "inlineStr";
                if (!scanner.isSelfClosing()) {
                    // children: v, f, is (t, r/t)
                    const int cellDepth = scanner.depth();
                    bool inValue = false;
                    // Holds the depth of an open rPh element, or -1, so that t text inside it is
                    // not taken.
                    int rphDepth = -1;
                    for (;;) {
                        t = scanner.next();
                        if (t == XmlScanner::Token::EndElement) {
                            if (scanner.depth() < cellDepth)
                                break;
                            inValue = false;
                            if (rphDepth >= 0 && scanner.depth() < rphDepth)
                                rphDepth = -1;
                            continue;
                        }
                        if (t == XmlScanner::Token::StartElement) {
                            const auto name = scanner.localName();
                            if (name == "v" && scanner.depth() == cellDepth + 1 && !state.inlineString) {
                                inValue = true;
                                state.sawValue = true;
                            } else if (name == "t" && state.inlineString && rphDepth < 0) {
                                inValue = true;
                                state.sawValue = true;
                            } else if (name == "rPh") {
                                rphDepth = scanner.depth();
                            } else if (name != "is" && name != "r") {
                                scanner.skipElement();
                            }
                            continue;
                        }
                        if (!inValue)
                            continue;
                        const auto raw = scanner.rawText();
                        // The first chunk can stay a view into the XML only if it needs no
                        // decoding: not CDATA, no entity, no carriage return. A second chunk, or
                        // any chunk that needs decoding, switches to the buffer.
                        if (!state.buffered && cell.length == 0 && !scanner.isCData() &&
                            raw.find('&') == std::string_view::npos &&
                            raw.find('\r') == std::string_view::npos) {
                            cell.value = std::uint32_t(raw.data() - data.xml.data());
                            cell.length = std::uint32_t(raw.size());
                        } else {
                            if (!state.buffered) {
                                // Copies any earlier view first so the buffer holds the whole
                                // value; with nothing seen yet this copies zero bytes.
                                state.buffer.assign(data.xml.data() + cell.value, cell.length);
                                state.buffered = true;
                            }
                            scanner.appendText(state.buffer);
                        }
                    }
                } else {
                    scanner.next(); // the synthesized end of <c/>
                }
                cell.xmlEnd = std::uint32_t(scanner.tokenEnd());
                if (state.sawValue) {
                    cell.kind = declared;
                    // Text containing "_x" goes through decodeEscapes, after a view is copied to
                    // the buffer, so the XML itself stays unchanged.
                    if (state.inlineString || declared == CellKind::String) {
                        if (!state.buffered &&
                            std::string_view(data.xml).substr(cell.value, cell.length).find("_x") !=
                                std::string_view::npos) {
                            state.buffer.assign(data.xml.data() + cell.value, cell.length);
                            state.buffered = true;
                        }
                        if (state.buffered)
                            decodeEscapes(state.buffer);
                    }
                    // Buffered values move to the arena, and the record then points there.
                    if (state.buffered) {
                        cell.value = std::uint32_t(data.arena.size());
                        cell.length = std::uint32_t(state.buffer.size());
                        cell.inArena = true;
                        data.arena.append(state.buffer.data(), state.buffer.size());
                    }
                    if (cell.kind == CellKind::Shared) {
                        // The stored text becomes the index; text that does not parse becomes
                        // UINT32_MAX.
                        cell.value = toUInt(data.rawValue(cell), UINT32_MAX);
                        cell.length = 0;
                        cell.inArena = false;
                    }
                    // An empty text cell counts as empty and so does not extend lastRow or
                    // lastColumn.
                    if (cell.kind == CellKind::String && cell.length == 0)
                        cell.kind = CellKind::Empty;
                }
                if (cell.kind != CellKind::Empty) {
                    data.lastRow = std::max(data.lastRow, row.number);
                    data.lastColumn = std::max(data.lastColumn, cell.column);
                }
                // Cells with no value are kept too, with their style and XML span.
                data.cells.push_back(cell);
            }
            row.xmlEnd = std::uint32_t(scanner.tokenEnd());
            row.cellCount = std::uint32_t(data.cells.size()) - row.firstCell;
            auto begin = data.cells.begin() + row.firstCell;
            // A stable sort keeps cells of the same column in document order, so findCell's
            // lower_bound gives the first of them.
            if (!std::is_sorted(begin, data.cells.end(),
                                [](const CellRecord& a, const CellRecord& b) { return a.column < b.column; }))
                std::stable_sort(begin, data.cells.end(), [](const CellRecord& a, const CellRecord& b) {
                    return a.column < b.column;
                });
            data.rows.push_back(row);
        }
    }
    // Cells stay where they were parsed, so firstCell remains valid after the row records are
    // sorted.
    if (unordered)
        std::stable_sort(data.rows.begin(), data.rows.end(),
                         [](const RowRecord& a, const RowRecord& b) { return a.number < b.number; });
}

SheetData readSheet(WorkbookPackage& package, const PackageSheet& sheet)
{
    SheetData data;
    // Errors are reported in the order the parts used to be read one after
    // the other: shared strings, styles, the sheet's bytes, its XML.
    std::optional<PackedPart> strings = package.packSharedStrings();
    // With no packed shared strings, the ones the package already holds are used.
    if (!strings)
        data.strings = package.sharedStrings();
    data.date1904 = package.date1904();
    PackedPart packed;
    try {
        data.styles = package.styles();
        packed = package.zip().pack(sheet.part);
    } catch (...) {
        if (strings)
            data.strings = readSharedStrings(package, *strings);
        throw;
    }

    data.xml = LargeBuffer(packed.size());
    // about 40 bytes of XML per cell and 120 per row in the files of common writers
    data.cells.reserve(data.xml.size() / 40 + 16);
    data.rows.reserve(data.xml.size() / 120 + 16);
    SheetInflater inflater(std::move(packed), data.xml.data(), std::move(strings));
    std::exception_ptr parseError;
    try {
        const auto more = [&inflater](std::size_t have) { return inflater.waitBeyond(have); };
        // Waits for more than one byte, so two bytes are present whenever the part has them.
        const std::size_t start = more(1);
        // A first byte of 0xFF or 0xFE starts a UTF-16 byte order mark.
        if (start >= 2 &&
            ((unsigned char)data.xml.data()[0] == 0xFF || (unsigned char)data.xml.data()[0] == 0xFE))
            package.failInPart(sheet.part, "UTF-16 sheet parts are not supported");
        parseSheetXml(data, more);
    } catch (...) {
        // Parse errors are held until the inflater finishes, so its errors come first and the
        // thread is joined before data is returned or dropped.
        parseError = std::current_exception();
    }
    // After a failed inflate, waitBeyond put SheetNotInflated into parseError, but finish throws
    // the inflate error first, so the caller never sees SheetNotInflated.
    inflater.finish(package);
    if (inflater.strings())
        data.strings = inflater.strings();
    if (parseError) {
        // An XmlError becomes an error naming the sheet part; other exception types propagate as
        // they are.
        try {
            std::rethrow_exception(parseError);
        } catch (const XmlError& e) {
            package.failInPart(sheet.part, e.what());
        }
    }
    return data;
}

} // namespace spreadsheet
