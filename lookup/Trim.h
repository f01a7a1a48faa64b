#pragma once

#include <QStringView>

// A cell trimmed of blanks and control characters (everything up to U+0020)
// at both ends.
inline QStringView TrimBlanks(QStringView text) noexcept
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text[begin].unicode() <= 0x20)
        ++begin;
    while (end > begin && text[end - 1].unicode() <= 0x20)
        --end;
    return text.sliced(begin, end - begin);
}
