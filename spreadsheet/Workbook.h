#pragma once

#include <QString>

namespace spreadsheet
{

class Workbook
{
public:
    virtual ~Workbook() = default;
    // Writes the workbook, with every change made to it, to path; the file
    // it was opened from stays as it was.
    virtual void Saveas(const QString& path) = 0;
    // Closes without saving.
    virtual void Close() = 0;
};

class Workbooks
{
public:
    virtual ~Workbooks() = default;
    virtual Workbook& Open(const QString& path) = 0;
};

} // namespace spreadsheet
