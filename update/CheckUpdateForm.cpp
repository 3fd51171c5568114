#include "update/CheckUpdateForm.h"

#include "env/AppImagesUnit.h"
#include "env/UILangUnit.h"
#include "env/UtilsUiUnit.h"
#include "env/UtilsUnit.h"
#include "platform/TextFormat.h"
#include "platform/WindowClassRegistry.h"
#include "update/CheckUpdateUnit.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTextBlock>
#include <QTextCursor>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

const QString CheckUpdateClass = QStringLiteral("BRV_CHECKUPDATE_CLASS");

void NameAfterCaption(QPushButton* button) {
    button->setAccessibleName(QString(button->text()).remove(QLatin1Char('&')));
}

} // namespace

TCheckUpdateForm* TCheckUpdateForm::ShowCheckUpdateForm(TExitProgram exitProgram) {
    if (QObject* open = WindowClassRegistry::Find(CheckUpdateClass)) {
        if (auto* form = qobject_cast<TCheckUpdateForm*>(open->parent())) {
            WindowClassRegistry::Activate(CheckUpdateClass);
            return form;
        }
    }
    auto* form = new TCheckUpdateForm(std::move(exitProgram));
    form->show();
    UtilsUi::ForceForegroundWindow(form);
    return form;
}

TCheckUpdateForm::TCheckUpdateForm(TExitProgram exitProgram)
    : TCheckUpdateForm(std::move(exitProgram), Utilities()->VersionText()) {}

TCheckUpdateForm::TCheckUpdateForm(TExitProgram exitProgram, const QString& ownVersion)
    : QWidget(nullptr), FExitProgram(std::move(exitProgram)) {
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("CheckUpdateForm"));
    QPointer<QWidget> guarded(this);
    FCheck = new TUpdateCheck(
        ownVersion,
        [guarded] {
            if (guarded)
                UtilsUi::ForceForegroundWindow(guarded);
        },
        this);
    FormCreate();
}

TCheckUpdateForm::~TCheckUpdateForm() = default;

void TCheckUpdateForm::FormCreate() {
    // A window of its own with its own taskbar button: fixed size, minimise box, no maximise.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setWindowIcon(AppImages()->Icon(QStringLiteral("CHECK_UPDATE")));

    lblNewVerList = new QLabel(this);
    lblNewVerList->setObjectName(QStringLiteral("lblNewVerList"));
    lvNewVerList = new QTreeWidget(this);
    lvNewVerList->setObjectName(QStringLiteral("lvNewVerList"));
    lvNewVerList->setColumnCount(3);
    lvNewVerList->setRootIsDecorated(false);
    lvNewVerList->setItemsExpandable(false);
    lvNewVerList->setUniformRowHeights(true);
    lvNewVerList->setSelectionMode(QAbstractItemView::SingleSelection);
    lvNewVerList->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvNewVerList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvNewVerList->header()->setSectionsClickable(false);
    lvNewVerList->header()->setSectionsMovable(false);
    lvNewVerList->header()->setStretchLastSection(false);
    lvNewVerList->setColumnWidth(0, 100);
    lvNewVerList->setColumnWidth(1, 100);
    lvNewVerList->setColumnWidth(2, 120);
    lblNewVerList->setBuddy(lvNewVerList);

    lblCurrentVer = new QLabel(this);
    lblCurrentVer->setObjectName(QStringLiteral("lblCurrentVer"));
    lblCurrentVer->setTextFormat(Qt::PlainText);
    lblCurrentVer->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    lblFileList = new QLabel(this);
    lblFileList->setObjectName(QStringLiteral("lblFileList"));
    mmFileList = new QPlainTextEdit(this);
    mmFileList->setObjectName(QStringLiteral("mmFileList"));
    mmFileList->setReadOnly(true);
    mmFileList->setLineWrapMode(QPlainTextEdit::NoWrap);
    mmFileList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    mmFileList->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    lblFileList->setBuddy(mmFileList);

    const auto makeButton = [this](const char* name) {
        auto* button = new QPushButton(this);
        button->setObjectName(QString::fromLatin1(name));
        button->setAutoDefault(false);
        return button;
    };
    btnCheck = makeButton("btnCheck");
    btnUpdate = makeButton("btnUpdate");
    btnCallUpdateApp = makeButton("btnCallUpdateApp");
    btnClose = makeButton("btnClose");
    btnUpdate->setEnabled(false);
    btnCallUpdateApp->setEnabled(false);
    lblPackageManager = new QLabel(this);
    lblPackageManager->setObjectName(QStringLiteral("lblPackageManager"));
    lblPackageManager->setTextFormat(Qt::PlainText);
    lblPackageManager->setWordWrap(true);
    const bool installsLanUpdates = TUpdateCheck::InstallsLanUpdates();
    lblPackageManager->setVisible(!installsLanUpdates);
    btnUpdate->setVisible(installsLanUpdates);
    btnCallUpdateApp->setVisible(installsLanUpdates);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(4);
    layout->addWidget(lblNewVerList);
    layout->addWidget(lvNewVerList, 3);
    auto* fileRow = new QHBoxLayout;
    fileRow->addWidget(lblFileList);
    fileRow->addStretch(1);
    fileRow->addWidget(lblCurrentVer);
    layout->addLayout(fileRow);
    layout->addWidget(mmFileList, 2);
    layout->addWidget(lblPackageManager);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btnCheck);
    buttons->addWidget(btnUpdate);
    buttons->addWidget(btnCallUpdateApp);
    buttons->addStretch(1);
    buttons->addWidget(btnClose);
    layout->addLayout(buttons);

    ApplyLanguage();
    setFixedSize(QSize(371, 267).expandedTo(layout->minimumSize()));
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    connect(btnCheck, &QPushButton::clicked, this, &TCheckUpdateForm::btnCheckClick);
    connect(btnUpdate, &QPushButton::clicked, this, &TCheckUpdateForm::btnUpdateClick);
    connect(btnCallUpdateApp, &QPushButton::clicked, this,
            &TCheckUpdateForm::btnCallUpdateAppClick);
    connect(btnClose, &QPushButton::clicked, this, &TCheckUpdateForm::btnCloseClick);
    connect(lvNewVerList, &QTreeWidget::itemSelectionChanged, this,
            &TCheckUpdateForm::lvNewVerListSelectItem);

    connect(FCheck, &TUpdateCheck::OffersCleared, this, [this] {
        lvNewVerList->clear();
        mmFileList->clear();
        btnUpdate->setEnabled(false);
    });
    connect(FCheck, &TUpdateCheck::OfferAdded, this, &TCheckUpdateForm::OnOfferAdded);
    connect(FCheck, &TUpdateCheck::OfferRefused, this,
            [this](const TUpdateOffer&, const QString& reason) {
                if (FRefusalShown)
                    return;
                FRefusalShown = true;
                ShowError(reason);
            });
    connect(FCheck, &TUpdateCheck::FileStored, this, &TCheckUpdateForm::OnFileStored);
    connect(FCheck, &TUpdateCheck::Finished, this, &TCheckUpdateForm::OnFinished);
    connect(FCheck, &TUpdateCheck::Error, this, &TCheckUpdateForm::ShowError);
    // Open windows close with the program.
    connect(qApp, &QCoreApplication::aboutToQuit, this, &QWidget::close);
}

void TCheckUpdateForm::ApplyLanguage() {
    setWindowTitle(Translate(QStringLiteral("Check Latest Version")));
    lblNewVerList->setText(Translate(QStringLiteral("&New Version List:")));
    lvNewVerList->setHeaderLabels({Translate(QStringLiteral("Nickname")),
                                   Translate(QStringLiteral("Computer")),
                                   Translate(QStringLiteral("Ver."))});
    lvNewVerList->setAccessibleName(Translate(QStringLiteral("New Version List")));
    lvNewVerList->header()->setAccessibleName(
        Translate(QStringLiteral("New Version List Columns")));
    lblCurrentVer->setText(
        Fmt(Translate(QStringLiteral("Current Version: %s")), FCheck->OwnVersion()));
    lblFileList->setText(Translate(QStringLiteral("&Files Need to Update:")));
    mmFileList->setAccessibleName(Translate(QStringLiteral("Files Need to Update")));
    btnCheck->setText(Translate(QStringLiteral("C&heck")));
    btnUpdate->setText(Translate(QStringLiteral("&Get Update Files")));
    btnCallUpdateApp->setText(Translate(QStringLiteral("&Update Now")));
    btnClose->setText(Translate(QStringLiteral("&Close")));
    lblPackageManager->setText(TUpdateCheck::PackageManagerNote());
    lblPackageManager->setAccessibleName(lblPackageManager->text());
    for (QPushButton* button : {btnCheck, btnUpdate, btnCallUpdateApp, btnClose})
        NameAfterCaption(button);
}

void TCheckUpdateForm::btnCheckClick() {
    FRefusalShown = false;
    FCheck->Check();
}

void TCheckUpdateForm::OnOfferAdded(int index) {
    const TUpdateOffer& offer = FCheck->Offers().at(index);
    auto* row = new QTreeWidgetItem({offer.Nickname, offer.ComputerName, offer.Version});
    row->setData(0, Qt::UserRole, index);
    lvNewVerList->addTopLevelItem(row);
}

void TCheckUpdateForm::lvNewVerListSelectItem() {
    const QList<QTreeWidgetItem*> selected = lvNewVerList->selectedItems();
    btnUpdate->setEnabled(!selected.isEmpty());
    if (selected.isEmpty())
        return;
    const int index = selected.first()->data(0, Qt::UserRole).toInt();
    if (index >= 0 && index < FCheck->Offers().size())
        mmFileList->setPlainText(FCheck->Offers().at(index).Files.join(QLatin1Char('\n')));
}

void TCheckUpdateForm::btnUpdateClick() {
    const QList<QTreeWidgetItem*> selected = lvNewVerList->selectedItems();
    if (selected.isEmpty())
        return;
    btnUpdate->setEnabled(false);
    btnCallUpdateApp->setEnabled(false);
    QPointer<TCheckUpdateForm> alive(this);
    if (!FCheck->RequestFiles(selected.first()->data(0, Qt::UserRole).toInt()) && alive)
        btnUpdate->setEnabled(!lvNewVerList->selectedItems().isEmpty());
}

void TCheckUpdateForm::OnFileStored(int, const QString& name) {
    // The memo's line of the file, whatever case the peer wrote it in, is marked.
    for (QTextBlock line = mmFileList->document()->begin(); line.isValid(); line = line.next()) {
        if (line.text().compare(name, Qt::CaseInsensitive) != 0)
            continue;
        QTextCursor cursor(line);
        cursor.movePosition(QTextCursor::EndOfBlock);
        cursor.insertText(QStringLiteral("\tok"));
        return;
    }
}

void TCheckUpdateForm::OnFinished(bool ok) {
    if (ok) {
        AskToInstall();
        return;
    }
    // A failed fetch may be tried again with the selected offer.
    btnUpdate->setEnabled(!lvNewVerList->selectedItems().isEmpty());
}

void TCheckUpdateForm::AskToInstall() {
    QPointer<TCheckUpdateForm> alive(this);
    const int answer =
        Utilities()->ShowMessageBox(this, false, mbQuestion, TUpdateCheck::InstallQuestion());
    if (!alive)
        return;
    if (answer == mrYes) {
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        const bool started = FCheck->Install();
        QGuiApplication::restoreOverrideCursor();
        if (started) {
            if (FExitProgram)
                FExitProgram();
            return;
        }
        if (!alive)
            return;
    }
    btnCallUpdateApp->setEnabled(true);
}

void TCheckUpdateForm::btnCallUpdateAppClick() {
    AskToInstall();
}

void TCheckUpdateForm::btnCloseClick() {
    close();
}

void TCheckUpdateForm::ShowError(const QString& text) {
    Utilities()->ShowMessageBox(this, false, mbError, text);
}

void TCheckUpdateForm::closeEvent(QCloseEvent* event) {
    lvNewVerList->clear();
    event->accept();
}
