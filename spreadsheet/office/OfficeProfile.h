#pragma once

#include <QLockFile>
#include <QString>

#include <memory>

namespace spreadsheet
{

// A private office profile held for one office at a time, across threads
// and processes. Profiles are kept and reused: the first start on a new one
// is slow.
class OfficeProfile
{
public:
    // Takes the first free profile folder under root. Throws SpreadsheetError.
    explicit OfficeProfile(const QString& root);

    const QString& path() const { return m_path; }
    // Empties the folder, for an office that fails to start on it.
    void reset();

private:
    QString m_path;
    std::unique_ptr<QLockFile> m_lock;
};

} // namespace spreadsheet
