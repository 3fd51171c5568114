#pragma once

#include "session/OnlineListUnit.h"

#include <QPersistentModelIndex>
#include <QTreeView>

class QAction;
class QMenu;

// The online list as the main window shows it, with its context menu, check boxes, hot
// tracking and dragging of groups and users.
class TOnlineListView : public QTreeView {
    Q_OBJECT
public:
    // The tags of the commands that open windows.
    enum TCommandTag {
        tagMessageToSelected = 1202,
        tagMessageToChecked = 1204,
        tagFileToSelected = 1301,
    };

    explicit TOnlineListView(TOnlineListModel* model, QWidget* parent = nullptr);

    TOnlineListModel* ListModel() const { return FModel; }
    // Loads the groups; the first time also sets up the rows.
    void LoadGroups(bool firstTime);
    // The selected node, invalid when none.
    QModelIndex SelectedNode() const;
    // The 16-pixel strip of a row where its check box or arrow is drawn.
    bool OnlineUserHit(const QModelIndex& index, const QPoint& pos) const;
    void ToggleGroup(const QModelIndex& group);

    // The menu `pmOnline`, set up for the current selection as it is before it opens.
    QMenu* PopupMenu() const { return FPopup; }
    void PreparePopupMenu();
    QAction* MenuAction(const QString& objectName) const;

    // Menu texts and the default group in the interface language.
    void ApplyLanguage();

    // Commands (the menu's and the main window's).
    void SendMessageToSelected();
    void SendMessageToChecked();
    void SendFileToSelected();
    void AddGroupExecute();
    void RenameGroupExecute();
    void DeleteGroupExecute();
    void ShowOptionExecute(int tag);

Q_SIGNALS:
    // A window is to be opened for these recipients (tags 1202, 1204; 1301).
    void SendMessageRequested(int tag, const TRecipients& recipients);
    void SendFileRequested(int tag, const TRecipients& recipients);
    // "Show Floating Window": show (true) or close (false) the user's floating window.
    void FloatingWindowRequested(const QModelIndex& user, bool show);
    // "Refresh List": the main window stops its signal timer, calls RefreshList, restarts it.
    void RefreshRequested();
    // The selection changed: true when it is a user (the "MSG" and "File" buttons follow).
    void UserSelectionChanged(bool isUser);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void drawBranches(QPainter*, const QRect&, const QModelIndex&) const override {}
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

private:
    // Shows why a typed group name cannot be stored; true when it can.
    bool AcceptGroupName(const QString& name);
    void CreatePopupMenu();
    QAction* AddAction(QMenu* menu, const QString& name, void (TOnlineListView::*slot)());
    bool DropAllowed(QDropEvent* event) const;

    TOnlineListModel* FModel;
    QMenu* FPopup = nullptr;
    QMenu* FMoveToGroupMenu = nullptr;
    QMenu* FShowMenu = nullptr;
    QPersistentModelIndex FPressed;
    bool FPressInHitZone = false;
};
