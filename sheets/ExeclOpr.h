#pragma once

#include "platform/Worker.h"

#include <QString>
#include <QStringList>

namespace spreadsheet
{
class Application;
}

// The import worker: has a spreadsheet application save the first worksheet
// with content as Unicode text and reads that text into a row list.
//
// The row list belongs to the caller (a file record) and must outlive the
// worker; nobody else may touch it until the completion handler has run.
// A failed import leaves the list as it was and throws out of Execute(), so
// Failed() and ErrorText() tell what went wrong.
class TExeclOpr : public platform::Worker
{
public:
    TExeclOpr(QStringList* SLList, const QString& path);

    QString _FileName;   // full path of the spreadsheet file
    QStringList* SLList; // the row list to fill
    int SheetPage = 1;   // worksheet whose text was read last: 1, 2 or 3
    QString ExFileName;  // file name with extension, without folder

    // The text file of this import: "temp/" + ExFileName, made unique so
    // that imports of same-named files from different folders never share
    // one. Empty until the run reserves it.
    const QString& TextPath() const { return m_textPath; }

protected:
    void Execute() override;

private:
    void SaveSheets(spreadsheet::Application& app);

    QString m_textPath;
};

// A worksheet whose text is below this many bytes (byte-order mark and two
// bytes a character included) counts as empty, and the next sheet is read.
inline constexpr qint32 kMinSheetTextBytes = 100;
// Sheets tried in turn: 1, 2, 3.
inline constexpr int kLastSheetTried = 3;
