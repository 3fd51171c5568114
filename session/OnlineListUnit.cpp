#include "session/OnlineListUnit.h"

#include "env/UtilsUnit.h"
#include "platform/IniFile.h"
#include "platform/TextFormat.h"
#include "session/UserGroupUnit.h"

#include <algorithm>

namespace {

bool SameText(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

} // namespace

struct TOnlineListModel::TNode {
    TUserNodeData Data;
    // A user's key in "UserGroup.ini" and its stored position there, as of the group file's
    // FPositionsRevision: every logon compares the stored positions of its group's users.
    QString UserKey;
    int StoredPosition = -1;
    TNode* Parent = nullptr;
    std::vector<std::unique_ptr<TNode>> Children;
};

TOnlineListModel::TOnlineListModel(QObject* parent)
    : QAbstractItemModel(parent), FRoot(std::make_unique<TNode>()) {}

TOnlineListModel::~TOnlineListModel() = default;

// ---------------------------------------------------------------------------------------------
// Item model

TOnlineListModel::TNode* TOnlineListModel::NodeOf(const QModelIndex& index) const {
    if (!index.isValid() || index.model() != this)
        return nullptr;
    return static_cast<TNode*>(index.internalPointer());
}

int TOnlineListModel::RowOf(const TNode* node) const {
    const auto& siblings = node->Parent->Children;
    for (size_t i = 0; i < siblings.size(); ++i)
        if (siblings[i].get() == node)
            return int(i);
    return -1;
}

QModelIndex TOnlineListModel::IndexOf(const TNode* node) const {
    if (!node || node == FRoot.get())
        return {};
    return createIndex(RowOf(node), 0, const_cast<TNode*>(node));
}

QModelIndex TOnlineListModel::index(int row, int column, const QModelIndex& parent) const {
    const TNode* node = parent.isValid() ? NodeOf(parent) : FRoot.get();
    if (!node || column != 0 || row < 0 || row >= int(node->Children.size()))
        return {};
    return createIndex(row, 0, node->Children[size_t(row)].get());
}

QModelIndex TOnlineListModel::parent(const QModelIndex& child) const {
    const TNode* node = NodeOf(child);
    if (!node)
        return {};
    return IndexOf(node->Parent);
}

int TOnlineListModel::rowCount(const QModelIndex& parent) const {
    if (parent.column() > 0)
        return 0;
    const TNode* node = parent.isValid() ? NodeOf(parent) : FRoot.get();
    return node ? int(node->Children.size()) : 0;
}

int TOnlineListModel::columnCount(const QModelIndex&) const {
    return 1;
}

QVariant TOnlineListModel::data(const QModelIndex& index, int role) const {
    const TNode* node = NodeOf(index);
    if (!node || role != Qt::DisplayRole)
        return {};
    if (node->Data.IsGroup)
        return Fmt(QStringLiteral("%s [%d]"), node->Data.GroupName, int(node->Children.size()));
    return TUtilities::ShownNickname(node->Data.User.Nickname, node->Data.User.ComputerName);
}

Qt::ItemFlags TOnlineListModel::flags(const QModelIndex& index) const {
    const TNode* node = NodeOf(index);
    if (!node)
        return Qt::NoItemFlags;
    Qt::ItemFlags result = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (!node->Data.IsGroup)
        result |= Qt::ItemIsDragEnabled | Qt::ItemNeverHasChildren;
    else if (!node->Data.IsDefaultGroup)
        result |= Qt::ItemIsDragEnabled;
    return result;
}

Qt::DropActions TOnlineListModel::supportedDragActions() const {
    // The drop moves the nodes itself; the drag never asks the model to remove anything.
    return Qt::CopyAction;
}

Qt::DropActions TOnlineListModel::supportedDropActions() const {
    return Qt::CopyAction;
}

const TUserNodeData* TOnlineListModel::NodeData(const QModelIndex& index) const {
    const TNode* node = NodeOf(index);
    return node ? &node->Data : nullptr;
}

bool TOnlineListModel::IsUser(const QModelIndex& index) const {
    const TNode* node = NodeOf(index);
    return node && !node->Data.IsGroup;
}

bool TOnlineListModel::IsGroup(const QModelIndex& index) const {
    const TNode* node = NodeOf(index);
    return node && node->Data.IsGroup;
}

QString TOnlineListModel::UserKeyOf(const QModelIndex& index) const {
    const TNode* node = NodeOf(index);
    if (!node || node->Data.IsGroup)
        return {};
    return TUserGroup::UserKey(node->Data.User.ComputerName, node->Data.User.UserId);
}

QString TOnlineListModel::StateImageName(int state) {
    switch (state) {
    case osOnline:
        return QStringLiteral("ONLINESTATE_PRESENT");
    case osBusy:
        return QStringLiteral("ONLINESTATE_BUSY");
    case osAway:
        return QStringLiteral("ONLINESTATE_AWAY");
    default:
        return {};
    }
}

std::vector<TOnlineListModel::TNode*> TOnlineListModel::AllNodes() const {
    std::vector<TNode*> nodes;
    for (const auto& group : FRoot->Children) {
        nodes.push_back(group.get());
        for (const auto& user : group->Children)
            nodes.push_back(user.get());
    }
    return nodes;
}

int TOnlineListModel::AbsoluteIndex(const QModelIndex& index) const {
    const TNode* node = NodeOf(index);
    const std::vector<TNode*> nodes = AllNodes();
    const auto found = std::find(nodes.begin(), nodes.end(), node);
    return found == nodes.end() ? -1 : int(found - nodes.begin());
}

QModelIndex TOnlineListModel::NodeAt(int absoluteIndex) const {
    const std::vector<TNode*> nodes = AllNodes();
    if (absoluteIndex < 0 || absoluteIndex >= int(nodes.size()))
        return {};
    return IndexOf(nodes[size_t(absoluteIndex)]);
}

int TOnlineListModel::NodeCount() const {
    return int(AllNodes().size());
}

QModelIndex TOnlineListModel::DefaultGroup() const {
    for (const auto& group : FRoot->Children)
        if (group->Data.IsDefaultGroup)
            return IndexOf(group.get());
    return {};
}

QString TOnlineListModel::IdentityOf(const TUserEntry& user) {
    if (!user.UserId.isEmpty())
        return QStringLiteral("id:") + user.UserId.toLower();
    return QStringLiteral("pc:") + user.ComputerName.toLower() + QLatin1Char('\t') +
           user.IPAddress.toLower();
}

QModelIndex TOnlineListModel::FindUser(const TUserEntry& user) const {
    return IndexOf(FUserNodes.value(IdentityOf(user)));
}

// ---------------------------------------------------------------------------------------------
// Users as the presence list has them

QModelIndex TOnlineListModel::ShowUser(const TUserEntry& user) {
    TNode* node = FUserNodes.value(IdentityOf(user));
    if (!node)
        return IndexOf(AddUserNode(user));
    node->Data.User = user;
    const QString key = TUserGroup::UserKey(user.ComputerName, user.UserId);
    if (key != node->UserKey) {
        node->UserKey = key;
        node->StoredPosition = UserGroup()->GetUserPosition(key);
    }
    const QModelIndex found = IndexOf(node);
    InvalidateNode(found);
    if (node->Data.FloatWindow)
        Q_EMIT UpdateFloatWindow(node->Data.FloatWindow.data(), found);
    return found;
}

TOnlineListModel::TNode* TOnlineListModel::AddUserNode(const TUserEntry& user) {
    if (FRoot->Children.empty())
        LoadGroups();
    const QString key = TUserGroup::UserKey(user.ComputerName, user.UserId);
    const QString groupName = UserGroup()->GetUserGroup(key);

    // The default group unless a group of the stored name exists.
    TNode* parentNode = nullptr;
    for (const auto& group : FRoot->Children) {
        if (group->Data.IsDefaultGroup && !parentNode)
            parentNode = group.get();
        if (SameText(group->Data.GroupName, groupName)) {
            parentNode = group.get();
            break;
        }
    }
    if (!parentNode)
        parentNode = FRoot->Children.front().get();

    const int position = UserGroup()->GetUserPosition(key);
    int row = int(parentNode->Children.size());
    if (position != -1 && !parentNode->Children.empty()) {
        KnowStoredPositions();
        const auto& children = parentNode->Children;
        const auto later =
            std::find_if(children.begin(), children.end(), [position](const auto& child) {
                return child->StoredPosition > position;
            });
        row = int(later - children.begin());
    }

    auto node = std::make_unique<TNode>();
    node->Parent = parentNode;
    TUserNodeData& data = node->Data;
    data.IsDefaultGroup = parentNode->Data.IsDefaultGroup;
    data.IsSelf = TPresenceList::IsOwn(user.UserId, user.ComputerName);
    data.GroupName = parentNode->Data.GroupName;
    data.User = user;
    node->UserKey = key;
    node->StoredPosition = position;
    TNode* added = node.get();

    const QModelIndex parentIndex = IndexOf(parentNode);
    beginInsertRows(parentIndex, row, row);
    parentNode->Children.insert(parentNode->Children.begin() + row, std::move(node));
    FUserNodes.insert(IdentityOf(user), added);
    endInsertRows();
    if (position == -1) {
        const quint64 before = UserGroup()->PositionsRevision();
        UserGroup()->SetUserPosition(row, key);
        added->StoredPosition = row;
        PositionsWritten(before);
    }
    UpdateGroupCaption(parentIndex);
    return added;
}

void TOnlineListModel::KnowStoredPositions() {
    const quint64 revision = UserGroup()->PositionsRevision();
    if (FPositionsRevision == revision)
        return;
    for (TNode* node : std::as_const(FUserNodes))
        node->StoredPosition = UserGroup()->GetUserPosition(node->UserKey);
    FPositionsRevision = revision;
}

void TOnlineListModel::PositionsWritten(quint64 revisionBefore) {
    // The kept positions stay the stored ones when they were before the write, the write
    // changed only what the caller noted, and nothing else changed meanwhile.
    const quint64 revision = UserGroup()->PositionsRevision();
    if (FPositionsRevision == revisionBefore && revision != revisionBefore)
        FPositionsRevision = revision;
}

bool TOnlineListModel::RemoveUser(const TUserEntry& user) {
    const QModelIndex found = FindUser(user);
    if (!found.isValid())
        return false;
    const QPersistentModelIndex group = found.parent();
    DeleteUserNode(found);
    UpdateGroupCaption(group);
    return true;
}

void TOnlineListModel::DeleteUserNode(const QModelIndex& index) {
    TNode* node = NodeOf(index);
    if (!node)
        return;
    while (!node->Children.empty())
        DeleteUserNode(IndexOf(node->Children.back().get()));
    if (!node->Data.IsGroup && node->Data.FloatWindow)
        Q_EMIT CloseFloatWindow(node->Data.FloatWindow.data());
    if (FHot == node)
        FHot = nullptr;
    if (!node->Data.IsGroup)
        FUserNodes.remove(IdentityOf(node->Data.User));
    const int row = RowOf(node);
    TNode* parentNode = node->Parent;
    beginRemoveRows(IndexOf(parentNode), row, row);
    parentNode->Children.erase(parentNode->Children.begin() + row);
    endRemoveRows();
}

void TOnlineListModel::ClearOnlineList() {
    const std::vector<TNode*> nodes = AllNodes();
    for (auto it = nodes.rbegin(); it != nodes.rend(); ++it)
        DeleteUserNode(IndexOf(*it));
}

TOnlineListModel::TNode* TOnlineListModel::AppendGroup(const QString& name, bool isDefault) {
    auto node = std::make_unique<TNode>();
    node->Parent = FRoot.get();
    node->Data.IsGroup = true;
    node->Data.IsDefaultGroup = isDefault;
    node->Data.GroupName = name;
    node->Data.User.LastSeen = QDateTime::currentDateTime();
    node->Data.User.Responding = true;
    TNode* raw = node.get();
    const int row = int(FRoot->Children.size());
    beginInsertRows({}, row, row);
    FRoot->Children.push_back(std::move(node));
    endInsertRows();
    UpdateGroupCaption(IndexOf(raw));
    return raw;
}

void TOnlineListModel::LoadGroups() {
    AppendGroup(TUserGroup::DefaultGroupName(), true);
    QStringList lines;
    UserGroup()->ReadGroups(lines);
    QList<QPair<int, QString>> groups;
    for (const QString& line : lines) {
        const int equals = line.indexOf(QLatin1Char('='));
        int position = -1;
        TIniFile::ParseInteger(line.mid(equals + 1).trimmed(), position);
        groups.append({position, line.left(equals)});
    }
    // By position as numbers, so that 10 comes after 9.
    std::stable_sort(groups.begin(), groups.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& group : groups)
        AppendGroup(group.second, false);
}

void TOnlineListModel::UpdateGroupCaption(const QModelIndex& group) {
    InvalidateNode(group);
}

void TOnlineListModel::InvalidateNode(const QModelIndex& index) {
    if (NodeOf(index))
        Q_EMIT dataChanged(index, index);
}

void TOnlineListModel::Reload() {
    ClearOnlineList();
    LoadGroups();
}

void TOnlineListModel::SetHot(const QModelIndex& index) {
    TNode* node = NodeOf(index);
    if (node == FHot)
        return;
    if (TNode* old = FHot) {
        old->Data.Hot = false;
        FHot = nullptr;
        InvalidateNode(IndexOf(old));
    }
    if (node) {
        node->Data.Hot = true;
        FHot = node;
        InvalidateNode(index);
    }
}

QModelIndex TOnlineListModel::HotNode() const {
    return IndexOf(FHot);
}

void TOnlineListModel::SetFloatWindow(const QModelIndex& user, QObject* window) {
    if (TNode* node = NodeOf(user); node && !node->Data.IsGroup)
        node->Data.FloatWindow = window;
}

// ---------------------------------------------------------------------------------------------
// Check boxes and recipients

void TOnlineListModel::ToggleChecked(const QModelIndex& user) {
    TNode* node = NodeOf(user);
    if (!node || node->Data.IsGroup)
        return;
    node->Data.Checked = !node->Data.Checked;
    InvalidateNode(user);
}

void TOnlineListModel::CheckOnlineUsers(int command) {
    for (TNode* node : AllNodes()) {
        if (node->Data.IsGroup)
            continue;
        const bool before = node->Data.Checked;
        if (command == ccCheckAll)
            node->Data.Checked = true;
        else if (command == ccInvert)
            node->Data.Checked = !before;
        else if (command == ccCheckNone)
            node->Data.Checked = false;
        if (node->Data.Checked != before)
            InvalidateNode(IndexOf(node));
    }
}

bool TOnlineListModel::CollectGroups(QStringList& groups) const {
    groups.clear();
    bool anyChecked = false;
    const std::vector<TNode*> nodes = AllNodes();
    for (int i = int(nodes.size()) - 1; i >= 0; --i) {
        const TUserNodeData& data = nodes[size_t(i)]->Data;
        if (data.IsGroup)
            groups.append(Fmt(QStringLiteral("%s=%d"), data.GroupName, i));
        else if (data.Checked)
            anyChecked = true;
    }
    return anyChecked;
}

namespace {

TRecipient RecipientOf(const TUserEntry& user) {
    TRecipient recipient;
    recipient[rfNickname] = user.Nickname;
    recipient[rfComputerName] = user.ComputerName;
    recipient[rfIPAddress] = user.IPAddress;
    recipient[rfUserId] = user.UserId;
    return recipient;
}

} // namespace

bool TOnlineListModel::GetSelectedRecipient(const QModelIndex& selected,
                                            TRecipients& recipients) const {
    recipients.clear();
    const TNode* node = NodeOf(selected);
    if (!node || node->Data.IsGroup)
        return false;
    recipients.push_back(RecipientOf(node->Data.User));
    return true;
}

bool TOnlineListModel::GetCheckedRecipients(TRecipients& recipients) const {
    recipients.clear();
    const std::vector<TNode*> nodes = AllNodes();
    for (auto it = nodes.rbegin(); it != nodes.rend(); ++it)
        if (!(*it)->Data.IsGroup && (*it)->Data.Checked)
            recipients.push_back(RecipientOf((*it)->Data.User));
    return !recipients.empty();
}

// ---------------------------------------------------------------------------------------------
// Groups

QStringList TOnlineListModel::UserKeysOf(const TNode* group) const {
    QStringList keys;
    for (const auto& user : group->Children)
        keys.append(user->UserKey);
    return keys;
}

void TOnlineListModel::SaveUserPositions(const TNode* group) {
    if (group->Children.empty())
        return;
    const quint64 before = UserGroup()->PositionsRevision();
    UserGroup()->SaveUserPositions(UserKeysOf(group));
    for (size_t i = 0; i < group->Children.size(); ++i)
        group->Children[i]->StoredPosition = int(i);
    PositionsWritten(before);
}

void TOnlineListModel::MoveUser(TNode* user, TNode* group, int row) {
    TNode* from = user->Parent;
    const int sourceRow = RowOf(user);
    if (from == group && (row == sourceRow || row == sourceRow + 1))
        return;
    beginMoveRows(IndexOf(from), sourceRow, sourceRow, IndexOf(group), row);
    std::unique_ptr<TNode> taken = std::move(from->Children[size_t(sourceRow)]);
    from->Children.erase(from->Children.begin() + sourceRow);
    if (from == group && row > sourceRow)
        --row;
    taken->Parent = group;
    group->Children.insert(group->Children.begin() + row, std::move(taken));
    endMoveRows();
}

void TOnlineListModel::MoveGroup(TNode* group, int row) {
    MoveUser(group, FRoot.get(), row);
}

void TOnlineListModel::TakeGroupOf(TNode* user, TNode* group) {
    user->Data.GroupName = group->Data.GroupName;
    user->Data.IsDefaultGroup = group->Data.IsDefaultGroup;
    UserGroup()->SetUserGroup(user->UserKey, group->Data.GroupName);
}

QModelIndex TOnlineListModel::AddGroup(const QString& name) {
    if (!TUserGroup::IsValidGroupName(name) || !UserGroup()->AddGroup(name))
        return {};
    TNode* group = AppendGroup(name, false);
    UserGroup()->SetGroupPosition(RowOf(group), name);
    return IndexOf(group);
}

bool TOnlineListModel::RenameGroup(const QModelIndex& group, const QString& newName) {
    TNode* node = NodeOf(group);
    if (!node || !node->Data.IsGroup || node->Data.IsDefaultGroup ||
        !TUserGroup::IsValidGroupName(newName))
        return false;
    if (!UserGroup()->RenameGroup(node->Data.GroupName, newName))
        return false;
    node->Data.GroupName = newName;
    for (const auto& user : node->Children) {
        user->Data.GroupName = newName;
        InvalidateNode(IndexOf(user.get()));
    }
    UpdateGroupCaption(group);
    return true;
}

bool TOnlineListModel::DeleteGroup(const QModelIndex& group) {
    TNode* node = NodeOf(group);
    if (!node || !node->Data.IsGroup || node->Data.IsDefaultGroup || !node->Children.empty())
        return false;
    UserGroup()->DeleteGroup(node->Data.GroupName);
    DeleteUserNode(group);
    return true;
}

bool TOnlineListModel::MoveToGroup(const QModelIndex& user, int groupAbsoluteIndex) {
    TNode* node = NodeOf(user);
    TNode* target = NodeOf(NodeAt(groupAbsoluteIndex));
    if (!node || node->Data.IsGroup || !target || !target->Data.IsGroup)
        return false;
    PutAtTopOfGroup(node, target);
    return true;
}

void TOnlineListModel::PutAtTopOfGroup(TNode* user, TNode* group) {
    TNode* oldGroup = user->Parent;
    MoveUser(user, group, 0);
    UpdateGroupCaption(IndexOf(oldGroup));
    UpdateGroupCaption(IndexOf(group));
    TakeGroupOf(user, group);
    InvalidateNode(IndexOf(user));
    SaveUserPositions(group);
    SaveUserPositions(oldGroup);
}

bool TOnlineListModel::CanDrop(const QModelIndex& dragged, const QModelIndex& target) const {
    const TNode* from = NodeOf(dragged);
    const TNode* onto = NodeOf(target);
    if (!from || !onto || from == onto)
        return false;
    if (from->Data.IsGroup)
        return !from->Data.IsDefaultGroup && onto->Data.IsGroup && !onto->Data.IsDefaultGroup;
    if (onto->Data.IsGroup)
        return onto != from->Parent;
    return true;
}

bool TOnlineListModel::Drop(const QModelIndex& dragged, const QModelIndex& target) {
    if (!CanDrop(dragged, target))
        return false;
    TNode* from = NodeOf(dragged);
    TNode* onto = NodeOf(target);
    // The node just before the target in full tree order decides the swap rule.
    const std::vector<TNode*> nodes = AllNodes();
    const auto at = std::find(nodes.begin(), nodes.end(), onto);
    const bool draggedIsJustBefore = at != nodes.begin() && *(at - 1) == from;

    if (from->Data.IsGroup) {
        if (draggedIsJustBefore)
            MoveGroup(onto, RowOf(from));
        else
            MoveGroup(from, RowOf(onto));
        UserGroup()->SetGroupPosition(RowOf(from), from->Data.GroupName);
        UserGroup()->SetGroupPosition(RowOf(onto), onto->Data.GroupName);
        return true;
    }
    TNode* oldGroup = from->Parent;
    if (onto->Data.IsGroup) {
        PutAtTopOfGroup(from, onto);
        return true;
    }
    TNode* newGroup = onto->Parent;
    if (newGroup == oldGroup) {
        if (draggedIsJustBefore)
            MoveUser(onto, newGroup, RowOf(from));
        else
            MoveUser(from, newGroup, RowOf(onto));
        SaveUserPositions(newGroup);
        return true;
    }
    MoveUser(from, newGroup, RowOf(onto));
    TakeGroupOf(from, newGroup);
    InvalidateNode(IndexOf(from));
    UpdateGroupCaption(IndexOf(oldGroup));
    UpdateGroupCaption(IndexOf(newGroup));
    SaveUserPositions(oldGroup);
    SaveUserPositions(newGroup);
    return true;
}

void TOnlineListModel::ApplyLanguage() {
    const QModelIndex group = DefaultGroup();
    TNode* node = NodeOf(group);
    if (!node)
        return;
    node->Data.GroupName = TUserGroup::DefaultGroupName();
    for (const auto& user : node->Children) {
        user->Data.GroupName = node->Data.GroupName;
        InvalidateNode(IndexOf(user.get()));
    }
    UpdateGroupCaption(group);
}
