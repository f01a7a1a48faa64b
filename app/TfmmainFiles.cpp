// Adding spreadsheet files (the open dialog and drops), their import
// workers, and removing a file from the list.
#include "app/FileListItem.h"
#include "app/Tfmmain.h"

#include "sheets/ExeclOpr.h"
#include "shell/Global.h"

#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QScopeGuard>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>

namespace
{

const QString kCaption = QStringLiteral("提示");

// The extensions a drop takes: an extension, dot included, must occur in
// this text as it stands, so ".xls" and ".xlsx" pass and ".XLS" does not.
const QString kDropExtensions = QStringLiteral("*.xls;*.xlsx;");

// The extension of a path, dot included; empty when the name has no dot.
QString ExtractFileExt(const QString& path)
{
    const QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name.mid(dot);
}

QString ExtractFileName(const QString& path)
{
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

QStringList LocalFilesOf(const QMimeData* mime)
{
    QStringList names;
    if (!mime || !mime->hasUrls())
        return names;
    for (const QUrl& url : mime->urls()) {
        if (url.isLocalFile())
            names << url.toLocalFile();
    }
    return names;
}

// Draws the file list's entries through the window's handler.
class FileListDelegate : public QStyledItemDelegate
{
public:
    FileListDelegate(const Tfmmain* window, QObject* parent) : QStyledItemDelegate(parent), m_window(window)
    {
    }

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        if (!index.parent().isValid())
            m_window->ListFileAdvancedCustomDrawItem(m_window->ListFile->topLevelItem(index.row()), *option);
    }

private:
    const Tfmmain* m_window;
};

// Makes the paging labels links: a left click on an enabled one runs the
// window's handler with the label.
class PageLinkFilter : public QObject
{
public:
    PageLinkFilter(Tfmmain* window) : QObject(window), m_window(window) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::MouseButtonRelease)
            return false;
        auto* label = qobject_cast<QLabel*>(watched);
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (!label || !label->isEnabled() || mouse->button() != Qt::LeftButton ||
            !label->rect().contains(mouse->position().toPoint()))
            return false;
        m_window->lblfirstClick(label);
        return true;
    }

private:
    Tfmmain* m_window;
};

} // namespace

void Tfmmain::ConnectFileJobs()
{
    Opendlg.Filter = QStringLiteral("Excel文件|*.xls;*.xlsx|所有文件|*.*");
    Opendlg.FilterIndex = 1;
    connect(ToolButton2, &QToolButton::clicked, this, &Tfmmain::SpeedButton1Click);
    connect(SpeedButton5, &QToolButton::clicked, this, &Tfmmain::SpeedButton5Click);
    connect(ListFile, &QTreeWidget::itemClicked, this, [this]() { ListFileClick(); });
    ListFile->setItemDelegate(new FileListDelegate(this, ListFile));
    auto* links = new PageLinkFilter(this);
    for (QLabel* label : {lblfirst, lblpre, lblnext, lbllast})
        label->installEventFilter(links);
}

void Tfmmain::AcceptDroppedFiles()
{
    setAcceptDrops(true);
}

void Tfmmain::dragEnterEvent(QDragEnterEvent* event)
{
    if (!LocalFilesOf(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void Tfmmain::dragMoveEvent(QDragMoveEvent* event)
{
    if (!LocalFilesOf(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void Tfmmain::dropEvent(QDropEvent* event)
{
    const QStringList names = LocalFilesOf(event->mimeData());
    if (!acceptDrops() || names.isEmpty())
        return;
    event->acceptProposedAction();
    WMDropFiles(names);
}

void Tfmmain::SpeedButton1Click()
{
    if (!Opendlg.Execute(this))
        return;
    const QString path = Opendlg.FileName;
    if (!QFileInfo(path).isFile())
        return;
    ShowLoading(true);
    iwithing = 0;
    AddFile(path);
}

void Tfmmain::WMDropFiles(const QStringList& names)
{
    QStringList kept;
    for (const QString& name : names) {
        const QString ext = ExtractFileExt(name);
        if (!ext.isEmpty() && kDropExtensions.contains(ext) && QFileInfo(name).isFile())
            kept << name;
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    iwithing = 0;
    // The banner shows the events through while the names are added, so an
    // import may end before the next one starts: the banner stays up until
    // the whole batch has been started.
    m_addingFiles = true;
    const auto added = qScopeGuard([this]() { m_addingFiles = false; });
    for (const QString& name : kept) {
        ShowLoading(true);
        AddFile(name);
    }
    if (iwithing <= 0) {
        iwithing = 0;
        ShowLoading(false);
    }
}

void Tfmmain::AddFile(const QString& path)
{
    auto record = std::make_unique<TFileList>();
    record->FilePath = path;
    record->FileName = ExtractFileName(path);
    TFileList* file = record.get();
    AppendFileEntry(std::move(record));
    ++iwithing;
    Workers().Start<TExeclOpr>(
        this, [this](TExeclOpr& reader) { FileLoaded(reader); }, &file->SLData, path);
}

void Tfmmain::SpeedButton5Click()
{
    const QList<QTreeWidgetItem*> selected = ListFile->selectedItems();
    if (selected.isEmpty()) {
        ShowMsg(QStringLiteral("请先选择一个要查询的文件！"), kCaption, 1);
        return;
    }
    QTreeWidgetItem* item = selected.first();
    TFileList* file = FileOf(item);
    // A worker still writes the rows: the record must outlive it.
    if (RefuseBusyFile(file))
        return;
    if (ShowMsg(QStringLiteral("确定要移除选定的文件吗?"), kCaption, 4) == IDCANCEL)
        return;
    // The page must not keep showing rows that are freed with the record.
    if (file && SLData == &file->SLData) {
        SLData = nullptr;
        listdata->clear();
        for (QLabel* link : {lblfirst, lblpre, lblnext, lbllast})
            link->setEnabled(false);
        lblsumpage->clear();
    }
    delete item;
}
