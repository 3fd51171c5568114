#include "main/TrayNotificationUnit.h"

#include "env/ColorSchemeUnit.h"

#include "env/AppImagesUnit.h"
#include "env/ParamsUnit.h"
#include "env/UILangUnit.h"
#include "env/UtilsUiUnit.h"
#include "env/UtilsUnit.h"
#include "main/DesktopNotifierUnit.h"
#include "net/ServerQueueUnit.h"
#include "platform/GlobalInstance.h"
#include "platform/TextFormat.h"
#include "platform/WindowMessages.h"

#include <QApplication>
#include <QCoreApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QToolButton>

namespace {

constexpr int SlideTime = 300;

// Windows slide only where the desktop animates them, and never on Wayland, where the
// compositor places top-level windows and a slide would only ask it to move one again and again.
bool Animated() {
    return QApplication::isEffectEnabled(Qt::UI_AnimateTooltip) &&
           !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

void PostToMainWindow(int message, qintptr lParam = 0) {
    if (QObject* target = MainWindowTarget())
        QCoreApplication::postEvent(target, new TWindowMessage(message, 0, lParam));
}

// The corner a sliding notice comes out of: the edge of the panel.
QPoint SlideStart(const QPoint& target, const QSize& size, int edge) {
    switch (edge) {
    case UtilsUi::teLeft:
        return target - QPoint(size.width(), 0);
    case UtilsUi::teTop:
        return target - QPoint(0, size.height());
    case UtilsUi::teRight:
        return target + QPoint(size.width(), 0);
    default:
        return target + QPoint(0, size.height());
    }
}

} // namespace

QPoint NoticePosition(const QRect& screen, const QRect& taskbar, int edge, bool alwaysOnTop,
                      const QSize& size, int offset) {
    const int sw = screen.width();
    const int sh = screen.height();
    const int w = size.width();
    const int h = size.height();
    QPoint at;
    switch (edge) {
    case UtilsUi::teLeft:
        at = QPoint(alwaysOnTop ? taskbar.width() : 5, sh - h - 5);
        break;
    case UtilsUi::teTop:
        at = QPoint(sw - w - 5, alwaysOnTop ? taskbar.height() : 5);
        break;
    case UtilsUi::teRight:
        at = QPoint(alwaysOnTop ? sw - taskbar.width() - w : sw - w - 5, sh - h - 5);
        break;
    default:
        at = QPoint(sw - w - 5, alwaysOnTop ? sh - taskbar.height() - h : sh - h - 5);
        break;
    }
    at.ry() += edge == UtilsUi::teTop ? offset : -offset;
    return at + screen.topLeft();
}

TNotificationWindow::TNotificationWindow(bool simple, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                          Qt::WindowDoesNotAcceptFocus),
      FSimple(simple) {
    setObjectName(simple ? QStringLiteral("SimpleNotice") : QStringLiteral("PendingNotice"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    setAccessibleName(Translate(QStringLiteral("BREVIO Notification")));
    FCloseButton = new QToolButton(this);
    FCloseButton->setObjectName(QStringLiteral("btnClose"));
    FCloseButton->setAutoRaise(true);
    FCloseButton->setFocusPolicy(Qt::NoFocus);
    FCloseButton->setFixedSize(ButtonSize, ButtonSize);
    QIcon close = TAppImages::LoadResIcon(QStringLiteral("TRAYWINDOW_CLOSE"));
    if (close.isNull())
        close = style()->standardIcon(QStyle::SP_TitleBarCloseButton);
    FCloseButton->setIcon(close);
    FCloseButton->setToolTip(Translate(QStringLiteral("Close")));
    FCloseButton->setAccessibleName(Translate(QStringLiteral("Close")));
    if (simple) {
        resize(150, 40);
        FTimer.setSingleShot(true);
        FTimer.setInterval(Lifetime);
        connect(&FTimer, &QTimer::timeout, this, &TNotificationWindow::TimeOut);
        connect(FCloseButton, &QToolButton::clicked, this, [this] { Q_EMIT FreeRequested(this); });
    } else {
        resize(150, 90);
        FViewDetail = MakeLink("lblViewDetail");
        FViewDetail->setText(Translate(QStringLiteral("View Detail")));
        FIgnore = MakeLink("lblIgnore");
        FIgnore->setText(Translate(QStringLiteral("Ignore")));
        for (QPushButton* link : {FViewDetail, FIgnore}) {
            link->setAccessibleName(link->text());
            link->adjustSize();
        }
        connect(FViewDetail, &QPushButton::clicked, this, &TNotificationWindow::ViewDetailClicked);
        connect(FIgnore, &QPushButton::clicked, this, &TNotificationWindow::IgnoreClicked);
        connect(FCloseButton, &QToolButton::clicked, this, &TNotificationWindow::CloseRequested);
    }
    const QPalette system = QApplication::palette();
    SetColours(system.color(QPalette::Base), system.color(QPalette::Base));
    LayoutControls();
}

QPushButton* TNotificationWindow::MakeLink(const char* name) {
    auto* link = new QPushButton(this);
    link->setObjectName(QString::fromLatin1(name));
    link->setFlat(true);
    link->setFocusPolicy(Qt::NoFocus);
    link->setCursor(Qt::PointingHandCursor);
    // An underlined label that turns blue under the pointer; greyed when disabled.
    link->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0px; text-decoration: "
                                       "underline; color: palette(text); "
                                       "background: transparent; }"
                                       "QPushButton:hover:enabled { color: rgb(0, 0, 255); }"
                                       "QPushButton:disabled { color: palette(mid); }"));
    return link;
}

void TNotificationWindow::SetTitle(const QString& title) {
    FTitle = title;
    setAccessibleName(title);
    update();
}

void TNotificationWindow::SetText(const QString& text) {
    FText = text;
    setAccessibleDescription(text);
    update();
}

void TNotificationWindow::SetColours(const QColor& first, const QColor& second) {
    FFirst = first;
    FSecond = second;
    update();
}

TNoticeDescription DescribeEntry(const TQueueEntry& entry) {
    QString nickname;
    QString computerName;
    TNoticeDescription notice;
    if (const TBroadcastData* received = entry.Data()) {
        nickname = received->Nickname;
        computerName = received->ComputerName;
        notice.Text = received->Summary;
    } else if (const TOnlineNotify* notify = entry.Notify()) {
        nickname = notify->Nickname;
        computerName = notify->ComputerName;
    }
    const QString name = Utilities()->FormatUserName(true, nickname, computerName);
    switch (entry.Kind) {
    case qkBroadcast:
        notice.Title = Fmt(Translate(QStringLiteral("Broadcast Message From: %s")), name);
        break;
    case qkMessage:
        notice.Title = Fmt(Translate(QStringLiteral("Message From: %s")), name);
        break;
    case qkFiles:
        notice.Title = Fmt(Translate(QStringLiteral("File(s) From: %s")), name);
        break;
    default:
        notice.Title = Fmt(Translate(QStringLiteral("File Transfer Request From: %s")), name);
        break;
    }
    if (entry.Kind == qkFileRequest)
        notice.Text = Translate(QStringLiteral("File Transfer Request"));
    else if (entry.Kind == qkCanceledRequest)
        notice.Text = Translate(QStringLiteral("File transfer request, but has been canceled."));
    return notice;
}

void TNotificationWindow::Describe(const TQueueEntry& entry) {
    const TNoticeDescription notice = DescribeEntry(entry);
    FTitle = notice.Title;
    setAccessibleName(FTitle);
    SetText(notice.Text);
    // A waiting request must be answered: it cannot be put aside.
    FIgnore->setEnabled(entry.Kind != qkFileRequest);
    resize(ButtonSize + fontMetrics().horizontalAdvance(FTitle) + 35, height());
    LayoutControls();
    update();
}

void TNotificationWindow::LayoutControls() {
    FCloseButton->move(width() - ButtonSize - 2, 1);
    if (FIgnore) {
        FIgnore->move(width() - FIgnore->width() - 4, height() - FIgnore->height() - 4);
        FViewDetail->move(4, height() - FViewDetail->height() - 4);
    }
}

void TNotificationWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    LayoutControls();
}

void TNotificationWindow::ShowAt(int offset) {
    const UtilsUi::TTaskbarInfo taskbar = UtilsUi::GetTaskbarInfo();
    QScreen* screen = QGuiApplication::primaryScreen();
    const QRect full = screen ? screen->geometry() : QRect(0, 0, 1024, 768);
    FEdge = taskbar.Edge;
    FTarget = NoticePosition(full, taskbar.Rect, taskbar.Edge, taskbar.AlwaysOnTop, size(),
                             FSimple ? offset : 0);
    if (Animated()) {
        auto* slide = new QPropertyAnimation(this, "pos", this);
        slide->setDuration(SlideTime);
        slide->setStartValue(SlideStart(FTarget, size(), FEdge));
        slide->setEndValue(FTarget);
        move(slide->startValue().toPoint());
        show();
        FSlideIn = slide;
        slide->start(QAbstractAnimation::DeleteWhenStopped);
    } else {
        move(FTarget);
        show();
    }
    if (FSimple)
        FTimer.start();
}

void TNotificationWindow::MoveNotice(int distance) {
    // A notice still sliding out stops where it was going, then moves on.
    if (FSlideIn)
        FSlideIn->stop();
    FTarget.ry() += FEdge == UtilsUi::teTop ? distance : -distance;
    move(FTarget);
    update();
}

void TNotificationWindow::TimeOut() {
    FTimer.stop();
    if (!Animated() || !isVisible()) {
        Q_EMIT FreeRequested(this);
        return;
    }
    auto* slide = new QPropertyAnimation(this, "pos", this);
    slide->setDuration(SlideTime);
    slide->setStartValue(pos());
    slide->setEndValue(SlideStart(pos(), size(), FEdge));
    connect(slide, &QPropertyAnimation::finished, this, [this] { Q_EMIT FreeRequested(this); });
    slide->start(QAbstractAnimation::DeleteWhenStopped);
}

void TNotificationWindow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect client = rect();
    // The title band, shading from the first colour into the second.
    const QRect band(0, 0, client.width(), TitleHeight);
    QLinearGradient shade(band.topLeft(), band.bottomLeft());
    shade.setColorAt(0, FFirst);
    shade.setColorAt(1, FSecond);
    painter.fillRect(band, shade);
    painter.setPen(palette().color(QPalette::WindowText));
    const QRect titleRect(4, 0, client.width() - ButtonSize - 6 - 4, TitleHeight);
    painter.drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     fontMetrics().elidedText(FTitle, Qt::ElideRight, titleRect.width()));
    QRect body(0, TitleHeight, client.width(), client.height() - TitleHeight);
    painter.fillRect(body, FFirst);
    body.adjust(8, 0, -8, 0);
    if (FSimple) {
        body.adjust(0, 0, 0, -4);
        painter.drawText(body, Qt::AlignCenter | Qt::TextSingleLine,
                         fontMetrics().elidedText(FText, Qt::ElideRight, body.width()));
    } else {
        body.setTop(body.top() + 2);
        body.setBottom(client.height() - (FIgnore->height() + 8));
        const int lineBreak = FText.indexOf(QStringLiteral("\r\n"));
        if (lineBreak >= 0) {
            const QRect first(body.left(), body.top(), body.width(), 20);
            painter.drawText(
                first, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                fontMetrics().elidedText(FText.left(lineBreak), Qt::ElideRight, first.width()));
            painter.drawText(
                first.translated(0, 20), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                fontMetrics().elidedText(FText.mid(lineBreak + 2), Qt::ElideRight, first.width()));
        } else {
            painter.drawText(body, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, FText);
        }
    }
    // A thin raised edge.
    painter.setPen(palette().color(QPalette::Light));
    painter.drawLine(client.topLeft(), client.topRight());
    painter.drawLine(client.topLeft(), client.bottomLeft());
    painter.setPen(palette().color(QPalette::Dark));
    painter.drawLine(client.bottomLeft(), client.bottomRight());
    painter.drawLine(client.topRight(), client.bottomRight());
}

TTrayNotification::TTrayNotification() {
    const ColorScheme::TSchemeColors colours =
        ColorScheme::ColorsOf(ApplicationParams()->Str(spColorScheme));
    FFirst = colours.First;
    FSecond = colours.Second;
}

TTrayNotification::~TTrayNotification() {
    delete FPending;
    qDeleteAll(FSimple);
}

bool TTrayNotification::IsPendingShown() const {
    return FPending != nullptr || (FDesktop && FDesktop->IsPendingOpen());
}

TDesktopNotifier* TTrayNotification::DesktopNotifier() {
    if (!FDesktop)
        SetDesktopNotifier(std::make_unique<TDesktopNotifier>());
    return FDesktop.get();
}

void TTrayNotification::SetDesktopNotifier(std::unique_ptr<TDesktopNotifier> notifier) {
    FDesktop = std::move(notifier);
    connect(FDesktop.get(), &TDesktopNotifier::PendingDismissed, this,
            [] { PostToMainWindow(WM_BRV_IGNOREPENDING); });
    connect(FDesktop.get(), &TDesktopNotifier::ViewDetailRequested, this,
            [] { PostToMainWindow(WM_BRV_OPENFIRSTEVENT); });
}

bool TTrayNotification::UsesDesktop() {
    if (!ApplicationParams()->Bool(bpUseDesktopNotifications))
        return false;
    if (FDesktop)
        return TDesktopNotifier::UnavailableReason(FDesktop->Bus()).isEmpty();
    return TDesktopNotifier::UnavailableReason().isEmpty();
}

void TTrayNotification::ShowPending() {
    if (IsPendingShown() || FSuppressed || ServerQueue()->Count() == 0)
        return;
    if (UsesDesktop()) {
        const TNoticeDescription notice = DescribeEntry(ServerQueue()->Entry(0));
        DesktopNotifier()->ShowPending(notice.Title, notice.Text);
        return;
    }
    FPending = new TNotificationWindow(false);
    FPending->SetColours(FFirst, FSecond);
    connect(FPending, &TNotificationWindow::CloseRequested, this,
            [] { PostToMainWindow(WM_BRV_IGNOREPENDING); });
    connect(FPending, &TNotificationWindow::IgnoreClicked, this,
            [] { PostToMainWindow(WM_BRV_DISMISSFIRSTEVENT); });
    connect(FPending, &TNotificationWindow::ViewDetailClicked, this,
            [] { PostToMainWindow(WM_BRV_OPENFIRSTEVENT); });
    RefreshPending();
    for (TNotificationWindow* notice : std::as_const(FSimple))
        notice->MoveNotice(FPending->height());
    FPending->ShowAt(0);
}

void TTrayNotification::RefreshPending() {
    if (!IsPendingShown() || ServerQueue()->Count() == 0)
        return;
    if (FDesktop && FDesktop->IsPendingOpen()) {
        const TNoticeDescription notice = DescribeEntry(ServerQueue()->Entry(0));
        FDesktop->ShowPending(notice.Title, notice.Text);
        return;
    }
    // Every kind opens in its window: "View Detail" opens the entry described here.
    FPending->Describe(ServerQueue()->Entry(0));
}

void TTrayNotification::ClosePending() {
    if (FDesktop)
        FDesktop->ClosePending();
    delete FPending;
    FPending = nullptr;
}

void TTrayNotification::IgnorePending() {
    ClosePending();
    FSuppressed = true;
}

void TTrayNotification::ShowSimple(const QString& text) {
    if (UsesDesktop()) {
        DesktopNotifier()->ShowSimple(text);
        return;
    }
    // The stack stays on the screen: past its height the oldest notice makes way at once.
    while (FSimple.size() >= MaxSimpleNotices)
        delete FSimple.takeFirst();
    for (TNotificationWindow* notice : std::as_const(FSimple))
        notice->MoveNotice(notice->height());
    auto* notice = new TNotificationWindow(true);
    notice->SetColours(FFirst, FSecond);
    notice->SetTitle(Translate(QStringLiteral("BREVIO Notification")));
    notice->SetText(text);
    connect(notice, &TNotificationWindow::FreeRequested, this, [](TNotificationWindow* window) {
        PostToMainWindow(WM_BRV_FREESIMPLE, reinterpret_cast<qintptr>(window));
    });
    notice->ShowAt(FPending ? FPending->height() : 0);
    FSimple.append(notice);
}

void TTrayNotification::FreeSimple(TNotificationWindow* window) {
    // The pointer came back through a message: only a window still listed is freed.
    if (!FSimple.removeOne(window))
        return;
    delete window;
}

void TTrayNotification::SetFirstColour(const QColor& colour) {
    FFirst = colour;
    if (FPending)
        FPending->SetColours(FFirst, FSecond);
}

void TTrayNotification::SetSecondColour(const QColor& colour) {
    FSecond = colour;
    if (FPending)
        FPending->SetColours(FFirst, FSecond);
}

namespace {
TGlobalInstance<TTrayNotification> notificationInstance;
} // namespace

TTrayNotification* TrayNotification() {
    return notificationInstance.Get([] { return std::make_unique<TTrayNotification>(); });
}

TTrayNotification* ExistingTrayNotification() {
    return notificationInstance.Existing();
}

void ReleaseTrayNotification() {
    notificationInstance.Release();
}
