/*
 * Imports a spreadsheet file into the caller's row list by having a spreadsheet application save a
 * worksheet as Unicode text into a reserved file, then decoding that file into rows. Execute
 * reserves the text path first, because SaveSheets writes to m_textPath; it then runs SaveSheets
 * through runWithSpreadsheetApplication, which may hand the job to several applications in turn.
 * Afterwards Execute maps or reads the text, splits it into lines, drops trailing blank rows and
 * only then replaces *SLList. The text file is removed however Execute leaves.
 */
#include "sheets/ExeclOpr.h"

#include "sheets/RowList.h"
#include "shell/Global.h"
#include "spreadsheet/ApplicationRegistry.h"
#include "spreadsheet/SpreadsheetError.h"

#include <QDir>
#include <QFile>
#include <QTemporaryFile>

namespace
{

// The unicode text format of a worksheet save.
constexpr int xlUnicodeText = 42;

QString FileNameOf(const QString& path)
{
    // With no '/', lastIndexOf gives -1 and mid(0) returns the whole path; "d/book.xls" gives
    // "book.xls".
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

// Reserves an empty file "temp/<name>.XXXXXX.txt" in the program folder.
QString ReserveTextPath(const QString& name)
{
    const QString folder = GetAppPath() + QStringLiteral("temp");
    QDir().mkpath(folder);
    // QTemporaryFile replaces XXXXXX with a unique part; setAutoRemove(false) keeps the empty file
    // after this object dies, so the application can later write to it by name.
    QTemporaryFile file(folder + QLatin1Char('/') + name + QStringLiteral(".XXXXXX.txt"));
    file.setAutoRemove(false);
    if (!file.open())
        throw spreadsheet::SpreadsheetError(
            QStringLiteral("cannot create a text file in \"%1\": %2").arg(folder, file.errorString()));
    return file.fileName();
}

// Removes the file when the scope ends, on return, on cancellation or on an exception; copying is
// deleted so that no second guard removes the same path.
class RemoveFileOnExit
{
public:
    explicit RemoveFileOnExit(const QString& path) : m_path(path) {}
    ~RemoveFileOnExit() { QFile::remove(m_path); }
    RemoveFileOnExit(const RemoveFileOnExit&) = delete;
    RemoveFileOnExit& operator=(const RemoveFileOnExit&) = delete;

private:
    QString m_path;
};

} // namespace

TExeclOpr::TExeclOpr(QStringList* SLList, const QString& path)
    : _FileName(path), SLList(SLList), ExFileName(FileNameOf(path))
{
}

void TExeclOpr::Execute()
{
    m_textPath = ReserveTextPath(ExFileName);
    const RemoveFileOnExit removeText(m_textPath);

    // If an application passes the job on, SaveSheets runs again for the next one with the same
    // m_textPath, which is why it empties the file first.
    spreadsheet::runWithSpreadsheetApplication([this](spreadsheet::Application& app) { SaveSheets(app); });
    if (Terminated())
        return;

    QFile text(m_textPath);
    if (!text.open(QIODevice::ReadOnly))
        throw spreadsheet::SpreadsheetError(
            QStringLiteral("cannot read \"%1\": %2").arg(m_textPath, text.errorString()));
    // Mapped rather than read: the rows are the only copy of the text.
    const qint64 size = text.size();
    // An empty file is not mapped; a failed map falls back to readAll.
    const uchar* mapped = size > 0 ? text.map(0, size) : nullptr;
    QStringList rows =
        mapped ? DecodeTextLines(QByteArrayView(mapped, size)) : DecodeTextLines(text.readAll());
    // Everything that can throw has run by now, so a failed import never touches the caller's
    // list.
    RemoveTrailingBlankRows(rows);
    *SLList = std::move(rows);
}

void TExeclOpr::SaveSheets(spreadsheet::Application& app)
{
    app.setDisplayAlerts(false);
    spreadsheet::Workbook* book = nullptr;
    try {
        book = &app.WorkBooks().Open(_FileName);
        // An earlier application may have left text behind before it gave up.
        QFile::resize(m_textPath, 0);
        app.WorkSheets(1).SaveAs(m_textPath, xlUnicodeText);
        SheetPage = 1;
        // Example: sheet 1 saves 80 bytes, below 100, so sheet 2 overwrites the same file; the
        // loop stops at sheet 3 or at the first sheet reaching 100 bytes, and SheetPage names the
        // sheet whose text the file holds.
        for (int n = 2; n <= kLastSheetTried && FileSizeOf(m_textPath) < kMinSheetTextBytes; ++n) {
            if (Terminated())
                break;
            spreadsheet::Worksheet* sheet = nullptr;
            try {
                sheet = &app.WorkSheets(n);
            } catch (const spreadsheet::UnsupportedJobError&) {
                // Rethrown unchanged so that the registry can pass the job to the next
                // application.
                throw;
            } catch (const spreadsheet::SpreadsheetError&) {
                // The workbook has no sheet n: the text of the last sheet
                // saved is what it has.
                break;
            }
            sheet->SaveAs(m_textPath, xlUnicodeText);
            SheetPage = n;
        }
        book->Close();
    } catch (...) {
        if (book) {
            try {
                // Errors from closing are swallowed, so the exception that is rethrown is the one
                // that caused the failure.
                book->Close();
            } catch (...) {
            }
        }
        throw;
    }
}
