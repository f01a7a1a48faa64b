#pragma once

#include <QString>

#include <stdexcept>

class UnpackError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Unpacks every entry of a ZIP archive below destDir: folder paths kept,
// folders created as needed, existing files replaced. Each file takes the
// permission bits stored in the archive (never set-user-id, set-group-id or
// sticky); an archive without them gives 0644, or 0444 for an entry marked
// read-only.
//
// The whole archive is checked before anything is written, and refused with
// UnpackError when an entry would land outside destDir: a ".." component, an
// absolute path, a drive letter, a link whose target leaves destDir, or an
// entry that lies below a link of the archive.
void UnpackArchive(const QString& archivePath, const QString& destDir);
