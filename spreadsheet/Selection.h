#pragma once

namespace spreadsheet
{

// What the application has selected: whole rows of one worksheet.
class SheetSelection
{
public:
    virtual ~SheetSelection() = default;
    // Removes the selected rows; the rows below move up.
    virtual void Delete() = 0;
};

} // namespace spreadsheet
