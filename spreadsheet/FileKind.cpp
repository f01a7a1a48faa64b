/*
 * Classifies a file from its first 4 KiB. The zip signatures give Zip. The compound-file signature
 * leads to a scan of the whole file for an encrypted-package stream name. The head is Text when it
 * has no control bytes other than tab, newline, carriage return and form feed, or when it starts
 * with a byte-order mark.
 */
#include "spreadsheet/FileKind.h"

#include "spreadsheet/SpreadsheetError.h"

#include <QFile>

namespace spreadsheet
{

FileKind detectFileKind(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw SpreadsheetError(
            fileMessage(path, QStringLiteral("the file cannot be opened (%1)").arg(file.errorString())));
    const QByteArray head = file.read(4096);
    // A zero-length file gives an empty head.
    if (head.isEmpty())
        return FileKind::Empty;
    if (head.startsWith("PK\x03\x04") || head.startsWith("PK\x05\x06"))
        return FileKind::Zip;
    if (head.startsWith("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1")) {
        // An encrypted package keeps its directory like any compound file;
        // the stream name "EncryptedPackage" (UTF-16LE) marks it.
        const QByteArray marker = QByteArrayLiteral("E\0n\0c\0r\0y\0p\0t\0e\0d\0P\0a\0c\0k\0a\0g\0e\0");
        file.seek(0);
        QByteArray previous;
        while (!file.atEnd()) {
            const QByteArray chunk = file.read(1 << 20);
            // The tail of the previous chunk is put in front of the new one, so a name split
            // across two 1 MiB reads is still found.
            if ((previous.right(marker.size()) + chunk).contains(marker))
                return FileKind::EncryptedOoxml;
            previous = chunk;
        }
        return FileKind::Compound;
    }
    int controls = 0;
    for (char c : head) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f')
            ++controls;
    }
    if (controls == 0 || head.startsWith("\xEF\xBB\xBF") || head.startsWith("\xFF\xFE") ||
        head.startsWith("\xFE\xFF"))
        return FileKind::Text;
    return FileKind::Unknown;
}

} // namespace spreadsheet
