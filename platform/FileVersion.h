#pragma once

#include <QString>

#include <array>
#include <optional>

namespace platform
{

// A file's version resource. On Linux it is an ELF section named
// ".fileversion" holding the text "a.b.c.d" (the program's own executables
// embed it at build time). A file without the section, or not an ELF file,
// has none.
std::optional<std::array<quint16, 4>> ReadFileVersion(const QString& path);

} // namespace platform
