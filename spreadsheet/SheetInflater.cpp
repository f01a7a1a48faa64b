/*
 * Inflates a sheet part on a background thread while the caller parses it, then parses the shared
 * strings on that same thread. Progress and any sheet inflate error reach waitBeyond through a
 * mutex and condition variable. The shared strings and their error are written without the lock
 * and read only in finish, after the join. finish reports shared strings errors ahead of the
 * sheet's.
 */
#include "spreadsheet/SheetInflater.h"

#include "spreadsheet/WorkbookPackage.h"
#include "spreadsheet/XmlScanner.h"

namespace spreadsheet
{

namespace
{

// Tells the waiting parser to stop; finish throws the stored inflate error instead of this.
struct SheetNotInflated {
};

std::shared_ptr<const SharedStrings> parseSharedStrings(const PackedPart& part)
{
    LargeBuffer xml(part.size());
    part.inflate(xml.data());
    return std::make_shared<const SharedStrings>(xml);
}

// Turns an XmlError into the package's part error; any other exception type leaves the rethrow
// unchanged.
[[noreturn]] void rethrowInPart(const WorkbookPackage& package, const std::string& part,
                                const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const XmlError& e) {
        package.failInPart(part, e.what());
    }
}

} // namespace

SheetInflater::SheetInflater(PackedPart sheet, char* out, std::optional<PackedPart> strings)
    : m_sheet(std::move(sheet)), m_out(out), m_stringsPart(std::move(strings))
{
    // All members the thread touches are constructed before the body starts it.
    m_thread = std::thread([this] { run(); });
}

SheetInflater::~SheetInflater()
{
    if (m_thread.joinable())
        m_thread.join();
}

void SheetInflater::run()
{
    try {
        m_sheet.inflate(m_out, [this](std::size_t done) { publish(done); });
    } catch (...) {
        {
            std::lock_guard lock(m_mutex);
            m_sheetError = std::current_exception();
        }
        // Wakes waiters so that none blocks on bytes that will never come.
        m_changed.notify_all();
    }
    // The shared strings are parsed even after a sheet failure, so their error can still be
    // reported first.
    if (m_stringsPart) {
        try {
            m_strings = parseSharedStrings(*m_stringsPart);
        } catch (...) {
            m_stringsError = std::current_exception();
        }
    }
}

void SheetInflater::publish(std::size_t done)
{
    {
        std::lock_guard lock(m_mutex);
        m_done = done;
    }
    m_changed.notify_all();
}

std::size_t SheetInflater::waitBeyond(std::size_t have)
{
    const std::size_t total = m_sheet.size();
    std::unique_lock lock(m_mutex);
    // Also returns once the whole part is there, so asking at the end does not block.
    m_changed.wait(lock, [&] { return m_done > have || m_done == total || m_sheetError; });
    if (m_sheetError)
        throw SheetNotInflated{};
    return m_done;
}

void SheetInflater::finish(WorkbookPackage& package)
{
    // The join makes the thread's unlocked writes to m_strings and m_stringsError visible before
    // they are read here.
    if (m_thread.joinable())
        m_thread.join();
    if (m_stringsError)
        rethrowInPart(package, package.sharedStringsPart(), m_stringsError);
    if (m_strings)
        package.setSharedStrings(m_strings);
    if (m_sheetError)
        std::rethrow_exception(m_sheetError);
}

std::shared_ptr<const SharedStrings> readSharedStrings(WorkbookPackage& package, const PackedPart& part)
{
    try {
        auto strings = parseSharedStrings(part);
        package.setSharedStrings(strings);
        return strings;
    } catch (const XmlError& e) {
        package.failInPart(package.sharedStringsPart(), e.what());
    }
}

} // namespace spreadsheet
