#include "main/OnlineListView.h"
#include "main/OnlineItemDelegate.h"

#include "env/AppImagesUnit.h"
#include "env/ParamsUnit.h"
#include "env/UILangUnit.h"
#include "env/UtilsUiUnit.h"
#include "env/UtilsUnit.h"
#include "net/CommClientUnit.h"
#include "platform/IniFile.h"
#include "platform/TextFormat.h"
#include "session/UserGroupUnit.h"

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

TOnlineListView::TOnlineListView(TOnlineListModel* model, QWidget* parent)
    : QTreeView(parent), FModel(model) {
    setObjectName(QStringLiteral("tvUser"));
    setModel(model);
    setItemDelegate(new TOnlineItemDelegate(this));
    setHeaderHidden(true);
    // A hidden header measures its font for a minimum width nobody sees.
    header()->setMinimumSectionSize(0);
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
        // The dots are added after the lookup: the texts are shared with the dialogs' titles.
        {"miOnlineAddGroup",
         Fmt(QStringLiteral("%s..."), Translate(QStringLiteral("Add New Group")))},
        {"miOnlineRenameGroup",
         Fmt(QStringLiteral("%s..."), Translate(QStringLiteral("Rename Group")))},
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
    setAccessibleName(Translate(QStringLiteral("Online User List")));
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

bool TOnlineListView::AcceptGroupName(const QString& name) {
    if (TUserGroup::IsValidGroupName(name))
        return true;
    Utilities()->ShowMessageBox(
        window(), false, mbError,
        Translate(QStringLiteral("A group name cannot contain line breaks or equals signs, and "
                                 "cannot begin with \"[\" or \";\".")));
    return false;
}

void TOnlineListView::AddGroupExecute() {
    QString name;
    if (!UtilsUi::InputText(
            window(), Translate(QStringLiteral("Add New Group")),
            Translate(QStringLiteral("Please input group name to be added(Max 20 chars).")), name))
        return;
    name = name.trimmed();
    if (name.isEmpty() || !AcceptGroupName(name))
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
    name = name.trimmed();
    if (name.isEmpty() || !AcceptGroupName(name))
        return;
    FModel->RenameGroup(group, name);
}

void TOnlineListView::DeleteGroupExecute() {
    const QModelIndex group = SelectedNode();
    if (FModel->IsGroup(group) && FModel->rowCount(group) > 0) {
        Utilities()->ShowMessageBox(
            window(), false, mbInformation,
            Translate(
                QStringLiteral("Please move all the group's users to other group and try again.")));
        return;
    }
    FModel->DeleteGroup(group);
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
