#include "main/NetworkTreeUnit.h"

#include "env/AppImagesUnit.h"
#include "env/UILangUnit.h"
#include "platform/TextFormat.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QDialogButtonBox>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int TagSendMessageSelected = 1203;
constexpr int TagSendMessageChecked = 1205;
constexpr int TagSendCMessageSelected = 1104;
constexpr int TagSendCMessageChecked = 1105;
constexpr int TagSendFileSelected = 1303;

// Nodes sort by their text without regard to case, as names of computers are compared.
class TNetworkNode : public QTreeWidgetItem {
public:
    using QTreeWidgetItem::QTreeWidgetItem;
    bool operator<(const QTreeWidgetItem& other) const override {
        return text(0).compare(other.text(0), Qt::CaseInsensitive) < 0;
    }
};

// The tree's computers as the choosers see them.
class TTreeComputers : public TNeighbourhoodComputers {
public:
    explicit TTreeComputers(TNetworkTree* tree) : TNeighbourhoodComputers(tree), FTree(tree) {}

    TNetworkComputers Computers() const override {
        TNetworkComputers computers;
        for (const TRecipient& computer : FTree->AllComputers())
            computers.append({computer[rfComputerName], computer[rfIPAddress]});
        return computers;
    }
    bool IsLoading() const override { return FTree->IsLoadingAny(); }
    void Load() override { FTree->LoadAllComputers(); }

private:
    TNetworkTree* FTree;
};

bool IsAncestorOrSelf(const QTreeWidgetItem* ancestor, const QTreeWidgetItem* node) {
    for (; node; node = node->parent())
        if (node == ancestor)
            return true;
    return false;
}

} // namespace

TNetworkTree::TNetworkTree(TNeighbourhood* neighbourhood, QWidget* parent)
    : QTreeWidget(parent), FNeighbourhood(neighbourhood), FComputerList(new TTreeComputers(this)) {
    setObjectName(QStringLiteral("tvNetwork"));
    setHeaderHidden(true);
    setColumnCount(1);
    setRootIsDecorated(false);
    setIndentation(19);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSortingEnabled(true);
    sortByColumn(0, Qt::AscendingOrder);
    setUniformRowHeights(true);

    pmNetwork = new QMenu(this);
    pmNetwork->setObjectName(QStringLiteral("pmNetwork"));
    const auto item = [this](const char* name) {
        QAction* action = pmNetwork->addAction(QString());
        action->setObjectName(QString::fromLatin1(name));
        return action;
    };
    miSendMessageSelected = item("miSendMessageSelected");
    miSendMessageChecked = item("miSendMessageChecked");
    miSendCMessageSelected = item("miSendCMessageSelected");
    miSendCMessageChecked = item("miSendCMessageChecked");
    miSendFileSelected = item("miSendFileSelected");
    pmNetwork->addSeparator();
    miRefreshSelectedNode = item("miRefreshSelectedNode");
    miRefreshTree = item("miRefreshTree");
    miSendCMessageSelected->setEnabled(false);
    miSendCMessageChecked->setEnabled(false);
    const auto tagged = [this](QAction* action, int tag) {
        connect(action, &QAction::triggered, this, [this, tag] { SendCommand(tag); });
    };
    tagged(miSendMessageSelected, TagSendMessageSelected);
    tagged(miSendMessageChecked, TagSendMessageChecked);
    tagged(miSendCMessageSelected, TagSendCMessageSelected);
    tagged(miSendCMessageChecked, TagSendCMessageChecked);
    tagged(miSendFileSelected, TagSendFileSelected);
    connect(miRefreshSelectedNode, &QAction::triggered, this,
            &TNetworkTree::ReloadNetworkTreeNodeExecute);
    connect(miRefreshTree, &QAction::triggered, this, &TNetworkTree::ReloadNetworkTreeExecute);

    connect(this, &QTreeWidget::itemExpanded, this, &TNetworkTree::NodeExpanded);
    // The root stays open.
    connect(this, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem* node) {
        if (node == Root())
            expandItem(node);
    });
    connect(FNeighbourhood, &TNeighbourhood::GroupsLoaded, this, &TNetworkTree::GroupsLoaded);
    connect(FNeighbourhood, &TNeighbourhood::ComputersLoaded, this, &TNetworkTree::ComputersLoaded);
    ApplyLanguage();
}

TNetworkTree::TNodeKind TNetworkTree::KindOf(const QTreeWidgetItem* node) {
    return node ? static_cast<TNodeKind>(node->data(0, KindRole).toInt()) : nkNone;
}

void TNetworkTree::LoadRoot() {
    FPending.clear();
    FRootWaiting = 0;
    FRemembered = QPersistentModelIndex();
    clear();
    auto* root = new TNetworkNode;
    root->setData(0, KindRole, nkRoot);
    root->setText(0, Translate(QStringLiteral("Entire Network")));
    root->setIcon(0, AppImages()->Icon(QStringLiteral("U_MAINGROUP_NETWORK")));
    root->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
    addTopLevelItem(root);
    setCurrentItem(root);
    expandItem(root);
}

void TNetworkTree::showEvent(QShowEvent* event) {
    // The network is first asked when the panel is first shown, so that a program start neither
    // waits for the sources nor loads the libraries they need.
    if (!Root())
        LoadRoot();
    QTreeWidget::showEvent(event);
}

void TNetworkTree::ReloadNetworkTreeExecute() {
    LoadRoot();
}

void TNetworkTree::ReloadNetworkTreeNodeExecute() {
    ReloadNode(RememberedNode());
}

QTreeWidgetItem* TNetworkTree::RememberedNode() const {
    return FRemembered.isValid() ? itemFromIndex(FRemembered) : nullptr;
}

bool TNetworkTree::IsLoading(const QTreeWidgetItem* node) const {
    for (const QTreeWidgetItem* waiting : FPending)
        if (waiting == node)
            return true;
    return false;
}

void TNetworkTree::NodeExpanded(QTreeWidgetItem* node) {
    const TNodeKind kind = KindOf(node);
    if ((kind == nkRoot || kind == nkWorkgroup) && !node->data(0, LoadedRole).toBool() &&
        !IsLoading(node))
        ReloadNode(node);
}

void TNetworkTree::LoadAllComputers() {
    FLoadAll = true;
    if (!Root())
        LoadRoot();
    else if (!IsLoading(Root()))
        LoadUnloadedGroups(Root());
    // Everything was there already (or no source is): the asker learns it at once.
    if (FPending.isEmpty()) {
        FLoadAll = false;
        Q_EMIT FComputerList->Changed();
    }
}

void TNetworkTree::LoadUnloadedGroups(QTreeWidgetItem* root) {
    for (int i = 0; i < root->childCount(); ++i) {
        QTreeWidgetItem* group = root->child(i);
        if (KindOf(group) == nkWorkgroup && !group->data(0, LoadedRole).toBool() &&
            !IsLoading(group))
            ReloadNode(group, false);
    }
}

void TNetworkTree::ReloadNode(QTreeWidgetItem* node, bool open) {
    const TNodeKind kind = KindOf(node);
    if (kind != nkRoot && kind != nkWorkgroup)
        return;
    // Answers still due for this node or below it are no longer wanted.
    for (auto it = FPending.begin(); it != FPending.end();)
        it = IsAncestorOrSelf(node, it.value()) ? FPending.erase(it) : std::next(it);
    // The whole tree anew: what the sources said last time no longer holds.
    if (kind == nkRoot) {
        FRootWaiting = 0;
        FStatus.clear();
    }
    qDeleteAll(node->takeChildren());
    node->setData(0, LoadedRole, false);
    ShowLoading(node);
    if (kind == nkRoot) {
        FRootWaiting = FNeighbourhood->SourceCount();
        for (int source = 0; source < FNeighbourhood->SourceCount(); ++source)
            FPending.insert(FNeighbourhood->RequestGroups(source), node);
        if (FRootWaiting == 0) {
            SourceMessage(
                -1, Translate(QStringLiteral("No source of network computers is available.")));
            Finished(node);
        }
    } else {
        FPending.insert(FNeighbourhood->RequestComputers(node->data(0, SourceRole).toInt(),
                                                         node->data(0, GroupRole).toString()),
                        node);
    }
    if (open)
        expandItem(node);
}

void TNetworkTree::ShowLoading(QTreeWidgetItem* node) {
    auto* loading = new TNetworkNode(node);
    loading->setData(0, KindRole, nkNone);
    loading->setText(0, Translate(QStringLiteral("Loading...")));
    loading->setFlags(Qt::ItemIsEnabled);
    Q_EMIT StatusChanged(Translate(QStringLiteral("Loading...")));
}

void TNetworkTree::Finished(QTreeWidgetItem* node) {
    for (int i = node->childCount() - 1; i >= 0; --i)
        if (KindOf(node->child(i)) == nkNone)
            delete node->takeChild(i);
    node->setData(0, LoadedRole, true);
    // A node without children shows no expand mark any more.
    node->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicatorWhenChildless);
    if (FPending.isEmpty()) {
        FLoadAll = false;
        Q_EMIT StatusChanged(FStatus);
        Q_EMIT LoadingFinished();
    }
    Q_EMIT FComputerList->Changed();
}

void TNetworkTree::SourceMessage(int source, const QString& message) {
    if (message.isEmpty())
        return;
    // The sources' own texts have translations; the libraries' error texts pass unchanged.
    const QString text = Translate(message);
    const QString name = FNeighbourhood->SourceName(source);
    FStatus = name.isEmpty() ? text : Fmt(QStringLiteral("%s: %s"), name, text);
}

void TNetworkTree::GroupsLoaded(int source, quint64 request, const QStringList& groups,
                                const QString& message) {
    QTreeWidgetItem* root = FPending.take(request);
    if (!root)
        return;
    SourceMessage(source, message);
    for (const QString& group : groups) {
        auto* node = new TNetworkNode(root);
        node->setData(0, KindRole, nkWorkgroup);
        node->setData(0, SourceRole, source);
        node->setData(0, GroupRole, group);
        node->setText(0, group);
        node->setIcon(0, AppImages()->Icon(QStringLiteral("U_MAINGROUP_NETWORK")));
        node->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
    }
    if (FLoadAll)
        LoadUnloadedGroups(root);
    if (--FRootWaiting <= 0)
        Finished(root);
}

void TNetworkTree::ComputersLoaded(int source, quint64 request, const TNetworkComputers& computers,
                                   const QString& message) {
    QTreeWidgetItem* group = FPending.take(request);
    if (!group)
        return;
    SourceMessage(source, message);
    // A group loaded for a chooser stays shut; one the user opened stays open.
    const bool open = group->isExpanded();
    for (const TNetworkComputer& computer : computers)
        AddComputer(group, computer);
    Finished(group);
    if (open)
        expandItem(group);
}

QTreeWidgetItem* TNetworkTree::AddComputer(QTreeWidgetItem* group,
                                           const TNetworkComputer& computer) {
    // The sources hand over shown names already; a name that is empty here is still skipped.
    const QString name = Neighbourhood::SanitizeName(computer.Name);
    if (name.isEmpty())
        return nullptr;
    auto* node = new TNetworkNode(group);
    node->setData(0, KindRole, nkComputer);
    node->setData(0, NameRole, name);
    node->setData(0, AddressRole, computer.Address);
    node->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable |
                   Qt::ItemNeverHasChildren);
    node->setCheckState(0, Qt::Unchecked);
    node->setIcon(0, AppImages()->Icon(QStringLiteral("SEND_BROWSECOMPUTER")));
    node->setToolTip(0, name);
    UpdateComputerText(node);
    return node;
}

QString TNetworkTree::ComputerText(const QString& name, const QString& address) {
    return Fmt(QStringLiteral("%s [%s]"), name,
               address.isEmpty() ? Translate(QStringLiteral("Unknown IP")) : address);
}

void TNetworkTree::UpdateComputerText(QTreeWidgetItem* computer) {
    computer->setText(0, ComputerText(computer->data(0, NameRole).toString(),
                                      computer->data(0, AddressRole).toString()));
}

QList<QTreeWidgetItem*> TNetworkTree::Computers() const {
    QList<QTreeWidgetItem*> computers;
    QList<QTreeWidgetItem*> todo;
    for (int i = topLevelItemCount() - 1; i >= 0; --i)
        todo.append(topLevelItem(i));
    while (!todo.isEmpty()) {
        QTreeWidgetItem* node = todo.takeLast();
        if (KindOf(node) == nkComputer)
            computers.append(node);
        for (int i = node->childCount() - 1; i >= 0; --i)
            todo.append(node->child(i));
    }
    return computers;
}

TRecipient TNetworkTree::RecipientOf(const QTreeWidgetItem* computer) {
    TRecipient recipient;
    recipient[rfComputerName] = computer->data(0, NameRole).toString();
    recipient[rfIPAddress] = computer->data(0, AddressRole).toString();
    return recipient;
}

TRecipients TNetworkTree::GetSelectedComputer() const {
    const QTreeWidgetItem* node = RememberedNode();
    if (KindOf(node) != nkComputer)
        return {};
    return {RecipientOf(node)};
}

TRecipients TNetworkTree::AllComputers() const {
    TRecipients recipients;
    for (const QTreeWidgetItem* node : Computers())
        recipients.push_back(RecipientOf(node));
    return recipients;
}

TRecipients TNetworkTree::GetCheckedComputers() const {
    TRecipients recipients;
    for (const QTreeWidgetItem* node : Computers())
        if (node->checkState(0) == Qt::Checked)
            recipients.push_back(RecipientOf(node));
    return recipients;
}

bool TNetworkTree::HasChecked() const {
    const QList<QTreeWidgetItem*> computers = Computers();
    return std::any_of(computers.cbegin(), computers.cend(), [](const QTreeWidgetItem* node) {
        return node->checkState(0) == Qt::Checked;
    });
}

void TNetworkTree::Remember(QTreeWidgetItem* node) {
    FRemembered = node ? QPersistentModelIndex(indexFromItem(node)) : QPersistentModelIndex();
}

void TNetworkTree::pmNetworkPopup() {
    QTreeWidgetItem* node = currentItem();
    if (!node)
        return;
    Remember(node);
    const TNodeKind kind = KindOf(node);
    const bool computer = kind == nkComputer;
    const bool checked = HasChecked();
    miSendMessageSelected->setEnabled(computer);
    miSendMessageChecked->setEnabled(checked);
    miSendCMessageSelected->setEnabled(FConsoleAvailable && computer);
    miSendCMessageChecked->setEnabled(FConsoleAvailable && checked);
    miSendFileSelected->setEnabled(computer);
    miRefreshSelectedNode->setEnabled(kind == nkWorkgroup);
    miRefreshTree->setEnabled(true);
}

void TNetworkTree::SetConsoleAvailable(bool available) {
    FConsoleAvailable = available;
    if (!available) {
        miSendCMessageSelected->setEnabled(false);
        miSendCMessageChecked->setEnabled(false);
    }
}

void TNetworkTree::SendCommand(int tag) {
    switch (tag) {
    case TagSendMessageSelected:
        if (const TRecipients recipients = GetSelectedComputer(); !recipients.empty())
            Q_EMIT SendMessageRequested(tag, recipients);
        return;
    case TagSendMessageChecked:
        if (const TRecipients recipients = GetCheckedComputers(); !recipients.empty())
            Q_EMIT SendMessageRequested(tag, recipients);
        return;
    case TagSendFileSelected:
        if (const TRecipients recipients = GetSelectedComputer(); !recipients.empty())
            Q_EMIT SendFileRequested(tag, recipients);
        return;
    case TagSendCMessageSelected:
        if (const TRecipients recipients = GetSelectedComputer(); !recipients.empty())
            Q_EMIT SendConsoleRequested(tag, recipients.front()[rfComputerName]);
        return;
    case TagSendCMessageChecked: {
        QStringList names;
        for (const TRecipient& recipient : GetCheckedComputers())
            names.append(recipient[rfComputerName]);
        if (!names.isEmpty())
            Q_EMIT SendConsoleRequested(tag, names.join(QLatin1Char('\t')));
        return;
    }
    default:
        return;
    }
}

void TNetworkTree::FlipCheck(QTreeWidgetItem* node) {
    node->setCheckState(0, node->checkState(0) == Qt::Checked ? Qt::Unchecked : Qt::Checked);
}

void TNetworkTree::keyPressEvent(QKeyEvent* event) {
    QTreeWidgetItem* node = currentItem();
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if (plain && KindOf(node) == nkComputer) {
        switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            Remember(node);
            SendCommand(TagSendMessageSelected);
            event->accept();
            return;
        case Qt::Key_Space:
            FlipCheck(node);
            event->accept();
            return;
        default:
            break;
        }
    }
    QTreeWidget::keyPressEvent(event);
}

void TNetworkTree::mouseDoubleClickEvent(QMouseEvent* event) {
    QTreeWidgetItem* node = itemAt(event->position().toPoint());
    if (event->button() == Qt::LeftButton && node && node == currentItem() &&
        KindOf(node) == nkComputer) {
        Remember(node);
        SendCommand(TagSendMessageSelected);
        event->accept();
        return;
    }
    QTreeWidget::mouseDoubleClickEvent(event);
}

void TNetworkTree::contextMenuEvent(QContextMenuEvent* event) {
    // A right click selects the node under the pointer.
    if (QTreeWidgetItem* node = itemAt(event->pos()))
        setCurrentItem(node);
    pmNetworkPopup();
    pmNetwork->popup(event->globalPos());
}

void TNetworkTree::ApplyLanguage() {
    setAccessibleName(Translate(QStringLiteral("Network Neighborhood")));
    pmNetwork->setTitle(Translate(QStringLiteral("Network Neighborhood")));
    miSendMessageSelected->setText(Translate(QStringLiteral("Send Message to Selected...")));
    miSendMessageChecked->setText(Translate(QStringLiteral("Send Message to Checked...")));
    miSendCMessageSelected->setText(
        Translate(QStringLiteral("Send Console Message to Selected...")));
    miSendCMessageChecked->setText(Translate(QStringLiteral("Send Console Message to Checked...")));
    miSendFileSelected->setText(Translate(QStringLiteral("Send File(s) to Selected...")));
    miRefreshSelectedNode->setText(Translate(QStringLiteral("Refresh Selected Node")));
    miRefreshTree->setText(Translate(QStringLiteral("Refresh Entire Tree")));
    if (QTreeWidgetItem* root = Root())
        root->setText(0, Translate(QStringLiteral("Entire Network")));
    for (QTreeWidgetItem* computer : Computers())
        UpdateComputerText(computer);
}

TComputerChooserDialog::TComputerChooserDialog(TNeighbourhoodComputers* computers, QWidget* parent)
    : QDialog(parent), FComputers(computers) {
    setObjectName(QStringLiteral("ComputerChooserDialog"));
    setWindowTitle(Translate(QStringLiteral("Choose a computer from windows network.")));
    auto* layout = new QVBoxLayout(this);
    lbComputers = new QListWidget(this);
    lbComputers->setObjectName(QStringLiteral("lbComputers"));
    lbComputers->setAccessibleName(Translate(QStringLiteral("Computers")));
    lbComputers->setSortingEnabled(true);
    layout->addWidget(lbComputers);
    lblLoading = new QLabel(Translate(QStringLiteral("Loading...")), this);
    lblLoading->setObjectName(QStringLiteral("lblLoading"));
    lblLoading->setAccessibleName(Translate(QStringLiteral("Loading...")));
    layout->addWidget(lblLoading);
    FButtons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    QPushButton* ok = FButtons->button(QDialogButtonBox::Ok);
    QPushButton* cancel = FButtons->button(QDialogButtonBox::Cancel);
    ok->setText(Translate(QStringLiteral("OK")));
    ok->setAccessibleName(Translate(QStringLiteral("OK")));
    cancel->setText(Translate(QStringLiteral("Cancel")));
    cancel->setAccessibleName(Translate(QStringLiteral("Cancel")));
    ok->setEnabled(false);
    layout->addWidget(FButtons);
    connect(FButtons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(FButtons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(lbComputers, &QListWidget::currentItemChanged, ok,
            [ok](QListWidgetItem* current) { ok->setEnabled(current != nullptr); });
    connect(lbComputers, &QListWidget::itemActivated, this, &QDialog::accept);
    if (computers) {
        connect(computers, &TNeighbourhoodComputers::Changed, this, &TComputerChooserDialog::Fill);
        computers->Load();
    }
    Fill();
}

void TComputerChooserDialog::Fill() {
    const QString chosen = lbComputers->currentItem()
                               ? lbComputers->currentItem()->data(TNetworkTree::NameRole).toString()
                               : QString();
    lbComputers->clear();
    const TNetworkComputers computers = FComputers ? FComputers->Computers() : TNetworkComputers();
    for (const TNetworkComputer& computer : computers) {
        auto* item = new QListWidgetItem(
            TNetworkTree::ComputerText(computer.Name, computer.Address), lbComputers);
        item->setData(TNetworkTree::NameRole, computer.Name);
        item->setData(TNetworkTree::AddressRole, computer.Address);
        if (computer.Name == chosen)
            lbComputers->setCurrentItem(item);
    }
    lblLoading->setVisible(FComputers && FComputers->IsLoading());
}

bool TComputerChooserDialog::Choose(TNeighbourhoodComputers* computers, QWidget* parent,
                                    QString& name, QString& address) {
    TComputerChooserDialog dialog(computers, parent);
    if (dialog.exec() != QDialog::Accepted || !dialog.lbComputers->currentItem())
        return false;
    name = dialog.lbComputers->currentItem()->data(TNetworkTree::NameRole).toString();
    address = dialog.lbComputers->currentItem()->data(TNetworkTree::AddressRole).toString();
    return true;
}
