#pragma once

#include <QDBusConnection>
#include <QList>
#include <QObject>
#include <QString>

class QDBusPendingCallWatcher;

// Notices through the desktop's notification service (org.freedesktop.Notifications on a
// D-Bus connection, the session bus by default): at most one notice of the oldest pending
// event, which offers "View Detail", and a bounded number of simple notices, a newer one
// replacing the oldest. Every call is asynchronous: the window thread never waits on the
// service.
class TDesktopNotifier : public QObject {
    Q_OBJECT
public:
    static constexpr int MaxSimpleNotices = 8;
    static constexpr int SimpleLifetime = 5000;

    explicit TDesktopNotifier(const QDBusConnection& bus = QDBusConnection::sessionBus(),
                              QObject* parent = nullptr);

    // Empty when the service is there to take notices, else why not (translated).
    static QString UnavailableReason(const QDBusConnection& bus = QDBusConnection::sessionBus());

    // The notice of the pending event, or its new text when one is open.
    void ShowPending(const QString& title, const QString& text);
    void ClosePending();
    bool IsPendingOpen() const { return FPendingOpen; }
    void ShowSimple(const QString& text);
    int OpenSimpleCount() const { return static_cast<int>(FSimpleIds.size()); }
    const QDBusConnection& Bus() const { return FBus; }

Q_SIGNALS:
    // The pending notice's default action or its "View Detail".
    void ViewDetailRequested();
    // The user dismissed the pending notice.
    void PendingDismissed();

private Q_SLOTS:
    void OnActionInvoked(uint id, const QString& actionKey);
    void OnNotificationClosed(uint id, uint reason);

private:
    void OnCapabilities(QDBusPendingCallWatcher* call);
    QDBusPendingCallWatcher* Notify(uint replacesId, const QString& body,
                                    const QStringList& actions, int timeout);
    QString Body(const QString& text) const;
    void SendPending();

    QDBusConnection FBus;
    bool FMarkup = true;
    bool FPendingOpen = false;
    uint FPendingId = 0;
    QString FPendingBody;
    // A new text came while the service had not yet told the pending notice's id.
    bool FPendingChanged = false;
    // The ids of open simple notices, oldest first; 0 while the service has not answered.
    QList<uint> FSimpleIds;
};
