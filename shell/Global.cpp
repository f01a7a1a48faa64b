/*
 * Small stateless helpers for paths, strings, file sizes, message boxes, version text and process
 * control, built on Linux calls and the program's platform layer. The executable's path is read
 * from /proc/self/exe on each call rather than cached. Process helpers take a fresh snapshot on
 * each call and match entries by name or id before terminating them.
 */
#include "shell/Global.h"

#include "platform/FileVersion.h"
#include "platform/MessageBox.h"
#include "platform/Processes.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

QString exePath()
{
    // Read on every call: cheap, and safe on any thread without a
    // QCoreApplication.
    char buffer[4096];
    // readlink does not NUL-terminate and returns the byte count, or -1 on error; a longer path is
    // cut at the buffer size minus one.
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0)
        return {};
    // decodeName converts from the local 8-bit file-name encoding.
    return QFile::decodeName(QByteArray(buffer, static_cast<int>(n)));
}

bool isBlank(QChar c)
{
    return c.unicode() <= 0x20;
}

QString upperAscii(const QString& text)
{
    QString result = text;
    for (QChar& c : result) {
        // Only a to z change, so name comparisons ignore ASCII case alone and leave other letters
        // as they are.
        if (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
            c = QChar(c.unicode() - 0x20);
    }
    return result;
}

} // namespace

QString GetAppPath()
{
    const QString path = exePath();
    // "/opt/app/prog" gives "/opt/app/"; an unreadable path gives "", since left(0) is empty and
    // AddBackslash returns blank text unchanged.
    return AddBackslash(path.left(path.lastIndexOf(QLatin1Char('/')) + 1));
}

QString GetExeFileName()
{
    const QString path = exePath();
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

QString AddBackslash(const QString& Path)
{
    // all_of is true on an empty range, so "" comes back as is, like "  ".
    const bool blank = std::all_of(Path.begin(), Path.end(), isBlank);
    if (blank || Path.endsWith(QLatin1Char('/')))
        return Path;
    return Path + QLatin1Char('/');
}

QString LeftOfLast(const QString& Text, QChar Ch)
{
    const qsizetype i = Text.lastIndexOf(Ch);
    // LeftOfLast("a.b.c", '.') gives "a.b".
    return i < 0 ? Text : Text.left(i);
}

QString RightOfLast(const QString& Text, QChar Ch, const QString& Default)
{
    const qsizetype i = Text.lastIndexOf(Ch);
    // RightOfLast("a.b.", '.', "x") gives "", while "abc" gives "x".
    return i < 0 ? Default : Text.mid(i + 1);
}

QString GetDigits(const QString& Text)
{
    QString digits;
    digits.reserve(Text.size());
    for (QChar c : Text) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            digits.append(c);
    }
    return digits;
}

qint32 FileSizeOf(const QString& Path)
{
    struct stat st {
    };
    // An empty path returns 0 without calling stat.
    if (Path.isEmpty() || ::stat(QFile::encodeName(Path).constData(), &st) != 0)
        return 0;
    if (st.st_size > std::numeric_limits<qint32>::max())
        return std::numeric_limits<qint32>::max();
    return static_cast<qint32>(st.st_size);
}

int ShowMsg(const QString& Text, const QString& Caption, quint8 Kind)
{
    using platform::MessageKind;
    switch (Kind) {
    case 1:
        platform::MessageBox(Text, Caption, MessageKind::Information);
        return 0;
    case 2:
        platform::MessageBox(Text, Caption, MessageKind::Warning);
        return 0;
    case 3:
        platform::MessageBox(Text, Caption, MessageKind::Error);
        return 0;
    case 4:
        // Any answer other than platform::IDOK becomes this header's IDCANCEL.
        return platform::MessageBox(Text, Caption, MessageKind::Question) == platform::IDOK ? IDOK : IDCANCEL;
    default:
        return 0;
    }
}

QString GetFileVersionStr(const QString& Path)
{
    const auto v = platform::ReadFileVersion(Path);
    if (!v)
        return QStringLiteral("1.0.0.0");
    return QStringLiteral("%1.%2.%3.%4").arg((*v)[0]).arg((*v)[1]).arg((*v)[2]).arg((*v)[3]);
}

bool KillProcessByName(const QString& ExeName)
{
    const QString wanted = upperAscii(ExeName);
    bool lastResult = false;
    for (const platform::ProcessEntry& entry : platform::ProcessSnapshot()) {
        // Both the bare file name and the full path are compared, so ExeName may be either; each
        // match is terminated, and lastResult keeps only the outcome of the final one.
        if (upperAscii(entry.exeFile) == wanted || upperAscii(entry.exePath) == wanted)
            lastResult = platform::TerminateProcess(entry.pid);
    }
    return lastResult;
}

bool KillProcessById(quint32 Pid)
{
    for (const platform::ProcessEntry& entry : platform::ProcessSnapshot()) {
        // Stops at the first entry with that id.
        if (static_cast<quint32>(entry.pid) == Pid)
            return platform::TerminateProcess(entry.pid);
    }
    return false;
}

void OpenUrl(const QString& Address)
{
    platform::OpenInBrowser(Address);
}
