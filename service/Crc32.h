#pragma once

#include <QString>
#include <QtGlobal>

// CRC-32 (ISO-HDLC, as in ZIP and zlib) of a file's whole content, streamed
// through one fixed buffer. 0 when the file cannot be opened, which is also
// the value of an empty file.
quint32 FileCrc32(const QString& Path);
