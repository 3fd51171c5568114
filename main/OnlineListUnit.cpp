#include "main/OnlineListUnit.h"

#include "env/AppImagesUnit.h"
#include "env/ParamsUnit.h"
#include "env/UILangUnit.h"
#include "env/UtilsUiUnit.h"
#include "env/UtilsUnit.h"
#include "main/UserGroupUnit.h"
#include "net/CommClientUnit.h"
#include "platform/IniFile.h"
#include "platform/TextFormat.h"

#include <QContextMenuEvent>
#include <QDrag>
#include <QDragMoveEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace {

bool SameText(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

} // namespace

struct TOnlineListModel::TNode {
    TUserNodeData Data;
    TNode* Parent = nullptr;
    std::vector<std::unique_ptr<TNode>> Children;
};

TOnlineListModel::TOnlineListModel(TPresenceList::TClock clock, QObject* parent)
    : QAbstractItemModel(parent), FClock(std::move(clock)), FRoot(std::make_unique<TNode>()) {}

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
    return node->Data.User.Nickname;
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

QModelIndex TOnlineListModel::FindUser(const TOnlineNotify& notify) const {
    const std::vector<TNode*> nodes = AllNodes();
    for (auto it = nodes.rbegin(); it != nodes.rend(); ++it)
        if (!(*it)->Data.IsGroup && TPresenceList::SameUser((*it)->Data.User, notify))
            return IndexOf(*it);
    return {};
}

// ---------------------------------------------------------------------------------------------
// Presence

void TOnlineListModel::HandlePresence(int message, const TOnlineNotify& notify) {
    switch (message) {
    case WM_BRV_LOGON:
        UpdateOnlineUser(true, ukLogon, notify);
        if (!TPresenceList::IsOwn(notify.UserId, notify.ComputerName))
            Q_EMIT ReplyLogon(notify.IPAddress);
        break;
    case WM_BRV_LOGONREPLY:
        UpdateOnlineUser(false, ukLogon, notify);
        break;
    case WM_BRV_ONLINESTATE:
        UpdateOnlineUser(true, ukState, notify);
        break;
    case WM_BRV_NICKNAME:
        UpdateOnlineUser(true, ukNickname, notify);
        break;
    case WM_BRV_LOGOFF:
        RemoveUser(notify);
        break;
    case WM_BRV_CHECKSIGNALREPLY:
        SignalReply(notify.UserId);
        break;
    default:
        break;
    }
}

void TOnlineListModel::UpdateOnlineUser(bool announce, TUpdateKind kind,
                                        const TOnlineNotify& notify) {
    const QModelIndex found = FindUser(notify);
    TNode* node = NodeOf(found);
    if (!node) {
        AddOnlineUser(announce, notify);
        return;
    }
    TUserEntry& user = node->Data.User;
    if (kind == ukNickname || kind == ukLogon)
        user.Nickname = notify.Nickname;
    if (kind == ukState || kind == ukLogon)
        user.OnlineState = notify.OnlineState;
    if (!SameText(user.IPAddress, notify.IPAddress))
        user.IPAddress = notify.IPAddress;
    user.Responding = true;
    user.LastSeen = FClock();
    InvalidateNode(found);
    if (node->Data.FloatWindow)
        Q_EMIT UpdateFloatWindow(node->Data.FloatWindow.data(), found);
}

QModelIndex TOnlineListModel::AddOnlineUser(bool announce, const TOnlineNotify& notify) {
    if (FRoot->Children.empty())
        LoadGroups();
    const QString key = TUserGroup::UserKey(notify.ComputerName, notify.UserId);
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
        for (size_t i = 0; i < parentNode->Children.size(); ++i) {
            const TUserEntry& other = parentNode->Children[i]->Data.User;
            if (UserGroup()->GetUserPosition(
                    TUserGroup::UserKey(other.ComputerName, other.UserId)) > position) {
                row = int(i);
                break;
            }
        }
    }

    auto node = std::make_unique<TNode>();
    node->Parent = parentNode;
    TUserNodeData& data = node->Data;
    data.IsDefaultGroup = parentNode->Data.IsDefaultGroup;
    data.IsSelf = TPresenceList::IsOwn(notify.UserId, notify.ComputerName);
    data.GroupName = parentNode->Data.GroupName;
    data.User.Nickname = notify.Nickname;
    data.User.ComputerName = notify.ComputerName;
    data.User.IPAddress = notify.IPAddress;
    data.User.OnlineState = notify.OnlineState;
    data.User.Version = notify.Version;
    data.User.UserId = notify.UserId;
    data.User.LastSeen = FClock();
    data.User.Responding = true;
    const bool isSelf = data.IsSelf;

    const QModelIndex parentIndex = IndexOf(parentNode);
    beginInsertRows(parentIndex, row, row);
    parentNode->Children.insert(parentNode->Children.begin() + row, std::move(node));
    endInsertRows();
    if (position == -1)
        UserGroup()->SetUserPosition(row, key);
    UpdateGroupCaption(parentIndex);

    if (isSelf) {
        Q_EMIT OwnEntryListed();
    } else if (announce) {
        if (ApplicationParams()->Bool(bpUseNotificationWindow))
            Q_EMIT Announce(Fmt(Translate(QStringLiteral("%s Online")),
                                Utilities()->FormatUserName(!notify.Nickname.isEmpty(),
                                                            notify.Nickname, notify.ComputerName)));
        if (ApplicationParams()->Bool(bpPlaySound))
            Utilities()->PlayEventSound(esOnline);
    }
    return index(row, 0, parentIndex);
}

bool TOnlineListModel::RemoveUser(const TOnlineNotify& notify) {
    const QModelIndex found = FindUser(notify);
    if (!found.isValid())
        return false;
    const QPersistentModelIndex group = found.parent();
    DeleteUserNode(found);
    UpdateGroupCaption(group);
    if (ApplicationParams()->Bool(bpUseNotificationWindow))
        Q_EMIT Announce(Fmt(Translate(QStringLiteral("%s Offline")),
                            Utilities()->FormatUserName(!notify.Nickname.isEmpty(), notify.Nickname,
                                                        notify.ComputerName)));
    return true;
}

bool TOnlineListModel::SignalReply(const QString& userId) {
    if (userId.isEmpty())
        return false;
    const std::vector<TNode*> nodes = AllNodes();
    for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) {
        TUserEntry& user = (*it)->Data.User;
        if (!(*it)->Data.IsGroup && !user.UserId.isEmpty() && SameText(user.UserId, userId)) {
            user.LastSeen = FClock();
            return true;
        }
    }
    return false;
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
    node->Data.User.LastSeen = FClock();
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

ILivenessSource::TLivenessPass TOnlineListModel::LivenessPass() {
    TLivenessPass pass;
    const QDateTime now = FClock();
    const std::vector<TNode*> nodes = AllNodes();
    for (int i = int(nodes.size()) - 1; i >= 0; --i) {
        TUserNodeData& data = nodes[size_t(i)]->Data;
        if (data.IsGroup || TPresenceList::IsOwn(data.User.UserId, data.User.ComputerName))
            continue;
        pass.Addresses.append(data.User.IPAddress);
        if (TPresenceList::UpdateLiveness(data.User, now)) {
            pass.ChangedIndexes.append(i);
            InvalidateNode(IndexOf(nodes[size_t(i)]));
        }
    }
    return pass;
}

QStringList TOnlineListModel::Addresses() const {
    QStringList addresses;
    for (const TNode* node : AllNodes())
        if (!node->Data.IsGroup)
            addresses.append(node->Data.User.IPAddress);
    return addresses;
}

void TOnlineListModel::SendToAllUsers(const QByteArray& command) const {
    for (const QString& address : Addresses())
        CommClient()->SendPresence(command, address);
}

void TOnlineListModel::RefreshList() {
    ClearOnlineList();
    LoadGroups();
    try {
        CommClient()->SendLogon();
    } catch (const std::exception&) {
        // The users come back with their replies once the network works again.
    }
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
        keys.append(TUserGroup::UserKey(user->Data.User.ComputerName, user->Data.User.UserId));
    return keys;
}

void TOnlineListModel::SaveUserPositions(const TNode* group) {
    UserGroup()->SaveUserPositions(UserKeysOf(group));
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
    UserGroup()->SetUserGroup(
        TUserGroup::UserKey(user->Data.User.ComputerName, user->Data.User.UserId),
        group->Data.GroupName);
}

QModelIndex TOnlineListModel::AddGroup(const QString& name) {
    if (name.trimmed().isEmpty() || !UserGroup()->AddGroup(name))
        return {};
    TNode* group = AppendGroup(name, false);
    UserGroup()->SetGroupPosition(RowOf(group), name);
    return IndexOf(group);
}

bool TOnlineListModel::RenameGroup(const QModelIndex& group, const QString& newName) {
    TNode* node = NodeOf(group);
    if (!node || !node->Data.IsGroup || node->Data.IsDefaultGroup || newName.trimmed().isEmpty())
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

bool TOnlineListModel::DeleteGroup(const QModelIndex& group, QObject* owner) {
    TNode* node = NodeOf(group);
    if (!node || !node->Data.IsGroup || node->Data.IsDefaultGroup)
        return false;
    if (!node->Children.empty()) {
        Utilities()->ShowMessageBox(
            owner, false, mbInformation,
            Translate(
                QStringLiteral("Please move all the group's users to other group and try again.")));
        return false;
    }
    UserGroup()->DeleteGroup(node->Data.GroupName);
    DeleteUserNode(group);
    return true;
}

bool TOnlineListModel::MoveToGroup(const QModelIndex& user, int groupAbsoluteIndex) {
    TNode* node = NodeOf(user);
    TNode* target = NodeOf(NodeAt(groupAbsoluteIndex));
    if (!node || node->Data.IsGroup || !target || !target->Data.IsGroup)
        return false;
    TNode* old = node->Parent;
    MoveUser(node, target, 0);
    UpdateGroupCaption(IndexOf(old));
    UpdateGroupCaption(IndexOf(target));
    TakeGroupOf(node, target);
    InvalidateNode(IndexOf(node));
    SaveUserPositions(target);
    SaveUserPositions(old);
    return true;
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
        MoveUser(from, onto, 0);
        UpdateGroupCaption(IndexOf(oldGroup));
        UpdateGroupCaption(IndexOf(onto));
        TakeGroupOf(from, onto);
        InvalidateNode(IndexOf(from));
        SaveUserPositions(oldGroup);
        SaveUserPositions(onto);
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

// ---------------------------------------------------------------------------------------------
// Drawing

QColor TOnlineItemDelegate::ColorOf(quint32 bgr) {
    return QColor(int(bgr & 0xFF), int((bgr >> 8) & 0xFF), int((bgr >> 16) & 0xFF));
}

QString TOnlineItemDelegate::UserText(const TUserNodeData& data) {
    QString text = data.User.Nickname;
    if (data.User.OnlineState == osBusy)
        text += Fmt(QStringLiteral("  <%s>"), Translate(QStringLiteral("Busy")));
    else if (data.User.OnlineState == osAway)
        text += Fmt(QStringLiteral("  <%s>"), Translate(QStringLiteral("Away")));
    return text;
}

QString TOnlineItemDelegate::SecondText(const TUserNodeData& data, bool showComputerName,
                                        bool showIPAddress) {
    if (!data.User.Responding)
        return Translate(QStringLiteral("No response within 5 minutes"));
    if (showComputerName && showIPAddress)
        return Fmt(QStringLiteral("%s  %s"), data.User.ComputerName, data.User.IPAddress);
    if (showComputerName)
        return data.User.ComputerName;
    if (showIPAddress)
        return data.User.IPAddress;
    return {};
}

int TOnlineItemDelegate::LeftEdge(const TUserNodeData& data, int rowLeft) {
    const int level = data.IsGroup ? 0 : 1;
    return rowLeft + level * (TreeIndent / 2) + (data.IsGroup ? 4 : 0);
}

void TOnlineItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
    const auto* model = qobject_cast<const TOnlineListModel*>(index.model());
    const TUserNodeData* data = model ? model->NodeData(index) : nullptr;
    if (!data) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    painter->save();
    QRect rect = option.rect;
    const bool selected = option.state & QStyle::State_Selected;
    const bool expandedGroup = data->IsGroup && (option.state & QStyle::State_Open);
    QColor textColor = option.palette.color(QPalette::Text);

    painter->setRenderHint(QPainter::Antialiasing);
    auto background = [&](quint32 pen, quint32 brush) {
        painter->setPen(ColorOf(pen));
        painter->setBrush(ColorOf(brush));
        painter->drawRoundedRect(QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5), 2.5, 2.5);
    };
    if (selected) {
        if (expandedGroup)
            background(0x789AFF, 0xCDD9FE);
        else
            background(0xFFAA78, 0xFEE0CD);
        textColor = option.palette.color(QPalette::WindowText);
    } else if (data->Hot) {
        background(0xFEE0CD, 0xFEE0CD);
    } else if (expandedGroup) {
        background(0xCDD9FE, 0xCDD9FE);
    }

    int left = LeftEdge(*data, rect.left());
    auto drawImage = [&](const QString& name, int x) {
        const QIcon icon = AppImages()->Icon(name);
        if (!icon.isNull())
            icon.paint(painter, QRect(x, rect.top() + (rect.height() - ImageSize) / 2, ImageSize,
                                      ImageSize));
    };
    const QString stateImage = data->IsGroup
                                   ? (expandedGroup ? QStringLiteral("GROUP_ARROW_DOWN")
                                                    : QStringLiteral("GROUP_ARROW_LEFT"))
                                   : (data->Checked ? QStringLiteral("U_CHECKBOX_CHECKED")
                                                    : QStringLiteral("U_CHECKBOX_UNCHECKED"));
    drawImage(stateImage, left);
    left += ImageSize + 4;
    if (!data->IsGroup) {
        const QString image = TOnlineListModel::StateImageName(data->User.OnlineState);
        if (!image.isEmpty()) {
            drawImage(image, left);
            left += ImageSize + 4;
        }
    }

    const QFontMetrics metrics(option.font);
    painter->setFont(option.font);
    auto drawText = [&](const QString& text, int from, int to, const QColor& color) {
        const QRect area(from, rect.top(), std::max(0, to - from), rect.height());
        painter->setPen(color);
        painter->drawText(area, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                          metrics.elidedText(text, Qt::ElideRight, area.width()));
    };
    int right = rect.right();
    if (data->IsGroup) {
        if (data->IsDefaultGroup) {
            drawImage(QStringLiteral("GROUP_FAVORITE"), rect.right() - ImageSize - 4);
            right -= ImageSize + 8;
        }
        drawText(index.data(Qt::DisplayRole).toString(), left, right, textColor);
    } else {
        const QString text = UserText(*data);
        drawText(text, left, right, textColor);
        left += metrics.horizontalAdvance(text) + 8;
        const QString second =
            SecondText(*data, ApplicationParams()->Bool(bpOnlineListShowCompuerName),
                       ApplicationParams()->Bool(bpOnlineListShowIPAddress));
        if (!second.isEmpty() && left < right)
            drawText(second, left, right, option.palette.color(QPalette::Disabled, QPalette::Text));
    }
    painter->restore();
}

QSize TOnlineItemDelegate::sizeHint(const QStyleOptionViewItem& option,
                                    const QModelIndex& index) const {
    // The control's own row height, four pixels more.
    const int base = std::max(option.fontMetrics.height(), ImageSize) + 2;
    return QSize(QStyledItemDelegate::sizeHint(option, index).width(), base + 4);
}

// ---------------------------------------------------------------------------------------------
// View

TOnlineListView::TOnlineListView(TOnlineListModel* model, QWidget* parent)
    : QTreeView(parent), FModel(model) {
    setObjectName(QStringLiteral("tvUser"));
    setModel(model);
    setItemDelegate(new TOnlineItemDelegate(this));
    setHeaderHidden(true);
    setRootIsDecorated(false);
    // The delegate indents the rows itself, by half the control's indent per level.
    setIndentation(0);
    setExpandsOnDoubleClick(false);
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(true);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(false);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::CopyAction);
    CreatePopupMenu();
    ApplyLanguage();
}

void TOnlineListView::LoadGroups(bool firstTime) {
    FModel->LoadGroups();
    setCurrentIndex(FModel->DefaultGroup());
    if (firstTime) {
        MenuAction(QStringLiteral("miOnlineComputerName"))
            ->setChecked(ApplicationParams()->Bool(bpOnlineListShowCompuerName));
        MenuAction(QStringLiteral("miOnlineIPAddress"))
            ->setChecked(ApplicationParams()->Bool(bpOnlineListShowIPAddress));
    }
}

QModelIndex TOnlineListView::SelectedNode() const {
    const QModelIndexList rows = selectionModel()->selectedRows();
    return rows.isEmpty() ? QModelIndex() : rows.first();
}

bool TOnlineListView::OnlineUserHit(const QModelIndex& index, const QPoint& pos) const {
    const TUserNodeData* node = FModel->NodeData(index);
    if (!node)
        return false;
    const QRect row = visualRect(index);
    const int left = TOnlineItemDelegate::LeftEdge(*node, row.left());
    return row.contains(pos) && pos.x() >= left && pos.x() < left + TOnlineItemDelegate::ImageSize;
}

void TOnlineListView::ToggleGroup(const QModelIndex& group) {
    if (!FModel->IsGroup(group))
        return;
    if (isExpanded(group)) {
        collapse(group);
        viewport()->update();
    } else if (FModel->rowCount(group) > 0) {
        expand(group);
    }
}

QAction* TOnlineListView::AddAction(QMenu* menu, const QString& name,
                                    void (TOnlineListView::*slot)()) {
    auto* action = menu->addAction(QString());
    action->setObjectName(name);
    if (slot)
        connect(action, &QAction::triggered, this, slot);
    return action;
}

void TOnlineListView::CreatePopupMenu() {
    FPopup = new QMenu(this);
    FPopup->setObjectName(QStringLiteral("pmOnline"));
    connect(FPopup, &QMenu::aboutToShow, this, &TOnlineListView::PreparePopupMenu);
    QMenu* menu = FPopup;
    AddAction(menu, QStringLiteral("miOnlineSendMessageSelected"),
              &TOnlineListView::SendMessageToSelected);
    AddAction(menu, QStringLiteral("miOnlineSendMessageChecked"),
              &TOnlineListView::SendMessageToChecked);
    AddAction(menu, QStringLiteral("miOnlineSendFileSelected"),
              &TOnlineListView::SendFileToSelected);
    menu->addSeparator();
    const struct {
        const char* Name;
        int Tag;
    } checks[] = {{"miOnlineCheckAll", ccCheckAll},
                  {"miOnlineCheckNone", ccCheckNone},
                  {"miOnlineInvert", ccInvert}};
    for (const auto& check : checks) {
        QAction* action = AddAction(menu, QLatin1String(check.Name), nullptr);
        action->setData(check.Tag);
        const int tag = check.Tag;
        connect(action, &QAction::triggered, this, [this, tag] { FModel->CheckOnlineUsers(tag); });
    }
    menu->addSeparator();
    QAction* refresh = AddAction(menu, QStringLiteral("miOnlineRefresh"), nullptr);
    connect(refresh, &QAction::triggered, this, &TOnlineListView::RefreshRequested);
    QAction* floating = AddAction(menu, QStringLiteral("miOnlineShowFloatingWindow"), nullptr);
    floating->setCheckable(true);
    connect(floating, &QAction::triggered, this, [this] {
        const QModelIndex user = SelectedNode();
        if (const TUserNodeData* node = FModel->NodeData(user); node && !node->IsGroup)
            Q_EMIT FloatingWindowRequested(user, node->FloatWindow.isNull());
    });
    menu->addSeparator();
    AddAction(menu, QStringLiteral("miOnlineAddGroup"), &TOnlineListView::AddGroupExecute);
    AddAction(menu, QStringLiteral("miOnlineRenameGroup"), &TOnlineListView::RenameGroupExecute);
    AddAction(menu, QStringLiteral("miOnlineDeleteGroup"), &TOnlineListView::DeleteGroupExecute);
    FMoveToGroupMenu = menu->addMenu(QString());
    FMoveToGroupMenu->menuAction()->setObjectName(QStringLiteral("miOnlineMoveToGroup"));
    menu->addSeparator();
    FShowMenu = menu->addMenu(QString());
    FShowMenu->menuAction()->setObjectName(QStringLiteral("miOnlineShow"));
    const char* shows[] = {"miOnlineComputerName", "miOnlineIPAddress"};
    for (int tag = 0; tag < 2; ++tag) {
        QAction* action = AddAction(FShowMenu, QLatin1String(shows[tag]), nullptr);
        action->setCheckable(true);
        action->setData(tag);
        connect(action, &QAction::triggered, this, [this, tag] { ShowOptionExecute(tag); });
    }
}

QAction* TOnlineListView::MenuAction(const QString& objectName) const {
    // Submenus and their items are children of the menu too.
    return FPopup->findChild<QAction*>(objectName);
}

void TOnlineListView::PreparePopupMenu() {
    const QModelIndex selected = SelectedNode();
    const TUserNodeData* node = FModel->NodeData(selected);
    const bool isUser = node && !node->IsGroup;
    const bool isOtherGroup = node && node->IsGroup && !node->IsDefaultGroup;
    MenuAction(QStringLiteral("miOnlineSendMessageSelected"))->setEnabled(isUser);
    MenuAction(QStringLiteral("miOnlineSendFileSelected"))->setEnabled(isUser);
    QAction* floating = MenuAction(QStringLiteral("miOnlineShowFloatingWindow"));
    floating->setEnabled(isUser);
    floating->setChecked(isUser && !node->FloatWindow.isNull());
    MenuAction(QStringLiteral("miOnlineRenameGroup"))->setEnabled(isOtherGroup);
    MenuAction(QStringLiteral("miOnlineDeleteGroup"))->setEnabled(isOtherGroup);

    QStringList groups;
    const bool anyChecked = FModel->CollectGroups(groups);
    MenuAction(QStringLiteral("miOnlineSendMessageChecked"))->setEnabled(anyChecked);
    FMoveToGroupMenu->menuAction()->setEnabled(isUser && groups.size() > 1);
    FMoveToGroupMenu->clear();
    if (isUser) {
        for (const QString& line : groups) {
            const int equals = line.lastIndexOf(QLatin1Char('='));
            const QString name = line.left(equals);
            if (SameText(name, node->GroupName))
                continue;
            const int tag = line.mid(equals + 1).toInt();
            QAction* item = FMoveToGroupMenu->addAction(
                QString(name).replace(QLatin1Char('&'), QStringLiteral("&&")));
            item->setData(tag);
            connect(item, &QAction::triggered, this,
                    [this, tag] { FModel->MoveToGroup(SelectedNode(), tag); });
        }
    }
    MenuAction(QStringLiteral("miOnlineComputerName"))
        ->setChecked(ApplicationParams()->Bool(bpOnlineListShowCompuerName));
    MenuAction(QStringLiteral("miOnlineIPAddress"))
        ->setChecked(ApplicationParams()->Bool(bpOnlineListShowIPAddress));
}

void TOnlineListView::ApplyLanguage() {
    const struct {
        const char* Name;
        QString Text;
    } texts[] = {
        {"miOnlineSendMessageSelected", Translate(QStringLiteral("Send Message to Selected..."))},
        {"miOnlineSendMessageChecked", Translate(QStringLiteral("Send Message to Checked..."))},
        {"miOnlineSendFileSelected", Translate(QStringLiteral("Send File(s) to Selected..."))},
        {"miOnlineCheckAll", Translate(QStringLiteral("Check All"))},
        {"miOnlineCheckNone", Translate(QStringLiteral("Check None"))},
        {"miOnlineInvert", Translate(QStringLiteral("Invert"))},
        {"miOnlineRefresh", Translate(QStringLiteral("Refresh List"))},
        {"miOnlineShowFloatingWindow", Translate(QStringLiteral("Show Floating Window"))},
        {"miOnlineAddGroup", Translate(QStringLiteral("Add New Group..."))},
        {"miOnlineRenameGroup", Translate(QStringLiteral("Rename Group..."))},
        {"miOnlineDeleteGroup", Translate(QStringLiteral("Delete Group"))},
        {"miOnlineMoveToGroup", Translate(QStringLiteral("Move to Group"))},
        {"miOnlineShow", Translate(QStringLiteral("Show"))},
        {"miOnlineComputerName", Translate(QStringLiteral("Computer Name"))},
        {"miOnlineIPAddress", Translate(QStringLiteral("IP Address"))},
    };
    for (const auto& entry : texts)
        if (QAction* action = MenuAction(QLatin1String(entry.Name)))
            action->setText(entry.Text);
    FModel->ApplyLanguage();
    viewport()->update();
}

void TOnlineListView::SendMessageToSelected() {
    TRecipients recipients;
    if (FModel->GetSelectedRecipient(SelectedNode(), recipients))
        Q_EMIT SendMessageRequested(tagMessageToSelected, recipients);
}

void TOnlineListView::SendMessageToChecked() {
    TRecipients recipients;
    if (FModel->GetCheckedRecipients(recipients))
        Q_EMIT SendMessageRequested(tagMessageToChecked, recipients);
}

void TOnlineListView::SendFileToSelected() {
    TRecipients recipients;
    if (FModel->GetSelectedRecipient(SelectedNode(), recipients))
        Q_EMIT SendFileRequested(tagFileToSelected, recipients);
}

void TOnlineListView::AddGroupExecute() {
    QString name;
    if (!UtilsUi::InputText(
            window(), Translate(QStringLiteral("Add New Group")),
            Translate(QStringLiteral("Please input group name to be added(Max 20 chars).")), name))
        return;
    if (name.trimmed().isEmpty())
        return;
    FModel->AddGroup(name);
}

void TOnlineListView::RenameGroupExecute() {
    const QModelIndex group = SelectedNode();
    const TUserNodeData* node = FModel->NodeData(group);
    if (!node || !node->IsGroup || node->IsDefaultGroup)
        return;
    QString name = node->GroupName;
    if (!UtilsUi::InputText(
            window(), Translate(QStringLiteral("Rename Group")),
            Translate(QStringLiteral("Please input a new group name(Max 20 chars).")), name))
        return;
    if (name.trimmed().isEmpty())
        return;
    FModel->RenameGroup(group, name);
}

void TOnlineListView::DeleteGroupExecute() {
    FModel->DeleteGroup(SelectedNode(), window());
}

void TOnlineListView::ShowOptionExecute(int tag) {
    bool& option = ApplicationParams()->Bool(tag == 0 ? bpOnlineListShowCompuerName
                                                      : bpOnlineListShowIPAddress);
    option = !option;
    MenuAction(tag == 0 ? QStringLiteral("miOnlineComputerName")
                        : QStringLiteral("miOnlineIPAddress"))
        ->setChecked(option);
    viewport()->update();
}

void TOnlineListView::mousePressEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    const QModelIndex index = indexAt(pos);
    FPressed = index;
    FPressInHitZone = false;
    if (index.isValid()) {
        setCurrentIndex(index);
        FPressInHitZone = event->button() == Qt::LeftButton && OnlineUserHit(index, pos);
    } else if (event->button() == Qt::LeftButton) {
        clearSelection();
        setCurrentIndex(QModelIndex());
    }
    QTreeView::mousePressEvent(event);
}

void TOnlineListView::mouseReleaseEvent(QMouseEvent* event) {
    QTreeView::mouseReleaseEvent(event);
    const QPoint pos = event->position().toPoint();
    const QModelIndex index = indexAt(pos);
    const bool click = FPressInHitZone && index.isValid() && index == FPressed &&
                       event->button() == Qt::LeftButton && OnlineUserHit(index, pos);
    FPressInHitZone = false;
    if (!click)
        return;
    if (FModel->IsGroup(index))
        ToggleGroup(index);
    else
        FModel->ToggleChecked(index);
}

void TOnlineListView::mouseDoubleClickEvent(QMouseEvent* event) {
    FPressInHitZone = false;
    event->accept();
    if (FModel->IsUser(SelectedNode()))
        SendMessageToSelected();
}

void TOnlineListView::mouseMoveEvent(QMouseEvent* event) {
    FModel->SetHot(indexAt(event->position().toPoint()));
    QTreeView::mouseMoveEvent(event);
}

void TOnlineListView::leaveEvent(QEvent* event) {
    FModel->SetHot(QModelIndex());
    QTreeView::leaveEvent(event);
}

void TOnlineListView::keyPressEvent(QKeyEvent* event) {
    const QModelIndex selected = SelectedNode();
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && FModel->IsUser(selected)) {
        SendMessageToSelected();
        return;
    }
    if (enter && FModel->IsGroup(selected)) {
        ToggleGroup(selected);
        return;
    }
    if (event->key() == Qt::Key_Space && FModel->IsUser(selected)) {
        FModel->ToggleChecked(selected);
        return;
    }
    QTreeView::keyPressEvent(event);
}

void TOnlineListView::contextMenuEvent(QContextMenuEvent* event) {
    const QModelIndex index = indexAt(event->pos());
    if (index.isValid())
        setCurrentIndex(index);
    FPopup->exec(event->globalPos());
}

void TOnlineListView::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    QTreeView::currentChanged(current, previous);
    Q_EMIT UserSelectionChanged(FModel->IsUser(current));
}

bool TOnlineListView::DropAllowed(QDropEvent* event) const {
    // Only nodes of this list are dragged here, and the dragged node is the selection.
    return qobject_cast<QTreeView*>(event->source()) == this &&
           FModel->CanDrop(SelectedNode(), indexAt(event->position().toPoint()));
}

void TOnlineListView::dragEnterEvent(QDragEnterEvent* event) {
    if (qobject_cast<QTreeView*>(event->source()) == this) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void TOnlineListView::dragMoveEvent(QDragMoveEvent* event) {
    if (DropAllowed(event)) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void TOnlineListView::dropEvent(QDropEvent* event) {
    if (!DropAllowed(event)) {
        event->ignore();
        return;
    }
    FModel->Drop(SelectedNode(), indexAt(event->position().toPoint()));
    event->setDropAction(Qt::CopyAction);
    event->accept();
}
