/*
 * Reads the version text an executable keeps in its ELF section ".fileversion" and turns it into
 * four 16-bit numbers. ReadFileVersion checks the ELF magic, picks the 32- or 64-bit header layout
 * from the class byte and hands the open file to findSection. findSection reads the section header
 * table, loads the section-name string table and returns the contents of the first section whose
 * name matches. Each offset and size taken from the file is checked against the file size before
 * it is read.
 */
#include "platform/FileVersion.h"

#include <QFile>
#include <QStringList>

#include <cstring>
#include <elf.h>

namespace platform
{
namespace
{

template <class Ehdr, class Shdr> std::optional<QByteArray> findSection(QFile& file, const char* wanted)
{
    Ehdr eh;
    if (!file.seek(0) || file.read(reinterpret_cast<char*>(&eh), sizeof eh) != sizeof eh)
        return std::nullopt;
    // A section header size other than the struct's means the layout does not match, and the name
    // table index must lie within the header count.
    if (eh.e_shentsize != sizeof(Shdr) || eh.e_shnum == 0 || eh.e_shstrndx >= eh.e_shnum)
        return std::nullopt;
    const qint64 fileSize = file.size();
    const auto readHeader = [&](unsigned index, Shdr& sh) {
        const qint64 at = static_cast<qint64>(eh.e_shoff) + static_cast<qint64>(index) * sizeof(Shdr);
        // An offset of 0 is refused, since the file header sits there, and the whole header must
        // end inside the file.
        return at > 0 && at + static_cast<qint64>(sizeof sh) <= fileSize && file.seek(at) &&
               file.read(reinterpret_cast<char*>(&sh), sizeof sh) == sizeof sh;
    };
    const auto readBlock = [&](qint64 offset, qint64 size) -> std::optional<QByteArray> {
        // Blocks over 1 MiB are refused: a 2 MiB section gives no result.
        if (offset < 0 || size < 0 || size > (1 << 20) || offset + size > fileSize || !file.seek(offset))
            return std::nullopt;
        QByteArray data = file.read(size);
        if (data.size() != size)
            return std::nullopt;
        return data;
    };
    Shdr names;
    if (!readHeader(eh.e_shstrndx, names))
        return std::nullopt;
    const auto nameTable = readBlock(names.sh_offset, names.sh_size);
    if (!nameTable)
        return std::nullopt;
    for (unsigned i = 0; i < eh.e_shnum; ++i) {
        Shdr sh;
        // A header that cannot be read, or whose name lies outside the name table, is skipped
        // rather than ending the search.
        if (!readHeader(i, sh) || sh.sh_name >= static_cast<quint64>(nameTable->size()))
            continue;
        const char* name = nameTable->constData() + sh.sh_name;
        // qstrnlen stops at the table's end, so a name without its terminator is never read past;
        // a name matches only with equal length and equal text.
        if (qstrnlen(name, nameTable->size() - sh.sh_name) == std::strlen(wanted) &&
            std::strcmp(name, wanted) == 0)
            return readBlock(sh.sh_offset, sh.sh_size);
    }
    return std::nullopt;
}

} // namespace

std::optional<std::array<quint16, 4>> ReadFileVersion(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray ident = file.read(EI_NIDENT);
    if (ident.size() != EI_NIDENT || std::memcmp(ident.constData(), ELFMAG, SELFMAG) != 0)
        return std::nullopt;
    std::optional<QByteArray> section;
    if (ident[EI_CLASS] == ELFCLASS64)
        section = findSection<Elf64_Ehdr, Elf64_Shdr>(file, ".fileversion");
    else if (ident[EI_CLASS] == ELFCLASS32)
        section = findSection<Elf32_Ehdr, Elf32_Shdr>(file, ".fileversion");
    if (!section)
        return std::nullopt;
    const QString text =
        QString::fromLatin1(section->constData(), qstrnlen(section->constData(), section->size()));
    const QStringList parts = text.trimmed().split(QLatin1Char('.'));
    if (parts.size() != 4)
        return std::nullopt;
    std::array<quint16, 4> version{};
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        const uint v = parts[i].toUInt(&ok);
        if (!ok || v > 0xFFFF)
            return std::nullopt;
        version[i] = static_cast<quint16>(v);
    }
    return version;
}

} // namespace platform
