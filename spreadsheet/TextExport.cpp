#include "spreadsheet/TextExport.h"

#include "spreadsheet/SpreadsheetError.h"

#include <QSaveFile>

#include <algorithm>

namespace spreadsheet
{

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
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += char16_t(0xD800 + (cp >> 10));
            out += char16_t(0xDC00 + (cp & 0x3FF));
        } else {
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
        // The build targets little-endian machines only, so the buffer is
        // already UTF-16LE.
        static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN);
        const qint64 bytes = qint64(m_buffer.size() * sizeof(char16_t));
        if (m_file.write(reinterpret_cast<const char*>(m_buffer.data()), bytes) != bytes)
            throw SpreadsheetError(fileMessage(
                m_file.fileName(),
                QStringLiteral("the text file cannot be written (%1)").arg(m_file.errorString())));
        m_buffer.clear();
    }

    static constexpr std::size_t kFlushAt = 1 << 21;
    QSaveFile m_file;
    std::u16string m_buffer;
};

void writeUnedited(const SheetData& data, Utf16Writer& writer)
{
    std::string text;
    std::uint32_t nextRow = 1;
    const std::uint32_t lastColumn = data.lastColumn;
    auto emptyLines = [&](std::uint32_t until) {
        for (; nextRow < until; ++nextRow) {
            writer.buffer().append(lastColumn > 0 ? lastColumn - 1 : 0, u'\t');
            writer.buffer() += u"\r\n";
            writer.flushIfFull();
        }
    };
    for (const RowRecord& row : data.rows) {
        if (row.number > data.lastRow)
            break;
        emptyLines(row.number);
        std::u16string& out = writer.buffer();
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
        out += u"\r\n";
        nextRow = row.number + 1;
        writer.flushIfFull();
    }
    emptyLines(data.lastRow + 1);
}

void writeEdited(const SheetEditor& sheet, Utf16Writer& writer)
{
    const SheetData& data = sheet.data();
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
    const std::uint32_t lastLogical = lastPhysical ? sheet.logicalRow(lastPhysical) : 0;
    std::string text;
    for (std::uint32_t row = 1; row <= lastLogical; ++row) {
        std::u16string& out = writer.buffer();
        for (std::uint32_t column = 1; column <= lastColumn; ++column) {
            if (column > 1)
                out += u'\t';
            text.clear();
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
