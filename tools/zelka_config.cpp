// zelka-config: enciphers a configuration document into the body the web
// service sends, deciphers one back, and prints a file's CRC-32 for the
// configuration's crc attributes.
#include "service/Crc32.h"
#include "service/ServiceSettings.h"
#include "service/newdes.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <QtEndian>

#include <cstdio>

namespace
{

// Exit code 2 marks a malformed command line, kept apart from the 1 that fail returns for errors
// met while running.
int usage()
{
    std::fputs("usage: zelka-config encrypt [--key TEXT] IN OUT\n"
               "       zelka-config decrypt [--key TEXT] IN OUT\n"
               "       zelka-config crc FILE\n"
               "The key defaults to the configuration key the program was built with.\n",
               stderr);
    return 2;
}

int fail(const QString& message)
{
    std::fprintf(stderr, "zelka-config: %s\n", message.toLocal8Bit().constData());
    return 1;
}

// Returns false only when the file cannot be opened, and then leaves data as it was.
bool readFile(const QString& path, QByteArray& data)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    data = file.readAll();
    return true;
}

// Truncates an existing file first, and succeeds only when every byte was written and flushed; a
// short write reports failure and leaves the partial file in place.
bool writeFile(const QString& path, const QByteArray& data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size() &&
           file.flush();
}

// Why a body does not fit the format, or empty when it does.
QString formatFault(const QByteArray& body)
{
    // A body is whole 8-byte blocks followed by a little-endian length; for example, 20 bytes give
    // 16 block bytes with the trailer at offset 16, while 22 bytes leave 18 block bytes and are
    // refused.
    if (body.size() < 4)
        return QStringLiteral("shorter than its 4-byte length trailer");
    const qsizetype blocks = body.size() - 4;
    if (blocks % 8 != 0)
        return QStringLiteral("Invalid data size!");
    // Both sides are compared as unsigned 64-bit values; with 16 block bytes a trailer of 13
    // passes and a trailer of 17 is refused.
    if (qFromLittleEndian<quint32>(body.constData() + blocks) > static_cast<quint64>(blocks))
        return QStringLiteral("the length trailer exceeds the data");
    return {};
}

} // namespace

int main(int argc, char** argv)
{
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args.append(QString::fromLocal8Bit(argv[i]));
    if (args.isEmpty())
        return usage();
    const QString command = args.takeFirst();

    if (command == QLatin1String("crc")) {
        if (args.size() != 1)
            return usage();
        // An unreadable file gets a message and exit code 1 before FileCrc32 is ever called.
        if (!QFileInfo(args[0]).isFile() || !QFileInfo(args[0]).isReadable())
            return fail(QStringLiteral("cannot read %1").arg(args[0]));
        std::printf("%u\n", FileCrc32(args[0]));
        return 0;
    }
    if (command != QLatin1String("encrypt") && command != QLatin1String("decrypt"))
        return usage();

    QByteArray key = ConfigKey();
    // --key may stand anywhere after the command; it and its value are removed, so "encrypt a
    // --key k b" leaves [a, b] as IN and OUT. Only the first --key is taken, and a second one
    // makes the count wrong.
    const qsizetype keyAt = args.indexOf(QStringLiteral("--key"));
    if (keyAt >= 0) {
        if (keyAt + 1 >= args.size())
            return usage();
        key = args[keyAt + 1].toLocal8Bit();
        args.remove(keyAt, 2);
    }
    if (args.size() != 2)
        return usage();
    // Applies to both sources, the built-in key and an empty --key value.
    if (key.isEmpty())
        return fail(QStringLiteral("the key is empty"));

    QByteArray input;
    if (!readFile(args[0], input))
        return fail(QStringLiteral("cannot read %1").arg(args[0]));
    QByteArray output;
    if (command == QLatin1String("encrypt")) {
        output = DesEncryptStream(input, key);
    } else {
        // Only deciphering checks the format; enciphering accepts any input bytes.
        const QString fault = formatFault(input);
        if (!fault.isEmpty())
            return fail(QStringLiteral("%1 is not a configuration body: %2").arg(args[0], fault));
        DesDecryptStream(input, output, key);
    }
    if (!writeFile(args[1], output))
        return fail(QStringLiteral("cannot write %1").arg(args[1]));
    return 0;
}
