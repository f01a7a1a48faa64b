#pragma once

#include "lookup/DataManager.h"
#include "lookup/areaunit.h"
#include "platform/Worker.h"

#include <functional>

// Reads the whole tbl_mob of the data manager into the segment table. A row
// whose columns cannot be read is skipped. Throws DataError when the query
// fails (no such table, wrong key, damaged file); the table then stays as it
// was. Returns the number of records added; stops early when stopRequested
// says so.
qsizetype FillSegmentTable(TDataManager& data, TSegmentTable& table,
                           const std::function<bool()>& stopRequested = {});

// The segment loader: fills the table once, on its own thread.
class TLoadMob : public platform::Worker
{
public:
    TLoadMob(TDataManager* objdata, TSegmentTable* objarea);

    // Records added by the run.
    qsizetype Loaded() const noexcept { return m_loaded; }

protected:
    void Execute() override;

private:
    TSegmentTable* _objarea;
    TDataManager* _objdata;
    qsizetype m_loaded = 0;
};

// Starts the loader on objData and objmob. onDone runs on the group's thread
// after the load has ended, whether it succeeded or not, while context lives.
TLoadMob* StartSegmentLoad(platform::WorkerGroup& group, QObject* context, TDataManager* objData,
                           TSegmentTable* objmob, std::function<void(TLoadMob&)> onDone);
