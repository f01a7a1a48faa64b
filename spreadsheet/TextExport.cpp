/*
 * Saves a worksheet as tab-separated UTF-16LE text: a byte order mark, then one CR LF line per row
 * with one field per column. Utf16Writer buffers the text and writes through QSaveFile, so the
 * target is only replaced when commit succeeds. An unedited sheet is written from its parsed rows;
 * a big one is cut into blocks that this thread and an OddBlocks helper thread turn into text in
 * alternation and write in order. An edited sheet is written cell by cell through SheetEditor.
 * Tabs and line breaks in a cell become spaces, so each row stays one line.
 */
#include "spreadsheet/TextExport.h"

#include "spreadsheet/SpreadsheetError.h"

#include <QSaveFile>

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace spreadsheet
{

// A bad lead byte, missing continuation, overlong form, surrogate or value above U+10FFFF gives
// one U+FFFD, and decoding resumes at the next byte. C3 A9 gives 0x03 << 6 | 0x29 = U+00E9.
void appendCellUtf16(std::u16string& out, std::string_view utf8)
{
    const auto* s = reinterpret_cast<const unsigned char*>(utf8.data());
    const std::size_t n = utf8.size();
    std::size_t i = 0;
    while (i < n) {
        const unsigned char c = s[i];
        if (c < 0x80) {
            out += (c == '\t' || c == '\r' || c == '\n') ? u' ' : char16_t(c);
            ++i;
            continue;
        }
        std::uint32_t cp = 0;
        std::size_t len = 0;
        if ((c & 0xE0) == 0xC0) {
            cp = c & 0x1F;
            len = 2;
        } else if ((c & 0xF0) == 0xE0) {
            cp = c & 0x0F;
            len = 3;
        } else if ((c & 0xF8) == 0xF0) {
            cp = c & 0x07;
            len = 4;
        }
        bool ok = len > 0 && i + len <= n;
        for (std::size_t k = 1; ok && k < len; ++k) {
            ok = (s[i + k] & 0xC0) == 0x80;
            cp = (cp << 6) | (s[i + k] & 0x3F);
        }
        if (ok && ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) ||
                   (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF)))
            ok = false;
        if (!ok) {
            out += u'\uFFFD';
            ++i;
            continue;
        }
        // U+1F600 less 0x10000 is 0xF600, giving the pair D83D DE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += char16_t(0xD800 + (cp >> 10));
            out += char16_t(0xDC00 + (cp & 0x3FF));
        } else {
            // NEL and the Unicode line and paragraph separators would also break the line.
            out += (cp == 0x2028 || cp == 0x2029 || cp == 0x85) ? u' ' : char16_t(cp);
        }
        i += len;
    }
}

namespace
{

class Utf16Writer
{
public:
    explicit Utf16Writer(const QString& path) : m_file(path)
    {
        if (!m_file.open(QIODevice::WriteOnly))
            throw SpreadsheetError(fileMessage(
                path, QStringLiteral("the text file cannot be created (%1)").arg(m_file.errorString())));
        m_buffer.reserve(kFlushAt + 4096);
        m_buffer += u'\uFEFF';
    }
    std::u16string& buffer() { return m_buffer; }
    void flushIfFull()
    {
        if (m_buffer.size() >= kFlushAt)
            flush();
    }
    // Writes what the buffer holds, then text.
    void write(const std::u16string& text)
    {
        // Flushing first keeps the buffered text ahead of text in the file.
        flush();
        writeUnits(text);
    }
    void commit()
    {
        flush();
        if (!m_file.commit())
            throw SpreadsheetError(fileMessage(
                m_file.fileName(),
                QStringLiteral("the text file cannot be written (%1)").arg(m_file.errorString())));
    }

private:
    void flush()
    {
        writeUnits(m_buffer);
        m_buffer.clear();
    }
    void writeUnits(const std::u16string& text)
    {
        // The build targets little-endian machines only, so the text is
        // already UTF-16LE.
        static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN);
        const qint64 bytes = qint64(text.size() * sizeof(char16_t));
        if (m_file.write(reinterpret_cast<const char*>(text.data()), bytes) != bytes)
            throw SpreadsheetError(fileMessage(
                m_file.fileName(),
                QStringLiteral("the text file cannot be written (%1)").arg(m_file.errorString())));
    }

    // 2^21 units, 4 MiB of output per write.
    static constexpr std::size_t kFlushAt = 1 << 21;
    QSaveFile m_file;
    std::u16string m_buffer;
};

// The line of one row, without its line end.
void appendRowLine(const SheetData& data, const RowRecord& row, std::u16string& out, std::string& text)
{
    // Each gap between cells becomes that many tabs, and tabs pad the line to lastColumn fields.
    // With lastColumn 4 and cells in columns 2 and 3 the line is tab, B, tab, C, tab. Cells must
    // come in ascending column order, as gaps are found by subtraction.
    const std::uint32_t lastColumn = data.lastColumn;
    std::uint32_t column = 1;
    for (std::uint32_t k = 0; k < row.cellCount; ++k) {
        const CellRecord& cell = data.cells[row.firstCell + k];
        if (cell.column > lastColumn || cell.kind == CellKind::Empty)
            continue;
        out.append(cell.column - column, u'\t');
        column = cell.column;
        text.clear();
        data.appendText(text, cell);
        appendCellUtf16(out, text);
    }
    out.append(lastColumn - std::min(lastColumn, column), u'\t');
}

void appendEmptyLine(std::u16string& out, std::uint32_t lastColumn)
{
    // lastColumn - 1 tabs give an empty line as many fields as a full one; lastColumn 0 gives a
    // bare line end.
    out.append(lastColumn > 0 ? lastColumn - 1 : 0, u'\t');
    out += u"\r\n";
}

// Rows data.rows[first, last), with the empty lines before each.
struct RowBlock {
    std::size_t first = 0;
    std::size_t last = 0;
};

void appendBlock(const SheetData& data, const RowBlock& block, std::u16string& out, std::string& text)
{
    // Each block carries the empty lines before its own rows: if the previous block ends at row 7
    // and this one starts at row 10, rows 8 and 9 are written here.
    std::uint32_t nextRow = block.first == 0 ? 1 : data.rows[block.first - 1].number + 1;
    for (std::size_t r = block.first; r < block.last; ++r) {
        const RowRecord& row = data.rows[r];
        for (; nextRow < row.number; ++nextRow)
            appendEmptyLine(out, data.lastColumn);
        appendRowLine(data, row, out, text);
        out += u"\r\n";
        nextRow = row.number + 1;
    }
}

// A big sheet's rows are turned into text a block at a time, the even
// blocks here and the odd ones on a helper thread, and written in order.
// Blocks are cut so that each one's text stays within about kBlockUnits
// UTF-16 units, as far as the cells' sizes tell.
constexpr std::size_t kBlockRows = 8192;
constexpr std::size_t kBlockUnits = std::size_t(1) << 20;

// At most the UTF-16 units a cell's text takes: text cells take no more
// units than their UTF-8 bytes, and a number format adds to the digits at
// most its own few hundred characters, most often nothing.
std::size_t cellUnitsBound(const SheetData& data, const CellRecord& cell)
{
    switch (cell.kind) {
    case CellKind::Empty:
        return 0;
    case CellKind::Shared:
        return data.strings && data.strings->contains(cell.value) ? data.strings->at(cell.value).size() + 1024
                                                                  : 0;
    case CellKind::Number:
        return cell.length + (data.styles->format(cell.style).isGeneral() ? 32 : 1024);
    default:
        return cell.length + 1024;
    }
}

// The blocks of rows to write; none when the sheet is small, or when a
// single row (with the empty lines before it) would make a block far too
// big to hold: such a sheet is written a line at a time.
std::vector<RowBlock> cutBlocks(const SheetData& data)
{
    std::vector<RowBlock> blocks;
    // An empty line needs lastColumn - 1 tabs and two line-end units, so lastColumn + 2 bounds it;
    // each row also counts the empty lines since the previous row.
    const std::size_t lineUnits = std::size_t(data.lastColumn) + 2;
    std::size_t units = 0;
    std::uint32_t previous = 0;
    RowBlock block;
    std::size_t r = 0;
    for (; r < data.rows.size() && data.rows[r].number <= data.lastRow; ++r) {
        const RowRecord& row = data.rows[r];
        std::size_t rowUnits = std::size_t(row.number - previous) * lineUnits;
        for (std::uint32_t k = 0; k < row.cellCount; ++k)
            rowUnits += cellUnitsBound(data, data.cells[row.firstCell + k]);
        // A single row this large makes blocks pointless, and the whole sheet goes line by line.
        if (rowUnits > 4 * kBlockUnits)
            return {};
        previous = row.number;
        // r > block.first keeps at least one row in every block, even a row larger than
        // kBlockUnits.
        if (r > block.first && (units + rowUnits > kBlockUnits || r - block.first >= kBlockRows)) {
            block.last = r;
            blocks.push_back(block);
            block.first = r;
            units = 0;
        }
        units += rowUnits;
    }
    block.last = r;
    if (block.last > block.first)
        blocks.push_back(block);
    // Fewer than four blocks are not worth the helper thread.
    if (blocks.size() < 4)
        return {};
    return blocks;
}

// Turns the odd blocks into text on its own thread, each into one of two
// buffers that take turns, and hands them over in order.
class OddBlocks
{
public:
    // m_thread is declared last, so it starts only after the buffers, mutex and condition variable
    // exist.
    OddBlocks(const SheetData& data, const std::vector<RowBlock>& blocks)
        : m_data(data), m_blocks(blocks), m_thread([this] { run(); })
    {
    }
    // Setting m_stop wakes a helper waiting for a free slot; join waits out any block in progress,
    // also after take() has thrown.
    ~OddBlocks()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }
    OddBlocks(const OddBlocks&) = delete;
    OddBlocks& operator=(const OddBlocks&) = delete;

    // The text of odd block b, once it is done; throws what the thread met.
    const std::u16string& take(std::size_t b)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_done[slotOf(b)] == b || m_error; });
        if (m_error)
            std::rethrow_exception(m_error);
        return m_buffers[slotOf(b)];
    }
    // The text of odd block b has been written: its buffer may take the next.
    void release(std::size_t b)
    {
        {
            const std::lock_guard lock(m_mutex);
            m_done[slotOf(b)] = kFree;
        }
        m_changed.notify_all();
    }

private:
    static constexpr std::size_t kFree = SIZE_MAX;
    // Odd blocks 1, 3, 5, 7 use slots 0, 1, 0, 1, so the helper can fill the next odd block while
    // the writer still holds the last.
    static std::size_t slotOf(std::size_t b) { return (b / 2) % 2; }

    void run()
    {
        try {
            std::string text;
            for (std::size_t b = 1; b < m_blocks.size(); b += 2) {
                const std::size_t slot = slotOf(b);
                {
                    std::unique_lock lock(m_mutex);
                    m_changed.wait(lock, [&] { return m_stop || m_done[slot] == kFree; });
                    if (m_stop)
                        return;
                }
                // The buffer is filled without the lock: while its slot is free only this thread
                // uses it, and take() waits until m_done names its block.
                m_buffers[slot].clear();
                appendBlock(m_data, m_blocks[b], m_buffers[slot], text);
                {
                    const std::lock_guard lock(m_mutex);
                    m_done[slot] = b;
                }
                m_changed.notify_all();
            }
        } catch (...) {
            {
                // Any exception ends the helper and is kept for take() to rethrow.
                const std::lock_guard lock(m_mutex);
                m_error = std::current_exception();
            }
            m_changed.notify_all();
        }
    }

    const SheetData& m_data;
    const std::vector<RowBlock>& m_blocks;
    std::u16string m_buffers[2];
    std::size_t m_done[2] = {kFree, kFree}; // the block each buffer holds
    std::exception_ptr m_error;
    bool m_stop = false;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::thread m_thread;
};

void writeUnedited(const SheetData& data, Utf16Writer& writer)
{
    const std::uint32_t lastColumn = data.lastColumn;
    std::uint32_t nextRow = 1;
    auto emptyLines = [&](std::uint32_t until) {
        for (; nextRow < until; ++nextRow) {
            appendEmptyLine(writer.buffer(), lastColumn);
            writer.flushIfFull();
        }
    };
    if (const std::vector<RowBlock> blocks = cutBlocks(data); !blocks.empty()) {
        OddBlocks odd(data, blocks);
        std::string text;
        for (std::size_t b = 0; b < blocks.size(); ++b) {
            if (b % 2 == 0) {
                appendBlock(data, blocks[b], writer.buffer(), text);
                writer.flushIfFull();
            } else {
                // write() first flushes the even block buffered before, so blocks reach the file
                // in order.
                writer.write(odd.take(b));
                odd.release(b);
            }
        }
        // The empty lines from the last block's last row up to lastRow follow below.
        nextRow = data.rows[blocks.back().last - 1].number + 1;
    } else {
        std::string text;
        for (const RowRecord& row : data.rows) {
            if (row.number > data.lastRow)
                break;
            emptyLines(row.number);
            appendRowLine(data, row, writer.buffer(), text);
            writer.buffer() += u"\r\n";
            nextRow = row.number + 1;
            writer.flushIfFull();
        }
    }
    emptyLines(data.lastRow + 1);
}

void writeEdited(const SheetEditor& sheet, Utf16Writer& writer)
{
    const SheetData& data = sheet.data();
    // Only surviving cells with content and overrides with text count, so the grid ends at the
    // last content rather than at lastRow and lastColumn.
    std::uint32_t lastPhysical = 0;
    std::uint32_t lastColumn = 0;
    for (const RowRecord& row : data.rows) {
        if (sheet.isDeleted(row.number))
            continue;
        for (std::uint32_t k = 0; k < row.cellCount; ++k) {
            const CellRecord& cell = data.cells[row.firstCell + k];
            if (cell.kind != CellKind::Empty) {
                lastPhysical = std::max(lastPhysical, row.number);
                lastColumn = std::max(lastColumn, cell.column);
            }
        }
    }
    for (std::uint32_t physical : sheet.rowsWithOverrides()) {
        if (sheet.isDeleted(physical))
            continue;
        for (auto i = sheet.firstOverride(physical); i != SheetEditor::kNone; i = sheet.override(i).next) {
            if (sheet.override(i).length > 0) {
                lastPhysical = std::max(lastPhysical, physical);
                lastColumn = std::max(lastColumn, sheet.override(i).column);
            }
        }
    }
    // A sheet with nothing left writes no lines.
    const std::uint32_t lastLogical = lastPhysical ? sheet.logicalRow(lastPhysical) : 0;
    std::string text;
    for (std::uint32_t row = 1; row <= lastLogical; ++row) {
        std::u16string& out = writer.buffer();
        for (std::uint32_t column = 1; column <= lastColumn; ++column) {
            if (column > 1)
                out += u'\t';
            text.clear();
            // Fields are asked for by logical row, so deletions and overrides are already applied.
            sheet.appendText(text, row, column);
            appendCellUtf16(out, text);
        }
        out += u"\r\n";
        writer.flushIfFull();
    }
}

} // namespace

void saveAsUnicodeText(const SheetEditor& sheet, const QString& path)
{
    Utf16Writer writer(path);
    if (sheet.hasEdits())
        writeEdited(sheet, writer);
    else
        writeUnedited(sheet.data(), writer);
    writer.commit();
}

} // namespace spreadsheet
