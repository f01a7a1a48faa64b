#pragma once

#include <QString>

#include <chrono>

namespace spreadsheet
{

// Where the office is and where it keeps its private profiles.
struct OfficeSettings {
    // Holds soffice.bin and fundamentalrc.
    QString programDir;
    // One profile folder per office running at once; two offices on one
    // profile would hand their work to each other.
    QString profileRoot;
    // The first start on a new profile, on a busy machine, takes a while.
    std::chrono::milliseconds startTimeout{120000};

    // The installation found at build time, profiles in the user's cache.
    static OfficeSettings defaults();
};

} // namespace spreadsheet
