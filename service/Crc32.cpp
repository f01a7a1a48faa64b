/*
 * Streams a file through zlib's crc32 in one fixed-size buffer and returns 0 when the file cannot
 * be opened.
 */
#include "service/Crc32.h"

#include <QFile>

#include <vector>
#include <zlib.h>

quint32 FileCrc32(const QString& Path)
{
    QFile file(Path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    constexpr qint64 kBlock = 65521;
    std::vector<char> buffer(kBlock);
    uLong crc = crc32(0L, Z_NULL, 0);
    for (;;) {
        const qint64 n = file.read(buffer.data(), kBlock);
        // End of file (0) and a read error (-1) both end the loop, keeping the sum of the bytes
        // read so far.
        if (n <= 0)
            break;
        crc = crc32(crc, reinterpret_cast<const Bytef*>(buffer.data()), static_cast<uInt>(n));
    }
    return static_cast<quint32>(crc);
}
