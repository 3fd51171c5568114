#include "transfer/FileUnit.h"

#include "env/AppImagesUnit.h"
#include "env/ParamsUnit.h"
#include "env/UILangUnit.h"
#include "env/UtilsUiUnit.h"
#include "env/UtilsUnit.h"
#include "messaging/LogManageUnit.h"
#include "net/ReceivedFileUnit.h"
#include "platform/TextFormat.h"
#include "session/PeerSessionUnit.h"
#include "transfer/BRVFileStatusBar.h"
#include "transfer/CompressThreadUnit.h"
#include "transfer/FileOperationsUnit.h"
#include "transfer/TransferDialogsUnit.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDirIterator>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QHeaderView>
#include <QListView>
#include <QMenu>
#include <QMimeData>
#include <QStackedWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>

namespace {

TFileForm::TView& SharedViewIndex() {
    static TFileForm::TView view = TFileForm::vsDetails;
    return view;
}

bool& SharedOnTop() {
    static bool onTop = false;
    return onTop;
}

QString Caption(const QAction* action) {
    return QString(action->text()).remove(QLatin1Char('&'));
}

// The local files a drop or the clipboard carries.
QStringList LocalPaths(const QMimeData* data) {
    QStringList paths;
    if (!data || !data->hasUrls())
        return paths;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile() && !url.toLocalFile().isEmpty())
            paths.append(url.toLocalFile());
    return paths;
}

} // namespace

// --- opening ------------------------------------------------------------------------------------

TFileForm* TFileForm::ShowFileForm(TPeerSession* session, bool sendMode, bool manageMode,
                                   bool hasNickname, const TRecipients& recipients,
                                   const QString& receivedNames, const QStringList& filesToAdd,
                                   const QString& errorText) {
    if (!ApplicationParams()->Bool(bpAllowMultiForm)) {
        if (manageMode && Utilities()->ActivateExistingWindow(ewReceivedFiles, QString()))
            return nullptr;
        if (sendMode && filesToAdd.isEmpty() && !recipients.empty() &&
            !recipients[0][rfUserId].isEmpty() &&
            Utilities()->ActivateExistingWindow(ewFile, recipients[0][rfUserId]))
            return nullptr;
    }
    auto* form = new TFileForm(session, sendMode, manageMode, hasNickname, recipients,
                               receivedNames, errorText);
    form->show();
    UtilsUi::ForceForegroundWindow(form);
    if (sendMode && !filesToAdd.isEmpty())
        form->AddPaths(filesToAdd);
    return form;
}

TFileForm::TFileForm(TPeerSession* session, bool sendMode, bool manageMode, bool hasNickname,
                     const TRecipients& recipients, const QString& receivedNames,
                     const QString& errorText)
    : QWidget(nullptr), FSession(session),
      FMode(sendMode ? fmSend : (manageMode ? fmManage : fmReceived)), FHasNickname(hasNickname),
      FErrorText(errorText) {
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("FileForm"));
    if (FMode != fmManage && !recipients.empty()) {
        FNickname = recipients[0][rfNickname];
        FComputerName = recipients[0][rfComputerName];
        FIPAddress = recipients[0][rfIPAddress];
        FUserId = recipients[0][rfUserId];
    }
    if (FMode == fmReceived) {
        for (QString name : receivedNames.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            name.remove(QLatin1Char('\r'));
            if (name.startsWith(QLatin1Char('\t')))
                name.remove(0, 1);
            if (!name.isEmpty())
                FReceivedNames.append(name);
        }
    }
    const QString arrived = ApplicationParams()->Str(spArrivedFilesFolder);
    if (FMode == fmReceived)
        FFolder = ReceivedFiles::BatchFolder(arrived, FNickname, FComputerName);
    else if (FMode == fmManage)
        FFolder = arrived;

    if (!ApplicationParams()->Bool(bpAllowMultiForm)) {
        if (FMode == fmSend && !FUserId.isEmpty())
            UtilsUi::RegisterWindowClass(this, TUtilities::ExistingWindowClass(ewFile, FUserId));
        else if (FMode == fmManage)
            UtilsUi::RegisterWindowClass(this,
                                         TUtilities::ExistingWindowClass(ewReceivedFiles, {}));
    }
    const char* icon = FMode == fmSend     ? "U_COMMAND_SENDFILE"
                       : FMode == fmManage ? "TRAYICONMENU_MANAGE"
                                           : "SEND_FILERECEIVED";
    setWindowIcon(TAppImages::LoadResIcon(QString::fromLatin1(icon)));

    CreateControls();
    ApplySettings();
    // The program's end closes the window as the user would: archives go, settings stay.
    connect(qApp, &QCoreApplication::aboutToQuit, this, &QWidget::close);
    ApplyLanguage();
    // Stored bounds narrower than the mode's tool bar would hide commands behind its overflow
    // button: the window opens wide enough to show them all.
    const QToolBar* bar = FMode == fmSend ? tbToolBar : tbReceiveFile;
    const int wanted = bar->sizeHint().width() + 2 * layout()->contentsMargins().left();
    if (width() < wanted)
        resize(wanted, height());
    SetView(SharedViewIndex());
    if (FMode != fmSend)
        RefreshList(true);
    if (FMode == fmReceived && !FErrorText.isEmpty())
        SetResult(FErrorText);
    UpdateStatusCount();
    UpdateCommands();
}

TFileForm::~TFileForm() {
    if (FBatch)
        FBatch->Cancel();
}

TFileForm::TView TFileForm::SharedView() {
    return SharedViewIndex();
}

namespace {
TFileForm::TComputerChooser& ComputerChooser() {
    static TFileForm::TComputerChooser chooser;
    return chooser;
}
} // namespace

void TFileForm::SetComputerChooser(TComputerChooser chooser) {
    ComputerChooser() = std::move(chooser);
}

void TFileForm::ChangeConsigneeFromNetwork() {
    if (!ComputerChooser())
        return;
    QString name;
    QString address;
    if (!ComputerChooser()(this, name, address))
        return;
    if (address.isEmpty()) {
        Utilities()->ShowMessageBox(this, false, mbInformation,
                                    Fmt(QStringLiteral("Error to get %s's IP address."), name));
        return;
    }
    ChangeConsignee(QString(), name, address, false);
}

void TFileForm::ResetSharedState() {
    SharedViewIndex() = vsDetails;
    SharedOnTop() = false;
}

QAction* TFileForm::MakeAction(const char* name, const char* icon) {
    auto* action = new QAction(this);
    action->setObjectName(QString::fromLatin1(name));
    if (icon)
        action->setIcon(AppImages()->Icon(QString::fromLatin1(icon)));
    action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(action);
    return action;
}

QAction* TFileForm::Command(const QString& objectName) const {
    for (QAction* action : actions())
        if (action->objectName() == objectName)
            return action;
    return nullptr;
}

void TFileForm::CreateControls() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    QAction* add = MakeAction("tbtnAdd", "SEND_ADD_FILE");
    QAction* addFiles = MakeAction("miAddFiles", "SEND_ADD_FILE");
    QAction* addFolder = MakeAction("miAddFolder", "SEND_ADD_FOLDER");
    QAction* remove = MakeAction("tbtnDelete", "SMALL_REDCROSS");
    remove->setShortcut(QKeySequence(Qt::Key_Delete));
    QAction* onTop = MakeAction("tbtnOnTop", "SEND_ONTOP");
    onTop->setCheckable(true);
    QAction* autoClose = MakeAction("tbtnAutoClose", "SEND_AUTOCLOSE");
    autoClose->setCheckable(true);
    QAction* views = MakeAction("tbtnViews", "SEND_VIEWS");
    QAction* consignee = MakeAction("tbtnConsignee", "SEND_CHANGE_RECEIVER");
    QAction* fromNetwork = MakeAction("miFromNetwork", "SEND_BROWSECOMPUTER");
    fromNetwork->setEnabled(static_cast<bool>(ComputerChooser()));
    connect(fromNetwork, &QAction::triggered, this, &TFileForm::ChangeConsigneeFromNetwork);
    QAction* sendNow = MakeAction("tbtnSendNow", "U_COMMAND_SENDFILE");
    QAction* sendAgain = MakeAction("tbtnSendAgain", "U_COMMAND_SENDFILE");
    QAction* copyTo = MakeAction("tbtnCopyTo", "SEND_COPYTO");
    QAction* moveTo = MakeAction("tbtnMoveTo", "SEND_MOVETO");
    QAction* deleteFiles = MakeAction("tbtnDeleteFiles", "SMALL_REDCROSS");
    deleteFiles->setShortcut(QKeySequence(Qt::Key_Delete));
    QAction* explorer = MakeAction("tbtnExplorer", "SEND_EXPLORER");
    QAction* refresh = MakeAction("tbtnRefresh", "SEND_REFRESHLIST");
    QAction* logManage = MakeAction("tbtnLogManage", "U_HISTORYLIST");
    connect(logManage, &QAction::triggered, this, [] { TLogManage::ShowLogManage(); });
    QAction* selectAll = MakeAction("miSelectAll");
    selectAll->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_A));
    QAction* cut = MakeAction("miCut");
    cut->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_X));
    QAction* copy = MakeAction("miCopy");
    copy->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
    QAction* paste = MakeAction("miPaste");
    paste->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_V));

    pmAdd = new QMenu(this);
    pmAdd->setObjectName(QStringLiteral("pmAdd"));
    pmAdd->addAction(addFiles);
    pmAdd->addAction(addFolder);
    add->setMenu(pmAdd);
    pmViews = new QMenu(this);
    pmViews->setObjectName(QStringLiteral("pmViews"));
    auto* viewGroup = new QActionGroup(this);
    const char* viewNames[] = {"miLargeIcons", "miSmallIcons", "miList", "miDetails"};
    for (int i = 0; i < 4; ++i) {
        QAction* item = MakeAction(viewNames[i]);
        item->setCheckable(true);
        viewGroup->addAction(item);
        pmViews->addAction(item);
        FViewItems.append(item);
        connect(item, &QAction::triggered, this, [this, i] { SetView(static_cast<TView>(i)); });
    }
    views->setMenu(pmViews);
    pmConsignee = new QMenu(this);
    pmConsignee->setObjectName(QStringLiteral("pmConsignee"));
    pmConsignee->addAction(fromNetwork);
    miOnlineList = pmConsignee->addMenu(QString());
    miOnlineList->setObjectName(QStringLiteral("miFromOnlineList"));
    miOnlineList->menuAction()->setObjectName(QStringLiteral("miFromOnlineList"));
    connect(miOnlineList, &QMenu::aboutToShow, this, &TFileForm::BuildOnlineMenu);
    consignee->setMenu(pmConsignee);

    const auto toolBar = [this, layout](const char* name) {
        auto* bar = new QToolBar(this);
        bar->setObjectName(QString::fromLatin1(name));
        bar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        bar->setIconSize(QSize(16, 16));
        bar->setMovable(false);
        bar->setFloatable(false);
        layout->addWidget(bar);
        return bar;
    };
    tbToolBar = toolBar("tbToolBar");
    for (QAction* action : {add, remove, onTop, autoClose, views, consignee, sendNow, sendAgain})
        tbToolBar->addAction(action);
    for (QAction* withMenu : {add, views, consignee})
        if (auto* button = qobject_cast<QToolButton*>(tbToolBar->widgetForAction(withMenu)))
            button->setPopupMode(withMenu == consignee ? QToolButton::InstantPopup
                                                       : QToolButton::MenuButtonPopup);
    tbReceiveFile = toolBar("tbReceiveFile");
    for (QAction* action : {copyTo, moveTo, deleteFiles, explorer, refresh, views, logManage})
        tbReceiveFile->addAction(action);
    if (auto* button = qobject_cast<QToolButton*>(tbReceiveFile->widgetForAction(views)))
        button->setPopupMode(QToolButton::MenuButtonPopup);
    tbToolBar->setVisible(FMode == fmSend);
    tbReceiveFile->setVisible(FMode != fmSend);

    FList = new TShellFileList(this);
    FViews = new QStackedWidget(this);
    FDetails = new QTreeView(FViews);
    FDetails->setObjectName(QStringLiteral("lvFileList"));
    FDetails->setRootIsDecorated(false);
    FDetails->setItemsExpandable(false);
    FDetails->setUniformRowHeights(true);
    FDetails->setModel(FList);
    FDetails->setSelectionMode(QAbstractItemView::ExtendedSelection);
    FDetails->setSelectionBehavior(QAbstractItemView::SelectRows);
    FDetails->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FDetails->setSortingEnabled(false);
    FDetails->header()->setSectionsClickable(true);
    FDetails->header()->setSortIndicatorShown(false);
    FIcons = new QListView(FViews);
    FIcons->setObjectName(QStringLiteral("lvFileIcons"));
    FIcons->setModel(FList);
    FIcons->setSelectionModel(FDetails->selectionModel());
    FIcons->setSelectionMode(QAbstractItemView::ExtendedSelection);
    FIcons->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FIcons->setResizeMode(QListView::Adjust);
    FIcons->setMovement(QListView::Static);
    FViews->addWidget(FDetails);
    FViews->addWidget(FIcons);
    layout->addWidget(FViews, 1);
    FStatus = new TBRVFileStatusBar(this);
    layout->addWidget(FStatus);

    pmFileList = new QMenu(this);
    pmFileList->setObjectName(QStringLiteral("pmFileList"));
    for (QAction* action : {selectAll, cut, copy, paste, remove, deleteFiles, addFiles, addFolder})
        pmFileList->addAction(action);
    for (QAbstractItemView* view :
         {static_cast<QAbstractItemView*>(FDetails), static_cast<QAbstractItemView*>(FIcons)}) {
        view->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(view, &QWidget::customContextMenuRequested, this, [this, view](const QPoint& at) {
            UpdateCommands();
            Command(QStringLiteral("miPaste"))->setEnabled(!FilesOnClipboard().isEmpty());
            pmFileList->popup(view->viewport()->mapToGlobal(at));
        });
        connect(view, &QAbstractItemView::doubleClicked, this, &TFileForm::OpenItem);
        view->viewport()->installEventFilter(this);
        view->setAcceptDrops(FMode == fmSend);
        view->viewport()->setAcceptDrops(FMode == fmSend);
    }
    connect(FDetails->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &TFileForm::UpdateCommands);
    connect(FDetails->header(), &QHeaderView::sectionClicked, this, &TFileForm::ColumnClick);
    connect(FList, &QAbstractItemModel::rowsInserted, this, &TFileForm::UpdateStatusCount);
    connect(FList, &QAbstractItemModel::rowsRemoved, this, &TFileForm::UpdateStatusCount);
    connect(FList, &QAbstractItemModel::modelReset, this, &TFileForm::UpdateStatusCount);

    // Send mode shows the list's own commands, the other modes those of files on disk.
    const bool send = FMode == fmSend;
    for (QAction* action : {paste, remove, addFiles, addFolder})
        action->setVisible(send);
    for (QAction* action : {cut, deleteFiles})
        action->setVisible(!send);

    connect(add, &QAction::triggered, addFiles, &QAction::trigger);
    connect(addFiles, &QAction::triggered, this, [this] {
        QFileDialog dialog(this, Translate(QStringLiteral("Select Files")));
        dialog.setObjectName(QStringLiteral("odAddFile"));
        dialog.setFileMode(QFileDialog::ExistingFiles);
        dialog.setNameFilter(Translate(QStringLiteral("All Files")) + QStringLiteral(" (*)"));
        dialog.setFilter(dialog.filter() | QDir::Hidden);
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        if (dialog.exec() != QDialog::Accepted)
            return;
        QApplication::setOverrideCursor(Qt::WaitCursor);
        AddFiles(dialog.selectedFiles());
        QApplication::restoreOverrideCursor();
    });
    connect(addFolder, &QAction::triggered, this, [this] {
        const QString folder = ChooseFolder(Translate(QStringLiteral("Please select a folder.")),
                                            ApplicationParams()->Str(spLastAddFolder));
        if (folder.isEmpty())
            return;
        SaveLastFolder(spLastAddFolder, folder);
        AddFolders({folder}, QFileInfo(folder).fileName());
    });
    connect(remove, &QAction::triggered, this, &TFileForm::DeleteSelected);
    connect(onTop, &QAction::triggered, this, [this](bool checked) {
        SharedOnTop() = checked;
        const bool visible = isVisible();
        setWindowFlag(Qt::WindowStaysOnTopHint, checked);
        if (visible)
            show();
    });
    connect(autoClose, &QAction::triggered, this,
            [](bool checked) { ApplicationParams()->Bool(bpCloseAfterSendFile) = checked; });
    connect(views, &QAction::triggered, this, &TFileForm::CycleViews);
    connect(sendNow, &QAction::triggered, this, &TFileForm::SendNow);
    connect(sendAgain, &QAction::triggered, this, &TFileForm::SendAgain);
    connect(copyTo, &QAction::triggered, this, [this] {
        const QString folder =
            ChooseFolder(Translate(QStringLiteral("Please select the destination directory.")),
                         ApplicationParams()->Str(spLastCopyToFolder));
        if (folder.isEmpty())
            return;
        SaveLastFolder(spLastCopyToFolder, folder);
        CopySelectedTo(folder, false);
    });
    connect(moveTo, &QAction::triggered, this, [this] {
        const QString folder =
            ChooseFolder(Translate(QStringLiteral("Please select the destination directory.")),
                         ApplicationParams()->Str(spLastMoveToFolder));
        if (folder.isEmpty())
            return;
        SaveLastFolder(spLastMoveToFolder, folder);
        CopySelectedTo(folder, true);
    });
    connect(deleteFiles, &QAction::triggered, this, &TFileForm::DeleteSelectedFiles);
    connect(explorer, &QAction::triggered, this, [] {
        const QString folder = ApplicationParams()->Str(spArrivedFilesFolder);
        QDir().mkpath(folder);
        QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
    });
    connect(refresh, &QAction::triggered, this, [this] { RefreshList(true); });
    connect(selectAll, &QAction::triggered, this, [this] {
        FDetails->selectAll();
        UpdateCommands();
    });
    connect(cut, &QAction::triggered, this, [this] { CopySelection(true); });
    connect(copy, &QAction::triggered, this, [this] { CopySelection(false); });
    connect(paste, &QAction::triggered, this, &TFileForm::Paste);
}

void TFileForm::ApplySettings() {
    const TApplicationParams* params = ApplicationParams();
    const QRect bounds(params->Int(ipFileFormLeft), params->Int(ipFileFormTop),
                       params->Int(ipFileFormWidth), params->Int(ipFileFormHeight));
    if (bounds.width() > 0 && bounds.height() > 0)
        setGeometry(bounds);
    const TIntegerParams widths[] = {ipFileListColumn_1_Width, ipFileListColumn_2_Width,
                                     ipFileListColumn_3_Width, ipFileListColumn_4_Width,
                                     ipFileListColumn_5_Width};
    for (int i = 0; i < TShellFileList::ColumnCount; ++i)
        if (params->Int(widths[i]) > 0)
            FDetails->setColumnWidth(i, params->Int(widths[i]));
    Command(QStringLiteral("tbtnAutoClose"))->setChecked(params->Bool(bpCloseAfterSendFile));
    Command(QStringLiteral("tbtnOnTop"))->setChecked(SharedOnTop());
    if (SharedOnTop())
        setWindowFlag(Qt::WindowStaysOnTopHint, true);
}

void TFileForm::SaveSettings() {
    TApplicationParams* params = ApplicationParams();
    // Never the maximised size: the bounds the window had before it was maximised.
    const QRect bounds = isMaximized() ? normalGeometry() : geometry();
    params->Int(ipFileFormLeft) = bounds.left();
    params->Int(ipFileFormTop) = bounds.top();
    params->Int(ipFileFormWidth) = bounds.width();
    params->Int(ipFileFormHeight) = bounds.height();
    const TIntegerParams widths[] = {ipFileListColumn_1_Width, ipFileListColumn_2_Width,
                                     ipFileListColumn_3_Width, ipFileListColumn_4_Width,
                                     ipFileListColumn_5_Width};
    for (int i = 0; i < TShellFileList::ColumnCount; ++i)
        params->Int(widths[i]) = FDetails->columnWidth(i);
}

void TFileForm::ApplyLanguage() {
    const struct {
        const char* Name;
        QString Text;
        QString Hint;
    } captions[] = {
        {"tbtnAdd", Translate(QStringLiteral("&Add...")),
         Translate(QStringLiteral("Add file(s) you want to send."))},
        {"miAddFiles", Translate(QStringLiteral("&Add File(s)...")), QString()},
        {"miAddFolder", Translate(QStringLiteral("Add &Folder...")), QString()},
        {"tbtnDelete", Translate(QStringLiteral("&Delete")),
         Translate(QStringLiteral("Delete selected file(s) from the list."))},
        {"tbtnOnTop", Translate(QStringLiteral("O&n Top")),
         Translate(QStringLiteral("Set window always on top."))},
        {"tbtnAutoClose", Translate(QStringLiteral("A&uto Close")),
         Translate(QStringLiteral("Auto close window after sending successfully."))},
        {"tbtnViews", Translate(QStringLiteral("&Views")), QString()},
        {"tbtnConsignee", Translate(QStringLiteral("&Consignee")),
         Translate(QStringLiteral("Change consignee from network or online list."))},
        {"miFromNetwork", Translate(QStringLiteral("Change From Network...")), QString()},
        {"tbtnSendNow", Translate(QStringLiteral("&Send Now")),
         Translate(QStringLiteral("Send file(s) immediately."))},
        {"tbtnSendAgain", Translate(QStringLiteral("Send &again")),
         Translate(QStringLiteral("Send the file(s) that did not arrive."))},
        {"tbtnCopyTo", Translate(QStringLiteral("&Copy to...")),
         Translate(QStringLiteral("Copy selected file(s) to another folder."))},
        {"tbtnMoveTo", Translate(QStringLiteral("&Move to...")),
         Translate(QStringLiteral("Move selected file(s) to another folder."))},
        {"tbtnDeleteFiles", Translate(QStringLiteral("&Delete File(s)")),
         Translate(QStringLiteral("Delete selected file(s) from disk."))},
        {"tbtnExplorer", Translate(QStringLiteral("&Explorer")),
         Translate(QStringLiteral("Call explorer to view received file(s)."))},
        {"tbtnRefresh", Translate(QStringLiteral("&Refresh")),
         Translate(QStringLiteral("Refresh the file list."))},
        {"tbtnLogManage", Translate(QStringLiteral("&Log Management...")), QString()},
        {"miSelectAll", Translate(QStringLiteral("&Select All")), QString()},
        {"miCut", Translate(QStringLiteral("Cu&t")), QString()},
        {"miCopy", Translate(QStringLiteral("&Copy")), QString()},
        {"miPaste", Translate(QStringLiteral("&Paste")), QString()},
        {"miLargeIcons", Translate(QStringLiteral("&Large Icons")), QString()},
        {"miSmallIcons", Translate(QStringLiteral("&Small Icons")), QString()},
        {"miList", Translate(QStringLiteral("&List")), QString()},
        {"miDetails", Translate(QStringLiteral("&Details")), QString()},
    };
    for (const auto& caption : captions) {
        QAction* action = Command(QString::fromLatin1(caption.Name));
        action->setText(caption.Text);
        action->setToolTip(caption.Hint.isEmpty() ? Caption(action) : caption.Hint);
    }
    miOnlineList->setTitle(Translate(QStringLiteral("Change From Online List")));
    for (QToolBar* bar : {tbToolBar, tbReceiveFile}) {
        for (QAction* action : bar->actions())
            if (auto* button = qobject_cast<QToolButton*>(bar->widgetForAction(action)))
                button->setAccessibleName(QString(button->text()).remove(QLatin1Char('&')));
        if (auto* more = bar->findChild<QToolButton*>(QStringLiteral("qt_toolbar_ext_button")))
            more->setAccessibleName(Translate(QStringLiteral("More Commands")));
    }
    pmFileList->setAccessibleName(Translate(QStringLiteral("File List Menu")));
    pmAdd->setAccessibleName(Caption(Command(QStringLiteral("tbtnAdd"))));
    pmViews->setAccessibleName(Caption(Command(QStringLiteral("tbtnViews"))));
    pmConsignee->setAccessibleName(Caption(Command(QStringLiteral("tbtnConsignee"))));
    miOnlineList->setAccessibleName(QString(miOnlineList->title()).remove(QLatin1Char('&')));
    FDetails->setAccessibleName(Translate(QStringLiteral("File List")));
    FIcons->setAccessibleName(Translate(QStringLiteral("File List")));
    FDetails->header()->setAccessibleName(Translate(QStringLiteral("File List Columns")));
    FList->ApplyLanguage();
    UpdateCaption();
    UpdateStatusCount();
}

QString TFileForm::ReceiverName() const {
    return Utilities()->FormatUserName(FHasNickname, FNickname, FComputerName);
}

void TFileForm::UpdateCaption() {
    switch (FMode) {
    case fmSend:
        setWindowTitle(Fmt(Translate(QStringLiteral("Send file(s) to %s")), ReceiverName()));
        break;
    case fmReceived:
        setWindowTitle(Fmt(Translate(QStringLiteral("File(s) from %s")), ReceiverName()));
        break;
    case fmManage:
        setWindowTitle(
            Fmt(Translate(QStringLiteral("Folder: %s")), QDir::toNativeSeparators(FFolder)));
        break;
    }
}

void TFileForm::UpdateStatusCount() {
    FStatus->SetPanelText(2, Fmt(Translate(QStringLiteral("Total %d file(s).")), FList->Count()));
    UpdateCommands();
}

void TFileForm::SetResult(const QString& text) {
    FStatus->SetPanelText(1, text);
}

void TFileForm::UpdateCommands() {
    const bool any = FList->Count() > 0;
    const bool selected = FDetails->selectionModel() && FDetails->selectionModel()->hasSelection();
    Command(QStringLiteral("miSelectAll"))->setEnabled(any);
    for (const char* name :
         {"miCut", "miCopy", "tbtnDelete", "tbtnDeleteFiles", "tbtnCopyTo", "tbtnMoveTo"})
        Command(QString::fromLatin1(name))->setEnabled(selected);
    bool anyUnsent = false;
    for (int i = 0; i < FList->Count(); ++i)
        anyUnsent = anyUnsent || FList->Item(i).State != TShellItem::stSent;
    const bool idle = !FBatch;
    Command(QStringLiteral("tbtnSendNow"))->setEnabled(any && idle);
    // After a run that left entries behind, those alone can be sent again.
    Command(QStringLiteral("tbtnSendAgain"))->setEnabled(FSentBefore && anyUnsent && idle);
}

// --- views --------------------------------------------------------------------------------------

void TFileForm::SetView(TView view) {
    FView = view;
    FViewItems.value(view)->setChecked(true);
    if (view == vsDetails) {
        FViews->setCurrentWidget(FDetails);
        return;
    }
    FIcons->setViewMode(view == vsLargeIcons ? QListView::IconMode : QListView::ListMode);
    FIcons->setIconSize(view == vsLargeIcons ? QSize(32, 32) : QSize(16, 16));
    FIcons->setFlow(view == vsList ? QListView::TopToBottom : QListView::LeftToRight);
    FIcons->setWrapping(true);
    FIcons->setGridSize(view == vsLargeIcons ? QSize(96, 64) : QSize());
    FIcons->setWordWrap(view == vsLargeIcons);
    FViews->setCurrentWidget(FIcons);
}

void TFileForm::CycleViews() {
    SharedViewIndex() = static_cast<TView>((SharedViewIndex() + 1) % 4);
    SetView(SharedViewIndex());
}

void TFileForm::ColumnClick(int column) {
    if (column < 0 || column >= TShellFileList::ColumnCount)
        return;
    // A new column starts descending; each further click reverses the order.
    if (column != FSortColumn)
        FSortOrder = Qt::DescendingOrder;
    else
        FSortOrder = FSortOrder == Qt::DescendingOrder ? Qt::AscendingOrder : Qt::DescendingOrder;
    FSortColumn = column;
    FList->Sort(column, FSortOrder);
    FDetails->header()->setSortIndicatorShown(true);
    FDetails->header()->setSortIndicator(column, FSortOrder);
}

// --- send mode ----------------------------------------------------------------------------------

void TFileForm::AddFiles(const QStringList& paths) {
    for (const QString& path : paths)
        FList->AddFileItem(false, path);
    UpdateStatusCount();
}

void TFileForm::AddPaths(const QStringList& paths) {
    if (FMode != fmSend)
        return;
    QStringList folders;
    QStringList files;
    for (const QString& path : paths) {
        const QFileInfo info(path);
        if (!info.exists())
            continue; // a path that cannot be resolved is skipped
        (info.isDir() ? folders : files).append(info.absoluteFilePath());
    }
    AddFiles(files);
    if (FList->Count() > 0)
        SelectRows({0});
    if (!folders.isEmpty())
        AddFolders(folders, QString());
}

void TFileForm::AddFolders(const QStringList& folders, const QString& displayName) {
    if (folders.isEmpty() || FPacker)
        return;
    auto* packer = new TFolderPacker(folders, displayName, this);
    FPacker = packer;
    auto* dialog = new TCompressProgressDialog(packer, this);
    FCompressDialog = dialog;
    connect(packer, &TFolderPacker::Finished, this,
            [this, packer](const QList<TSendFileEntry>& entries, const QStringList& errors) {
                for (const TSendFileEntry& entry : entries)
                    FList->AddFileItem(false, entry.Path, entry.SourceFolder, true);
                UpdateStatusCount();
                FPacker = nullptr;
                packer->deleteLater();
                if (!errors.isEmpty())
                    Utilities()->ShowMessageBox(this, false, mbError,
                                                errors.join(QStringLiteral("\r\n")));
                Q_EMIT PackingEnded();
            });
    connect(packer, &TFolderPacker::Canceled, this, [this, packer] {
        FPacker = nullptr;
        packer->deleteLater();
        Q_EMIT PackingEnded();
    });
    dialog->open();
    packer->Start();
}

QList<int> TFileForm::SelectedRows() const {
    QList<int> rows;
    for (const QModelIndex& index : FDetails->selectionModel()->selectedRows())
        rows.append(index.row());
    std::sort(rows.begin(), rows.end());
    return rows;
}

void TFileForm::SelectRows(const QList<int>& rows) {
    QItemSelection selection;
    for (const int row : rows)
        if (row >= 0 && row < FList->Count())
            selection.select(FList->index(row, 0),
                             FList->index(row, TShellFileList::ColumnCount - 1));
    FDetails->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    if (!rows.isEmpty() && rows.first() < FList->Count())
        FDetails->selectionModel()->setCurrentIndex(FList->index(rows.first(), 0),
                                                    QItemSelectionModel::NoUpdate);
    if (QWidget* view = FViews->currentWidget())
        view->setFocus();
    UpdateCommands();
}

void TFileForm::DeleteSelected() {
    if (FMode != fmSend)
        return;
    const QList<int> rows = SelectedRows();
    for (const int row : rows)
        if (FList->Item(row).IsZippedFolder)
            QFile::remove(FList->Item(row).Path);
    FList->RemoveRows(rows);
    UpdateStatusCount();
}

void TFileForm::ChangeConsignee(const QString& nickname, const QString& computerName,
                                const QString& ipAddress, bool hasNickname) {
    FNickname = nickname;
    FComputerName = computerName;
    FIPAddress = ipAddress;
    FHasNickname = hasNickname;
    UpdateCaption();
}

void TFileForm::BuildOnlineMenu() {
    miOnlineList->clear();
    if (!FSession)
        return;
    const QList<TUserEntry>& users = FSession->Users().Users();
    for (int i = users.size() - 1; i >= 0; --i) {
        const TUserEntry& user = users[i];
        const char* icon = user.OnlineState == osBusy   ? "ONLINESTATE_BUSY"
                           : user.OnlineState == osAway ? "ONLINESTATE_AWAY"
                                                        : "ONLINESTATE_PRESENT";
        QAction* item =
            miOnlineList->addAction(AppImages()->Icon(QString::fromLatin1(icon)),
                                    Utilities()->FormatUserName(!user.Nickname.isEmpty(),
                                                                user.Nickname, user.ComputerName));
        connect(item, &QAction::triggered, this,
                [this, nickname = user.Nickname, computer = user.ComputerName,
                 address = user.IPAddress] { ChangeConsignee(nickname, computer, address); });
    }
}

void TFileForm::SendNow() {
    if (FMode != fmSend || FList->Count() == 0 || FBatch)
        return;
    QList<int> rows;
    for (int i = 0; i < FList->Count(); ++i) {
        FList->SetState(i, TShellItem::stNone);
        rows.append(i);
    }
    StartSending(rows);
}

void TFileForm::SendAgain() {
    if (FMode != fmSend || FBatch)
        return;
    QList<int> rows;
    for (int i = 0; i < FList->Count(); ++i)
        if (FList->Item(i).State != TShellItem::stSent)
            rows.append(i);
    if (!rows.isEmpty())
        StartSending(rows);
}

void TFileForm::StartSending(const QList<int>& rows) {
    if (!FSession)
        return;
    QList<TSendFileEntry> entries;
    QStringList paths;
    for (const int row : rows) {
        const TShellItem& item = FList->Item(row);
        entries.append({item.Path, item.IsZippedFolder, false, item.SourceFolder});
        paths.append(item.Path);
    }
    const TRecipient recipient = {FNickname, FComputerName, FIPAddress, QString(), FUserId};
    TOutgoingFiles* batch = FSession->SendFiles(recipient, entries);
    if (!batch)
        return; // the session has shown why
    FBatch = batch;
    UpdateCommands();
    connect(batch, &TOutgoingFiles::Finished, this,
            [this, batch](const TFileBatchOutcome& outcome) {
                QList<int> sentRows;
                QList<bool> sent;
                for (const TSendFileEntry& entry : batch->Entries()) {
                    sentRows.append(FList->IndexOfPath(entry.Path));
                    sent.append(entry.Sent);
                }
                FBatch = nullptr;
                if (!outcome.Accepted) {
                    UpdateCommands();
                    Q_EMIT SendingEnded();
                    return;
                }
                SendingFinished(sentRows, sent, outcome.Canceled ? trCanceled : trDone);
            });
    auto* request = new TSendRequestDialog(batch, ReceiverName(), this);
    FRequestDialog = request;
    connect(request, &QDialog::finished, this,
            [this, batch = QPointer<TOutgoingFiles>(batch), paths](int result) {
                if (result != trDone || !batch)
                    return;
                auto* progress = new TSendProgressDialog(batch, paths, this);
                FProgressDialog = progress;
                progress->open();
            });
    request->open();
}

void TFileForm::SendingFinished(const QList<int>& rows, const QList<bool>& sent, int result) {
    FSentBefore = true;
    for (int i = 0; i < rows.size(); ++i)
        if (sent.value(i))
            FList->SetState(rows[i], TShellItem::stSent);
    bool all = FList->Count() > 0;
    for (int i = 0; i < FList->Count(); ++i)
        all = all && FList->Item(i).State == TShellItem::stSent;
    if (result == trCanceled)
        SetResult(Translate(QStringLiteral("Sending canceled.")));
    else if (all)
        SetResult(Translate(QStringLiteral("All sent successfully.")));
    else
        SetResult(Translate(QStringLiteral("Part sent successfully.")));
    UpdateCommands();
    Q_EMIT SendingEnded();
    if (result == trDone && all && ApplicationParams()->Bool(bpCloseAfterSendFile)) {
        showMinimized();
        // After the progress dialog has gone.
        QTimer::singleShot(0, this, &QWidget::close);
    }
}

// --- clipboard and drops ------------------------------------------------------------------------

void TFileForm::CopySelection(bool cut) {
    QList<QUrl> urls;
    QByteArray special = cut ? "cut" : "copy";
    for (const int row : SelectedRows()) {
        const QUrl url = QUrl::fromLocalFile(FList->Item(row).Path);
        urls.append(url);
        special += '\n' + url.toEncoded();
    }
    if (urls.isEmpty())
        return;
    auto* mime = new QMimeData;
    mime->setUrls(urls);
    // What file managers read to tell a copy from a move.
    mime->setData(QStringLiteral("x-special/gnome-copied-files"), special);
    mime->setData(QStringLiteral("application/x-kde-cutselection"), cut ? "1" : "0");
    QApplication::clipboard()->setMimeData(mime);
}

QStringList TFileForm::FilesOnClipboard() {
    return LocalPaths(QApplication::clipboard()->mimeData());
}

void TFileForm::Paste() {
    AddPaths(FilesOnClipboard());
}

bool TFileForm::eventFilter(QObject* watched, QEvent* event) {
    if (FMode == fmSend && (watched == FDetails->viewport() || watched == FIcons->viewport())) {
        switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            auto* drag = static_cast<QDragMoveEvent*>(event);
            if (LocalPaths(drag->mimeData()).isEmpty())
                return false;
            drag->setDropAction(Qt::CopyAction);
            drag->accept();
            return true;
        }
        case QEvent::Drop: {
            auto* drop = static_cast<QDropEvent*>(event);
            const QStringList paths = LocalPaths(drop->mimeData());
            if (paths.isEmpty())
                return false;
            drop->setDropAction(Qt::CopyAction);
            drop->accept();
            AddPaths(paths);
            return true;
        }
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TFileForm::OpenItem(const QModelIndex& index) {
    if (!index.isValid())
        return;
    QDesktopServices::openUrl(QUrl::fromLocalFile(FList->Item(index.row()).Path));
}

// --- received and manage modes ------------------------------------------------------------------

void TFileForm::RefreshList(bool sort) {
    if (FMode == fmSend)
        return;
    FList->ClearItems();
    FList->FillFromFolder(FFolder);
    if (FMode == fmReceived)
        for (int i = 0; i < FList->Count(); ++i)
            if (FReceivedNames.contains(FList->Item(i).DisplayName, Qt::CaseSensitive))
                FList->SetState(i, TShellItem::stReceived);
    if (sort) {
        FSortColumn = TShellFileList::fcModified;
        FSortOrder = Qt::DescendingOrder;
        FList->Sort(FSortColumn, FSortOrder);
        FDetails->header()->setSortIndicatorShown(true);
        FDetails->header()->setSortIndicator(FSortColumn, FSortOrder);
    }
    UpdateStatusCount();
}

QString TFileForm::ChooseFolder(const QString& title, const QString& start) {
    QFileDialog dialog(this, title, start);
    dialog.setObjectName(QStringLiteral("dlgChooseFolder"));
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().first();
}

void TFileForm::SaveLastFolder(int setting, const QString& folder) {
    ApplicationParams()->Str(static_cast<TStringParams>(setting)) =
        TUtilities::AddBackslash(folder);
}

void TFileForm::CopySelectedTo(const QString& folder, bool move) {
    const QList<int> rows = SelectedRows();
    if (rows.isEmpty())
        return;
    const QDir target(folder);
    bool clash = false;
    for (const int row : rows)
        clash = clash || QFileInfo::exists(target.filePath(FList->Item(row).DisplayName));
    if (clash && Utilities()->ShowMessageBox(
                     this, false, mbQuestion,
                     Fmt(Translate(QStringLiteral(
                             "Some of the selected file(s) exist in %s already. Replace them?")),
                         QDir::toNativeSeparators(folder))) != mrYes) {
        SetResult(Translate(QStringLiteral("Operation canceled.")));
        return;
    }
    bool ok = target.exists();
    for (const int row : rows) {
        const TShellItem& item = FList->Item(row);
        const QString to = target.filePath(item.DisplayName);
        // Replacing the file by itself would delete it.
        if (FileOperations::SameFile(to, item.Path))
            continue;
        ok = (move ? FileOperations::MovePath(item.Path, to)
                   : FileOperations::CopyPath(item.Path, to)) &&
             ok;
    }
    if (move)
        RefreshList(true);
    if (move)
        SetResult(ok ? Translate(QStringLiteral("Moved successfully."))
                     : Translate(QStringLiteral("Failed to move.")));
    else
        SetResult(ok ? Translate(QStringLiteral("Copied successfully."))
                     : Translate(QStringLiteral("Failed to copy .")));
}

void TFileForm::DeleteSelectedFiles() {
    if (FMode == fmSend)
        return;
    const QList<int> rows = SelectedRows();
    if (rows.isEmpty())
        return;
    if (Utilities()->ShowMessageBox(
            this, false, mbQuestion,
            Fmt(Translate(QStringLiteral("Are you sure to delete the %d selected file(s)?")),
                int(rows.size()))) != mrYes) {
        SetResult(Translate(QStringLiteral("Operation canceled.")));
        return;
    }
    bool ok = true;
    for (const int row : rows)
        ok = FileOperations::RemovePath(FList->Item(row).Path) && ok;
    RefreshList(true);
    SetResult(ok ? Translate(QStringLiteral("Deleted successfully."))
                 : Translate(QStringLiteral("Failed to delete.")));
}

// --- closing ------------------------------------------------------------------------------------

void TFileForm::closeEvent(QCloseEvent* event) {
    if (FBatch)
        FBatch->Cancel();
    // The archives of zipped folders were made for this list only.
    for (int i = 0; i < FList->Count(); ++i)
        if (FList->Item(i).IsZippedFolder)
            QFile::remove(FList->Item(i).Path);
    SaveSettings();
    QWidget::closeEvent(event);
}
