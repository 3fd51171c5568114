// Where the picture of the screen comes from for a screen capture. On X11 (and the offscreen
// platform) the program reads every screen itself; on Wayland, where clients cannot read the
// screen, the desktop's screenshot portal takes the picture; elsewhere there is none.
#pragma once

#include <QImage>
#include <QObject>
#include <QRect>
#include <QString>

#include <functional>

enum TScreenSource { ssNone, ssDirect, ssPortal };

// How this session can take a picture of the screen.
TScreenSource ScreenSource();
// Why the screen cannot be captured (translated); empty when it can.
QString ScreenSourceUnavailableReason();
// The rectangle of the whole virtual desktop (all screens), in device-independent pixels.
QRect VirtualDesktopGeometry();

// The picture of the desktop in the screenshot portal's answer (its response code and results),
// scaled to `desktop`'s size; a null image when there is none, with `error` set unless the user
// declined.
QImage PortalPicture(uint response, const QVariantMap& results, const QSize& desktop,
                     QString* error);

// Takes one picture of the whole virtual desktop, sized to VirtualDesktopGeometry. With the
// direct source `done` runs before Grab returns; with the portal it runs once the desktop has
// answered. A null image means no picture (refused, failed or no source); `error` then says why,
// empty when the user declined.
class TScreenGrab : public QObject {
    Q_OBJECT
public:
    using TDone = std::function<void(const QImage& image, const QString& error)>;
    explicit TScreenGrab(QObject* parent = nullptr);
    void Grab(TDone done);

private Q_SLOTS:
    void PortalResponse(uint response, const QVariantMap& results);

private:
    void GrabDirect();
    void GrabThroughPortal();
    void Finish(const QImage& image, const QString& error);

    TDone FDone;
    QString FRequestPath;
};
