#pragma once

#include "net/CommConstsUnit.h"
#include "net/NeighbourhoodUnit.h"

#include <QDialog>
#include <QTreeWidget>

class QAction;
class QDialogButtonBox;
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
    void ReloadNode(QTreeWidgetItem* node);

    static TNodeKind KindOf(const QTreeWidgetItem* node);
    QTreeWidgetItem* Root() const { return topLevelItem(0); }
    // The node the menu was last opened on (or that was double-clicked or entered).
    QTreeWidgetItem* RememberedNode() const;
    bool IsLoading(const QTreeWidgetItem* node) const;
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

    TNeighbourhood* FNeighbourhood;
    QMenu* pmNetwork;
    // Request -> the node that waits for its answer.
    QHash<quint64, QTreeWidgetItem*> FPending;
    // The root waits for this many sources still.
    int FRootWaiting = 0;
    QPersistentModelIndex FRemembered;
    bool FConsoleAvailable = false;
    QString FStatus;
};

// "Choose a computer from windows network.": the computers the tree has loaded, one to pick.
class TComputerChooserDialog : public QDialog {
    Q_OBJECT
public:
    TComputerChooserDialog(const TNetworkTree* tree, QWidget* parent = nullptr);
    QListWidget* Computers() const { return lbComputers; }
    // Modal: true with the chosen computer's name and address (empty when unresolved).
    static bool Choose(const TNetworkTree* tree, QWidget* parent, QString& name, QString& address);

private:
    QListWidget* lbComputers;
    QDialogButtonBox* FButtons;
};
