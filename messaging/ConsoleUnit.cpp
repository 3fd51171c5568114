#include "messaging/ConsoleUnit.h"

#include "env/AppImagesUnit.h"
#include "env/ParamsUnit.h"
#include "env/UILangUnit.h"
#include "env/UtilsUnit.h"
#include "net/CommClientUnit.h"
#include "platform/TextFormat.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QStyledItemDelegate>
#include <QThread>
#include <QVBoxLayout>

namespace {

QPointer<TNeighbourhoodComputers>& NetworkComputers() {
    static QPointer<TNeighbourhoodComputers> computers;
    return computers;
}

// The item data that holds an entry's status text.
constexpr int StatusRole = Qt::UserRole + 1;
// The height of a list entry, in pixels.
constexpr int EntryHeight = 16;
// Put in each entry handed to a send: an entry that still holds it afterwards was not tried
// (the service could not be started) and keeps its former status.
const QString NotTried = QStringLiteral("\x01");

// Draws an entry: the computer image (with the error mark over it when the entry has a status),
// the name, and the status centred in the space right of the name.
class TConsigneeDelegate : public QStyledItemDelegate {
public:
    explicit TConsigneeDelegate(QObject* parent)
        : QStyledItemDelegate(parent),
          FComputer(AppImages()->Icon(QStringLiteral("SEND_BROWSECOMPUTER"))),
          FError(AppImages()->Icon(QStringLiteral("SMALL_REDCROSS"))) {}

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        return {QStyledItemDelegate::sizeHint(option, index).width(), EntryHeight};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const bool selected = option.state & QStyle::State_Selected;
        const QPalette& palette = option.palette;
        painter->save();
        painter->fillRect(option.rect, selected ? palette.highlight() : palette.base());
        const QRect image(option.rect.left() + 2,
                          option.rect.top() + (option.rect.height() - 16) / 2, 16, 16);
        FComputer.paint(painter, image);
        const QString status = index.data(StatusRole).toString();
        if (!status.isEmpty())
            FError.paint(painter, image);
        painter->setPen(selected ? palette.highlightedText().color() : palette.text().color());
        const QString name = index.data(Qt::DisplayRole).toString();
        QRect text = option.rect.adjusted(22, 0, 0, 0);
        painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, name);
        if (!status.isEmpty()) {
            text.setLeft(text.left() + option.fontMetrics.horizontalAdvance(name));
            painter->drawText(text, Qt::AlignCenter | Qt::TextSingleLine, status);
        }
        painter->restore();
    }

private:
    QIcon FComputer;
    QIcon FError;
};

// Runs one send of the messenger service away from the window.
class TConsoleSendThread : public QThread {
public:
    TConsoleSendThread(QList<TConsigneeDetail> recipients, QString sender, QString message,
                       QObject* parent)
        : QThread(parent), Recipients(std::move(recipients)), FSender(std::move(sender)),
          FMessage(std::move(message)) {}

    QList<TConsigneeDetail> Recipients;
    QStringList Errors;

protected:
    void run() override {
        Errors = CommClient()->SendConsoleMessages(Recipients, FSender, FMessage);
    }

private:
    QString FSender;
    QString FMessage;
};

} // namespace

// ---------------------------------------------------------------------------------------------

TChooseComputerDialog::TChooseComputerDialog(QWidget* parent, TNeighbourhoodComputers* computers)
    : QDialog(parent), FComputers(computers) {
    setObjectName(QStringLiteral("TChooseComputerDialog"));
    setWindowTitle(Translate(QStringLiteral("Choose a computer from windows network.")));
    auto* label = new QLabel(Translate(QStringLiteral("Computer &name:")), this);
    edtComputer = new QLineEdit(this);
    edtComputer->setObjectName(QStringLiteral("edtComputer"));
    edtComputer->setMaxLength(ConsoleMessages::RecipientBuffer - 1);
    edtComputer->setAccessibleName(Translate(QStringLiteral("Computer name")));
    label->setBuddy(edtComputer);
    btnOk = new QPushButton(Translate(QStringLiteral("OK")), this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnOk->setAccessibleName(Translate(QStringLiteral("OK")));
    btnOk->setDefault(true);
    btnOk->setEnabled(false);
    auto* cancel = new QPushButton(Translate(QStringLiteral("Cancel")), this);
    cancel->setObjectName(QStringLiteral("btnCancel"));
    cancel->setAccessibleName(Translate(QStringLiteral("Cancel")));

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOk);
    buttons->addWidget(cancel);
    lbComputers = new QListWidget(this);
    lbComputers->setObjectName(QStringLiteral("lbComputers"));
    lbComputers->setAccessibleName(Translate(QStringLiteral("Computers")));
    lbComputers->setSortingEnabled(true);
    lbComputers->setVisible(computers != nullptr);
    lblLoading = new QLabel(Translate(QStringLiteral("Loading...")), this);
    lblLoading->setObjectName(QStringLiteral("lblLoading"));
    lblLoading->setAccessibleName(Translate(QStringLiteral("Loading...")));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lbComputers);
    layout->addWidget(lblLoading);
    layout->addWidget(label);
    layout->addWidget(edtComputer);
    layout->addLayout(buttons);

    connect(edtComputer, &QLineEdit::textChanged, this,
            [this] { btnOk->setEnabled(IsValidComputerName(ComputerName())); });
    connect(lbComputers, &QListWidget::currentTextChanged, edtComputer, &QLineEdit::setText);
    connect(lbComputers, &QListWidget::itemActivated, btnOk, &QPushButton::click);
    connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    if (computers) {
        connect(computers, &TNeighbourhoodComputers::Changed, this, &TChooseComputerDialog::Fill);
        computers->Load();
    }
    Fill();
}

void TChooseComputerDialog::Fill() {
    // Refilling keeps the choice and never touches the name typed.
    const QSignalBlocker blocker(lbComputers);
    const QString chosen =
        lbComputers->currentItem() ? lbComputers->currentItem()->text() : QString();
    lbComputers->clear();
    const TNetworkComputers computers = FComputers ? FComputers->Computers() : TNetworkComputers();
    for (const TNetworkComputer& computer : computers) {
        if (!lbComputers->findItems(computer.Name, Qt::MatchExactly).isEmpty())
            continue;
        auto* item = new QListWidgetItem(computer.Name, lbComputers);
        if (computer.Name == chosen)
            lbComputers->setCurrentItem(item);
    }
    lblLoading->setVisible(FComputers && FComputers->IsLoading());
}

QString TChooseComputerDialog::ComputerName() const {
    return edtComputer->text().trimmed();
}

bool TChooseComputerDialog::IsValidComputerName(const QString& name) {
    static const QRegularExpression invalid(QStringLiteral(R"([\\/:*?"<>|,;=+\[\]\x00-\x1f\x7f])"));
    return !name.isEmpty() && name.size() < ConsoleMessages::RecipientBuffer &&
           !name.startsWith(QLatin1Char('-')) && !name.contains(invalid);
}

// ---------------------------------------------------------------------------------------------

TConsoleForm::TConsoleForm(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("TConsoleForm"));
    setAttribute(Qt::WA_DeleteOnClose);
    // A top-level window of its own with a fixed size: title, system menu and minimize box.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    CreateControls();
    move(ApplicationParams()->Int(ipConsoleFormLeft), ApplicationParams()->Int(ipConsoleFormTop));
    setWindowIcon(AppImages()->Icon(QStringLiteral("TRAYICONMENU_CONSOLEMESSAGE")));
    TranslateCaptions();
    mmMessageChange();
}

TConsoleForm::~TConsoleForm() {
    // Only at program end can a window go while its send still runs (a closed window waits for
    // it hidden): the send is bounded by the service's own time limit.
    if (FSendThread)
        FSendThread->wait();
}

void TConsoleForm::CreateControls() {
    lblMessage = new QLabel(this);
    mmMessage = new QPlainTextEdit(this);
    mmMessage->setObjectName(QStringLiteral("mmMessage"));
    mmMessage->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    mmMessage->setTabChangesFocus(true);
    mmMessage->setMinimumSize(360, 120);
    lblMessage->setBuddy(mmMessage);
    lblIndicator = new QLabel(this);
    lblIndicator->setObjectName(QStringLiteral("lblIndicator"));
    lblIndicator->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    cbNickname = new QCheckBox(this);
    cbNickname->setObjectName(QStringLiteral("cbNickname"));
    edtNickname = new QLineEdit(this);
    edtNickname->setObjectName(QStringLiteral("edtNickname"));
    edtNickname->setMaxLength(ConsoleMessages::SenderBuffer - 1);

    lblConsignee = new QLabel(this);
    lbList = new QListWidget(this);
    lbList->setObjectName(QStringLiteral("lbList"));
    lbList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    lbList->setUniformItemSizes(true);
    lbList->setItemDelegate(new TConsigneeDelegate(lbList));
    lbList->setMinimumHeight(6 * EntryHeight);
    lblConsignee->setBuddy(lbList);

    const auto button = [this](const char* name) {
        auto* result = new QPushButton(this);
        result->setObjectName(QLatin1String(name));
        result->setAutoDefault(false);
        return result;
    };
    btnSend = button("btnSend");
    btnCancel = button("btnCancel");
    btnClear = button("btnClear");
    btnAddStation = button("btnAddStation");
    btnDelete = button("btnDelete");

    auto* top = new QHBoxLayout;
    top->addWidget(lblMessage);
    top->addStretch();
    top->addWidget(lblIndicator);
    auto* sender = new QHBoxLayout;
    sender->addWidget(cbNickname);
    sender->addWidget(edtNickname, 1);
    auto* listButtons = new QVBoxLayout;
    listButtons->addWidget(btnAddStation);
    listButtons->addWidget(btnDelete);
    listButtons->addStretch();
    auto* list = new QHBoxLayout;
    list->addWidget(lbList, 1);
    list->addLayout(listButtons);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(btnClear);
    bottom->addStretch();
    bottom->addWidget(btnSend);
    bottom->addWidget(btnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(mmMessage);
    layout->addLayout(sender);
    layout->addWidget(lblConsignee);
    layout->addLayout(list);
    layout->addLayout(bottom);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(mmMessage, &QPlainTextEdit::textChanged, this, &TConsoleForm::mmMessageChange);
    connect(btnSend, &QPushButton::clicked, this, &TConsoleForm::btnSendClick);
    connect(btnCancel, &QPushButton::clicked, this, &QWidget::close);
    connect(btnClear, &QPushButton::clicked, this, &TConsoleForm::btnClearClick);
    connect(btnAddStation, &QPushButton::clicked, this, &TConsoleForm::btnAddStationClick);
    connect(btnDelete, &QPushButton::clicked, this, &TConsoleForm::btnDeleteClick);
    connect(cbNickname, &QCheckBox::clicked, this, &TConsoleForm::cbNicknameClick);
}

void TConsoleForm::TranslateCaptions() {
    setWindowTitle(Translate(QStringLiteral("Send Console Message")));
    lblMessage->setText(Translate(QStringLiteral("&Message")));
    lblConsignee->setText(Translate(QStringLiteral("Consign&ee")));
    btnSend->setText(Translate(QStringLiteral("&Send")));
    btnCancel->setText(Translate(QStringLiteral("&Close")));
    btnClear->setText(Translate(QStringLiteral("Clea&r")));
    btnAddStation->setText(Translate(QStringLiteral("&Add...")));
    btnDelete->setText(Translate(QStringLiteral("&Delete")));
    cbNickname->setText(Translate(QStringLiteral("&Use User Name")));

    mmMessage->setAccessibleName(Translate(QStringLiteral("Message")));
    lblIndicator->setAccessibleName(Translate(QStringLiteral("Characters")));
    lbList->setAccessibleName(Translate(QStringLiteral("Consignee")));
    edtNickname->setAccessibleName(Translate(QStringLiteral("User name")));
    btnSend->setAccessibleName(Translate(QStringLiteral("Send")));
    btnCancel->setAccessibleName(Translate(QStringLiteral("Close")));
    btnClear->setAccessibleName(Translate(QStringLiteral("Clear")));
    btnAddStation->setAccessibleName(Translate(QStringLiteral("Add")));
    btnDelete->setAccessibleName(Translate(QStringLiteral("Delete")));
    cbNickname->setAccessibleName(Translate(QStringLiteral("Use User Name")));
}

void TConsoleForm::mmMessageChange() {
    // The memo keeps at most MaxMessageLength characters (UTF-16 units, as the service's buffer
    // counts them); a longer paste is cut.
    const QString text = mmMessage->toPlainText();
    if (text.size() > MaxMessageLength) {
        const QSignalBlocker blocker(mmMessage);
        mmMessage->setPlainText(text.left(MaxMessageLength));
        mmMessage->moveCursor(QTextCursor::End);
    }
    lblIndicator->setText(Fmt(Translate(QStringLiteral("Chars: %d / Max Chars: %d")),
                              static_cast<int>(std::min<qsizetype>(text.size(), MaxMessageLength)),
                              MaxMessageLength));
    UpdateSendEnabled();
}

void TConsoleForm::UpdateSendEnabled() {
    btnSend->setEnabled(!FSendThread && !mmMessage->toPlainText().isEmpty() && lbList->count() > 0);
}

void TConsoleForm::AddRecipient(const QString& name, bool noSelect) {
    lbList->clearSelection();
    auto* item = new QListWidgetItem(name, lbList);
    item->setData(StatusRole, QString());
    if (!noSelect) {
        item->setSelected(true);
        lbList->setCurrentItem(item, QItemSelectionModel::Current);
        lbList->setFocus();
    }
    UpdateSendEnabled();
}

QList<TConsigneeDetail> TConsoleForm::Recipients() const {
    QList<TConsigneeDetail> result;
    for (int i = 0; i < lbList->count(); ++i)
        result.append({lbList->item(i)->text(), lbList->item(i)->data(StatusRole).toString()});
    return result;
}

void TConsoleForm::cbNicknameClick() {
    edtNickname->setText(Utilities()->GetLoginUserName());
}

void TConsoleForm::SetNetworkComputers(TNeighbourhoodComputers* computers) {
    NetworkComputers() = computers;
}

void TConsoleForm::btnAddStationClick() {
    TChooseComputerDialog dialog(this, NetworkComputers());
    if (dialog.exec() == QDialog::Accepted)
        AddRecipient(dialog.ComputerName(), false);
    UpdateSendEnabled();
}

void TConsoleForm::btnDeleteClick() {
    for (QListWidgetItem* item : lbList->selectedItems())
        delete item;
    lbList->setFocus();
    UpdateSendEnabled();
}

void TConsoleForm::btnClearClick() {
    if (mmMessage->toPlainText().isEmpty())
        return;
    mmMessage->clear();
    mmMessage->setFocus();
}

void TConsoleForm::btnSendClick() {
    if (FSendThread || !btnSend->isEnabled())
        return;
    const QString sender = cbNickname->isChecked() ? edtNickname->text() : QString();
    QList<TConsigneeDetail> entries = Recipients();
    for (TConsigneeDetail& entry : entries)
        entry.Status = NotTried;
    FSendThread = new TConsoleSendThread(entries, sender, mmMessage->toPlainText(), this);
    connect(FSendThread, &QThread::finished, this, &TConsoleForm::SendDone, Qt::QueuedConnection);
    // The entries stay as they are until the outcome is in.
    btnSend->setEnabled(false);
    btnAddStation->setEnabled(false);
    btnDelete->setEnabled(false);
    setCursor(Qt::WaitCursor);
    FSendThread->start();
}

void TConsoleForm::SendDone() {
    auto* thread = static_cast<TConsoleSendThread*>(FSendThread);
    thread->wait();
    const QList<TConsigneeDetail> outcome = thread->Recipients;
    FSendErrors = thread->Errors;
    FSendThread = nullptr;
    thread->deleteLater();
    unsetCursor();
    btnAddStation->setEnabled(true);
    btnDelete->setEnabled(true);

    for (int i = lbList->count() - 1; i >= 0; --i) {
        const QString status = outcome.value(i).Status;
        if (status == NotTried)
            continue;
        if (status.isEmpty())
            delete lbList->takeItem(i);
        else
            lbList->item(i)->setData(StatusRole, status);
    }
    for (int i = 0; i < lbList->count(); ++i) {
        const QString status = lbList->item(i)->data(StatusRole).toString();
        lbList->item(i)->setData(Qt::AccessibleDescriptionRole, status);
    }
    lbList->viewport()->update();
    UpdateSendEnabled();
    Q_EMIT SendFinished();

    if (FCloseWhenSent) {
        deleteLater();
        return;
    }
    if (!FSendErrors.isEmpty())
        Utilities()->ShowMessageBox(this, false, mbError, FSendErrors.join(QLatin1Char('\n')));
    if (lbList->count() == 0) {
        showMinimized();
        hide();
        close();
    }
}

void TConsoleForm::WaitForSends() {
    for (QWidget* window : QApplication::topLevelWidgets())
        if (auto* form = qobject_cast<TConsoleForm*>(window); form && form->FSendThread) {
            form->FSendThread->requestInterruption();
            form->FSendThread->wait();
        }
}

void TConsoleForm::closeEvent(QCloseEvent* event) {
    ApplicationParams()->Int(ipConsoleFormLeft) = x();
    ApplicationParams()->Int(ipConsoleFormTop) = y();
    if (FSendThread) {
        // The send cannot be stopped half-way: the window goes out of sight now and away once
        // the send has ended.
        FCloseWhenSent = true;
        hide();
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

TConsoleForm* ShowConsoleForm(const QString& recipients) {
    auto* form = new TConsoleForm;
    for (const QString& name : recipients.split(QLatin1Char('\t'), Qt::SkipEmptyParts))
        form->AddRecipient(name, true);
    form->show();
    return form;
}
