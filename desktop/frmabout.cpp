/*
 * A contact window. ShowInfo starts a TGetHttp request in the worker group with the window as
 * context, and the request's end calls ContactLoaded, which fills the labels from
 * ParseContactReply and emits replyHandled. The messenger label works as a link through
 * eventFilter: a click opens the chat address built from the bare number kept in its tool tip.
 * closeEvent sets m_closed so a reply that ends later changes nothing, and WA_DeleteOnClose
 * deletes the window after it closes.
 */
#include "desktop/frmabout.h"

#include "desktop/ContactInfo.h"
#include "platform/Processes.h"
#include "platform/Worker.h"
#include "service/ServiceSettings.h"
#include "service/SimpleHttp.h"

#include <QCloseEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>

#include <algorithm>

namespace
{

// Blanks are the characters up to U+0020.
bool isBlankText(const QString& text)
{
    // Control characters count as blanks too, and empty text is blank because all_of holds on an
    // empty range.
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() <= 0x20; });
}

} // namespace

Tfmabout::Tfmabout(platform::WorkerGroup& workers, QWidget* centreOver)
    : QWidget(nullptr, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint), m_workers(workers),
      m_centreOver(centreOver)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("fmabout"));
    setWindowTitle(QStringLiteral("联系我们"));
    setFixedSize(361, 190);

    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFrameShape(QFrame::StyledPanel);
    Panel1->setGeometry(8, 8, 345, 137);

    // Each label is a child of Panel1 with left edge 24; the tops are 30 pixels apart.
    auto makeLabel = [this](const char* name, const QString& caption, int top, bool visible) {
        auto* label = new QLabel(caption, Panel1);
        label->setObjectName(QString::fromLatin1(name));
        label->setGeometry(24, top, 305, 20);
        label->setVisible(visible);
        return label;
    };
    lblcom = makeLabel("lblcom", QStringLiteral("公司名："), 14, false);
    // At first only lblname is visible, showing the loading text; the other labels appear once a
    // reply arrives.
    lblname = makeLabel("lblname", QStringLiteral("正在加载信息，请稍后..."), 44, true);
    lblmob = makeLabel("lblmob", QStringLiteral("联系电话："), 74, false);
    lblqq = makeLabel("lblqq", QStringLiteral("QQ:"), 104, false);
    lblqq->setStyleSheet(QStringLiteral("color: blue;"));
    lblqq->setCursor(Qt::PointingHandCursor);
    // The filter gives the window the label's mouse releases, so the label can act as a link.
    lblqq->installEventFilter(this);

    Button1 = new QPushButton(QStringLiteral("关  闭"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(143, 155, 75, 25);
    connect(Button1, &QPushButton::clicked, this, &Tfmabout::Button1Click);
}

Tfmabout::~Tfmabout() = default;

void Tfmabout::ShowInfo(const QString& struser)
{
    // Counted on each call, even when the reply never arrives.
    ++m_requests;
    // The window is the context: once it is gone the reply reaches nobody.
    m_workers.Start<TGetHttp>(
        this, [this](TGetHttp& request) { ContactLoaded(request.DataString()); },
        ContactRequestUrl(ServiceBaseUrl(), struser));
}

void Tfmabout::ContactLoaded(const QString& DataString)
{
    if (m_closed)
        return;
    if (const auto details = ParseContactReply(DataString)) {
        // The company and messenger lines appear only when not blank; name and telephone are
        // always shown for a parsed reply.
        if (!isBlankText(details->company)) {
            lblcom->setText(QStringLiteral("公司名：%1").arg(details->company));
            lblcom->setVisible(true);
        }
        lblname->setText(QStringLiteral("联系人：%1").arg(details->person));
        lblmob->setText(QStringLiteral("联系电话：%1").arg(details->telephone));
        lblname->setVisible(true);
        lblmob->setVisible(true);
        if (!isBlankText(details->messenger)) {
            lblqq->setText(QStringLiteral("QQ：%1 (点击交谈)").arg(details->messenger));
            lblqq->setToolTip(details->messenger);
            lblqq->setVisible(true);
        }
    }
    // Emitted for an unusable reply too, so a watcher sees every request that ended, but not once
    // the window is closed.
    emit replyHandled();
}

void Tfmabout::ShowWindow()
{
    if (!isVisible()) {
        QRect area;
        if (m_centreOver && m_centreOver->isVisible())
            area = m_centreOver->frameGeometry();
        else if (const QScreen* screen = QGuiApplication::primaryScreen())
            area = screen->availableGeometry();
        if (area.isValid())
            move(area.center() - rect().center());
    }
    show();
    raise();
    activateWindow();
}

bool Tfmabout::eventFilter(QObject* watched, QEvent* event)
{
    // Only a left-button release on lblqq counts; returning true keeps the event from the label.
    if (watched == lblqq && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        lblqqClick();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void Tfmabout::lblqqClick()
{
    // The tool tip holds the bare messenger number, without the label's added text.
    platform::OpenInBrowser(ChatAddress(lblqq->toolTip()));
}

void Tfmabout::Button1Click()
{
    close();
}

void Tfmabout::closeEvent(QCloseEvent* event)
{
    // FormClose: a reply that ends later is not looked at.
    event->accept();
    // Closing twice would emit closed twice; the flag also stops ContactLoaded.
    if (m_closed)
        return;
    m_closed = true;
    emit closed();
}
