#include "desktop/DesktopShortcut.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStringList>

namespace
{

// A value of a desktop entry: backslashes and line breaks escaped so that the
// value stays on its line.
QString entryValue(const QString& text)
{
    QString out;
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '\\':
            out += QStringLiteral("\\\\");
            break;
        case '\n':
            out += QStringLiteral("\\n");
            break;
        case '\r':
            out += QStringLiteral("\\r");
            break;
        case '\t':
            out += QStringLiteral("\\t");
            break;
        default:
            out += c;
        }
    }
    return out;
}

// One argument of the Exec key, quoted when it holds a reserved character.
// '%' starts a field code and is always doubled.
QString execArgument(const QString& argument)
{
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    bool quote = argument.isEmpty();
    for (const QChar c : argument)
        quote = quote || reserved.contains(c);
    QString out;
    for (const QChar c : argument) {
        if (quote && (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') ||
                      c == QLatin1Char('\\')))
            out += QLatin1Char('\\');
        out += c;
        if (c == QLatin1Char('%'))
            out += QLatin1Char('%');
    }
    return quote ? QLatin1Char('"') + out + QLatin1Char('"') : out;
}

} // namespace

QString GetShellFolder(const QString& ValueName)
{
    if (ValueName.compare(QStringLiteral("Desktop"), Qt::CaseInsensitive) != 0)
        return {};
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    // Qt names a desktop folder even where the user has none; creating one
    // for a launcher would litter the home folder.
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return {};
    return folder;
}

bool CreateShortcut(const QString& TargetPath, const QString& Arguments, const QString& LinkPath,
                    const QString& Description, const QString& IconPath)
{
    const QFileInfo link(LinkPath);
    if (QLatin1Char('.') + link.suffix().toUpper() != QStringLiteral(".DESKTOP"))
        return false;
    // A bare name would land in whatever folder the program was started from.
    if (!LinkPath.contains(QLatin1Char('/')))
        return false;

    QStringList exec{execArgument(TargetPath)};
    for (const QString& argument : QProcess::splitCommand(Arguments))
        exec.append(execArgument(argument));
    const QString workingFolder = TargetPath.left(TargetPath.lastIndexOf(QLatin1Char('/')) + 1);

    QString text = QStringLiteral("[Desktop Entry]\n"
                                  "Type=Application\n");
    text += QStringLiteral("Name=") + entryValue(link.completeBaseName()) + QLatin1Char('\n');
    text += QStringLiteral("Comment=") + entryValue(Description) + QLatin1Char('\n');
    text += QStringLiteral("Exec=") + entryValue(exec.join(QLatin1Char(' '))) + QLatin1Char('\n');
    text += QStringLiteral("Path=") + entryValue(workingFolder) + QLatin1Char('\n');
    if (!IconPath.isEmpty())
        text += QStringLiteral("Icon=") + entryValue(IconPath) + QLatin1Char('\n');
    text += QStringLiteral("Terminal=false\n");

    QSaveFile file(LinkPath);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QByteArray bytes = text.toUtf8();
    if (file.write(bytes) != bytes.size() || !file.commit())
        return false;
    // Desktops start only launchers marked executable.
    return QFile::setPermissions(LinkPath, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                               QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                               QFile::ExeOther);
}
