#include "messaging/CaptureWindow.h"

#include "messaging/ScreenGrabUnit.h"

#include "env/UILangUnit.h"
#include "env/UtilsUnit.h"
#include "platform/WindowMessages.h"

#include <QClipboard>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QToolTip>

namespace {

constexpr int HintOffset = 15;
const QColor HintFrame(0xC0, 0xC0, 0xC0);

QString Lines(std::initializer_list<QString> lines) {
    QStringList joined(lines);
    return joined.join(QStringLiteral("\r\n"));
}

// The screen picture darkened: every channel masked with $CC, as the frozen desktop shows.
QImage Darkened(const QImage& image) {
    QImage dark = image.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < dark.height(); ++y) {
        auto* line = reinterpret_cast<quint32*>(dark.scanLine(y));
        for (int x = 0; x < dark.width(); ++x)
            line[x] &= 0xFFCCCCCCu;
    }
    return dark;
}

// The screen that holds a global point, else the first one.
QRect ScreenRectAt(const QPoint& point) {
    if (QScreen* screen = QGuiApplication::screenAt(point))
        return screen->geometry();
    if (QScreen* screen = QGuiApplication::primaryScreen())
        return screen->geometry();
    return QRect(point, QSize(1, 1));
}

} // namespace

// --- THint ---------------------------------------------------------------------------------

THint::THint(QWidget* owner)
    : QWidget(owner, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setObjectName(QStringLiteral("CaptureHint"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    setFont(QToolTip::font());
    setPalette(QToolTip::palette());
    setAccessibleName(Translate(QStringLiteral("Capture Hint")));
}

QSize THint::CalcRect(const QString& text) const {
    const QRect screen = ScreenRectAt(isVisible() ? pos() : QCursor::pos());
    const QRect measured =
        fontMetrics().boundingRect(QRect(0, 0, screen.height(), 0), Qt::TextWordWrap, text);
    return QSize(measured.width() + 10, measured.height() + 6);
}

QPoint THint::Placement(const QPoint& point, const QSize& size, const QRect& screen) {
    QPoint at = point + QPoint(HintOffset, HintOffset);
    if (at.x() + size.width() > screen.x() + screen.width())
        at.setX(point.x() - size.width() - HintOffset);
    if (at.y() + size.height() > screen.y() + screen.height())
        at.setY(point.y() - size.height() - HintOffset);
    return at;
}

void THint::ShowAt(const QRect& rect, const QString& text, bool repaint) {
    const bool changed = text != FText;
    FText = text;
    setAccessibleDescription(text);
    setGeometry(
        QRect(Placement(rect.topLeft(), rect.size(), ScreenRectAt(rect.topLeft())), rect.size()));
    if (!isVisible())
        show();
    raise();
    if (repaint || changed)
        update();
}

void THint::HideHint() {
    hide();
}

void THint::ReleaseHint() {
    hide();
    destroy();
}

void THint::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::ToolTipBase));
    painter.setPen(palette().color(QPalette::ToolTipText));
    painter.drawText(rect().adjusted(4, 2, 0, 0), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop,
                     FText);
    painter.setPen(HintFrame);
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

// --- TCaptureWindow ------------------------------------------------------------------------

TCaptureWindow::TCaptureWindow(QWidget* owner)
    : QWidget(owner, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool) {
    setObjectName(QStringLiteral("CaptureWindow"));
    setAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
    setCursor(Qt::CrossCursor);
    setFocusPolicy(Qt::StrongFocus);
    setWindowTitle(Translate(QStringLiteral("Screen Capture")));
    setAccessibleName(windowTitle());
    FHint = new THint(this);
}

TCaptureWindow::~TCaptureWindow() = default;

QString TCaptureWindow::NoSelectionText() {
    return Lines({Translate(QStringLiteral("Press and hold Left to select area")),
                  Translate(QStringLiteral("Right-click or press ESC to exit"))});
}

QString TCaptureWindow::OutsideSelectionText() {
    return Lines({Translate(QStringLiteral("Double-click or press ENTER to capture selected area")),
                  Translate(QStringLiteral("Right-click or press ESC to re-select"))});
}

QString TCaptureWindow::InsideSelectionText() {
    return Lines({Translate(QStringLiteral("Press and hold Left to move area")),
                  Translate(QStringLiteral("Double-click or press ENTER to capture selected area")),
                  Translate(QStringLiteral("Right-click or press ESC to re-select"))});
}

void TCaptureWindow::ShowOverlay() {
    if (!FGrab)
        FGrab = new TScreenGrab(this);
    FGrab->Grab([this](const QImage& image, const QString& error) {
        if (!error.isEmpty())
            Utilities()->ShowMessageBox(nullptr, false, mbError, error);
        if (image.isNull())
            Cancel();
        else
            ShowOverlay(image, VirtualDesktopGeometry());
    });
}

void TCaptureWindow::ShowOverlay(const QImage& screenImage, const QRect& desktop) {
    FScreenImage = screenImage.convertToFormat(QImage::Format_RGB32);
    FDarkImage = Darkened(FScreenImage);
    setGeometry(desktop);
    // A Wayland client cannot place its windows; full screen is how it covers the screen.
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        showFullScreen();
    else
        show();
    raise();
    activateWindow();
    setFocus();
    // On X11 the keyboard belongs to the overlay while it is up, whatever window had it.
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        grabKeyboard();
}

void TCaptureWindow::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    const QRect area = event->rect();
    painter.drawImage(area, FDarkImage, area);
    if (FSelection.isEmpty())
        return;
    if (FHasSelection) {
        const QRect inner = FSelection.adjusted(1, 1, -1, -1);
        painter.drawImage(inner, FScreenImage, inner);
    }
    // The focus rectangle: alternating dots that show on any background.
    const QRect frame = FSelection.adjusted(0, 0, -1, -1);
    painter.setPen(QPen(Qt::white, 1));
    painter.drawRect(frame);
    painter.setPen(QPen(Qt::black, 1, Qt::DotLine));
    painter.drawRect(frame);
}

void TCaptureWindow::ShowHint(const QString& text, const QPoint& at) {
    const QPoint global = mapToGlobal(at);
    FHint->ShowAt(QRect(global, FHint->CalcRect(text)), text, false);
}

void TCaptureWindow::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint point = event->position().toPoint();
    FAnchor = point;
    FHint->HideHint();
    // With a selection, the press may start moving it.
    if (FHasSelection)
        return;
    FSelecting = true;
    FCurrent = point;
    FSelection = QRect(point, QSize(0, 0));
    FSelWidth = FSelHeight = 0;
    update();
}

void TCaptureWindow::mouseMoveEvent(QMouseEvent* event) {
    const QPoint point = event->position().toPoint();
    if (FSelecting) {
        if (point == FAnchor)
            return;
        FCurrent = point;
        const QRect before = FSelection;
        FSelWidth = qAbs(point.x() - FAnchor.x());
        FSelHeight = qAbs(point.y() - FAnchor.y());
        FSelection = QRect(qMin(point.x(), FAnchor.x()), qMin(point.y(), FAnchor.y()), FSelWidth,
                           FSelHeight);
        update(before.united(FSelection).adjusted(-1, -1, 1, 1));
        return;
    }
    if (!FHasSelection) {
        setCursor(Qt::CrossCursor);
        ShowHint(NoSelectionText(), point);
        return;
    }
    if (!FSelection.contains(point)) {
        setCursor(Qt::CrossCursor);
        ShowHint(OutsideSelectionText(), point);
        return;
    }
    setCursor(Qt::SizeAllCursor);
    if (!(event->buttons() & Qt::LeftButton) || !FSelection.contains(FAnchor)) {
        ShowHint(InsideSelectionText(), point);
        return;
    }
    // Moving: the selection follows the mouse but stays on the desktop.
    QRect moved = FSelection.translated(point - FAnchor);
    moved.moveLeft(qBound(0, moved.left(), qMax(0, width() - moved.width())));
    moved.moveTop(qBound(0, moved.top(), qMax(0, height() - moved.height())));
    update(FSelection.united(moved).adjusted(-1, -1, 1, 1));
    FSelection = moved;
    FAnchor = point;
    FHint->HideHint();
}

void TCaptureWindow::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint point = event->position().toPoint();
    if (event->button() == Qt::RightButton) {
        if (FHasSelection)
            Discard(point);
        else
            Cancel();
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;
    if (FSelecting) {
        FSelecting = false;
        // A click, or a drag along one line, encloses no area: nothing is selected.
        if (point == FAnchor || FSelection.isEmpty()) {
            update(FSelection.adjusted(-1, -1, 1, 1));
            FSelection = QRect();
            ShowHint(NoSelectionText(), point);
            return;
        }
        FHasSelection = true;
        update(FSelection.adjusted(-1, -1, 1, 1));
        ShowHint(OutsideSelectionText(), point);
        return;
    }
    if (FHasSelection && FSelection.contains(point))
        ShowHint(InsideSelectionText(), point);
}

void TCaptureWindow::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && FHasSelection) {
        Capture();
        return;
    }
    mousePressEvent(event);
}

void TCaptureWindow::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (FHasSelection)
            Capture();
        return;
    case Qt::Key_Escape:
        if (FHasSelection)
            Discard(mapFromGlobal(QCursor::pos()));
        else
            Cancel();
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

void TCaptureWindow::closeEvent(QCloseEvent* event) {
    // Closed from outside (the window manager): the target still hears that nothing came.
    if (!FEnded) {
        FEnded = true;
        SendWindowMessage(FTargetWindow, WM_BRV_CAPTUREFINISHED, 0, 0);
        if (QWidget::keyboardGrabber() == this)
            releaseKeyboard();
        FHint->ReleaseHint();
    }
    QWidget::closeEvent(event);
}

void TCaptureWindow::Discard(const QPoint& hintAt) {
    const QRect area = FSelection.adjusted(-1, -1, 1, 1);
    FHasSelection = false;
    FSelecting = false;
    FSelection = QRect();
    setCursor(Qt::CrossCursor);
    update(area);
    ShowHint(NoSelectionText(), hintAt);
}

void TCaptureWindow::Capture() {
    FCaptured = FScreenImage.copy(FSelection);
    QGuiApplication::clipboard()->setImage(FCaptured);
    PostWindowMessage(FTargetWindow, WM_BRV_CAPTUREFINISHED, 0, -1);
    FCaptured = QImage();
    CloseOverlay();
}

void TCaptureWindow::Cancel() {
    FEnded = true;
    SendWindowMessage(FTargetWindow, WM_BRV_CAPTUREFINISHED, 0, 0);
    CloseOverlay();
}

void TCaptureWindow::CloseOverlay() {
    FEnded = true;
    if (QWidget::keyboardGrabber() == this)
        releaseKeyboard();
    FScreenImage = QImage();
    FDarkImage = QImage();
    FHint->ReleaseHint();
    close();
}
