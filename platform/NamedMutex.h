#pragma once

#include <QString>

namespace platform
{

// A named mutex held until the process ends: an exclusive flock() on a lock
// file of that name in the user's runtime folder. The system drops the lock
// when the process ends, however it ends.
//
// Returns true when this process now owns the mutex, or when it could not be
// created at all (then the program runs as if it were the only copy); false
// when another process holds it.
bool AcquireNamedMutex(const QString& name);

// The user's runtime folder ($XDG_RUNTIME_DIR, else a private folder in /tmp).
QString RuntimeFolder();

} // namespace platform
