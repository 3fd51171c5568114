#include "transfer/FileUnit.h"

#include "env/AppImagesUnit.h"
#include "env/ParamsUnit.h"
#include "env/UILangUnit.h"
#include "env/UtilsUiUnit.h"
#include "env/UtilsUnit.h"
#include "net/ReceivedFileUnit.h"
#include "platform/TextFormat.h"
#include "session/PeerSessionUnit.h"
#include "transfer/BRVFileStatusBar.h"
#include "transfer/CompressThreadUnit.h"
#include "transfer/FileOperationsUnit.h"
#include "transfer/TransferDialogsUnit.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QHeaderView>
#include <QListView>
#include <QMenu>
#include <QMimeData>
#include <QProgressDialog>
#include <QStackedWidget>
#include <QTimer>
#include <QToolBar>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>

namespace {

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

TFileForm::TView& TFileForm::SharedViewIndex() {
    static TView view = vsDetails;
    return view;
}

bool& TFileForm::SharedOnTop() {
    static bool onTop = false;
    return onTop;
}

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

TFileForm::TComputerChooser& TFileForm::ComputerChooser() {
    static TComputerChooser chooser;
    return chooser;
}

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
    // One copy or move at a time, and nothing deleted under it.
    if (FOperation)
        for (const char* name : {"tbtnDeleteFiles", "tbtnCopyTo", "tbtnMoveTo"})
            Command(QString::fromLatin1(name))->setEnabled(false);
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
                for (const TSendFileEntry& entry : entries) {
                    FList->AddFileItem(false, entry.Path, entry.SourceFolder, true);
                    NoteLeftOut(entry, packer->LeftOut());
                }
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

void TFileForm::NoteLeftOut(const TSendFileEntry& archive, const QStringList& leftOut) {
    QStringList inFolder;
    for (const QString& path : leftOut)
        if (QDir::cleanPath(QFileInfo(path).absoluteFilePath())
                .startsWith(archive.SourceFolder + QLatin1Char('/')))
            inFolder.append(QDir::toNativeSeparators(path));
    if (inFolder.isEmpty())
        FLeftOut.remove(archive.Path);
    else
        FLeftOut.insert(archive.Path, inFolder);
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
    for (const int row : rows) {
        if (FList->Item(row).IsZippedFolder)
            QFile::remove(FList->Item(row).Path);
        FLeftOut.remove(FList->Item(row).Path);
    }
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
    // A batch started by hand replaces one waiting for its receiver to come back.
    FSession->ReturnWatch().Forget(this);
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
                ReportResumption(batch->Entries(), outcome.BrokenOff);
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
    ReportLeftOut(rows, sent);
    UpdateCommands();
    Q_EMIT SendingEnded();
    if (result == trDone && all && ApplicationParams()->Bool(bpCloseAfterSendFile)) {
        showMinimized();
        // After the progress dialog has gone.
        QTimer::singleShot(0, this, &QWidget::close);
    }
}

void TFileForm::ReportResumption(const QList<TSendFileEntry>& entries, bool brokenOff) {
    QStringList notes;
    for (const TSendFileEntry& entry : entries)
        if (entry.Sent && entry.ResumedAt > 0)
            notes.append(Fmt(Translate(QStringLiteral("%s resumed at %s bytes.")),
                             QFileInfo(entry.Path).fileName(), QString::number(entry.ResumedAt)));
    if (brokenOff && FSession) {
        // The receiver keeps what arrived of the file it was in; once it is back, what is missing
        // goes on its own.
        notes.append(Fmt(Translate(QStringLiteral("The transfer broke off. It resumes when %s is "
                                                  "back online within %d minutes, or with Send "
                                                  "again.")),
                         ReceiverName(), TReturnWatch::WaitMinutes));
        const TRecipient recipient = {FNickname, FComputerName, FIPAddress, QString(), FUserId};
        FSession->ReturnWatch().Watch(recipient, this, [this] { SendAgain(); });
    }
    if (!notes.isEmpty())
        SetResult(FStatus->PanelText(1) + QLatin1Char(' ') + notes.join(QLatin1Char(' ')));
}

void TFileForm::ReportLeftOut(const QList<int>& rows, const QList<bool>& sent) {
    QStringList leftOut;
    for (int i = 0; i < rows.size(); ++i)
        if (sent.value(i) && rows[i] >= 0 && rows[i] < FList->Count())
            leftOut += FLeftOut.value(FList->Item(rows[i]).Path);
    if (leftOut.isEmpty())
        return;
    SetResult(FStatus->PanelText(1) + QLatin1Char(' ') +
              Fmt(Translate(QStringLiteral("%d link(s) not sent.")), int(leftOut.size())));
    Utilities()->ShowMessageBox(
        this, false, mbInformation,
        Translate(QStringLiteral("A zipped folder holds no links (nor sockets, pipes or devices); "
                                 "these were not sent:")) +
            QStringLiteral("\r\n") + leftOut.join(QStringLiteral("\r\n")));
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
    if (rows.isEmpty() || FOperation)
        return;
    const QDir target(folder);
    if (!target.exists()) {
        FileOperationFinished(
            move, false, {Fmt(Translate(QStringLiteral("Unable to open the folder %s")), folder)});
        return;
    }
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
    QList<TFileOperation::TItem> items;
    for (const int row : rows) {
        const TShellItem& item = FList->Item(row);
        const QString to = target.filePath(item.DisplayName);
        // Replacing the file by itself would delete it.
        if (!FileOperations::SameFile(to, item.Path))
            items.append({item.Path, to});
    }
    StartFileOperation(items, move);
}

void TFileForm::StartFileOperation(const QList<TFileOperation::TItem>& items, bool move) {
    auto* operation = new TFileOperation(items, move, this);
    FOperation = operation;
    auto* progress = new QProgressDialog(this);
    FOperationDialog = progress;
    progress->setObjectName(QStringLiteral("FileOperationProgress"));
    progress->setWindowTitle(move ? Translate(QStringLiteral("Moving..."))
                                  : Translate(QStringLiteral("Copying...")));
    progress->setAccessibleName(progress->windowTitle());
    progress->setCancelButtonText(Translate(QStringLiteral("Cancel")));
    progress->setWindowModality(Qt::WindowModal);
    progress->setRange(0, 1000);
    progress->setAutoClose(false);
    progress->setAutoReset(false);
    progress->setMinimumDuration(500);
    connect(progress, &QProgressDialog::canceled, operation, &TFileOperation::Cancel);
    connect(operation, &TFileOperation::Progress, progress,
            [progress](const QString& path, qint64 done, qint64 total) {
                progress->setLabelText(QDir::toNativeSeparators(path));
                progress->setValue(total > 0 ? int(done * 1000 / total) : 0);
            });
    connect(operation, &TFileOperation::Finished, this,
            [this, operation, progress, move](bool canceled, const QStringList& errors) {
                progress->deleteLater();
                operation->deleteLater();
                FOperation = nullptr;
                FileOperationFinished(move, canceled, errors);
            });
    UpdateCommands();
    Q_EMIT FileOperationStarted(operation);
    operation->Start();
}

void TFileForm::FileOperationFinished(bool move, bool canceled, const QStringList& errors) {
    if (move)
        RefreshList(true);
    UpdateCommands();
    const bool ok = errors.isEmpty();
    if (canceled)
        SetResult(Translate(QStringLiteral("Operation canceled.")));
    else if (move)
        SetResult(ok ? Translate(QStringLiteral("Moved successfully."))
                     : Translate(QStringLiteral("Failed to move.")));
    else
        SetResult(ok ? Translate(QStringLiteral("Copied successfully."))
                     : Translate(QStringLiteral("Failed to copy .")));
    Q_EMIT FileOperationEnded();
    if (!errors.isEmpty())
        Utilities()->ShowMessageBox(this, false, mbError, errors.join(QStringLiteral("\r\n")));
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

void TFileForm::RemovePartialFiles() {
    if (FMode == fmSend)
        return;
    if (Utilities()->ShowMessageBox(
            this, false, mbQuestion,
            Translate(QStringLiteral("Remove the incomplete files that broken-off transfers left "
                                     "in the received-files folder? They can then no longer be "
                                     "resumed."))) != mrYes) {
        SetResult(Translate(QStringLiteral("Operation canceled.")));
        return;
    }
    // Files being received now are left alone.
    const int removed = ReceivedFiles::RemovePartials(
        ApplicationParams()->Str(spArrivedFilesFolder), QDateTime::currentDateTime().addSecs(1));
    RefreshList(true);
    SetResult(Fmt(Translate(QStringLiteral("%d incomplete file(s) removed.")), removed));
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
