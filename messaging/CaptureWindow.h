// The screen capture overlay: a frozen, darkened picture of the whole desktop on which the user
// draws, moves and confirms a rectangle, and the hint that follows the mouse with instructions.
#pragma once

#include <QImage>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QWidget>

class TScreenGrab;

// Sent to the target window when the overlay ends: lParam -1 (posted) when the selected area
// was put on the clipboard, 0 (sent) when the capture was cancelled.
enum : int { WM_BRV_CAPTUREFINISHED = 0x5401 };

// A small tooltip-like window with a text; the mouse passes through it.
class THint : public QWidget {
    Q_OBJECT
public:
    explicit THint(QWidget* owner = nullptr);

    // The size the text needs: measured with word breaks in a box as wide as the screen is
    // high, plus the margins.
    QSize CalcRect(const QString& text) const;
    // Shows the text in a box of `rect`'s size next to `rect`'s top-left corner (the mouse
    // point), placed so that it stays on that point's screen.
    void ShowAt(const QRect& rect, const QString& text, bool repaint);
    void HideHint();
    // Lets go of the hint's window (at the end of the overlay).
    void ReleaseHint();
    QString Text() const { return FText; }

    // Where a hint of `size` goes for the mouse at `point` on a screen of `screen`: below right
    // of the point, moved to the other side of it on the axis on which it would overflow.
    static QPoint Placement(const QPoint& point, const QSize& size, const QRect& screen);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString FText;
};

// The full-screen overlay. It ends by capture or cancel, tells its target window, and deletes
// itself; the window that started it may delete it earlier.
class TCaptureWindow : public QWidget {
    Q_OBJECT
public:
    explicit TCaptureWindow(QWidget* owner = nullptr);
    ~TCaptureWindow() override;

    void SetTargetWindow(QObject* target) { FTargetWindow = target; }
    // Takes the picture of the screen and shows the overlay over the whole desktop; without a
    // picture the capture is cancelled.
    void ShowOverlay();
    // Shows the overlay on `screenImage`, the picture of the desktop rectangle `desktop`.
    void ShowOverlay(const QImage& screenImage, const QRect& desktop);

    bool IsSelecting() const { return FSelecting; }
    bool HasSelection() const { return FHasSelection; }
    // The selection, in the overlay's (and the screen picture's) coordinates.
    QRect Selection() const { return FSelection; }
    THint* Hint() const { return FHint; }

    // The texts of the hint: nothing selected, the mouse outside the selection, inside it.
    static QString NoSelectionText();
    static QString OutsideSelectionText();
    static QString InsideSelectionText();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void ShowHint(const QString& text, const QPoint& at);
    void Discard(const QPoint& hintAt);
    void Capture();
    void Cancel();
    void CloseOverlay();

    QImage FScreenImage;
    QImage FDarkImage; // the screen picture as the overlay shows it outside the selection
    QImage FCaptured;
    bool FSelecting = false;
    bool FHasSelection = false;
    QPoint FAnchor;
    QPoint FCurrent;
    QRect FSelection;
    int FSelWidth = 0;
    int FSelHeight = 0;
    QPointer<QObject> FTargetWindow;
    THint* FHint = nullptr;
    TScreenGrab* FGrab = nullptr;
    bool FEnded = false;
};
