#include "messaging/HistoryPanelUnit.h"

#include "messaging/BRVRichEdit.h"
#include "messaging/NewMsgUnit.h"
#include "messaging/RtfDocumentUnit.h"
#include "messaging/richex.h"

#include "chatlog/ChatLogDatabaseUnit.h"
#include "env/MsgLangUnit.h"
#include "env/ParamsUnit.h"
#include "env/UILangUnit.h"
#include "env/UtilsUnit.h"
#include "platform/TextFormat.h"

#include <QApplication>
#include <QFileDialog>
#include <QListView>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSplitter>
#include <QTabBar>
#include <QTextEdit>
#include <QVBoxLayout>

namespace {

// Header line backgrounds, $00BBGGRR: $E0FCE0 for a sent entry, $F0DAB6 for a received one.
const QColor SentColour(0xE0, 0xFC, 0xE0);
const QColor ReceivedColour(0xB6, 0xDA, 0xF0);
constexpr int SentOutRole = Qt::UserRole;
constexpr int MinimumListHeight = 30;
constexpr int TextIndent = 2;

} // namespace

// --- the list model --------------------------------------------------------------------------

int THistoryModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : Count();
}

QVariant THistoryModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= Count())
        return QVariant();
    if (role == Qt::DisplayRole)
        return FItems.Text(index.row());
    if (role == SentOutRole) {
        const TLogListItem* record = FItems.Record(index.row());
        return record && record->SentOut;
    }
    return QVariant();
}

void THistoryModel::InsertItem(int index, const QString& text,
                               std::unique_ptr<TLogListItem> record) {
    index = qBound(0, index, Count());
    beginInsertRows(QModelIndex(), index, index);
    FItems.InsertItem(index, text, std::move(record));
    endInsertRows();
}

TLogListItem* THistoryModel::Record(int index) const {
    return FItems.Record(index);
}

void THistoryModel::RemoveItem(int index) {
    if (index < 0 || index >= Count())
        return;
    beginRemoveRows(QModelIndex(), index, index);
    FItems.RemoveItem(index);
    endRemoveRows();
}

void THistoryModel::Clear() {
    beginResetModel();
    FItems.Clear();
    endResetModel();
}

void THistoryModel::Prepend(TLogItemList& rows) {
    const int count = rows.Count();
    if (count == 0)
        return;
    beginInsertRows(QModelIndex(), 0, count - 1);
    FItems.TakeInFront(rows);
    endInsertRows();
}

QString THistoryModel::Text(int index) const {
    return FItems.Text(index);
}

// --- drawing ---------------------------------------------------------------------------------

int THistoryItemDelegate::LineHeight(const QFontMetrics& metrics) {
    return metrics.boundingRect(QStringLiteral("Ag")).height() + 2;
}

QSize THistoryItemDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    return QSize(option.rect.width(), 3 * LineHeight(option.fontMetrics));
}

void THistoryItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
    const QRect area = option.rect;
    const int line = LineHeight(option.fontMetrics);
    const QStringList lines = index.data(Qt::DisplayRole).toString().split(QStringLiteral("\r\n"));
    painter->save();
    painter->setFont(option.font);
    if (option.state.testFlag(QStyle::State_Selected)) {
        painter->fillRect(area, option.palette.highlight());
        painter->setPen(option.palette.color(QPalette::HighlightedText));
    } else {
        painter->fillRect(area, option.palette.base());
        painter->fillRect(QRect(area.left(), area.top(), area.width(), line),
                          index.data(SentOutRole).toBool() ? SentColour : ReceivedColour);
        painter->setPen(option.palette.color(QPalette::WindowText));
    }
    const int width = qMax(0, area.width() - TextIndent);
    // The header line is cut at its line; the summary lines end in an ellipsis.
    painter->drawText(QRect(area.left() + TextIndent, area.top(), width, line),
                      Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, lines.value(0));
    for (int i = 1; i < 3; ++i)
        painter->drawText(QRect(area.left() + TextIndent, area.top() + i * line, width, line),
                          Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                          option.fontMetrics.elidedText(lines.value(i), Qt::ElideRight, width));
    painter->restore();
}

// --- the list ------------------------------------------------------------------------------

TWaitCursor::TWaitCursor() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
}

TWaitCursor::~TWaitCursor() {
    QApplication::restoreOverrideCursor();
}

THistoryListView::THistoryListView(THistoryModel* model, QWidget* parent) : QListView(parent) {
    setModel(model);
    setItemDelegate(new THistoryItemDelegate(this));
    setUniformItemSizes(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setContextMenuPolicy(Qt::CustomContextMenu);
}

int THistoryListView::SelectedRow() const {
    const QModelIndexList selected = selectionModel()->selectedIndexes();
    return selected.isEmpty() ? -1 : selected.first().row();
}

void THistoryListView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::RightButton) {
        QListView::mousePressEvent(event);
        return;
    }
    const QModelIndex index = indexAt(event->position().toPoint());
    if (index.isValid()) {
        if (!hasFocus())
            setFocus(Qt::MouseFocusReason);
        setCurrentIndex(index);
    }
}

// --- the panel -------------------------------------------------------------------------------

THistoryPanel::THistoryPanel(TNewMsgForm* form, QWidget* upper, QPushButton* button)
    : QWidget(nullptr), FForm(form), pnlMain(upper), btnHistory(button) {
    setObjectName(QStringLiteral("pnlList"));
    auto* formLayout = new QVBoxLayout(form);
    formLayout->setContentsMargins(0, 0, 0, 0);
    RecordSplitter = new QSplitter(Qt::Vertical, form);
    RecordSplitter->setObjectName(QStringLiteral("RecordSplitter"));
    RecordSplitter->setChildrenCollapsible(false);
    RecordSplitter->addWidget(upper);
    RecordSplitter->addWidget(this);
    RecordSplitter->setStretchFactor(0, 1);
    RecordSplitter->setStretchFactor(1, 0);
    formLayout->addWidget(RecordSplitter);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    FModel = new THistoryModel(this);
    lbHistory = new THistoryListView(FModel, this);
    lbHistory->setObjectName(QStringLiteral("lbHistory"));
    lbHistory->setMinimumHeight(MinimumListHeight);
    tsLogType = new QTabBar(this);
    tsLogType->setObjectName(QStringLiteral("tsLogType"));
    tsLogType->setShape(QTabBar::RoundedSouth);
    tsLogType->setDrawBase(false);
    tsLogType->setExpanding(false);
    for (int i = ltRelation; i <= ltGroup; ++i)
        tsLogType->addTab(QString());
    layout->addWidget(lbHistory, 1);
    layout->addWidget(tsLogType);

    ListPopup = new QMenu(this);
    ListPopup->setObjectName(QStringLiteral("ListPopup"));
    const auto item = [this](const char* name, void (THistoryPanel::*command)()) {
        QAction* action = ListPopup->addAction(QString());
        action->setObjectName(QString::fromLatin1(name));
        connect(action, &QAction::triggered, this, command);
        return action;
    };
    item("miRefresh", &THistoryPanel::Refresh);
    item("miDeleteSelected", &THistoryPanel::DeleteSelected);
    QAction* deleteAll = item("miDeleteAll", &THistoryPanel::DeleteAll);
    QAction* exportToFile = item("miExportToFile", &THistoryPanel::ExportToFile);
    connect(ListPopup, &QMenu::aboutToShow, this, [this, deleteAll, exportToFile] {
        deleteAll->setEnabled(FModel->Count() > 0);
        exportToFile->setEnabled(FModel->Count() > 0);
    });
    TranslateCaptions();

    connect(tsLogType, &QTabBar::currentChanged, this, [this](int index) {
        if (tsLogTypeChange(index))
            return;
        const QSignalBlocker blocker(tsLogType);
        tsLogType->setCurrentIndex(qMax(FLogType, 0));
    });
    connect(lbHistory, &QListView::customContextMenuRequested, this,
            [this](const QPoint& at) { ListPopup->popup(lbHistory->viewport()->mapToGlobal(at)); });
    connect(lbHistory, &QListView::doubleClicked, this,
            [this](const QModelIndex& index) { InsertEntry(index.row()); });
    connect(btnHistory, &QPushButton::clicked, this, &THistoryPanel::btnHistoryClick);

    FRecordHeight = qMax(MinimumListHeight, ApplicationParams()->Int(ipMessageFormRecordHeight));
    lbHistory->resize(lbHistory->width(), FRecordHeight);
    hide();
}

void THistoryPanel::TranslateCaptions() {
    const QString names[] = {
        Translate(QStringLiteral("Related Log")), Translate(QStringLiteral("All Single Log")),
        Translate(QStringLiteral("Broadcast Log")), Translate(QStringLiteral("Group Log"))};
    for (int i = ltRelation; i <= ltGroup; ++i)
        tsLogType->setTabText(i, QLatin1Char(' ') + names[i] + QLatin1Char(' '));
    const QList<QAction*> items = ListPopup->actions();
    items[0]->setText(Translate(QStringLiteral("Refresh")));
    items[1]->setText(Translate(QStringLiteral("Delete Selected")));
    items[2]->setText(Translate(QStringLiteral("Delete All")));
    items[3]->setText(Translate(QStringLiteral("Export to file...")));
    lbHistory->setAccessibleName(Translate(QStringLiteral("History entries")));
    tsLogType->setAccessibleName(Translate(QStringLiteral("Log categories")));
    ListPopup->setAccessibleName(Translate(QStringLiteral("History menu")));
    RecordSplitter->setAccessibleName(Translate(QStringLiteral("History entries")));
    setAccessibleName(Translate(QStringLiteral("History entries")));
}

// --- showing and hiding ----------------------------------------------------------------------

bool THistoryPanel::IsShown() const {
    return !isHidden();
}

int THistoryPanel::ListHeight() const {
    return IsShown() ? lbHistory->height() : FRecordHeight;
}

void THistoryPanel::btnHistoryClick() {
    if (IsShown())
        HidePanel();
    else
        ShowPanel();
}

void THistoryPanel::ShowPanel() {
    if (IsShown())
        return;
    btnHistory->setEnabled(false);
    const int upperHeight = pnlMain->height();
    const int panelHeight = FRecordHeight + tsLogType->sizeHint().height();
    show();
    // The window grows by the splitter and the panel; the upper part keeps its size.
    FForm->resize(FForm->width(), FForm->height() + RecordSplitter->handleWidth() + panelHeight);
    if (QLayout* formLayout = FForm->layout())
        formLayout->activate();
    RecordSplitter->setSizes({upperHeight, panelHeight});

    if (FLogType < 0) {
        TLogType first = ltRelation;
        if (FForm->IsBroadcast())
            first = ltBroadcast;
        else if (FForm->IsSendMode() && FForm->Recipients().size() > 1)
            first = ltGroup;
        SelectTab(first);
    } else {
        LoadNewer();
    }
    btnHistory->setEnabled(true);
}

void THistoryPanel::HidePanel() {
    if (!IsShown())
        return;
    FRecordHeight = qMax(MinimumListHeight, lbHistory->height());
    const int shrink = RecordSplitter->handleWidth() + height();
    hide();
    FForm->resize(FForm->width(), qMax(1, FForm->height() - shrink));
}

void THistoryPanel::CloseWindow() {
    TChatLog::ClearLogList(*FModel);
    HidePanel();
    ApplicationParams()->Int(ipMessageFormRecordHeight) = ListHeight();
}

// --- tabs and loading ------------------------------------------------------------------------

bool THistoryPanel::SelectTab(TLogType logType) {
    if (tsLogType->currentIndex() == logType) {
        if (FLogType != logType)
            tsLogTypeChange(logType);
    } else {
        tsLogType->setCurrentIndex(logType);
    }
    return FLogType == logType;
}

bool THistoryPanel::tsLogTypeChange(int newIndex) {
    if (newIndex < ltRelation || newIndex > ltGroup)
        return false;
    if (FForm->IsBroadcast() && newIndex != ltBroadcast)
        return false;
    if (FForm->IsSendMode() && FForm->Recipients().size() >= 2 && newIndex == ltRelation)
        return false;
    FLogType = newIndex;
    LoadAll();
    return true;
}

bool THistoryPanel::HasNoKey() const {
    return FForm->Recipients().empty() || (FForm->IsSendMode() && FForm->IsBroadcast()) ||
           (FForm->IsSendMode() && FForm->Recipients().size() > 1);
}

QString THistoryPanel::KeyIp() const {
    return HasNoKey() ? QString() : FForm->Recipients()[0][rfIPAddress];
}

QString THistoryPanel::KeyComputer() const {
    return HasNoKey() ? QString() : FForm->Recipients()[0][rfComputerName];
}

void THistoryPanel::LoadAll() {
    if (FLogType < 0)
        return;
    const TWaitCursor wait;
    TChatLog::ClearLogList(*FModel);
    TLogItemList rows;
    ChatLog()->LoadLogList(FForm, false, rows, KeyIp(), KeyComputer(),
                           static_cast<TLogType>(FLogType), 0);
    FModel->Prepend(rows);
}

void THistoryPanel::LoadNewer() {
    if (FLogType < 0)
        return;
    const TWaitCursor wait;
    const TLogListItem* newest = FModel->Record(0);
    TLogItemList rows;
    ChatLog()->LoadLogList(FForm, false, rows, KeyIp(), KeyComputer(),
                           static_cast<TLogType>(FLogType), newest ? newest->ID : 0);
    FModel->Prepend(rows);
}

// --- mouse -----------------------------------------------------------------------------------

void THistoryPanel::InsertEntry(int row) {
    const TLogListItem* record = FModel->Record(row);
    if (!FForm->IsSendMode() || FLogType < 0 || !record)
        return;
    QString content;
    try {
        content = ChatLog()->LoadContent(static_cast<TLogType>(FLogType), record->ID);
    } catch (const EChatLogError& failure) {
        Utilities()->ShowMessageBox(FForm, false, mbError, failure.Message());
        return;
    }
    // The content is the stored body read back as text; as bytes again it is the RTF (or, for
    // a broadcast, the plain text) that was logged.
    const quint16 langId = MessageLang()->LocalLangId();
    QTextEdit* input = FForm->Input();
    QTextCursor cursor = input->textCursor();
    InsertRtf(TChatLog::AnsiOf(langId, content), cursor, langId, MessagePictureHooks());
    input->setTextCursor(cursor);
    Q_EMIT ContentInserted();
}

// --- list commands ---------------------------------------------------------------------------

QString THistoryPanel::ExportFileName(TLogType logType) {
    switch (logType) {
    case ltRelation:
        return QStringLiteral("BRVRelatedChatLog.rtf");
    case ltSingle:
        return QStringLiteral("BRVAllSingleChatLog.rtf");
    case ltBroadcast:
        return QStringLiteral("BRVBroadcastChatLog.rtf");
    case ltGroup:
        return QStringLiteral("BRVGroupChatLog.rtf");
    case ltFile:
        break;
    }
    return QString();
}

void THistoryPanel::Refresh() {
    LoadAll();
}

void THistoryPanel::DeleteSelected() {
    const int row = lbHistory->SelectedRow();
    const TLogListItem* record = FModel->Record(row);
    if (FLogType < 0 || !record)
        return;
    if (Utilities()->ShowMessageBox(
            FForm, false, mbQuestion,
            Translate(QStringLiteral("Are you sure to delete the selected record?"))) != mrYes)
        return;
    if (ChatLog()->DeleteLog(FForm, record->ID, static_cast<TLogType>(FLogType)))
        TChatLog::RemoveListItem(row, *FModel);
}

void THistoryPanel::DeleteAll() {
    if (FLogType < 0 || FModel->Count() == 0)
        return;
    if (Utilities()->ShowMessageBox(
            FForm, false, mbQuestion,
            Translate(QStringLiteral(
                "Are you sure to delete all log in the selected category?"))) != mrYes)
        return;
    TChatLog::ClearLogList(*FModel);
    ChatLog()->DeleteAllLogs(FForm, false, static_cast<TLogType>(FLogType), KeyComputer());
}

void THistoryPanel::ExportToFile() {
    if (FLogType < 0 || FModel->Count() == 0)
        return;
    const auto logType = static_cast<TLogType>(FLogType);
    QFileDialog dialog(
        FForm, QString(), QString(),
        Fmt(QStringLiteral("%s(*.rtf)"), Translate(QStringLiteral("Rich Text Format"))));
    dialog.setObjectName(QStringLiteral("SaveDialog"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(QStringLiteral("rtf"));
    dialog.selectFile(ExportFileName(logType));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    ChatLog()->ExportLog(FForm, false, logType, dialog.selectedFiles().first(), KeyComputer());
}
