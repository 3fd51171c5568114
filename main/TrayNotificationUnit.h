#pragma once

#include <QColor>
#include <QList>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <memory>

class QPropertyAnimation;
class TDesktopNotifier;
class QPushButton;
class QToolButton;
struct TQueueEntry;

// Where a notice of `size` goes on a screen (`screen`, its full geometry) with the panel
// `taskbar` on `edge` (0 left, 1 top, 2 right, 3 bottom). `offset` moves it along the stack,
// away from the panel's corner.
QPoint NoticePosition(const QRect& screen, const QRect& taskbar, int edge, bool alwaysOnTop,
                      const QSize& size, int offset);

// What the notice of a queue entry says: a title naming the sender and the kind, and a body.
struct TNoticeDescription {
    QString Title;
    QString Text;
};
TNoticeDescription DescribeEntry(const TQueueEntry& entry);

// A borderless notice above the tray corner that never takes the focus: a simple one-line
// notice that goes away after 5 seconds, or the notice of the oldest pending event with the
// links "View Detail" and "Ignore".
class TNotificationWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int TitleHeight = 20;
    static constexpr int ButtonSize = 18;
    static constexpr int Lifetime = 5000;

    explicit TNotificationWindow(bool simple, QWidget* parent = nullptr);

    bool IsSimple() const { return FSimple; }
    QString Title() const { return FTitle; }
    QString Text() const { return FText; }
    void SetTitle(const QString& title);
    void SetText(const QString& text);
    void SetColours(const QColor& first, const QColor& second);
    QColor FirstColour() const { return FFirst; }
    QColor SecondColour() const { return FSecond; }
    // The pending notice: its title, body and links from a queue entry; the width follows the
    // title.
    void Describe(const TQueueEntry& entry);

    // Placed at its corner (moved along the stack by `offset`) and shown without activation,
    // sliding out of the panel where the desktop animates windows. A simple notice starts its
    // time-out.
    void ShowAt(int offset);
    // Moved away from the panel by `distance` along the stack.
    void MoveNotice(int distance);
    // Where the window is going to stay (the end of a slide).
    QPoint Target() const { return FTarget; }

    QToolButton* CloseButton() const { return FCloseButton; }
    QPushButton* ViewDetailLink() const { return FViewDetail; }
    QPushButton* IgnoreLink() const { return FIgnore; }
    QTimer* Timer() { return &FTimer; }
    // The 5 s time-out of a simple notice: it slides back into the panel, then asks to be freed.
    void TimeOut();

Q_SIGNALS:
    // The close button of a simple notice, or its time-out.
    void FreeRequested(TNotificationWindow* window);
    // The close button of the pending notice.
    void CloseRequested();
    void ViewDetailClicked();
    void IgnoreClicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void LayoutControls();
    QPushButton* MakeLink(const char* name);

    bool FSimple;
    QString FTitle;
    QString FText;
    QColor FFirst;
    QColor FSecond;
    QToolButton* FCloseButton = nullptr;
    QPushButton* FViewDetail = nullptr;
    QPushButton* FIgnore = nullptr;
    QTimer FTimer;
    QPoint FTarget;
    int FEdge = 3;
    QPointer<QPropertyAnimation> FSlideIn;
};

// The notices of the program: at most one pending-event notice and a stack of simple notices,
// in windows of its own or, with bpUseDesktopNotifications and a notification service on the
// session bus, through the desktop's notification service.
class TTrayNotification : public QObject {
    Q_OBJECT
public:
    // Simple notices shown at once; a newer one replaces the oldest.
    static constexpr int MaxSimpleNotices = 8;

    TTrayNotification();
    ~TTrayNotification() override;

    // The notice of the oldest pending event, unless one is shown or the user closed it.
    void ShowPending();
    void ClosePending();
    // The user closed the pending notice: none shows again until the queue has emptied.
    void IgnorePending();
    void ShowSimple(const QString& text);
    void FreeSimple(TNotificationWindow* window);
    bool IsPendingShown() const;
    // The pending notice describes the queue's oldest entry again (its kind may have changed).
    void RefreshPending();

    bool Suppressed() const { return FSuppressed; }
    void SetSuppressed(bool on) { FSuppressed = on; }
    void SetFirstColour(const QColor& colour);
    void SetSecondColour(const QColor& colour);

    TNotificationWindow* PendingWindow() const { return FPending; }
    const QList<TNotificationWindow*>& SimpleWindows() const { return FSimple; }
    // The desktop notifier in use, made on the session bus at its first use unless one was set.
    TDesktopNotifier* DesktopNotifier();
    void SetDesktopNotifier(std::unique_ptr<TDesktopNotifier> notifier);

private:
    // The desktop's service takes the notices: the setting is on and the service is there.
    bool UsesDesktop();

    std::unique_ptr<TDesktopNotifier> FDesktop;
    QColor FFirst;
    QColor FSecond;
    QPointer<TNotificationWindow> FPending;
    QList<TNotificationWindow*> FSimple;
    bool FSuppressed = false;
};

TTrayNotification* TrayNotification();
// The manager when it has been made, else null.
TTrayNotification* ExistingTrayNotification();
void ReleaseTrayNotification();
