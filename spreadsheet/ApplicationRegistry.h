#pragma once

#include "spreadsheet/Application.h"

#include <functional>
#include <memory>

namespace spreadsheet
{

using ApplicationFactory = std::function<std::unique_ptr<Application>()>;

// Adds an application after those already registered; the built-in engine is
// always first. A factory that cannot start its application throws.
void registerSpreadsheetApplication(const QString& name, ApplicationFactory factory);

// The first registered application that starts; throws SpreadsheetError when
// none does.
std::unique_ptr<Application> CreateSpreadsheetApplication();

// Runs job with each application in turn until one does it without
// UnsupportedJobError. The application is quit after the job, whatever its end.
// Throws the last error when no application could do the job.
void runWithSpreadsheetApplication(const std::function<void(Application&)>& job);

} // namespace spreadsheet
