// The file window's controls: its commands, views and lists, their captions in the interface
// language, and the settings they keep between runs.
#include "transfer/FileUnit.h"

#include "env/AppImagesUnit.h"
#include "env/ParamsUnit.h"
#include "env/UILangUnit.h"
#include "env/UtilsUiUnit.h"
#include "env/UtilsUnit.h"
#include "messaging/LogManageUnit.h"
#include "platform/TextFormat.h"
#include "transfer/BRVFileStatusBar.h"
#include "transfer/TransferDialogsUnit.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QHeaderView>
#include <QListView>
#include <QMenu>
#include <QStackedWidget>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>

namespace {

QString Caption(const QAction* action) {
    return QString(action->text()).remove(QLatin1Char('&'));
}

} // namespace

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
    QAction* removePartials = MakeAction("tbtnRemovePartials", "SMALL_REDCROSS");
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
    for (QAction* action :
         {copyTo, moveTo, deleteFiles, removePartials, explorer, refresh, views, logManage})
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
    connect(removePartials, &QAction::triggered, this, &TFileForm::RemovePartialFiles);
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
        {"tbtnRemovePartials", Translate(QStringLiteral("Remove &Incomplete")),
         Translate(QStringLiteral("Remove the incomplete files of transfers that broke off."))},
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
