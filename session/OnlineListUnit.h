#pragma once

#include "net/CommConstsUnit.h"
#include "net/PresenceUnit.h"

#include <QAbstractItemModel>
#include <QHash>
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

// The check commands of the online list, by the tag of their menu item.
enum TCheckCommand { ccCheckAll = 1, ccInvert = 2, ccCheckNone = 3 };

// The online list as an item model: groups at the top level, the users of the session's
// presence list below them, kept in the order that "UserGroup.ini" stores. The session shows
// each user as the presence list has it (ShowUser, RemoveUser); the rules of who is who and
// what a datagram changes live in the presence list alone. The group commands and drag and drop
// change the tree and the file at once.
class TOnlineListModel : public QAbstractItemModel {
    Q_OBJECT
public:
    explicit TOnlineListModel(QObject* parent = nullptr);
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
    // The node of a listed user, invalid when it is not listed.
    QModelIndex FindUser(const TUserEntry& user) const;

    // A user as the presence list now has it: a new one is placed in its stored group at its
    // stored position, a listed one is updated in place.
    QModelIndex ShowUser(const TUserEntry& user);
    // Takes the user's node away; false when it was not listed.
    bool RemoveUser(const TUserEntry& user);
    void DeleteUserNode(const QModelIndex& index);
    void ClearOnlineList();
    // Adds the default group and the stored groups in the order of their positions.
    void LoadGroups();
    // Rebuilds a group's caption "%s [%d]" (a repaint of its row).
    void UpdateGroupCaption(const QModelIndex& group);
    void InvalidateNode(const QModelIndex& index);
    // Every user removed and the groups loaded again from "UserGroup.ini".
    void Reload();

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

    // Group commands; each change is stored in "UserGroup.ini" at once. A name that
    // TUserGroup::IsValidGroupName refuses is not taken (invalid index, false).
    QModelIndex AddGroup(const QString& name);
    bool RenameGroup(const QModelIndex& group, const QString& newName);
    // Deletes an empty group; a group that still has users stays (false).
    bool DeleteGroup(const QModelIndex& group);
    // Moves a user to become the first user of the group at that absolute index.
    bool MoveToGroup(const QModelIndex& user, int groupAbsoluteIndex);
    // Dragging a node onto another one inside the list.
    bool CanDrop(const QModelIndex& dragged, const QModelIndex& target) const;
    bool Drop(const QModelIndex& dragged, const QModelIndex& target);

    // The default group's name in the interface language.
    void ApplyLanguage();

Q_SIGNALS:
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
    // Brings every user's kept stored position up to date when the group file's positions
    // changed other than through this model.
    void KnowStoredPositions();
    // After this model wrote positions and noted them in its nodes (`revisionBefore` taken just
    // before the write).
    void PositionsWritten(quint64 revisionBefore);
    // Moves a user under `group` in front of row `row` (row == children count appends).
    void MoveUser(TNode* user, TNode* group, int row);
    // Moves a user to the top of another group, stored in the group file.
    void PutAtTopOfGroup(TNode* user, TNode* group);
    void MoveGroup(TNode* group, int row);
    void TakeGroupOf(TNode* user, TNode* group);

    // The key under which a user's node is found: the rule of TPresenceList::SameUser for an
    // entry of the presence list (the id when it has one, else computer name and address).
    static QString IdentityOf(const TUserEntry& user);
    TNode* AddUserNode(const TUserEntry& user);

    std::unique_ptr<TNode> FRoot;
    QHash<QString, TNode*> FUserNodes;
    TNode* FHot = nullptr;
    // The group file's positions revision that the users' kept positions reflect (0: none).
    quint64 FPositionsRevision = 0;
};
