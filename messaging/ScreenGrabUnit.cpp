#include "messaging/ScreenGrabUnit.h"

#include "env/UILangUnit.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>
#include <QRandomGenerator>
#include <QScreen>
#include <QUrl>

namespace {

const char* const PortalService = "org.freedesktop.portal.Desktop";
const char* const PortalPath = "/org/freedesktop/portal/desktop";
const char* const ScreenshotInterface = "org.freedesktop.portal.Screenshot";
const char* const RequestInterface = "org.freedesktop.portal.Request";

bool PlatformReadsScreen() {
    const QString platform = QGuiApplication::platformName();
    return platform == QLatin1String("xcb") || platform == QLatin1String("offscreen");
}

// An X client in a Wayland session (Xwayland) sees only the other X clients' windows.
bool InWaylandSession() {
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland")) ||
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

bool AskBusForPortal() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface())
        return false;
    const QString service = QLatin1String(PortalService);
    if (bus.interface()->isServiceRegistered(service).value())
        return true;
    return bus.interface()->activatableServiceNames().value().contains(service);
}

// Asked once: every message window wants to know, and each question is two calls on the bus
// that wait for their answers.
bool PortalPresent() {
    static const bool present = AskBusForPortal();
    return present;
}

} // namespace

TScreenSource ScreenSource() {
    if (PlatformReadsScreen() && !InWaylandSession())
        return ssDirect;
    if (InWaylandSession() && PortalPresent())
        return ssPortal;
    return PlatformReadsScreen() ? ssDirect : ssNone;
}

QString ScreenSourceUnavailableReason() {
    if (ScreenSource() != ssNone)
        return QString();
    return Translate(QStringLiteral("This desktop does not let programs read the screen, and "
                                    "offers no screenshot service."));
}

QRect VirtualDesktopGeometry() {
    QRect desktop;
    for (QScreen* screen : QGuiApplication::screens())
        desktop |= screen->geometry();
    return desktop;
}

QImage PortalPicture(uint response, const QVariantMap& results, const QSize& desktop,
                     QString* error) {
    // 0: a picture; 1: the user declined; anything else: it failed.
    error->clear();
    if (response == 1)
        return QImage();
    const QUrl uri(results.value(QStringLiteral("uri")).toString());
    QImage image = uri.isLocalFile() ? QImage(uri.toLocalFile()) : QImage();
    if (response != 0 || image.isNull()) {
        *error = Translate(QStringLiteral("The screenshot service gave no picture."));
        return QImage();
    }
    // The portal's picture is in device pixels; the overlay works in the desktop's own.
    if (image.size() != desktop)
        image = image.scaled(desktop, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return image.convertToFormat(QImage::Format_RGB32);
}

TScreenGrab::TScreenGrab(QObject* parent) : QObject(parent) {}

void TScreenGrab::Grab(TDone done) {
    FDone = std::move(done);
    switch (ScreenSource()) {
    case ssDirect:
        GrabDirect();
        break;
    case ssPortal:
        GrabThroughPortal();
        break;
    case ssNone:
        Finish(QImage(), ScreenSourceUnavailableReason());
        break;
    }
}

void TScreenGrab::GrabDirect() {
    // Each screen is read on its own and drawn where it lies on the desktop.
    const QRect desktop = VirtualDesktopGeometry();
    QImage image(desktop.size(), QImage::Format_RGB32);
    image.fill(Qt::black);
    QPainter painter(&image);
    for (QScreen* screen : QGuiApplication::screens()) {
        const QPixmap shot = screen->grabWindow(0);
        if (shot.isNull())
            continue;
        const QRect target = screen->geometry().translated(-desktop.topLeft());
        painter.drawPixmap(target, shot, shot.rect());
    }
    painter.end();
    Finish(image, QString());
}

void TScreenGrab::GrabThroughPortal() {
    // The portal answers on a request object whose path it derives from our bus name and the
    // token we choose; listening there before asking means no answer can be missed.
    QDBusConnection bus = QDBusConnection::sessionBus();
    const QString token = QStringLiteral("brevio%1")
                              .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
    QString sender = bus.baseService().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    FRequestPath = QStringLiteral("%1/request/%2/%3").arg(QLatin1String(PortalPath), sender, token);
    bus.connect(QLatin1String(PortalService), FRequestPath, QLatin1String(RequestInterface),
                QStringLiteral("Response"), this, SLOT(PortalResponse(uint, QVariantMap)));

    QDBusMessage call = QDBusMessage::createMethodCall(
        QLatin1String(PortalService), QLatin1String(PortalPath), QLatin1String(ScreenshotInterface),
        QStringLiteral("Screenshot"));
    QVariantMap options;
    options.insert(QStringLiteral("handle_token"), token);
    options.insert(QStringLiteral("interactive"), false);
    options.insert(QStringLiteral("modal"), true);
    call << QString() << options;
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        const QDBusPendingReply<QDBusObjectPath> reply = *w;
        if (reply.isError()) {
            Finish(QImage(), reply.error().message());
            return;
        }
        // Portals older than the handle token answer on a path of their own choosing.
        const QString handle = reply.value().path();
        if (!handle.isEmpty() && handle != FRequestPath && FDone) {
            QDBusConnection session = QDBusConnection::sessionBus();
            session.disconnect(QLatin1String(PortalService), FRequestPath,
                               QLatin1String(RequestInterface), QStringLiteral("Response"), this,
                               SLOT(PortalResponse(uint, QVariantMap)));
            FRequestPath = handle;
            session.connect(QLatin1String(PortalService), FRequestPath,
                            QLatin1String(RequestInterface), QStringLiteral("Response"), this,
                            SLOT(PortalResponse(uint, QVariantMap)));
        }
    });
}

void TScreenGrab::PortalResponse(uint response, const QVariantMap& results) {
    QDBusConnection::sessionBus().disconnect(
        QLatin1String(PortalService), FRequestPath, QLatin1String(RequestInterface),
        QStringLiteral("Response"), this, SLOT(PortalResponse(uint, QVariantMap)));
    QString error;
    const QImage image = PortalPicture(response, results, VirtualDesktopGeometry().size(), &error);
    Finish(image, error);
}

void TScreenGrab::Finish(const QImage& image, const QString& error) {
    if (TDone done = std::exchange(FDone, nullptr))
        done(image, error);
}
