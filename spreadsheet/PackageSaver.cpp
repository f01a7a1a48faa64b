/*
 * Writes a workbook package to a new file by walking the source archive's entries in order. An
 * entry whose name matches an edited sheet's part, ignoring case, gets its XML regenerated from
 * that sheet's editor. Every other entry is copied as stored. Output goes through QSaveFile, so
 * the target is replaced only when commit succeeds.
 */
#include "spreadsheet/PackageSaver.h"

#include "spreadsheet/SheetWriter.h"
#include "spreadsheet/SpreadsheetError.h"
#include "spreadsheet/XmlScanner.h"
#include "spreadsheet/ZipWriter.h"

#include <QSaveFile>

#include <strings.h>

namespace spreadsheet
{

void savePackage(WorkbookPackage& package, const std::vector<EditedSheet>& edited, const QString& target)
{
    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly))
        throw SpreadsheetError(
            fileMessage(target, QStringLiteral("the file cannot be created (%1)").arg(file.errorString())));
    ZipWriter writer(file, target);
    ZipArchive& zip = package.zip();
    for (int i = 0; i < zip.entryCount(); ++i) {
        const ZipEntryInfo info = zip.info(i);
        const EditedSheet* change = nullptr;
        // The loop does not stop at a match, so if two edited parts match the same entry, the last
        // one wins.
        for (const auto& e : edited)
            if (strcasecmp(e.part.c_str(), info.name.c_str()) == 0)
                change = &e;
        if (!change) {
            writer.copyEntry(zip, i);
            continue;
        }
        writer.beginEntry(info.name, info.dosDateTime);
        // An XmlError from generating the sheet is passed to package.failInPart together with the
        // part name, and the entry is still closed afterwards.
        try {
            writeSheetXml(*change->sheet, [&](std::string_view piece) { writer.write(piece); });
        } catch (const XmlError& e) {
            package.failInPart(change->part, e.what());
        }
        writer.endEntry();
    }
    writer.finish();
    if (!file.commit())
        throw SpreadsheetError(
            fileMessage(target, QStringLiteral("the file cannot be written (%1)").arg(file.errorString())));
}

} // namespace spreadsheet
