/*
 * Keeps an ordered list of named spreadsheet application factories, starting with the built-in
 * one, and runs jobs on the first that can take them. Registration appends under a mutex; users
 * iterate a copy taken under the lock, so factories run without holding it and a registration made
 * mid-run is not seen. runWithSpreadsheetApplication moves a job on to the next application while
 * it throws UnsupportedJobError; any other exception ends the search.
 */
#include "spreadsheet/ApplicationRegistry.h"

#include "spreadsheet/BuiltinApplication.h"
#include "spreadsheet/SpreadsheetError.h"

#include <QMutex>
#include <QMutexLocker>
#include <QStringList>

#include <optional>
#include <vector>

namespace spreadsheet
{

namespace
{

struct Registered {
    QString name;
    ApplicationFactory factory;
};

// Written at start-up, read by every worker that creates an application.
struct Registry {
    QMutex mutex;
    std::vector<Registered> applications{
        {QStringLiteral("built-in"), [] { return std::unique_ptr<Application>(new BuiltinApplication); }}};
};

Registry& registry()
{
    // A function-local static is initialized once, even when threads call this at the same time.
    static Registry instance;
    return instance;
}

std::vector<Registered> snapshot()
{
    Registry& r = registry();
    QMutexLocker lock(&r.mutex);
    // A copy, so the lock is released before any factory runs.
    return r.applications;
}

} // namespace

void registerSpreadsheetApplication(const QString& name, ApplicationFactory factory)
{
    Registry& r = registry();
    QMutexLocker lock(&r.mutex);
    r.applications.push_back({name, std::move(factory)});
}

std::unique_ptr<Application> CreateSpreadsheetApplication()
{
    QStringList failures;
    for (const auto& candidate : snapshot()) {
        try {
            // A factory that returns null is skipped without a note; only thrown std::exception
            // messages are collected.
            if (auto app = candidate.factory())
                return app;
        } catch (const std::exception& e) {
            failures << candidate.name + QStringLiteral(": ") + QString::fromUtf8(e.what());
        }
    }
    // Example: "no spreadsheet application can be started (built-in: <message>)".
    throw SpreadsheetError(QStringLiteral("no spreadsheet application can be started (%1)")
                               .arg(failures.join(QStringLiteral("; "))));
}

void runWithSpreadsheetApplication(const std::function<void(Application&)>& job)
{
    std::optional<SpreadsheetError> last;
    for (const auto& candidate : snapshot()) {
        std::unique_ptr<Application> app;
        try {
            app = candidate.factory();
        } catch (const SpreadsheetError& e) {
            // Say both why the earlier application passed the job on and why
            // this one could not take it.
            last = last ? SpreadsheetError(last->message() + QStringLiteral("; ") + e.message()) : e;
            continue;
        }
        if (!app)
            continue;
        try {
            job(*app);
            // Quit runs on every exit of the job: success, handing on, or any other exception.
            app->Quit();
            return;
        } catch (const UnsupportedJobError& e) {
            app->Quit();
            // Replaces any combined message collected from earlier failures.
            last = e;
        } catch (...) {
            app->Quit();
            throw;
        }
    }
    if (last)
        throw *last;
    // Reached only when every factory returned null or no application is registered.
    throw SpreadsheetError(QStringLiteral("no spreadsheet application is available"));
}

} // namespace spreadsheet
