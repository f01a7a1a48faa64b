/*
 * Connects the main window's companion button and help centre entries to the companion and contact
 * code. ReadSettings sets the contact code. The companion menu is rebuilt on each
 * BuildCompanionMenu call and pops up when the mouse enters its button. Each entry's tag goes
 * through CompanionForTag to start its companion or, when it is not installed, to open the install
 * dialog. The install dialog and the contact window are created on first use, reused while open
 * and forgotten through their closed signals.
 */
#include "desktop/DesktopActions.h"

#include "desktop/ContactInfo.h"
#include "desktop/frmExeinfo.h"
#include "desktop/frmabout.h"
#include "service/ServiceSettings.h"
#include "shell/Global.h"

#include <QAction>
#include <QEvent>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QToolButton>

#include <utility>

namespace
{

// imgsoft: one small badge per companion, drawn here so that no image files
// of unclear origin ship with the program.
QIcon companionIcon(const TCompanion& companion)
{
    // Indexed by number % 4, so each of the four companions gets its own colour; the badge shows
    // the caption's first letter, "D" for Druxel.
    static const QColor colours[] = {QColor(0x2e, 0x7d, 0x32), QColor(0x15, 0x65, 0xc0),
                                     QColor(0xef, 0x6c, 0x00), QColor(0x6a, 0x1b, 0x9a)};
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colours[companion.number % 4]);
    painter.drawRoundedRect(QRectF(2, 2, 28, 28), 6, 6);
    QFont font = painter.font();
    font.setBold(true);
    font.setPixelSize(18);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QRect(0, 0, 32, 32), Qt::AlignCenter, companion.caption.left(1));
    painter.end();
    return QIcon(pixmap);
}

} // namespace

DesktopActions::Options::Options() : program(ProgramInfo::Running()) {}

DesktopActions::DesktopActions(platform::WorkerGroup& workers, Options options, QObject* parent)
    : QObject(parent), m_workers(workers), m_options(std::move(options))
{
}

// A QPointer holds null once its window has closed, and deleting null does nothing, so only
// windows still open are deleted.
DesktopActions::~DesktopActions()
{
    // The secondary windows are top-level windows of their own.
    delete m_fmexeinfo.data();
    delete m_fmabout.data();
}

void DesktopActions::ReadSettings()
{
    // The global ReadSettings, reached through :: because this member has the same name.
    m_contactCode = ::ReadSettings(m_options.program);
}

QMenu* DesktopActions::BuildCompanionMenu(QToolButton* toolsoft)
{
    // A rebuilt menu replaces the old one instead of adding a second; the new menu is the button's
    // child and goes with it.
    delete m_popsoft.data();
    m_toolsoft = toolsoft;
    m_popsoft = new QMenu(toolsoft);
    m_popsoft->setObjectName(QStringLiteral("popsoft"));
    // Menu order: N1 to N4, each with its companion's tag.
    int entry = 1;
    for (const TCompanion& companion : Companions()) {
        QAction* action = m_popsoft->addAction(companionIcon(companion), companion.caption);
        action->setObjectName(QStringLiteral("N%1").arg(entry++));
        action->setData(companion.tag);
        connect(action, &QAction::triggered, this, [this, action]() { N1Click(action); });
    }
    toolsoft->installEventFilter(this);
    return m_popsoft;
}

bool DesktopActions::eventFilter(QObject* watched, QEvent* event)
{
    // The event is always passed on, never consumed.
    if (watched == m_toolsoft && event->type() == QEvent::Enter)
        toolsoftMouseEnter();
    return QObject::eventFilter(watched, event);
}

void DesktopActions::toolsoftMouseEnter()
{
    // An open menu is left alone, so entering the button again does not pop it up a second time.
    if (!m_toolsoft || !m_popsoft || m_popsoft->isVisible())
        return;
    m_popsoft->popup(m_toolsoft->mapToGlobal(QPoint(25, m_toolsoft->height() + 4)));
}

void DesktopActions::N1Click(QAction* Sender)
{
    if (!Sender)
        return;
    if (const auto number = CompanionForTag(Sender->data().toInt()))
        StartCompanion(*number);
}

void DesktopActions::StartCompanion(quint8 Number)
{
    // A companion that could not be started is not offered for install: its
    // executable is there.
    if (::StartCompanion(Number, m_options.program.folder) == CompanionStart::NotInstalled)
        ShowCompanionInstall(Number, QString());
}

void DesktopActions::ShowCompanionInstall(quint8 Number, const QString& RunPara)
{
    if (!m_fmexeinfo) {
        m_fmexeinfo = new Tfmexeinfo(
            m_workers, {m_options.program.folder, m_options.companionAddresses, m_options.mainWindow});
        // The closed signal clears the pointer, so the next call builds a new dialog.
        connect(m_fmexeinfo, &Tfmexeinfo::closed, this, [this]() { m_fmexeinfo = nullptr; });
    }
    m_fmexeinfo->SetSoftType(Number, RunPara);
    m_fmexeinfo->ShowDialog();
}

void DesktopActions::N18Click()
{
    ShowContact(m_contactCode);
}

void DesktopActions::ShowContact(const QString& Code)
{
    const QString code = Code.isEmpty() ? DefaultContactCode : Code;
    if (!m_fmabout) {
        m_fmabout = new Tfmabout(m_workers, m_options.mainWindow);
        connect(m_fmabout, &Tfmabout::closed, this, [this]() { m_fmabout = nullptr; });
    }
    m_fmabout->ShowInfo(code);
    m_fmabout->ShowWindow();
}

void DesktopActions::N20Click()
{
    OpenUrl(OpinionUrl(ServiceBaseUrl()));
}
