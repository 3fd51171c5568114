#pragma once

#include "net/CommConstsUnit.h"

#include <QColor>
#include <QIcon>
#include <QList>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include <functional>

class QMenu;
class TAppImages;
class TOnlineListModel;
class TPeerSession;

// A small frameless window that stays on top of all windows and stands for one user of the
// online list: the user's state icon and display name on a gradient. Double-click, right-click
// and dropped files are handed to callbacks; dragging moves it. It never takes the focus.
class TFloatWindow : public QWidget {
    Q_OBJECT
public:
    using TNodeCallback = std::function<void(TFloatWindow* window, const QModelIndex& node)>;
    // The dropped paths, one per line.
    using TDropCallback = std::function<void(const QString& files, const QModelIndex& node)>;

    // The colours a window starts with (0x00BBGGRR).
    static constexpr quint32 StartBorderColor = 0xEEAC84;
    static constexpr quint32 StartFirstColor = 0xFFF1E9;
    static constexpr quint32 StartSecondColor = 0xFEBC94;

    explicit TFloatWindow(QWidget* parent = nullptr);
    ~TFloatWindow() override;

    // The rectangle the text needs, measured from (0, 0) within `maxWidth`, plus 32 x 9.
    QRect CalcRect(int maxWidth, const QString& text) const;
    // Takes the node's icon and the text, sets the bounds (4 more pixels of height) kept inside
    // the desktop, and shows the window without activating it.
    void PlaceAndShow(QRect rect, const QString& text);
    // Stores the position, lets go of the node and takes the window away.
    void Close();

    // The text outside PlaceAndShow: the window takes its size from it.
    void SetText(const QString& text);
    QString Text() const { return FText; }

    void SetNode(TOnlineListModel* model, const QModelIndex& node);
    QModelIndex Node() const { return FNode; }
    void SetImages(const TAppImages* images) { FImages = images; }
    void SetPopupMenu(QMenu* menu) { FPopupMenu = menu; }
    void SetOnDblClick(TNodeCallback callback) { FOnDblClick = std::move(callback); }
    void SetOnRightClick(TNodeCallback callback) { FOnRightClick = std::move(callback); }
    void SetOnDropFiles(TDropCallback callback) { FOnDropFiles = std::move(callback); }

    void SetColors(const QColor& border, const QColor& first, const QColor& second);
    QColor BorderColor() const { return FBorderColor; }
    QColor FirstColor() const { return FFirstColor; }
    QColor SecondColor() const { return FSecondColor; }
    int ImageIndex() const { return FImageIndex; }
    // The key of the stored position: computer name followed by the address.
    QString PositionKey() const { return FPositionKey; }

    // Inside `desktop`: first the bottom and right edges, then the left and top ones.
    static QPoint ClampToDesktop(const QRect& wanted, const QRect& desktop);
    // Of the screens' available areas (each screen less the panels that stay on top of it), the
    // one that holds a window of `bounds`: the one that shows most of it, or when none shows
    // any, the one nearest to it; the first of equals.
    static QRect AreaHolding(const QRect& bounds, const QList<QRect>& areas);
    // Where a window of `wanted` bounds is kept: inside the area that holds it, so that it stays
    // on whichever screen it was put.
    static QPoint KeptOnScreen(const QRect& wanted, const QList<QRect>& areas);
    // The available areas of every screen, the primary one first.
    static QList<QRect> ScreenAreas();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private:
    // Position stored, node released; true the first time only.
    bool Finish();
    void SavePosition();
    static QStringList DroppedPaths(const class QMimeData* data);

    QPointer<QMenu> FPopupMenu;
    const TAppImages* FImages = nullptr;
    int FImageIndex = -1;
    QPersistentModelIndex FNode;
    QPointer<TOnlineListModel> FModel;
    QString FPositionKey;
    QColor FBorderColor;
    QColor FFirstColor;
    QColor FSecondColor;
    bool FPlacing = false;
    bool FFinished = false;
    bool FLimiting = false;
    QString FText;
    QPoint FDragOffset;
    bool FDragging = false;
    TNodeCallback FOnDblClick;
    TNodeCallback FOnRightClick;
    TDropCallback FOnDropFiles;
};

// Makes and keeps the floating windows of the online list's users, in step with the list, and
// owns their shared context menu. Positions are remembered per user in "FloatInfo.ini".
class TOnlineFloatWindow : public QObject {
    Q_OBJECT
public:
    static const QString FileTitle;
    static const QString LeftSection;
    static const QString TopSection;
    // The tags of the context menu's items.
    enum TMenuTag { mtSendMessage = 0, mtSendFiles = 1, mtClose = 3 };

    TOnlineFloatWindow();
    ~TOnlineFloatWindow() override;

    // The main window whose font the windows take and which owns the menu, and the session
    // whose online list the windows follow and whose windows they open.
    void Attach(QWidget* mainWindow, TPeerSession* session);

    void ShowFloatWindow(const QModelIndex& node);
    void CloseFloatWindow(const QModelIndex& node);
    void UpdateFloatWindow(const QModelIndex& node);
    // Border 0xEEAC84 for "Blue", else 0xA0A0A0.
    void SetFloatWindowColors(const QString& scheme, const QColor& first, TFloatWindow* window,
                              const QColor& second);

    void MenuClick(int tag);
    void RememberMenuNode(TFloatWindow* window, const QModelIndex& node);
    void OpenMessageFor(TFloatWindow* window, const QModelIndex& node);
    void SendDroppedFiles(const QString& files, const QModelIndex& node);

    QMenu* PopupMenu() const { return FMenu; }
    void ApplyLanguage();
    // The open windows.
    QList<TFloatWindow*> Windows() const;
    TFloatWindow* WindowOf(const QModelIndex& node) const;

    // "FloatInfo.ini" in the user data folder.
    static QString FileName();
    // The stored position of a key; the screen's centre when none.
    static QPoint ReadPosition(const QString& key);
    static void WritePosition(const QString& key, const QPoint& position);

private:
    TRecipients RecipientsOf(const QModelIndex& node) const;
    TOnlineListModel* Model() const;

    QPointer<QWidget> FMainWindow;
    QPointer<TPeerSession> FSession;
    QPointer<QMenu> FMenu;
    QPersistentModelIndex FMenuNode;
    QList<QPointer<TFloatWindow>> FWindows;
    QList<QMetaObject::Connection> FConnections;
};

// The manager, made on first use.
TOnlineFloatWindow* OnlineFloatWindow();
// Frees the manager and every window still open (program end, tests).
void ReleaseOnlineFloatWindow();
