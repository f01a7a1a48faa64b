#pragma once

#include "app/FileDialog.h"
#include "app/PubUnit.h"
#include "platform/WindowClass.h"
#include "platform/WindowMessages.h"
#include "platform/Worker.h"

#include "desktop/DesktopActions.h"
#include "lookup/DataManager.h"
#include "lookup/areaunit.h"
#include "service/ServiceLink.h"

#include <QMainWindow>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QAction;
class QDragEnterEvent;
class QDragMoveEvent;
class QDropEvent;
class QLabel;
class QMenu;
class QProgressBar;
class QSystemTrayIcon;
class QTimer;
class QToolBar;
class QToolButton;
class QStyleOptionViewItem;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;
class TExeclOpr;
class TExportToExecl;
class TFilterMob;
class TSearchData;

// The main window: owns everything that lives longer than one operation and
// does all screen work. Its members are defined in several files, one per job.
class Tfmmain : public QMainWindow, public platform::MessageTarget
{
    Q_OBJECT
public:
    // What the program entry switches on. A window made without them (as the
    // tests make it) never talks to the service, so nothing can end the
    // process behind a test's back.
    struct StartOptions {
        std::optional<ServiceLink::Options> service;
    };

    explicit Tfmmain(QWidget* parent = nullptr);
    explicit Tfmmain(StartOptions options, QWidget* parent = nullptr);
    ~Tfmmain() override;

    platform::HWND Handle() const { return m_registration.Handle(); }

    // Window messages: progress, single instance, update steps.
    platform::LRESULT WindowMessage(platform::UINT msg, platform::WPARAM wParam,
                                    platform::LPARAM lParam) override;

    void ShowMainWindow();
    void ShowLoading(bool Show);
    void btnexitClick();

    // State the description names, readable by tests.
    bool bModArea = false;
    bool bclose = false;
    int iwithing = 0;
    QString MyExeAppName;

    // Number lookup: the segment table and the open location database.
    std::unique_ptr<TSegmentTable> objmob;
    std::unique_ptr<TDataManager> objData;

    // The service link (configuration, updates) and the desktop side
    // (settings, companions, help centre).
    std::unique_ptr<ServiceLink> m_service;
    std::unique_ptr<DesktopActions> m_desktop;

    // Controls, named as in the window layout.
    QWidget* Panel1 = nullptr;
    QToolBar* ToolBar1 = nullptr;
    QToolButton* ToolButton2 = nullptr; // choose files
    QToolButton* ToolButton3 = nullptr; // export
    QToolButton* ToolButton4 = nullptr; // duplicate filter
    QToolButton* toolsoft = nullptr;    // companion programs
    QToolButton* ToolButton6 = nullptr; // leave the program
    QWidget* pnlload = nullptr;
    QLabel* lblinfo = nullptr;
    QWidget* Panel2 = nullptr;
    QWidget* Panel3 = nullptr;
    QToolButton* btnsearch = nullptr;
    QToolButton* SpeedButton5 = nullptr;
    QTreeWidget* ListFile = nullptr;
    QWidget* Panel4 = nullptr;
    QTreeWidget* listdata = nullptr;
    QWidget* Panel6 = nullptr;
    QLabel* lblfirst = nullptr;
    QLabel* lblpre = nullptr;
    QLabel* lblnext = nullptr;
    QLabel* lbllast = nullptr;
    QLabel* lblsumpage = nullptr;
    QProgressBar* probar = nullptr;
    QLabel* StatusPanel0 = nullptr;
    QLabel* StatusPanel1 = nullptr;
    QMenu* H1 = nullptr;
    QAction* N18 = nullptr;
    QAction* N20 = nullptr;
    QSystemTrayIcon* TrayIcon1 = nullptr;
    QMenu* poptray = nullptr;
    QAction* MenuItem1 = nullptr;
    QAction* MenuItem3 = nullptr;
    QTimer* tmrload = nullptr;
    QTimer* tmrconfig = nullptr; // the service link's retry timer
    int tmrloadTag = 0;          // 0 moving right, 1 moving left

    // Every worker of the window runs in this group; the window's end stops
    // and joins them before it frees what they use.
    platform::WorkerGroup& Workers() { return m_workers; }

    // ---- File list, result pages and import (TfmmainPages.cpp, TfmmainFiles.cpp) ----

    // The rows now shown; they belong to a file record.
    QStringList* SLData = nullptr;
    int iSumPage = 0;
    int iCurPage = 0;
    int iCurCol = 0;  // last column shown: header and first data row together
    int idataCol = 0; // last non-empty cell of the first data row

    TFileDialog Opendlg{TFileDialog::Kind::Open};

    // Pages of 50 row positions; the header row is never shown.
    static constexpr int PageRows = 50;

    void ShowPage(QStringList& rows, int page);
    void BuildColumns(const QStringList& header, bool hasTitles);
    void UpdatePageLabel();
    void lblfirstClick(QLabel* label);
    void ListFileClick();
    void ListFileAdvancedCustomDrawItem(const QTreeWidgetItem* item, QStyleOptionViewItem& option) const;
    void FileLoaded(TExeclOpr& reader);
    void ClearFileList();

    void SpeedButton1Click();
    void WMDropFiles(const QStringList& names);
    void AddFile(const QString& path);
    void SpeedButton5Click();

    // Appends an entry that owns record; the entry's caption is its FileName.
    QTreeWidgetItem* AppendFileEntry(std::unique_ptr<TFileList> record);
    static TFileList* FileOf(const QTreeWidgetItem* item);
    TFileList* SelectedFile() const;
    // The record whose rows these are; nullptr when none is.
    TFileList* FileOfRows(const QStringList* rows) const;
    // Tells the user and answers true when a worker still works on file.
    bool RefuseBusyFile(const TFileList* file);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void ConnectFileJobs();
    // Counts page displays, so that a display nested in an event it let
    // through wins over the one it interrupted.
    quint64 m_pageSerial = 0;
    // A batch of dropped files is being added.
    bool m_addingFiles = false;

    // ---- end of file list, result pages and import ----

public:
    // ---- Lookup, duplicate filter and export (TfmmainJobs.cpp) ----

    TFileDialog SaveDlg{TFileDialog::Kind::Save};

    void btnsearchClick();
    void LookupDone(TSearchData& worker);
    void SpeedButton3Click();
    void FilterDone(TFilterMob& worker);
    void SpeedButton2Click();
    void ExportDone(TExportToExecl& worker);

private:
    void ConnectMainJobs();

    // ---- end of lookup, duplicate filter and export ----

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void BuildLayout();
    void BuildTray();
    void FormCreate();
    void FormDestroy();
    void EnsureTempFolder();
    void tmrloadTimer();
    void WMProgress(platform::WPARAM wParam, platform::LPARAM lParam);
    platform::LRESULT WMShowMain(platform::WPARAM wParam, platform::LPARAM lParam);

    // Start-up hooks filled by the jobs that own them.
    void ConnectDesktop();
    void StartHostCheck();
    bool CreateDataManager();
    void StartSegmentLoad();
    void SegmentLoadDone();
    bool ReadSettings();
    void AcceptDroppedFiles();

    StartOptions m_startOptions;
    std::function<void()> m_placeProgress;
    platform::WindowRegistration m_registration{this, this};
    std::unique_ptr<platform::WindowClassServer> m_classServer;
    platform::WorkerGroup m_workers;
};
