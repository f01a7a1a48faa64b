#pragma once

#include "spreadsheet/Selection.h"
#include "spreadsheet/Workbook.h"
#include "spreadsheet/Worksheet.h"

#include <QString>

namespace spreadsheet
{

// A spreadsheet application driven by its automation members. Objects it
// hands out stay valid until Quit() or its destruction. One application
// object belongs to one thread; several may work at once.
class Application
{
public:
    virtual ~Application() = default;

    virtual QString name() const = 0;

    bool DisplayAlerts() const { return m_displayAlerts; }
    void setDisplayAlerts(bool on) { m_displayAlerts = on; }

    virtual Workbooks& WorkBooks() = 0;
    // Worksheet n (1-based) of the workbook opened last; a number beyond the
    // sheet count is an error.
    virtual Worksheet& WorkSheets(int n) = 0;
    virtual SheetSelection& Selection() = 0;
    virtual void Quit() = 0;

private:
    bool m_displayAlerts = true;
};

} // namespace spreadsheet
