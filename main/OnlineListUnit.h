#pragma once

#include "net/CommConstsUnit.h"
#include "net/PresenceUnit.h"

#include <QAbstractItemModel>
#include <QPointer>

#include <memory>
#include <vector>

// The record behind each node of the online list. Groups have empty user fields, state
// Online, Responding true and LastSeen at their creation; users keep the presence data in User.
struct TUserNodeData {
    bool Hot = false; // the mouse pointer is over the node
    bool IsGroup = false;
    bool IsDefaultGroup = false;   // group: the default group; user: copied from its group
    bool IsSelf = false;           // the local user's own entry
    bool Checked = false;          // user: its check box is ticked
    QPointer<QObject> FloatWindow; // the user's floating window, when it has one
    QString GroupName;             // group: its name; user: the name of its group
    TUserEntry User;               // nickname, computer name, address, state, liveness, version, id
};

// What a presence notification changes of a listed user.
enum TUpdateKind { ukNickname = 0, ukState = 1, ukLogon = 2 };

// The check commands of the online list, by the tag of their menu item.
enum TCheckCommand { ccCheckAll = 1, ccInvert = 2, ccCheckNone = 3 };

// The online list: groups at the top level, users below them, kept in the order that
// "UserGroup.ini" stores. Presence notifications add, update and remove users; the group
// commands and drag and drop change the tree and the file at once.
class TOnlineListModel : public QAbstractItemModel, public ILivenessSource {
    Q_OBJECT
public:
    explicit TOnlineListModel(TPresenceList::TClock clock = &QDateTime::currentDateTime,
                              QObject* parent = nullptr);
    ~TOnlineListModel() override;

    // Item model
    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    Qt::DropActions supportedDragActions() const override;
    Qt::DropActions supportedDropActions() const override;

    // The record of a node, null for an invalid index.
    const TUserNodeData* NodeData(const QModelIndex& index) const;
    bool IsUser(const QModelIndex& index) const;
    bool IsGroup(const QModelIndex& index) const;
    // The user key of a user node ("UserGroup.ini").
    QString UserKeyOf(const QModelIndex& index) const;
    // The image of an online state; empty for an unknown state.
    static QString StateImageName(int state);

    // Nodes by their absolute index: the position in full tree order (every group followed by
    // all its users, collapsed or not).
    int AbsoluteIndex(const QModelIndex& index) const;
    QModelIndex NodeAt(int absoluteIndex) const;
    int NodeCount() const;
    QModelIndex DefaultGroup() const;
    // The first user node matching the notification, scanning from the last node to the first.
    QModelIndex FindUser(const TOnlineNotify& notify) const;

    // Presence. HandlePresence dispatches the window messages 0x1401, 0x1408, 0x1402, 0x1403,
    // 0x1404 and 0x1420.
    void HandlePresence(int message, const TOnlineNotify& notify);
    void UpdateOnlineUser(bool announce, TUpdateKind kind, const TOnlineNotify& notify);
    QModelIndex AddOnlineUser(bool announce, const TOnlineNotify& notify);
    // Log-off: removes the matching user and announces "%s Offline"; false when not listed.
    bool RemoveUser(const TOnlineNotify& notify);
    // A signal reply: the matching user (by id only) is seen now; false when none.
    bool SignalReply(const QString& userId);
    void DeleteUserNode(const QModelIndex& index);
    void ClearOnlineList();
    // Adds the default group and the stored groups in the order of their positions.
    void LoadGroups();
    // Rebuilds a group's caption "%s [%d]" (a repaint of its row).
    void UpdateGroupCaption(const QModelIndex& group);
    void InvalidateNode(const QModelIndex& index);
    // The presence pass of the signal timer (users from last to first, the own entry skipped).
    TLivenessPass LivenessPass() override;
    // The address of every user node, the own entry included, in list order.
    QStringList Addresses() const;
    // Sends a presence command (BRV_ONLINESTATE, BRV_NICKNAME, BRV_LOGOFF) to every user;
    // an error stops the sending and is passed on.
    void SendToAllUsers(const QByteArray& command) const;
    // "Refresh List": clears the users, loads the groups again and sends the logon to everybody
    // (a sending error is swallowed).
    void RefreshList();

    // The hot node (mouse tracking); an invalid index clears it.
    void SetHot(const QModelIndex& index);
    QModelIndex HotNode() const;
    void SetFloatWindow(const QModelIndex& user, QObject* window);

    // Check boxes.
    void ToggleChecked(const QModelIndex& user);
    void CheckOnlineUsers(int command);
    // Lines "name=absolute index" of every group, last group first; true when a user is checked.
    bool CollectGroups(QStringList& groups) const;
    // Recipients: nickname, computer name, address and user id (fields 0, 1, 2 and 4).
    bool GetSelectedRecipient(const QModelIndex& selected, TRecipients& recipients) const;
    // Every checked user, last first.
    bool GetCheckedRecipients(TRecipients& recipients) const;

    // Group commands; each change is stored in "UserGroup.ini" at once.
    QModelIndex AddGroup(const QString& name);
    bool RenameGroup(const QModelIndex& group, const QString& newName);
    // Deletes an empty group; a group with users gives an information box and stays.
    bool DeleteGroup(const QModelIndex& group, QObject* owner = nullptr);
    // Moves a user to become the first user of the group at that absolute index.
    bool MoveToGroup(const QModelIndex& user, int groupAbsoluteIndex);
    // Dragging a node onto another one inside the list.
    bool CanDrop(const QModelIndex& dragged, const QModelIndex& target) const;
    bool Drop(const QModelIndex& dragged, const QModelIndex& target);

    // The default group's name in the interface language.
    void ApplyLanguage();

Q_SIGNALS:
    // A one-line notice ("%s Online", "%s Offline") for the notification window.
    void Announce(const QString& text);
    // The local user's own entry has just been listed.
    void OwnEntryListed();
    // A logon from another installation: answer BRV_LOGONREPLY to this address.
    void ReplyLogon(const QString& address);
    // The user's floating window should refresh itself or close.
    void UpdateFloatWindow(QObject* window, const QModelIndex& user);
    void CloseFloatWindow(QObject* window);

private:
    struct TNode;

    TNode* NodeOf(const QModelIndex& index) const;
    QModelIndex IndexOf(const TNode* node) const;
    int RowOf(const TNode* node) const;
    // Every node in full tree order.
    std::vector<TNode*> AllNodes() const;
    TNode* AppendGroup(const QString& name, bool isDefault);
    QStringList UserKeysOf(const TNode* group) const;
    void SaveUserPositions(const TNode* group);
    // Moves a user under `group` in front of row `row` (row == children count appends).
    void MoveUser(TNode* user, TNode* group, int row);
    void MoveGroup(TNode* group, int row);
    void TakeGroupOf(TNode* user, TNode* group);

    TPresenceList::TClock FClock;
    std::unique_ptr<TNode> FRoot;
    TNode* FHot = nullptr;
};
