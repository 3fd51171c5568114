#include "main/DesktopNotifierUnit.h"

#include "env/UILangUnit.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

namespace {

const QString ServiceName = QStringLiteral("org.freedesktop.Notifications");
const QString ObjectPath = QStringLiteral("/org/freedesktop/Notifications");
const QString InterfaceName = QStringLiteral("org.freedesktop.Notifications");
const QString ViewDetailKey = QStringLiteral("view-detail");
// NotificationClosed's reason when the user dismissed the notice.
constexpr uint ClosedByUser = 2;

QDBusMessage ServiceCall(const QString& method) {
    return QDBusMessage::createMethodCall(ServiceName, ObjectPath, InterfaceName, method);
}

} // namespace

TDesktopNotifier::TDesktopNotifier(const QDBusConnection& bus, QObject* parent)
    : QObject(parent), FBus(bus) {
    FBus.connect(ServiceName, ObjectPath, InterfaceName, QStringLiteral("ActionInvoked"), this,
                 SLOT(OnActionInvoked(uint, QString)));
    FBus.connect(ServiceName, ObjectPath, InterfaceName, QStringLiteral("NotificationClosed"), this,
                 SLOT(OnNotificationClosed(uint, uint)));
    auto* call = new QDBusPendingCallWatcher(
        FBus.asyncCall(ServiceCall(QStringLiteral("GetCapabilities"))), this);
    connect(call, &QDBusPendingCallWatcher::finished, this, &TDesktopNotifier::OnCapabilities);
}

QString TDesktopNotifier::UnavailableReason(const QDBusConnection& bus) {
    if (!bus.isConnected())
        return Translate(QStringLiteral("No desktop session bus is running."));
    if (!bus.interface() || !bus.interface()->isServiceRegistered(ServiceName).value())
        return Translate(QStringLiteral("The desktop has no notification service."));
    return {};
}

void TDesktopNotifier::OnCapabilities(QDBusPendingCallWatcher* call) {
    const QDBusPendingReply<QStringList> reply = *call;
    call->deleteLater();
    // Until the service has answered, the text is escaped as if it read markup.
    FMarkup = reply.isError() || reply.value().contains(QStringLiteral("body-markup"));
}

QString TDesktopNotifier::Body(const QString& text) const {
    // A peer's text must not become markup (links, images) in a service that reads it.
    return FMarkup ? text.toHtmlEscaped() : text;
}

QDBusPendingCallWatcher* TDesktopNotifier::Notify(uint replacesId, const QString& body,
                                                  const QStringList& actions, int timeout) {
    QDBusMessage message = ServiceCall(QStringLiteral("Notify"));
    message << QStringLiteral("Brevio") << replacesId << QStringLiteral("brevio")
            << QStringLiteral("Brevio") << Body(body) << actions
            << QVariantMap{{QStringLiteral("category"), QStringLiteral("im.received")}} << timeout;
    auto* call = new QDBusPendingCallWatcher(FBus.asyncCall(message), this);
    connect(call, &QDBusPendingCallWatcher::finished, call, &QDBusPendingCallWatcher::deleteLater);
    return call;
}

void TDesktopNotifier::ShowPending(const QString& title, const QString& text) {
    const QString body = text.isEmpty() ? title : title + QLatin1Char('\n') + text;
    if (FPendingOpen && body == FPendingBody)
        return;
    FPendingBody = body;
    // Until the service has told the notice's id, a new text waits for it: it must replace
    // that notice, not add one.
    if (FPendingOpen && FPendingId == 0) {
        FPendingChanged = true;
        return;
    }
    FPendingOpen = true;
    SendPending();
}

void TDesktopNotifier::SendPending() {
    const QString viewDetail = Translate(QStringLiteral("View Detail"));
    QDBusPendingCallWatcher* call =
        Notify(FPendingId, FPendingBody,
               {QStringLiteral("default"), viewDetail, ViewDetailKey, viewDetail}, 0);
    connect(call, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* done) {
        const QDBusPendingReply<uint> reply = *done;
        if (reply.isError()) {
            FPendingOpen = false;
            FPendingChanged = false;
            return;
        }
        FPendingId = reply.value();
        if (!FPendingOpen) {
            // Closed while the service was answering: it goes at once.
            ClosePending();
        } else if (FPendingChanged) {
            FPendingChanged = false;
            SendPending();
        }
    });
}

void TDesktopNotifier::ClosePending() {
    FPendingOpen = false;
    FPendingChanged = false;
    if (FPendingId == 0)
        return;
    QDBusMessage message = ServiceCall(QStringLiteral("CloseNotification"));
    message << FPendingId;
    FBus.asyncCall(message);
    FPendingId = 0;
}

void TDesktopNotifier::ShowSimple(const QString& text) {
    // Past the bound the oldest notice is replaced instead of piling up.
    uint replaces = 0;
    if (FSimpleIds.size() >= MaxSimpleNotices)
        replaces = FSimpleIds.takeFirst();
    FSimpleIds.append(0);
    QDBusPendingCallWatcher* call = Notify(replaces, text, {}, SimpleLifetime);
    // The service answers in the order of the calls: the first unanswered slot is this one.
    connect(call, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* done) {
        const QDBusPendingReply<uint> reply = *done;
        const qsizetype index = FSimpleIds.indexOf(0);
        if (index < 0)
            return;
        if (reply.isError())
            FSimpleIds.removeAt(index);
        else
            FSimpleIds[index] = reply.value();
    });
}

void TDesktopNotifier::OnActionInvoked(uint id, const QString& actionKey) {
    if (id == 0 || id != FPendingId)
        return;
    if (actionKey == QStringLiteral("default") || actionKey == ViewDetailKey)
        Q_EMIT ViewDetailRequested();
}

void TDesktopNotifier::OnNotificationClosed(uint id, uint reason) {
    if (id == 0)
        return;
    FSimpleIds.removeOne(id);
    if (id != FPendingId)
        return;
    FPendingId = 0;
    FPendingOpen = false;
    if (reason == ClosedByUser)
        Q_EMIT PendingDismissed();
}
