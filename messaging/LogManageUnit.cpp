#include "messaging/LogManageUnit.h"

#include "messaging/BRVRichEdit.h"
#include "messaging/HistoryPanelUnit.h"
#include "messaging/RtfDocumentUnit.h"
#include "messaging/richex.h"

#include "chatlog/ChatLogDatabaseUnit.h"
#include "chatlog/ChatLogSearchUnit.h"
#include "env/AppImagesUnit.h"
#include "env/MsgLangUnit.h"
#include "env/ParamsUnit.h"
#include "env/UILangUnit.h"
#include "env/UtilsUiUnit.h"
#include "env/UtilsUnit.h"
#include "platform/TextFormat.h"
#include "platform/WindowClassRegistry.h"

#include <QCloseEvent>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSplitter>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

constexpr int KindRole = Qt::UserRole;
constexpr int NicknameRole = Qt::UserRole + 1;
constexpr int LoadedRole = Qt::UserRole + 2;
constexpr int MinimumPanelSize = 100;
// How long typing may pause before the words are searched.
constexpr int SearchDelayMs = 300;
// The most hits listed for one search.
constexpr int SearchLimit = 500;
const QString NoNick = QStringLiteral("<No_Nick>");

QPointer<TChatLogSearch>& WindowSearch() {
    static QPointer<TChatLogSearch> search;
    return search;
}

// A snippet of the index as one line of text: the marks around the words found taken out.
QString SnippetLine(QString snippet) {
    snippet.remove(TChatLogSearch::MatchStart);
    snippet.remove(TChatLogSearch::MatchEnd);
    return snippet;
}

} // namespace

// --- opening ---------------------------------------------------------------------------------

void TLogManage::SetSearch(TChatLogSearch* search) {
    WindowSearch() = search;
}

TLogManage* TLogManage::ShowLogManage() {
    const QString className = TUtilities::ExistingWindowClass(ewLogManage, QString());
    if (auto* open = qobject_cast<TLogManage*>(WindowClassRegistry::Find(className))) {
        UtilsUi::ForceForegroundWindow(open);
        return open;
    }
    auto* form = new TLogManage(WindowSearch());
    form->show();
    form->raise();
    form->activateWindow();
    return form;
}

TLogManage::TLogManage(TChatLogSearch* search) : QWidget(nullptr), FSearch(search) {
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("LogManage"));
    FormCreate();
    UtilsUi::RegisterWindowClass(this, TUtilities::ExistingWindowClass(ewLogManage, QString()));
}

TLogManage::~TLogManage() = default;

void TLogManage::FormCreate() {
    setWindowIcon(TAppImages::LoadResIcon(QStringLiteral("U_HISTORYLIST")));
    CreateControls();
    TranslateCaptions();
    BuildTree();
    TApplicationParams* params = ApplicationParams();
    setGeometry(params->Int(ipLogManagementFormLeft), params->Int(ipLogManagementFormTop),
                params->Int(ipLogManagementFormWidth), params->Int(ipLogManagementFormHeight));
}

void TLogManage::CreateControls() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    tbMain = new QToolBar(this);
    tbMain->setObjectName(QStringLiteral("tbMain"));
    tbMain->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    const auto button = [this](const char* name, const char* icon, void (TLogManage::*command)()) {
        QAction* action =
            tbMain->addAction(AppImages()->Icon(QString::fromLatin1(icon)), QString());
        action->setObjectName(QString::fromLatin1(name));
        connect(action, &QAction::triggered, this, command);
        return action;
    };
    tbExport = button("tbExport", "EXPROT_TO_FILE", &TLogManage::miLogTypeExportClick);
    tbRefresh = button("tbRefresh", "DATABASE_REFRESH", &TLogManage::miLogTypeRefreshClick);
    tbCompactDB = button("tbCompactDB", "DATABASE_COMPACT", &TLogManage::tbCompactDBClick);
    layout->addWidget(tbMain);

    FTreeSplitter = new QSplitter(Qt::Horizontal, this);
    FTreeSplitter->setObjectName(QStringLiteral("TreeSplitter"));
    FTreeSplitter->setChildrenCollapsible(false);
    tvLogType = new QTreeWidget(FTreeSplitter);
    tvLogType->setObjectName(QStringLiteral("tvLogType"));
    tvLogType->setHeaderHidden(true);
    tvLogType->setRootIsDecorated(false);
    tvLogType->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tvLogType->setSelectionMode(QAbstractItemView::SingleSelection);
    tvLogType->setContextMenuPolicy(Qt::CustomContextMenu);
    tvLogType->setMinimumWidth(MinimumPanelSize);

    FContentSplitter = new QSplitter(Qt::Vertical, FTreeSplitter);
    FContentSplitter->setObjectName(QStringLiteral("ContentSplitter"));
    FContentSplitter->setChildrenCollapsible(false);
    auto* listPanel = new QWidget(FContentSplitter);
    listPanel->setObjectName(QStringLiteral("pnlLog"));
    auto* listLayout = new QVBoxLayout(listPanel);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->setSpacing(2);
    edtSearch = new QLineEdit(listPanel);
    edtSearch->setObjectName(QStringLiteral("edtSearch"));
    edtSearch->setClearButtonEnabled(true);
    FModel = new THistoryModel(this);
    lbLog = new THistoryListView(FModel, listPanel);
    lbLog->setObjectName(QStringLiteral("lbLog"));
    listLayout->addWidget(edtSearch);
    listLayout->addWidget(lbLog, 1);
    listPanel->setMinimumHeight(MinimumPanelSize);
    reContent = new TBRVRichEdit(FContentSplitter);
    reContent->setObjectName(QStringLiteral("reContent"));
    reContent->setReadOnly(true);
    reContent->SetReaderMenu(true);
    reContent->setMinimumHeight(MinimumPanelSize);
    FContentSplitter->addWidget(listPanel);
    FContentSplitter->addWidget(reContent);
    FContentSplitter->setStretchFactor(0, 1);
    FContentSplitter->setStretchFactor(1, 0);
    FTreeSplitter->addWidget(tvLogType);
    FTreeSplitter->addWidget(FContentSplitter);
    FTreeSplitter->setStretchFactor(0, 0);
    FTreeSplitter->setStretchFactor(1, 1);
    layout->addWidget(FTreeSplitter, 1);

    lblStatus = new QLabel(this);
    lblStatus->setObjectName(QStringLiteral("lblStatus"));
    lblStatus->setTextFormat(Qt::PlainText);
    lblStatus->setContentsMargins(4, 2, 4, 2);
    layout->addWidget(lblStatus);

    pmLogType = new QMenu(this);
    pmLogType->setObjectName(QStringLiteral("pmLogType"));
    const auto item = [](QMenu* menu, const char* name, auto receiver, auto command) {
        QAction* action = menu->addAction(QString());
        action->setObjectName(QString::fromLatin1(name));
        connect(action, &QAction::triggered, receiver, command);
        return action;
    };
    item(pmLogType, "miLogTypeRefresh", this, &TLogManage::miLogTypeRefreshClick);
    item(pmLogType, "miLogTypeDeleteAll", this, &TLogManage::miLogTypeDeleteAllClick);
    item(pmLogType, "miLogTypeExport", this, &TLogManage::miLogTypeExportClick);
    connect(pmLogType, &QMenu::aboutToShow, this, &TLogManage::pmLogTypePopup);

    pmLogList = new QMenu(this);
    pmLogList->setObjectName(QStringLiteral("pmLogList"));
    item(pmLogList, "miLogListRefresh", this, &TLogManage::miLogListRefreshClick);
    item(pmLogList, "miLogListLoad", this, &TLogManage::lbLogDblClick);
    item(pmLogList, "miLogListDeleteSelected", this, &TLogManage::miLogListDeleteSelectedClick);
    item(pmLogList, "miLogListDeleteAll", this, &TLogManage::miLogTypeDeleteAllClick);
    item(pmLogList, "miLogListExport", this, &TLogManage::miLogTypeExportClick);
    connect(pmLogList, &QMenu::aboutToShow, this, &TLogManage::pmLogListPopup);

    connect(tvLogType, &QTreeWidget::currentItemChanged, this, &TLogManage::tvLogTypeChange);
    connect(tvLogType, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* node) {
        if (node == FAllSingle && !node->data(0, LoadedRole).toBool())
            LoadNicknames(node);
    });
    // The root stays expanded.
    connect(tvLogType, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem* node) {
        if (node == FRoot)
            tvLogType->expandItem(node);
    });
    connect(tvLogType, &QTreeWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        if (QTreeWidgetItem* node = tvLogType->itemAt(at))
            tvLogType->setCurrentItem(node);
        pmLogType->popup(tvLogType->viewport()->mapToGlobal(at));
    });
    connect(lbLog, &QListView::customContextMenuRequested, this,
            [this](const QPoint& at) { pmLogList->popup(lbLog->viewport()->mapToGlobal(at)); });
    connect(lbLog, &QListView::doubleClicked, this, &TLogManage::lbLogDblClick);

    FSearchTimer = new QTimer(this);
    FSearchTimer->setSingleShot(true);
    FSearchTimer->setInterval(SearchDelayMs);
    connect(FSearchTimer, &QTimer::timeout, this, &TLogManage::RunSearch);
    connect(edtSearch, &QLineEdit::textChanged, this, &TLogManage::SearchTextChanged);
    // A hit chosen with the keyboard, the mouse or an assistive tool shows its content at once.
    connect(lbLog->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (FSearching && lbLog->SelectedRow() >= 0)
            lbLogDblClick();
    });

    if (FSearch) {
        connect(FSearch, &TChatLogSearch::RebuildProgress, this, [this](int done, int total) {
            ShowStatus(
                Fmt(Translate(QStringLiteral("Building the search index: %d of %d")), done, total));
        });
        // A search made while the index was not complete is made again once it is.
        connect(FSearch, &TChatLogSearch::Ready, this, [this] {
            ShowStatus(QString());
            if (FSearching && FSearchIncomplete)
                RunSearch();
        });
        connect(FSearch, &TChatLogSearch::Error, this, [this](const QString& text) {
            ShowStatus(Fmt(Translate(QStringLiteral("Search index error: %s")), text));
        });
    } else {
        edtSearch->setEnabled(false);
    }
}

void TLogManage::TranslateCaptions() {
    setWindowTitle(Translate(QStringLiteral("Log Management")));
    tbExport->setText(Translate(QStringLiteral("&Export to File...")));
    tbRefresh->setText(Translate(QStringLiteral("&Refresh")));
    tbCompactDB->setText(Translate(QStringLiteral("&Compact Database")));
    const QList<QAction*> typeItems = pmLogType->actions();
    typeItems[0]->setText(Translate(QStringLiteral("Refresh")));
    typeItems[1]->setText(Translate(QStringLiteral("Delete All")));
    typeItems[2]->setText(Translate(QStringLiteral("Export to file...")));
    const QList<QAction*> listItems = pmLogList->actions();
    listItems[0]->setText(Translate(QStringLiteral("Refresh")));
    listItems[1]->setText(Translate(QStringLiteral("Load log content")));
    listItems[2]->setText(Translate(QStringLiteral("Delete Selected")));
    listItems[3]->setText(Translate(QStringLiteral("Delete All")));
    listItems[4]->setText(Translate(QStringLiteral("Export to File...")));
    edtSearch->setPlaceholderText(Translate(QStringLiteral("Search the log")));

    setAccessibleName(Translate(QStringLiteral("Log Management")));
    tbMain->setAccessibleName(Translate(QStringLiteral("Toolbar")));
    tvLogType->setAccessibleName(Translate(QStringLiteral("Log categories")));
    lbLog->setAccessibleName(Translate(QStringLiteral("Log entries")));
    lbLog->parentWidget()->setAccessibleName(Translate(QStringLiteral("Log entries")));
    reContent->setAccessibleName(Translate(QStringLiteral("Log content")));
    edtSearch->setAccessibleName(Translate(QStringLiteral("Search")));
    // The box's clear button and the toolbar's overflow button are made by Qt.
    for (QToolButton* clear : edtSearch->findChildren<QToolButton*>())
        clear->setAccessibleName(Translate(QStringLiteral("Clear Search")));
    if (auto* more = tbMain->findChild<QToolButton*>(QStringLiteral("qt_toolbar_ext_button")))
        more->setAccessibleName(Translate(QStringLiteral("More Commands")));
    lblStatus->setAccessibleName(Translate(QStringLiteral("Status")));
    FTreeSplitter->setAccessibleName(Translate(QStringLiteral("Log categories")));
    FContentSplitter->setAccessibleName(Translate(QStringLiteral("Log entries")));
    pmLogType->setAccessibleName(Translate(QStringLiteral("Log categories menu")));
    pmLogList->setAccessibleName(Translate(QStringLiteral("Log entries menu")));
}

// --- the tree --------------------------------------------------------------------------------

TTreeNodeType TLogManage::NodeOf(const QTreeWidgetItem* item) {
    TTreeNodeType node;
    if (!item)
        return node;
    node.Kind = static_cast<qint8>(item->data(0, KindRole).toInt());
    node.Nickname = item->data(0, NicknameRole).toString();
    node.ChildrenLoaded = item->data(0, LoadedRole).toBool();
    return node;
}

int TLogManage::LogTypeOf(const QTreeWidgetItem* item) {
    if (!item)
        return -1;
    switch (NodeOf(item).Kind) {
    case nkNickname:
        return ltRelation;
    case nkAllUsers:
        return ltSingle;
    case nkBroadcast:
        return ltBroadcast;
    case nkGroup:
        return ltGroup;
    case nkFile:
        return ltFile;
    default:
        return -1;
    }
}

QString TLogManage::ExportFileName(int kind) {
    switch (kind) {
    case nkNickname:
        return QStringLiteral("BRVRelatedChatLog.rtf");
    case nkAllUsers:
        return QStringLiteral("BRVAllSingleChatLog.rtf");
    case nkBroadcast:
        return QStringLiteral("BRVBroadcastChatLog.txt");
    case nkGroup:
        return QStringLiteral("BRVGroupChatLog.rtf");
    case nkFile:
        return QStringLiteral("BRVFileLog.txt");
    default:
        return QString();
    }
}

QTreeWidgetItem* TLogManage::AddNode(QTreeWidgetItem* parent, const QString& text, qint8 kind,
                                     const QString& nickname) {
    auto* node = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(tvLogType);
    node->setText(0, text);
    node->setData(0, KindRole, kind);
    node->setData(0, NicknameRole, nickname);
    node->setData(0, LoadedRole, false);
    return node;
}

void TLogManage::BuildTree() {
    const QSignalBlocker blocker(tvLogType);
    tvLogType->clear();
    FRoot = AddNode(nullptr, Translate(QStringLiteral("Log Categories")), nkRoot);
    FAllSingle = AddNode(FRoot, Translate(QStringLiteral("All Single Log")), nkAllSingle);
    AddNode(FAllSingle, Translate(QStringLiteral("<All Users>")), nkAllUsers);
    AddNode(FRoot, Translate(QStringLiteral("Broadcast Log")), nkBroadcast);
    AddNode(FRoot, Translate(QStringLiteral("Group Log")), nkGroup);
    AddNode(FRoot, Translate(QStringLiteral("File Log")), nkFile);
    tvLogType->expandItem(FRoot);
    tvLogType->setCurrentItem(FRoot);
    tvLogTypeChange();
}

void TLogManage::LoadNicknames(QTreeWidgetItem* node) {
    const TWaitCursor wait;
    QStringList nicknames;
    ChatLog()->GetNickList(this, nicknames);
    for (const QString& nickname : std::as_const(nicknames))
        AddNode(node,
                nickname == NoNick ? Translate(QStringLiteral("NoNick<Neiborhood>")) : nickname,
                nkNickname, nickname);
    node->setData(0, LoadedRole, true);
}

QTreeWidgetItem* TLogManage::SelectedNode() const {
    return tvLogType->currentItem();
}

QTreeWidgetItem* TLogManage::NodeByText(const QString& text) const {
    const QList<QTreeWidgetItem*> found =
        tvLogType->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
    return found.isEmpty() ? nullptr : found.first();
}

void TLogManage::tvLogTypeChange() {
    const QTreeWidgetItem* node = SelectedNode();
    tbRefresh->setEnabled(node && node != FRoot);
    if (FSearching) {
        // A search goes on within the category now selected.
        RunSearch();
        return;
    }
    LoadList();
}

void TLogManage::ClearList() {
    TChatLog::ClearLogList(*FModel);
    FHitTypes.clear();
}

void TLogManage::LoadList() {
    const TWaitCursor wait;
    ClearList();
    const QTreeWidgetItem* node = SelectedNode();
    const int logType = LogTypeOf(node);
    if (logType < 0) {
        tbExport->setEnabled(false);
        return;
    }
    TLogItemList rows;
    ChatLog()->LoadLogList(this, true, rows, QString(), NodeOf(node).Nickname,
                           static_cast<TLogType>(logType), 0);
    FModel->Prepend(rows);
    tbExport->setEnabled(FModel->Count() > 0);
}

void TLogManage::pmLogTypePopup() {
    const QTreeWidgetItem* node = SelectedNode();
    const QList<QAction*> items = pmLogType->actions();
    items[0]->setEnabled(node && node != FRoot);
    const bool category = node && node != FRoot && node != FAllSingle;
    items[1]->setEnabled(category);
    items[2]->setEnabled(category);
}

void TLogManage::miLogTypeRefreshClick() {
    QTreeWidgetItem* node = SelectedNode();
    if (!node || node == FRoot)
        return;
    if (node == FAllSingle) {
        if (node->data(0, LoadedRole).toBool()) {
            const QSignalBlocker blocker(tvLogType);
            qDeleteAll(node->takeChildren());
            AddNode(node, Translate(QStringLiteral("<All Users>")), nkAllUsers);
            node->setData(0, LoadedRole, false);
        }
        LoadNicknames(node);
        tvLogType->expandItem(node);
        return;
    }
    miLogListRefreshClick();
}

void TLogManage::miLogTypeDeleteAllClick() {
    const QTreeWidgetItem* node = SelectedNode();
    const int logType = LogTypeOf(node);
    if (logType < 0)
        return;
    if (Utilities()->ShowMessageBox(
            this, false, mbQuestion,
            Translate(QStringLiteral(
                "Are you sure to delete all log in the selected category?"))) != mrYes)
        return;
    const TWaitCursor wait;
    ChatLog()->DeleteAllLogs(this, true, static_cast<TLogType>(logType), NodeOf(node).Nickname);
    ClearList();
    reContent->clear();
}

void TLogManage::miLogTypeExportClick() {
    const QTreeWidgetItem* node = SelectedNode();
    const int logType = LogTypeOf(node);
    if (logType < 0)
        return;
    const bool text = logType == ltBroadcast || logType == ltFile;
    QFileDialog dialog(
        this, QString(), QString(),
        text ? Fmt(QStringLiteral("%s(*.txt)"), Translate(QStringLiteral("Text Format")))
             : Fmt(QStringLiteral("%s(*.rtf)"), Translate(QStringLiteral("Rich Text Format"))));
    dialog.setObjectName(QStringLiteral("SaveDialog"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(text ? QStringLiteral("txt") : QStringLiteral("rtf"));
    dialog.selectFile(ExportFileName(NodeOf(node).Kind));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    const TWaitCursor wait;
    ChatLog()->ExportLog(this, true, static_cast<TLogType>(logType),
                         dialog.selectedFiles().constFirst(), NodeOf(node).Nickname);
}

void TLogManage::tbCompactDBClick() {
    const TWaitCursor wait;
    ChatLog()->CompactDatabase(this);
}

// --- the list --------------------------------------------------------------------------------

int TLogManage::RowLogType(int row) const {
    if (FSearching)
        return row >= 0 && row < static_cast<int>(FHitTypes.size())
                   ? FHitTypes[static_cast<std::size_t>(row)]
                   : -1;
    return LogTypeOf(SelectedNode());
}

void TLogManage::pmLogListPopup() {
    const QList<QAction*> items = pmLogList->actions();
    for (QAction* item : items)
        item->setEnabled(true);
    if (FModel->Count() > 0 && lbLog->SelectedRow() < 0) {
        items[1]->setEnabled(false);
        items[2]->setEnabled(false);
    }
    if (FModel->Count() == 0) {
        for (QAction* item : items)
            item->setEnabled(false);
        const QTreeWidgetItem* node = SelectedNode();
        items[0]->setEnabled(FSearching || (node && node != FRoot && node != FAllSingle));
    }
    // Deleting and exporting a whole category needs one selected.
    if (LogTypeOf(SelectedNode()) < 0) {
        items[3]->setEnabled(false);
        items[4]->setEnabled(false);
    }
}

void TLogManage::miLogListRefreshClick() {
    if (FSearching)
        RunSearch();
    else
        LoadList();
}

void TLogManage::lbLogDblClick() {
    const int row = lbLog->SelectedRow();
    const int logType = RowLogType(row);
    const TLogListItem* record = FModel->Record(row);
    if (logType < 0 || !record)
        return;
    reContent->clear();
    QString content;
    try {
        content = ChatLog()->LoadContent(static_cast<TLogType>(logType), record->ID);
    } catch (const EChatLogError& failure) {
        Utilities()->ShowMessageBox(this, false, mbError, failure.Message());
        return;
    }
    // The content is the stored body read back as text; as bytes again it is the RTF (or the
    // plain text of a broadcast or a file transfer) that was logged.
    const quint16 langId = MessageLang()->LocalLangId();
    QTextCursor cursor = reContent->textCursor();
    InsertRtf(TChatLog::AnsiOf(langId, content), cursor, langId, MessagePictureHooks());
    cursor.movePosition(QTextCursor::End);
    reContent->setTextCursor(cursor);
}

void TLogManage::miLogListDeleteSelectedClick() {
    const int row = lbLog->SelectedRow();
    const int logType = RowLogType(row);
    const TLogListItem* record = FModel->Record(row);
    if (logType < 0 || !record)
        return;
    if (Utilities()->ShowMessageBox(
            this, false, mbQuestion,
            Translate(QStringLiteral("Are you sure to delete the selected record?"))) != mrYes)
        return;
    const TWaitCursor wait;
    if (!ChatLog()->DeleteLog(this, record->ID, static_cast<TLogType>(logType)))
        return;
    if (FSearching)
        FHitTypes.erase(FHitTypes.begin() + row);
    TChatLog::RemoveListItem(row, *FModel);
}

// --- searching -------------------------------------------------------------------------------

void TLogManage::SearchTextChanged(const QString& text) {
    if (!text.trimmed().isEmpty()) {
        FSearchTimer->start();
        return;
    }
    FSearchTimer->stop();
    if (FSearching) {
        FSearching = false;
        ShowStatus(QString());
        LoadList();
    }
}

void TLogManage::RunSearch() {
    FSearchTimer->stop();
    const QString words = edtSearch->text().trimmed();
    if (!FSearch || words.isEmpty())
        return;
    const TWaitCursor wait;
    FSearching = true;
    FSearchIncomplete = !FSearch->IsReady();
    ClearList();
    reContent->clear();
    tbExport->setEnabled(LogTypeOf(SelectedNode()) >= 0);

    const QTreeWidgetItem* node = SelectedNode();
    TLogSearchFilter filter;
    if (node == FAllSingle)
        filter.LogType = ltSingle;
    else if (node && node != FRoot)
        filter.LogType = LogTypeOf(node);
    if (filter.LogType == ltRelation)
        filter.Nick = NodeOf(node).Nickname;

    TLogItemList rows;
    std::vector<TLogType> types;
    QString error;
    const QString lineBreak = QStringLiteral("\r\n");
    const bool found = FSearch->Search(
        words, filter, SearchLimit,
        [&](const TLogSearchHit& hit) {
            const QString text =
                Fmt(TChatLog::ListHeaderFormat(hit.LogType, hit.SentOut),
                    TChatLog::ListedName(hit.LogType, hit.SentOut, hit.Nick, hit.Computer),
                    TChatLog::LogTimeText(hit.LogTime), lineBreak, SnippetLine(hit.Snippet));
            rows.InsertItem(rows.Count(), text,
                            std::make_unique<TLogListItem>(TLogListItem{hit.ID, hit.SentOut}));
            types.push_back(hit.LogType);
            return true;
        },
        &error);
    FModel->Prepend(rows);
    FHitTypes = std::move(types);
    if (!found)
        ShowStatus(Fmt(Translate(QStringLiteral("Search index error: %s")), error));
    else if (!FSearch->IsReady())
        ShowStatus(Translate(QStringLiteral("The search index is being brought up to date.")));
    else
        ShowStatus(Fmt(Translate(QStringLiteral("Entries found: %d")), FModel->Count()));
}

void TLogManage::ShowStatus(const QString& text) {
    lblStatus->setText(text);
}

// --- showing and closing ---------------------------------------------------------------------

void TLogManage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The search index is opened the first time the window is shown.
    if (FSearch)
        FSearch->EnsureOpen();
    if (FPanelSizesApplied)
        return;
    FPanelSizesApplied = true;
    // The panel sizes apply once the window has its size.
    TApplicationParams* params = ApplicationParams();
    const int treeWidth = qMax(MinimumPanelSize, params->Int(ipLogManagementFormLogTypeWidth));
    const int contentHeight = qMax(MinimumPanelSize, params->Int(ipLogManagementFormContentHeight));
    if (QLayout* own = layout())
        own->activate();
    FTreeSplitter->setSizes({treeWidth, qMax(MinimumPanelSize, FTreeSplitter->width() - treeWidth -
                                                                   FTreeSplitter->handleWidth())});
    FContentSplitter->setSizes({qMax(MinimumPanelSize, FContentSplitter->height() - contentHeight -
                                                           FContentSplitter->handleWidth()),
                                contentHeight});
}

void TLogManage::closeEvent(QCloseEvent* event) {
    FSearchTimer->stop();
    ClearList();
    TApplicationParams* params = ApplicationParams();
    const QRect bounds = isMaximized() ? normalGeometry() : geometry();
    params->Int(ipLogManagementFormLeft) = bounds.left();
    params->Int(ipLogManagementFormTop) = bounds.top();
    params->Int(ipLogManagementFormWidth) = bounds.width();
    params->Int(ipLogManagementFormHeight) = bounds.height();
    if (FPanelSizesApplied) {
        params->Int(ipLogManagementFormLogTypeWidth) = tvLogType->width();
        params->Int(ipLogManagementFormContentHeight) = reContent->height();
    }
    event->accept();
}
