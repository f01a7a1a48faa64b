// The main job on the listed files: the lookup run, the duplicate filter and
// the export, each on workers of its own.
#include "app/Tfmmain.h"

#include "lookup/FilterMob.h"
#include "lookup/SearchData.h"
#include "sheets/ExportToExecl.h"
#include "shell/Global.h"

#include <QFileInfo>
#include <QToolButton>
#include <QTreeWidget>

namespace
{

const QString kCaption = QStringLiteral("提示");

void Tell(const QString& text)
{
    ShowMsg(text, kCaption, 1);
}

} // namespace

void Tfmmain::ConnectMainJobs()
{
    SaveDlg.Filter = QStringLiteral("Excel文件|*.xls;*.xlsx|所有文件|*.*");
    SaveDlg.FilterIndex = 1;
    connect(btnsearch, &QToolButton::clicked, this, &Tfmmain::btnsearchClick);
    connect(ToolButton4, &QToolButton::clicked, this, &Tfmmain::SpeedButton3Click);
    connect(ToolButton3, &QToolButton::clicked, this, &Tfmmain::SpeedButton2Click);
}

void Tfmmain::btnsearchClick()
{
    if (!bModArea) {
        Tell(QStringLiteral("数据还没有载入完成，请稍后..."));
        return;
    }
    const int count = ListFile->topLevelItemCount();
    if (count == 0) {
        Tell(QStringLiteral("没有需要查询的文件，请先选择文件！"));
        return;
    }
    // A file still being read, or one another job works on (a lookup of an
    // earlier press among them), is not handed to a second worker: the
    // press is refused as a whole, so the batch stays one batch.
    for (int i = 0; i < count; ++i) {
        TFileList* file = FileOf(ListFile->topLevelItem(i));
        if (file && file->stat != 1 && RefuseBusyFile(file))
            return;
    }
    iwithing = 0;
    for (int i = 0; i < count; ++i) {
        TFileList* file = FileOf(ListFile->topLevelItem(i));
        if (!file || file->stat == 1)
            continue;
        auto* worker = Workers().Start<TSearchData>(
            this, [this](TSearchData& done) { LookupDone(done); }, Handle(), file,
            static_cast<const TSegmentTable*>(objmob.get()));
        if (!worker)
            return;
        file->objWorker = worker;
        ++iwithing;
    }
}

void Tfmmain::LookupDone(TSearchData& worker)
{
    TFileList* file = worker.FileList;
    file->objWorker = nullptr;
    // Settled before the page display, which lets queued events through:
    // a lookup that ends inside it must not end the batch a second time.
    const bool batchDone = --iwithing <= 0;
    file->stat = 1;
    ShowPage(*worker.SLList, 1);
    ListFile->viewport()->update();
    if (batchDone)
        Tell(QStringLiteral("查询完毕"));
}

void Tfmmain::SpeedButton3Click()
{
    if (!bModArea) {
        Tell(QStringLiteral("数据还没有载入完成，请稍后..."));
        return;
    }
    QTreeWidgetItem* item = nullptr;
    const QList<QTreeWidgetItem*> selected = ListFile->selectedItems();
    if (!selected.isEmpty()) {
        item = selected.first();
    } else if (ListFile->topLevelItemCount() == 1) {
        item = ListFile->topLevelItem(0);
        ListFile->setCurrentItem(item);
        item->setSelected(true);
    } else {
        Tell(QStringLiteral("请先选择一个要查询的文件！"));
        return;
    }
    TFileList* file = FileOf(item);
    if (!file || RefuseBusyFile(file))
        return;
    auto* worker = Workers().Start<TFilterMob>(
        this, [this](TFilterMob& done) { FilterDone(done); }, Handle(), file);
    if (worker)
        file->objWorker = worker;
}

void Tfmmain::FilterDone(TFilterMob& worker)
{
    TFileList* file = worker.FileList;
    file->objWorker = nullptr;
    if (!file->objFilter)
        return;
    Tell(QStringLiteral("已过滤重复号码[") + QString::number(file->objFilter->Count()) +
         QStringLiteral("]个"));
    ShowPage(file->SLData, 1);
}

void Tfmmain::SpeedButton2Click()
{
    TFileList* file = SelectedFile();
    if (!file) {
        Tell(QStringLiteral("请先选择一个要导出的文件！"));
        return;
    }
    if (file->stat != 1) {
        Tell(QStringLiteral("还没有查询归属地，无需导出！"));
        return;
    }
    if (RefuseBusyFile(file))
        return;
    // The suggestion lies beside the source, where the dialog then opens.
    SaveDlg.FileName =
        QFileInfo(file->FilePath).absolutePath() + QLatin1Char('/') + ExportFileName(file->FileName);
    if (!SaveDlg.Execute(this))
        return;
    const QString path = WithSourceExtension(SaveDlg.FileName, file->FileName);
    if (QFileInfo::exists(path) && ShowMsg(QStringLiteral("文件已存在，是否覆盖?"), kCaption, 4) == IDCANCEL)
        return;
    auto* worker = Workers().Start<TExportToExecl>(
        this, [this](TExportToExecl& done) { ExportDone(done); }, Handle(), path, file);
    if (worker)
        file->objWorker = worker;
}

void Tfmmain::ExportDone(TExportToExecl& worker)
{
    worker.FileList->objWorker = nullptr;
    // A run that did not save must not look like one that did.
    if (worker.Failed() || !worker.Saved()) {
        const QString why =
            worker.ErrorText().isEmpty() ? QStringLiteral("文件没有保存") : worker.ErrorText();
        Tell(QStringLiteral("导出失败！\n") + why);
        return;
    }
    Tell(QStringLiteral("导出完成！"));
}
