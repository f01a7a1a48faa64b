#pragma once

#include "spreadsheet/SharedStrings.h"
#include "spreadsheet/ZipArchive.h"

#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace spreadsheet
{

class WorkbookPackage;

// Inflates a sheet part on a thread of its own, then reads the shared strings
// there too, while the caller parses the sheet XML inflated so far: the two
// cores share the work of loading a sheet.
class SheetInflater
{
public:
    // out holds sheet.size() bytes and outlives this object.
    SheetInflater(PackedPart sheet, char* out, std::optional<PackedPart> strings);
    ~SheetInflater();
    SheetInflater(const SheetInflater&) = delete;
    SheetInflater& operator=(const SheetInflater&) = delete;

    // Blocks until more than have bytes of the sheet are there, or all of
    // them, and returns how many are. Throws when the sheet cannot be
    // inflated; finish() then says why.
    std::size_t waitBeyond(std::size_t have);

    // Waits for the thread and throws the first error in the order the parts
    // are read: the shared strings', then the sheet's. The shared strings read
    // are handed to the package.
    void finish(WorkbookPackage& package);
    const std::shared_ptr<const SharedStrings>& strings() const { return m_strings; }

private:
    void run();
    void publish(std::size_t done);

    PackedPart m_sheet;
    char* m_out;
    std::optional<PackedPart> m_stringsPart;
    std::shared_ptr<const SharedStrings> m_strings;
    std::exception_ptr m_stringsError;

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::size_t m_done = 0;
    std::exception_ptr m_sheetError;
    std::thread m_thread;
};

// Reads the shared strings from their stored bytes on the calling thread and
// hands them to the package. Throws SpreadsheetError naming the part.
std::shared_ptr<const SharedStrings> readSharedStrings(WorkbookPackage& package, const PackedPart& part);

} // namespace spreadsheet
