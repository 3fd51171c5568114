#pragma once

#include "net/CommConstsUnit.h"
#include "net/NeighbourhoodUnit.h"

#include <QDialog>
#include <QPointer>
#include <QTreeWidget>

class QAction;
class QDialogButtonBox;
class QLabel;
class QListWidget;
class QMenu;

// The network neighbourhood panel: a root node, the workgroups of every source below it and
// the computers of a workgroup below that, each computer "name [address]" with a check box.
// Children are loaded the first time a node expands, on a worker thread: meanwhile the node
// shows a "Loading..." child and the window goes on.
class TNetworkTree : public QTreeWidget {
    Q_OBJECT
public:
    // What a node stands for (the shell's description ids: 1 root, 13 workgroup, 14 computer);
    // 0 marks the "Loading..." and message lines.
    enum TNodeKind { nkNone = 0, nkRoot = 1, nkWorkgroup = 13, nkComputer = 14 };
    enum TNodeRole {
        KindRole = Qt::UserRole + 1,
        SourceRole,
        GroupRole,
        NameRole,
        AddressRole,
        LoadedRole
    };

    // The tree asks `neighbourhood` (not owned; it outlives the tree).
    explicit TNetworkTree(TNeighbourhood* neighbourhood, QWidget* parent = nullptr);

    // Adds the root and expands it, which starts loading the workgroups.
    void LoadRoot();
    // "Refresh Entire Tree": everything, check marks too, is dropped and loaded anew.
    void ReloadNetworkTreeExecute();
    // "Refresh Selected Node": the remembered node's children are loaded anew.
    void ReloadNetworkTreeNodeExecute();
    // Loads the node's children anew; `open` shows them (a load for a chooser leaves it shut).
    void ReloadNode(QTreeWidgetItem* node, bool open = true);
    // Loads every workgroup not loaded yet, the root first when the panel never did; nodes stay
    // as they are shown. LoadingFinished follows when all answers are in.
    void LoadAllComputers();
    // The computers of this tree for the windows that pick one; they load through the tree.
    TNeighbourhoodComputers* ComputerList() const { return FComputerList; }
    // The text of a computer node: "name [address]", or "name [Unknown IP]".
    static QString ComputerText(const QString& name, const QString& address);

    static TNodeKind KindOf(const QTreeWidgetItem* node);
    QTreeWidgetItem* Root() const { return topLevelItem(0); }
    // The node the menu was last opened on (or that was double-clicked or entered).
    QTreeWidgetItem* RememberedNode() const;
    bool IsLoading(const QTreeWidgetItem* node) const;
    bool IsLoadingAny() const { return !FPending.isEmpty(); }
    // Every computer node, from the first.
    QList<QTreeWidgetItem*> Computers() const;

    // A computer as a recipient: empty nickname, its name, its address (empty if unresolved).
    static TRecipient RecipientOf(const QTreeWidgetItem* computer);
    TRecipients GetSelectedComputer() const;
    TRecipients GetCheckedComputers() const;
    // Every computer loaded, in tree order, as recipients.
    TRecipients AllComputers() const;
    bool HasChecked() const;

    QMenu* NetworkMenu() const { return pmNetwork; }
    // Sets the menu's items up for the selected node, as opening the menu does.
    void pmNetworkPopup();
    void ApplyLanguage();
    // While the console message window is missing its two items stay disabled.
    void SetConsoleAvailable(bool available);
    // The last message a source gave instead of an answer (empty when all answered).
    QString StatusText() const { return FStatus; }

    QAction* miSendMessageSelected;
    QAction* miSendMessageChecked;
    QAction* miSendCMessageSelected;
    QAction* miSendCMessageChecked;
    QAction* miSendFileSelected;
    QAction* miRefreshSelectedNode;
    QAction* miRefreshTree;

Q_SIGNALS:
    // Tags 1203/1205: a message window to these computers.
    void SendMessageRequested(int tag, const TRecipients& recipients);
    // Tag 1303: a file window to this computer.
    void SendFileRequested(int tag, const TRecipients& recipients);
    // Tags 1104/1105: a console message window to these TAB-separated computer names.
    void SendConsoleRequested(int tag, const QString& names);
    // A source said why it gave nothing, or the loading of a node began or ended.
    void StatusChanged(const QString& text);
    // Every node that was loading has its answer.
    void LoadingFinished();

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void NodeExpanded(QTreeWidgetItem* node);
    void GroupsLoaded(int source, quint64 request, const QStringList& groups,
                      const QString& message);
    void ComputersLoaded(int source, quint64 request, const TNetworkComputers& computers,
                         const QString& message);
    void ShowLoading(QTreeWidgetItem* node);
    void Finished(QTreeWidgetItem* node);
    void SourceMessage(int source, const QString& message);
    void Remember(QTreeWidgetItem* node);
    void SendCommand(int tag);
    void FlipCheck(QTreeWidgetItem* node);
    QTreeWidgetItem* AddComputer(QTreeWidgetItem* group, const TNetworkComputer& computer);
    void UpdateComputerText(QTreeWidgetItem* computer);
    void LoadUnloadedGroups(QTreeWidgetItem* root);

    TNeighbourhood* FNeighbourhood;
    QMenu* pmNetwork;
    // Request -> the node that waits for its answer.
    QHash<quint64, QTreeWidgetItem*> FPending;
    // The root waits for this many sources still.
    int FRootWaiting = 0;
    QPersistentModelIndex FRemembered;
    // A chooser asked for every computer: workgroups load as they arrive, until all are in.
    bool FLoadAll = false;
    TNeighbourhoodComputers* FComputerList;
    bool FConsoleAvailable = false;
    QString FStatus;
};

// "Choose a computer from windows network.": the computers of the neighbourhood, one to pick.
// What has not been loaded yet loads while the dialog is up, under a "Loading..." line.
class TComputerChooserDialog : public QDialog {
    Q_OBJECT
public:
    TComputerChooserDialog(TNeighbourhoodComputers* computers, QWidget* parent = nullptr);
    QListWidget* Computers() const { return lbComputers; }
    QLabel* LoadingLabel() const { return lblLoading; }
    // Modal: true with the chosen computer's name and address (empty when unresolved).
    static bool Choose(TNeighbourhoodComputers* computers, QWidget* parent, QString& name,
                       QString& address);

private:
    void Fill();

    QPointer<TNeighbourhoodComputers> FComputers;
    QListWidget* lbComputers;
    QLabel* lblLoading;
    QDialogButtonBox* FButtons;
};
