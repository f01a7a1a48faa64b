// Build step: turns data/segments.tsv.gz (number, province, city, card; one
// header line) into the keyed Data/hddata.db of the program folder.

#include "lookup/DbKey.h"
#include "lookup/DbWriter.h"

#include <QDir>
#include <QFileInfo>

#include <zlib.h>

#include <cstdio>
#include <string>

namespace
{

// Appends the whole decompressed file to text. The loop ends when gzread returns 0 at the end or
// -1 on an error; only the first case with gzerror reporting Z_OK counts as read, and a failing
// gzclose also fails the read.
bool ReadGzipText(const QString& path, std::string& text)
{
    gzFile in = gzopen(path.toLocal8Bit().constData(), "rb");
    if (!in)
        return false;
    char buffer[1 << 16];
    int got = 0;
    while ((got = gzread(in, buffer, sizeof buffer)) > 0)
        text.append(buffer, std::size_t(got));
    int error = Z_OK;
    gzerror(in, &error);
    const bool ok = got == 0 && error == Z_OK;
    return gzclose(in) == Z_OK && ok;
}

// An empty cell is handed on as no value rather than as an empty string.
std::optional<QString> Field(const QString& text)
{
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

} // namespace

// Exit codes: 2 for wrong usage, 1 for any read, format or write failure, 0 on success.
int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s SEGMENTS.tsv.gz OUTPUT.db\n", argv[0]);
        return 2;
    }
    const QString source = QString::fromLocal8Bit(argv[1]);
    const QString target = QString::fromLocal8Bit(argv[2]);

    std::string text;
    if (!ReadGzipText(source, text)) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }

    std::vector<SegmentRow> rows;
    const QStringList lines =
        QString::fromUtf8(text.data(), qsizetype(text.size())).split(u'\n', Qt::SkipEmptyParts);
    // Blank lines are dropped by the split, and the first remaining line must equal the header
    // exactly, tabs included.
    if (lines.isEmpty() || lines.first() != u"number\tprovince\tcity\tcard") {
        std::fprintf(stderr, "%s: not a segment table (no header line)\n", argv[1]);
        return 1;
    }
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QStringList cells = lines.at(i).split(u'\t');
        if (cells.size() != 4) {
            std::fprintf(stderr, "%s:%lld: expected 4 fields\n", argv[1], static_cast<long long>(i + 1));
            return 1;
        }
        // The row gets its cells in the order province, city, number, card; the number is kept as
        // read, the other three may be absent.
        rows.push_back({Field(cells.at(1)), Field(cells.at(2)), cells.at(0), Field(cells.at(3))});
    }

    QDir().mkpath(QFileInfo(target).absolutePath());
    const QString error = WriteSegmentDb(target, QByteArray(DatabaseKey), rows);
    if (!error.isEmpty()) {
        std::fprintf(stderr, "%s: %s\n", argv[2], error.toLocal8Bit().constData());
        return 1;
    }
    std::printf("%zu segments written to %s\n", rows.size(), argv[2]);
    return 0;
}
