/*
 * Converts between tab-separated UTF-16 text and rows of cell strings. parseOfficeText() decodes
 * the bytes and splits them with a quote-aware state machine; writeUnicodeText() writes rows back
 * with a byte order mark, tabs between cells and CRLF after each row.
 */
#include "spreadsheet/office/OfficeText.h"

#include "spreadsheet/SpreadsheetError.h"

#include <QSaveFile>
#include <QtEndian>

namespace spreadsheet
{

namespace
{

QString decodeUtf16(const QByteArray& bytes)
{
    // Without a byte order mark the text is read as little-endian; an odd last byte is dropped, so
    // FF FE plus five bytes gives two units.
    const bool bigEndian = bytes.startsWith("\xFE\xFF");
    const qsizetype skip = (bigEndian || bytes.startsWith("\xFF\xFE")) ? 2 : 0;
    const qsizetype units = (bytes.size() - skip) / 2;
    QString text(units, Qt::Uninitialized);
    const auto* in = reinterpret_cast<const uchar*>(bytes.constData() + skip);
    auto* out = reinterpret_cast<char16_t*>(text.data());
    for (qsizetype i = 0; i < units; ++i)
        out[i] = bigEndian ? qFromBigEndian<char16_t>(in + 2 * i) : qFromLittleEndian<char16_t>(in + 2 * i);
    return text;
}

bool isCellBreak(QChar c)
{
    // Characters that would split a cell or a row when the text is read back.
    const char16_t u = c.unicode();
    return u == u'\t' || u == u'\r' || u == u'\n' || u == 0x85 || u == 0x2028 || u == 0x2029;
}

} // namespace

std::vector<QStringList> parseOfficeText(const QByteArray& utf16)
{
    const QString text = decodeUtf16(utf16);
    enum class State { FieldStart, Plain, Quoted, QuoteInQuoted };
    std::vector<QStringList> rows;
    QStringList row;
    QString cell;
    State state = State::FieldStart;
    auto endCell = [&] {
        row.append(cell);
        cell.clear();
        state = State::FieldStart;
    };
    auto endRow = [&] {
        endCell();
        rows.push_back(row);
        row.clear();
    };
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        // Inside quotes, tabs and line breaks stay cell text; a quote either ends the quoting or,
        // doubled, stands for one quote.
        if (state == State::Quoted) {
            if (c == u'"')
                state = State::QuoteInQuoted;
            else
                cell += c;
            continue;
        }
        if (state == State::QuoteInQuoted) {
            if (c == u'"') {
                cell += c;
                state = State::Quoted;
                continue;
            }
            // A closing quote followed by other text goes on unquoted: "a"b gives ab.
            state = State::Plain;
        }
        // A quote opens quoting only at a cell's start; a"b keeps its quote as text.
        if (state == State::FieldStart && c == u'"') {
            state = State::Quoted;
            continue;
        }
        if (c == u'\t') {
            endCell();
        } else if (c == u'\n') {
            endRow();
        } else if (c == u'\r') {
            if (i + 1 < n && text[i + 1] == u'\n')
                ++i;
            endRow();
        } else {
            cell += c;
            state = State::Plain;
        }
    }
    // A final line break adds no empty row: a, tab, b, CR, LF gives one row of two cells; text
    // ending without a break still ends a row.
    if (state != State::FieldStart || !cell.isEmpty() || !row.isEmpty())
        endRow();
    return rows;
}

void writeUnicodeText(const std::vector<QStringList>& rows, const QString& path)
{
    qsizetype height = 0;
    qsizetype width = 0;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        // width is one past the last non-empty cell of any row, height one past the last row
        // holding one: [[a,""],[],["",b,""]] gives width 2, height 3.
        for (qsizetype c = rows[r].size(); c > 0; --c) {
            if (!rows[r][c - 1].isEmpty()) {
                width = std::max(width, c);
                height = qsizetype(r) + 1;
                break;
            }
        }
    }

    QString out;
    out += QChar(0xFEFF);
    for (qsizetype r = 0; r < height; ++r) {
        const QStringList& row = rows[std::size_t(r)];
        for (qsizetype c = 0; c < width; ++c) {
            if (c > 0)
                out += u'\t';
            // Shorter rows get tabs only, so every row has width cells.
            if (c >= row.size())
                continue;
            // Cells are not quoted, so breaks inside them become spaces to keep the grid.
            for (QChar ch : row[c])
                out += isCellBreak(ch) ? QChar(u' ') : ch;
        }
        out += u"\r\n";
    }

    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw SpreadsheetError(fileMessage(
            path, QStringLiteral("the text file cannot be created (%1)").arg(file.errorString())));
    // QString holds native-order UTF-16, so on a little-endian host the FEFF mark is written as FF
    // FE.
    static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "the text is written as the string holds it");
    const qint64 bytes = out.size() * qint64(sizeof(char16_t));
    // The target is replaced only on commit, after every byte is written.
    if (file.write(reinterpret_cast<const char*>(out.utf16()), bytes) != bytes || !file.commit())
        throw SpreadsheetError(fileMessage(
            path, QStringLiteral("the text file cannot be written (%1)").arg(file.errorString())));
}

} // namespace spreadsheet
