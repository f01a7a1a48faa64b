#include "sheets/ExportToExecl.h"

#include "lookup/Trim.h"
#include "spreadsheet/ApplicationRegistry.h"

#include <QFileInfo>
#include <QScopeGuard>

#include <optional>

namespace
{

using spreadsheet::SpreadsheetError;
using spreadsheet::UnsupportedJobError;

QString RowReference(int row)
{
    const QString n = QString::number(row);
    return n + QLatin1Char(':') + n;
}

QString FileNameOf(const QString& path)
{
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

} // namespace

QString ExportFileName(const QString& sourcePath)
{
    return QStringLiteral("归属地_") + FileNameOf(sourcePath);
}

QString WithSourceExtension(const QString& target, const QString& sourcePath)
{
    if (FileNameOf(target).contains(QLatin1Char('.')))
        return target;
    const QString source = FileNameOf(sourcePath);
    const qsizetype dot = source.lastIndexOf(QLatin1Char('.'));
    return target + (dot < 0 ? QStringLiteral(".xls") : source.mid(dot));
}

TExportToExecl::TExportToExecl(platform::HWND Phandle, const QString& savepath, TFileList* objfile)
    : _execlpath(objfile->FilePath), _SLData(&objfile->SLData), _sheetpage(objfile->SheetPage),
      _iCol(objfile->iCol), _Phandle(Phandle), _savepath(savepath), FileList(objfile)
{
}

void TExportToExecl::Execute()
{
    platform::PostMessage(_Phandle, platform::WM_PROGRESS, 1, _SLData->size());
    const auto done = qScopeGuard([this]() { platform::PostMessage(_Phandle, platform::WM_PROGRESS, 3, 0); });

    // Column 0 lies outside every sheet: without a number column nothing
    // can be exported, and the user is told that rather than a cell error.
    if (FileList->iMobCol <= 0)
        throw ExportError(QStringLiteral("文件中没有找到手机号码列（第一行数据中没有11位数字的单元格）"));
    if (!QFileInfo(_execlpath).isFile())
        throw ExportError(QStringLiteral("源文件已不存在：%1").arg(_execlpath));

    spreadsheet::runWithSpreadsheetApplication([this](spreadsheet::Application& app) { Export(app); });
}

void TExportToExecl::Export(spreadsheet::Application& app)
{
    // When an application gives the job up, the next one starts afresh.
    m_marks.clear();
    m_filled = 0;
    m_deleted = 0;

    const int numberColumn = FileList->iMobCol;
    const TResultHash* results = FileList->objdata.get();
    const TRepeatHash* repeats = FileList->objFilter.get();

    app.setDisplayAlerts(false);
    spreadsheet::Workbook* book = nullptr;
    try {
        book = &app.WorkBooks().Open(_execlpath);
    } catch (const UnsupportedJobError&) {
        throw;
    } catch (const SpreadsheetError& e) {
        throw ExportError(QStringLiteral("无法打开源文件：%1").arg(e.message()));
    }
    const auto close = qScopeGuard([book]() {
        try {
            book->Close();
        } catch (...) {
        }
    });

    spreadsheet::Worksheet& sheet = app.WorkSheets(_sheetpage);
    sheet.Activate();
    int row = 1;
    int blanks = 0;
    // The number of the next row to look at is read one row ahead: it is
    // row + 1's now, whether this row stays or is deleted (the rows below
    // then move up). Its places in the tables are fetched into the cache
    // while this row is worked on.
    std::optional<QString> next;
    while (blanks <= MaxBlankRun) {
        if (Terminated())
            throw ExportError(QStringLiteral("导出已取消"));
        const QString value = next ? *std::move(next) : sheet.Cells(row, numberColumn).Value();
        next.reset();
        try {
            next = sheet.Cells(row + 1, numberColumn).Value();
        } catch (const SpreadsheetError&) {
            // Past the last row of the sheet: the next turn reads the row
            // itself and fails as it must.
        }
        if (next) {
            const QStringView nextText = TrimBlanks(*next);
            if (repeats)
                repeats->Prefetch(nextText);
            if (results)
                results->Prefetch(nextText);
        }
        const QStringView text = TrimBlanks(value);
        if (text.isEmpty()) {
            ++blanks;
            ++row;
            continue;
        }
        blanks = 0;
        if (repeats && repeats->Exists(text)) {
            const QString number = text.toString();
            if (m_marks.contains(number)) {
                // The rows below move up: the same row number is looked at again.
                sheet.Rows().item(RowReference(row)).Select();
                app.Selection().Delete();
                ++m_deleted;
                continue;
            }
            m_marks.insert(number);
        }
        if (text.size() != 11) {
            ++row;
            continue;
        }
        if (const std::unique_ptr<TGetData>* found = results ? results->Value(text) : nullptr) {
            const TGetData& result = **found;
            sheet.Cells(row, _iCol + 1).setValue(result.pro);
            sheet.Cells(row, _iCol + 2).setValue(result.city);
            sheet.Cells(row, _iCol + 3).setValue(result.YYS);
            sheet.Cells(row, _iCol + 4).setValue(result.card);
            ++m_filled;
        }
        if (row % ProgressStep == 0)
            platform::PostMessage(_Phandle, platform::WM_PROGRESS, 2, row);
        ++row;
    }

    try {
        book->Saveas(_savepath);
    } catch (const UnsupportedJobError&) {
        throw;
    } catch (const SpreadsheetError& e) {
        throw ExportError(QStringLiteral("无法保存到 %1：%2").arg(_savepath, e.message()));
    }
    m_saved = true;
}
