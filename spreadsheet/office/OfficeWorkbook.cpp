/*
 * Opens a workbook file in the office through UNO and serves as the owner of its worksheet
 * objects. The constructor loads the document hidden, records the filter that read it, switches
 * off height fitting, undo and link updates, and makes one empty slot per sheet. worksheet() fills
 * those slots on first use. exportSheetText() has the office store one sheet as text in a
 * temporary folder and hands back the raw bytes. Saveas() first flushes every created sheet's
 * queued changes, then stores a copy beside the target and renames it into place; Close() runs
 * once and then makes every other call fail.
 */
#include "spreadsheet/office/OfficeWorkbook.h"

#include "spreadsheet/SpreadsheetError.h"
#include "spreadsheet/office/OfficeApplication.h"
#include "spreadsheet/office/OfficeConnection.h"
#include "spreadsheet/office/OfficeWorksheet.h"
#include "spreadsheet/office/Uno.h"

#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/document/MacroExecMode.hpp>
#include <com/sun/star/document/UpdateDocMode.hpp>
#include <com/sun/star/frame/XModel.hpp>
#include <com/sun/star/frame/XStorable.hpp>
#include <com/sun/star/lang/DisposedException.hpp>
#include <com/sun/star/util/XCloseable.hpp>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace spreadsheet
{

using namespace com::sun::star;
using unoutil::property;
using unoutil::toOUString;

namespace
{

// These are the only filters Saveas stores with, and the only ones a read filter name can pass
// through filterFor unchanged.
const char* const kXls = "MS Excel 97";
const char* const kXlsx = "Calc MS Excel 2007 XML";
const char* const kXlsm = "Calc MS Excel 2007 VBA XML";

// The target's suffix decides the filter, whatever its case: "Book.XLSX" gets kXlsx. For any other
// name, the filter that read the file is kept only if it is one of the three. For example,
// "out.ods" read with kXlsm stays kXlsm, while a file read with a text filter falls to kXls.
QString filterFor(const QString& target, const QString& readWith)
{
    const QString suffix = QFileInfo(target).suffix().toLower();
    if (suffix == QLatin1String("xls"))
        return QLatin1String(kXls);
    if (suffix == QLatin1String("xlsx"))
        return QLatin1String(kXlsx);
    if (suffix == QLatin1String("xlsm"))
        return QLatin1String(kXlsm);
    for (const char* known : {kXls, kXlsx, kXlsm})
        if (readWith == QLatin1String(known))
            return readWith;
    return QLatin1String(kXls);
}

// Token 1 tab, 2 quote, 3 UTF-16 with a byte-order mark, 4 from line 1,
// 9 cells as shown, 12 the sheet (1-based).
QString textFilterOptions(int index)
{
    // index is 0-based and token 12 counts from 1, so index 0 ends the string with ",1".
    return QStringLiteral("9,34,65535,1,,0,false,false,true,false,false,%1").arg(index + 1);
}

} // namespace

OfficeWorkbook::OfficeWorkbook(OfficeApplication& application, const QString& path)
    : m_application(application), m_path(path)
{
    const QFileInfo info(path);
    // A missing path or a folder is refused here, before the office is asked, so the message stays
    // plain.
    if (!info.isFile())
        throw SpreadsheetError(fileMessage(path, QStringLiteral("the file does not exist")));
    uno::Reference<lang::XComponent> component;
    try {
        // The "_blank" target has the office load the file into a frame of its own rather than
        // reuse one.
        component = application.connection().desktop()->loadComponentFromURL(
            unoutil::fileUrl(info.absoluteFilePath()), rtl::OUString("_blank"), 0,
            unoutil::properties({
                property("Hidden", uno::Any(true)),
                property("MacroExecutionMode", uno::Any(document::MacroExecMode::NEVER_EXECUTE)),
                property("UpdateDocMode", uno::Any(document::UpdateDocMode::NO_UPDATE)),
                // An HTML table is read as a sheet, not as a web page.
                property("DocumentService",
                         uno::Any(rtl::OUString("com.sun.star.sheet.SpreadsheetDocument"))),
            }));
    } catch (const uno::Exception& e) {
        throw SpreadsheetError(fileMessage(
            path,
            QStringLiteral("LibreOffice Calc cannot open the workbook (%1)").arg(unoutil::describe(e))));
    }
    // UNO_QUERY leaves the reference empty when the loaded component is not a spreadsheet
    // document. That component is disposed so it does not stay open in the office.
    m_document.set(component, uno::UNO_QUERY);
    if (!m_document.is()) {
        if (component.is())
            component->dispose();
        throw SpreadsheetError(fileMessage(
            path, QStringLiteral("LibreOffice Calc cannot open the file as a workbook (it may be damaged or "
                                 "protected by a password)")));
    }
    try {
        const uno::Reference<frame::XModel> model(m_document, uno::UNO_QUERY_THROW);
        // The model's arguments are the media descriptor it was loaded with. If it has no
        // FilterName, m_filter stays empty, and filterFor then treats it as unknown.
        for (const beans::PropertyValue& arg : model->getArgs())
            if (arg.Name == "FilterName")
                m_filter = unoutil::toQString(arg.Value.get<rtl::OUString>());
        // Row heights are not fitted to every write, which makes block
        // writes several times faster; without undo records row deletions
        // take half the time; nothing is fetched from links.
        const uno::Reference<beans::XPropertySet> settings(m_document, uno::UNO_QUERY_THROW);
        settings->setPropertyValue(rtl::OUString("IsAdjustHeightEnabled"), uno::Any(false));
        settings->setPropertyValue(rtl::OUString("IsUndoEnabled"), uno::Any(false));
        settings->setPropertyValue(rtl::OUString("IsExecuteLinkEnabled"), uno::Any(false));
        // The sheet count is read once here; worksheet() checks n against the number of slots, not
        // against the live document.
        m_sheets.resize(std::size_t(sheetCount()));
    } catch (const uno::Exception& e) {
        // A constructor that throws gets no destructor call, so Close runs here to close the
        // document that is already open.
        Close();
        throw SpreadsheetError(fileMessage(
            path,
            QStringLiteral("LibreOffice Calc cannot read the workbook (%1)").arg(unoutil::describe(e))));
    }
}

OfficeWorkbook::~OfficeWorkbook()
{
    // Close does nothing the second time, so an explicit Close followed by destruction is
    // harmless.
    Close();
}

void OfficeWorkbook::checkOpen() const
{
    if (m_closed)
        throw SpreadsheetError(fileMessage(m_path, QStringLiteral("the workbook is closed")));
}

int OfficeWorkbook::sheetCount() const
{
    const uno::Reference<container::XIndexAccess> sheets(m_document->getSheets(), uno::UNO_QUERY_THROW);
    return sheets->getCount();
}

OfficeWorksheet& OfficeWorkbook::worksheet(int n)
{
    checkOpen();
    const int count = int(m_sheets.size());
    if (n < 1 || n > count)
        throw SpreadsheetError(fileMessage(
            m_path, QStringLiteral("there is no worksheet %1 (the workbook has %2)").arg(n).arg(count)));
    // Each slot is created on first request and then returned every time, so a reference from
    // worksheet() stays valid while the workbook lives.
    auto& sheet = m_sheets[std::size_t(n - 1)];
    if (!sheet)
        sheet = std::make_unique<OfficeWorksheet>(m_application, *this, n - 1);
    return *sheet;
}

QByteArray OfficeWorkbook::exportSheetText(int index)
{
    checkOpen();
    // The folder and whatever the filter writes into it are removed when dir goes out of scope.
    QTemporaryDir dir;
    if (!dir.isValid())
        throw SpreadsheetError(fileMessage(
            dir.path(), QStringLiteral("a temporary folder cannot be created (%1)").arg(dir.errorString())));
    try {
        const uno::Reference<frame::XStorable> storable(m_document, uno::UNO_QUERY_THROW);
        // storeToURL writes a copy and leaves the document bound to the file it was loaded from.
        storable->storeToURL(
            unoutil::fileUrl(dir.filePath(QStringLiteral("sheet.txt"))),
            unoutil::properties({
                property("FilterName", uno::Any(rtl::OUString("Text - txt - csv (StarCalc)"))),
                property("FilterOptions", uno::Any(toOUString(textFilterOptions(index)))),
                property("Overwrite", uno::Any(true)),
            }));
    } catch (const uno::Exception& e) {
        throw SpreadsheetError(
            fileMessage(m_path, QStringLiteral("LibreOffice Calc cannot save worksheet %1 as text (%2)")
                                    .arg(index + 1)
                                    .arg(unoutil::describe(e))));
    }
    // The filter names the file after the sheet ("sheet-Name.txt") and
    // writes nothing, without failing, for a sheet it does not find.
    const QStringList written = QDir(dir.path()).entryList(QDir::Files);
    // No file at all means the sheet was not found. Exactly one file is accepted, whatever name
    // the filter gave it.
    if (written.size() != 1)
        throw SpreadsheetError(fileMessage(
            m_path, QStringLiteral("LibreOffice Calc wrote no text for worksheet %1").arg(index + 1)));
    QFile file(dir.filePath(written.first()));
    if (!file.open(QIODevice::ReadOnly))
        throw SpreadsheetError(fileMessage(
            file.fileName(), QStringLiteral("the text file cannot be read (%1)").arg(file.errorString())));
    // The bytes are returned undecoded; parseOfficeText reads the UTF-16 text.
    return file.readAll();
}

// Only sheets that were created can hold queued changes, so empty slots are skipped. Each sheet
// adds its time to m_saveTimes.
void OfficeWorkbook::flush()
{
    checkOpen();
    for (auto& sheet : m_sheets)
        if (sheet)
            sheet->flush(&m_saveTimes);
}

void OfficeWorkbook::Saveas(const QString& path)
{
    checkOpen();
    // Resetting before the flush makes lastSaveTimes() describe this save alone, since flush adds
    // to the fields.
    m_saveTimes = SaveTimes();
    flush();
    // Making the path absolute first means a relative name such as "out.xls" still yields a real
    // parent folder to check and to write beside.
    const QFileInfo target(QFileInfo(path).absoluteFilePath());
    if (!target.dir().exists())
        throw SpreadsheetError(fileMessage(path, QStringLiteral("the folder does not exist")));
    // Written beside the target and renamed over it, so that a failed save
    // leaves no half-written workbook there.
    const QString partial = target.absolutePath() + QStringLiteral("/.%1.%2.part")
                                                        .arg(target.fileName())
                                                        .arg(QRandomGenerator::global()->generate64(), 0, 36);
    const QString filter = filterFor(path, m_filter);
    try {
        const uno::Reference<frame::XStorable> storable(m_document, uno::UNO_QUERY_THROW);
        QElapsedTimer timer;
        timer.start();
        storable->storeToURL(unoutil::fileUrl(partial),
                             unoutil::properties({
                                 property("FilterName", uno::Any(toOUString(filter))),
                                 property("Overwrite", uno::Any(true)),
                             }));
        // Only the office's own store is timed here; writes and deletions were timed during flush.
        m_saveTimes.store = double(timer.nsecsElapsed()) / 1e9;
    } catch (const uno::Exception& e) {
        // The store may have left part of a file behind, so it is removed before reporting.
        QFile::remove(partial);
        throw SpreadsheetError(fileMessage(
            path,
            QStringLiteral("LibreOffice Calc cannot write the workbook (%1)").arg(unoutil::describe(e))));
    }
    // std::rename replaces an existing target, which QFile::rename refuses to do; on POSIX the
    // replacement happens in one step.
    if (std::rename(QFile::encodeName(partial).constData(),
                    QFile::encodeName(target.filePath()).constData()) != 0) {
        // errno is read at once, before QFile::remove can change it.
        const QString reason = QString::fromLocal8Bit(std::strerror(errno));
        QFile::remove(partial);
        throw SpreadsheetError(
            fileMessage(path, QStringLiteral("the workbook cannot be put in place (%1)").arg(reason)));
    }
}

void OfficeWorkbook::Close()
{
    // Repeated calls return here, which keeps Close usable from the destructor, the failing
    // constructor and callers alike.
    if (m_closed)
        return;
    // The flag is set before anything else, so checkOpen refuses new work even if a later step
    // throws.
    m_closed = true;
    m_application.forgetWorkbook(this);
    // The sheet objects stay, as the interface promises, and refuse work.
    for (auto& sheet : m_sheets)
        if (sheet)
            sheet->release();
    try {
        // close(true) is tried first; if it throws, the document is disposed instead, and failures
        // there are ignored because the workbook is closed either way.
        const uno::Reference<util::XCloseable> closeable(m_document, uno::UNO_QUERY);
        if (closeable.is())
            closeable->close(true);
    } catch (const uno::Exception&) {
        // A vetoed close (or a gone office) leaves nothing to keep open.
        try {
            const uno::Reference<lang::XComponent> component(m_document, uno::UNO_QUERY);
            if (component.is())
                component->dispose();
        } catch (const uno::Exception&) {
        }
    }
    // After this, document() returns an empty reference.
    m_document.clear();
}

} // namespace spreadsheet
