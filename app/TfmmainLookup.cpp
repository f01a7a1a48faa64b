// The location database and the segment table.
#include "app/Tfmmain.h"

#include "lookup/DataError.h"
#include "lookup/LoadMob.h"
#include "shell/Global.h"

// Opens the location database. A DataError is shown in a message box and reported as false, and
// FormCreate then stops start-up before any segments load.
bool Tfmmain::CreateDataManager()
{
    try {
        objData = std::make_unique<TDataManager>(LocationDbName, LocationDbKeyNumber);
        return true;
    } catch (const DataError& e) {
        ShowMsg(e.message(), QStringLiteral("提示"), 1);
        return false;
    }
}

void Tfmmain::StartSegmentLoad()
{
    ::StartSegmentLoad(m_workers, this, objData.get(), objmob.get(),
                       [this](TLoadMob&) { SegmentLoadDone(); });
}

void Tfmmain::SegmentLoadDone()
{
    // The flag marks the segment table as loaded. The load's completion callback sets it.
    bModArea = true;
}
