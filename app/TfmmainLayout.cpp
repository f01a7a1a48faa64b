// The window's controls, sizes and captions.
#include "app/Tfmmain.h"

#include "app/Icons.h"

#include <QAction>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace
{

// Builds one toolbar button with its caption under a 48-pixel icon. The fixed 97 by 76 size gives
// each button the same footprint inside the 80-high top panel. The bar is the button's parent and
// also holds it as a widget.
QToolButton* makeToolButton(QToolBar* bar, const QString& caption, ToolIcon icon)
{
    auto* button = new QToolButton(bar);
    button->setText(caption);
    button->setIcon(MakeToolIcon(icon));
    button->setIconSize(QSize(48, 48));
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    button->setFixedSize(97, 76);
    button->setAutoRaise(true);
    bar->addWidget(button);
    return button;
}

// Places a flat button by absolute geometry, 90 by 32 at the given x and y, instead of through a
// layout, so callers choose its coordinates inside a parent that has no layout.
QToolButton* makeSpeedButton(QWidget* parent, const QString& caption, ToolIcon icon, int x, int y)
{
    auto* button = new QToolButton(parent);
    button->setText(caption);
    button->setIcon(MakeToolIcon(icon, 20));
    button->setIconSize(QSize(20, 20));
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setAutoRaise(true);
    button->setGeometry(x, y, 90, 32);
    return button;
}

QLabel* makePageLink(QWidget* parent, const QString& caption, int tag, int x)
{
    auto* label = new QLabel(caption, parent);
    // lblfirstClick reads this property to choose the move: 0 first page, 1 previous, 2 next, 3
    // last.
    label->setProperty("tag", tag);
    label->setStyleSheet(QStringLiteral("QLabel { color: blue; text-decoration: underline; }"
                                        "QLabel:disabled { color: gray; }"));
    label->setCursor(Qt::PointingHandCursor);
    // Links start greyed by the :disabled rule, and stay that way until UpdatePageLabel enables
    // them for a shown page.
    label->setEnabled(false);
    // The label is sized to its caption before it is moved, so each link's width follows its text
    // and only its x is fixed.
    label->adjustSize();
    label->move(x, 8);
    return label;
}

// Sets up a flat, read-only table with whole-row single selection. The last column is not
// stretched, so the fixed widths that callers set are kept.
QTreeWidget* makeReportList(QWidget* parent)
{
    auto* list = new QTreeWidget(parent);
    list->setRootIsDecorated(false);
    list->setUniformRowHeights(true);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->header()->setStretchLastSection(false);
    list->header()->setSectionsMovable(false);
    return list;
}

} // namespace

void Tfmmain::BuildLayout()
{
    setFont(QFont(QStringLiteral("Tahoma"), 8));
    setMinimumSize(700, 500);

    auto* central = new QWidget(this);
    auto* root = new QVBoxLayout(central);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    // Top panel: the toolbar on the left, the loading banner on the right.
    Panel1 = new QWidget(central);
    // The height of 80 leaves room for the 76-pixel toolbar buttons.
    Panel1->setFixedHeight(80);
    auto* top = new QHBoxLayout(Panel1);
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(0);
    ToolBar1 = new QToolBar(Panel1);
    ToolBar1->setFixedWidth(625);
    ToolBar1->setMovable(false);
    ToolBar1->setIconSize(QSize(48, 48));
    ToolButton2 = makeToolButton(ToolBar1, QStringLiteral("选择待处理文件"), ToolIcon::OpenFile);
    ToolButton3 = makeToolButton(ToolBar1, QStringLiteral("导出数据"), ToolIcon::Export);
    ToolButton4 = makeToolButton(ToolBar1, QStringLiteral("过滤重号"), ToolIcon::Filter);
    toolsoft = makeToolButton(ToolBar1, QStringLiteral("推荐软件"), ToolIcon::Companions);
    // With InstantPopup, a click opens the button's menu, when one is set, instead of emitting
    // clicked.
    toolsoft->setPopupMode(QToolButton::InstantPopup);
    ToolButton6 = makeToolButton(ToolBar1, QStringLiteral("退出软件"), ToolIcon::Exit);
    top->addWidget(ToolBar1);
    // The stretch pushes the loading banner against the right edge of the top panel.
    top->addStretch(1);
    pnlload = new QWidget(Panel1);
    pnlload->setFixedWidth(346);
    // The banner stays hidden until ShowLoading(true) shows it.
    pnlload->setVisible(false);
    lblinfo = new QLabel(QStringLiteral("正在加载文件，请稍后..."), pnlload);
    lblinfo->adjustSize();
    // The label has no layout. tmrloadTimer slides its x back and forth inside the 346-pixel
    // banner, so only its y of 37 stays fixed.
    lblinfo->setGeometry(0, 37, std::max(132, lblinfo->width()), lblinfo->height());
    top->addWidget(pnlload);
    root->addWidget(Panel1);

    auto* body = new QHBoxLayout();
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);

    // Left panel: lookup and remove buttons over the file list.
    Panel2 = new QWidget(central);
    Panel2->setFixedWidth(224);
    auto* left = new QVBoxLayout(Panel2);
    left->setContentsMargins(0, 0, 0, 0);
    left->setSpacing(0);
    Panel3 = new QWidget(Panel2);
    Panel3->setFixedHeight(41);
    // At x 7 and 115, the two 90-wide buttons sit side by side with an 18-pixel gap inside the
    // 224-wide left panel.
    btnsearch = makeSpeedButton(Panel3, QStringLiteral("开始查询"), ToolIcon::Search, 7, 3);
    SpeedButton5 = makeSpeedButton(Panel3, QStringLiteral("移除文件"), ToolIcon::Remove, 115, 3);
    left->addWidget(Panel3);
    ListFile = makeReportList(Panel2);
    ListFile->setFrameShape(QFrame::NoFrame);
    ListFile->setHeaderLabels({QStringLiteral("文件名")});
    ListFile->setColumnWidth(0, 200);
    left->addWidget(ListFile, 1);
    body->addWidget(Panel2);

    // Client panel: the result list over the paging bar.
    Panel4 = new QWidget(central);
    auto* client = new QVBoxLayout(Panel4);
    client->setContentsMargins(0, 0, 0, 0);
    client->setSpacing(0);
    listdata = makeReportList(Panel4);
    listdata->setHeaderLabels({QStringLiteral("号码"), QStringLiteral("省份"), QStringLiteral("城市")});
    // These three 100-pixel columns only show until a file is displayed, because BuildColumns then
    // replaces the whole header.
    for (int i = 0; i < 3; ++i)
        listdata->setColumnWidth(i, 100);
    client->addWidget(listdata, 1);
    Panel6 = new QWidget(Panel4);
    Panel6->setFixedHeight(29);
    // The links sit at fixed x positions, and their tags 0 to 3 match the cases in lblfirstClick.
    lblfirst = makePageLink(Panel6, QStringLiteral("首页"), 0, 11);
    lblpre = makePageLink(Panel6, QStringLiteral("上一页"), 1, 43);
    lblnext = makePageLink(Panel6, QStringLiteral("下一页"), 2, 86);
    lbllast = makePageLink(Panel6, QStringLiteral("尾页"), 3, 130);
    lblsumpage = new QLabel(Panel6);
    lblsumpage->setStyleSheet(QStringLiteral("QLabel { color: blue; }"));
    // The page text from UpdatePageLabel fills x 175 to 377 of the paging bar.
    lblsumpage->setGeometry(175, 8, 202, 16);
    probar = new QProgressBar(Panel6);
    probar->setTextVisible(false);
    // The progress bar stays hidden until WMProgress receives a start message.
    probar->setVisible(false);
    client->addWidget(Panel6);
    // Stretch factor 1 gives the result side all the width left over by the 224-wide file panel.
    body->addWidget(Panel4, 1);
    root->addLayout(body, 1);
    setCentralWidget(central);

    // The progress bar keeps its distance to the right edge.
    auto placeProgress = [this]() {
        // Keeps the 385-wide bar 8 pixels from the right edge, but never left of x 392, just past
        // the page text's end at 377. Example: a 900-wide bar panel gives x 507, while a 700-wide
        // one gives 307, which is raised to 392.
        probar->setGeometry(std::max(392, Panel6->width() - 385 - 8), 6, 385, 17);
    };
    placeProgress();
    // The filter is installed before the lambda is stored. eventFilter checks that m_placeProgress
    // is set, so a resize arriving in between is ignored.
    Panel6->installEventFilter(this);
    m_placeProgress = placeProgress;

    StatusPanel0 = new QLabel(this);
    StatusPanel0->setFixedWidth(500);
    StatusPanel1 = new QLabel(QStringLiteral("软件版本：V1.3     "), this);
    StatusPanel1->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    statusBar()->addWidget(StatusPanel0);
    // Stretch 1 lets the right-aligned version panel take the remaining width of the status bar.
    statusBar()->addWidget(StatusPanel1, 1);
    statusBar()->setFixedHeight(19);
    statusBar()->setSizeGripEnabled(true);

    H1 = menuBar()->addMenu(QStringLiteral("帮助中心(&H)"));
    N18 = H1->addAction(QStringLiteral("联系我们"));
    N20 = H1->addAction(QStringLiteral("优化建议"));

    tmrload = new QTimer(this);
    // The 100 ms tick drives tmrloadTimer's sliding banner. ShowLoading starts and stops it.
    tmrload->setInterval(100);

    // BuildTray runs last here. The constructor connects to its actions and tray icon right after
    // BuildLayout returns.
    BuildTray();
}

void Tfmmain::BuildTray()
{
    poptray = new QMenu(this);
    MenuItem1 = poptray->addAction(QStringLiteral("显示界面"));
    poptray->addSeparator();
    MenuItem3 = poptray->addAction(QStringLiteral("退出"));
    TrayIcon1 = new QSystemTrayIcon(MakeToolIcon(ToolIcon::Tray, 32), this);
    TrayIcon1->setContextMenu(poptray);
}
