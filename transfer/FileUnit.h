#pragma once

#include <functional>

#include "net/CommConstsUnit.h"
#include "transfer/FileOperationsUnit.h"
#include "transfer/ShellUnit.h"
#include "transfer/TransferDialogsUnit.h"

#include <QHash>
#include <QPointer>
#include <QProgressDialog>
#include <QStringList>
#include <QWidget>

class QAction;
class QListView;
class QMenu;
class QStackedWidget;
class QToolBar;
class QTreeView;
class TFolderPacker;
class TBRVFileStatusBar;
class TPeerSession;

// The file window: in send mode a list of files and zipped folders for one receiver with
// "&Send Now"; in received mode the files of one finished batch in that sender's folder; in
// manage mode everything in the received-files folder.
class TFileForm : public QWidget {
    Q_OBJECT
public:
    enum TMode { fmSend, fmReceived, fmManage };
    enum TView { vsLargeIcons, vsSmallIcons, vsList, vsDetails };

    // Opens a file window (see the constructor). Unless several windows are allowed, a manage
    // window that exists already, or a send window for the same installation id when no files
    // are to be added, is raised instead and null returned. `receivedNames`: the batch's final
    // names, CR LF between them; `errorText`: what went wrong with the batch.
    static TFileForm* ShowFileForm(TPeerSession* session, bool sendMode, bool manageMode,
                                   bool hasNickname, const TRecipients& recipients,
                                   const QString& receivedNames = QString(),
                                   const QStringList& filesToAdd = QStringList(),
                                   const QString& errorText = QString());

    TFileForm(TPeerSession* session, bool sendMode, bool manageMode, bool hasNickname,
              const TRecipients& recipients, const QString& receivedNames = QString(),
              const QString& errorText = QString());
    ~TFileForm() override;

    TMode Mode() const { return FMode; }
    TShellFileList* FileList() const { return FList; }
    TBRVFileStatusBar* StatusBar() const { return FStatus; }
    QTreeView* DetailsView() const { return FDetails; }
    QListView* IconView() const { return FIcons; }
    // The view shown now.
    TView CurrentView() const { return FView; }
    // The view that "&Views" cycles, shared by every file window.
    static TView SharedView();
    static void ResetSharedState();
    // Asks the user for a computer of the network neighbourhood: true with its name and
    // address (empty when it did not resolve) when one was chosen.
    using TComputerChooser = std::function<bool(QWidget* parent, QString& name, QString& address)>;
    // "Change From Network..." is offered while a chooser is set (the main window sets it).
    static void SetComputerChooser(TComputerChooser chooser);
    // "Change From Network...": the chosen computer becomes the receiver, without nickname.
    void ChangeConsigneeFromNetwork();
    QString Folder() const { return FFolder; }
    QString ReceiverName() const;
    TOutgoingFiles* Batch() const { return FBatch; }
    TSendRequestDialog* RequestDialog() const { return FRequestDialog; }
    TSendProgressDialog* ProgressDialog() const { return FProgressDialog; }
    TCompressProgressDialog* CompressDialog() const { return FCompressDialog; }
    QAction* Command(const QString& objectName) const;

    // The captions of every control, in the interface language.
    void ApplyLanguage();

    // Send mode: files are added, folders packed (all in one run) and their archives added.
    void AddPaths(const QStringList& paths);
    void AddFiles(const QStringList& paths);
    void AddFolders(const QStringList& folders, const QString& displayName);
    // The selected entries leave the list; archives of zipped folders are deleted.
    void DeleteSelected();
    void SelectRows(const QList<int>& rows);
    QList<int> SelectedRows() const;
    // "&Send Now": the whole list; "Send &again": the entries not marked sent.
    void SendNow();
    void SendAgain();
    // The receiver becomes that user (the installation id stays).
    void ChangeConsignee(const QString& nickname, const QString& computerName,
                         const QString& ipAddress, bool hasNickname = true);

    // Received and manage modes.
    void RefreshList(bool sort = true);
    // "Copy to..." and "Move to...": after asking whether existing entries are to be replaced,
    // the selection is copied or moved on a thread of its own with a progress dialog that can
    // stop it; FileOperationEnded follows once the result is shown.
    void CopySelectedTo(const QString& folder, bool move);
    // The copy or move running now, and its progress dialog.
    TFileOperation* Operation() const { return FOperation; }
    QProgressDialog* OperationDialog() const { return FOperationDialog; }
    void DeleteSelectedFiles();
    // "Remove Incomplete": after asking, the partial files of every broken-off batch go.
    void RemovePartialFiles();
    // Sorts as a click on the column header does.
    void ColumnClick(int column);
    void CycleViews();
    void SetView(TView view);

Q_SIGNALS:
    // A sending run ended and the marks and status text show its result.
    void SendingEnded();
    // A packing run ended (packed or cancelled).
    void PackingEnded();
    // A copy or move is about to start on its thread.
    void FileOperationStarted(TFileOperation* operation);
    // A copy or move ended (done, stopped or failed) and the status text shows its result.
    void FileOperationEnded();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The view and the "on top" state that every file window shares.
    static TView& SharedViewIndex();
    static bool& SharedOnTop();
    static TComputerChooser& ComputerChooser();

    QAction* MakeAction(const char* name, const char* icon = nullptr);
    void CreateControls();
    void ApplySettings();
    void SaveSettings();
    void UpdateCaption();
    void UpdateStatusCount();
    void UpdateCommands();
    void SetResult(const QString& text);
    void StartSending(const QList<int>& rows);
    void SendingFinished(const QList<int>& rows, const QList<bool>& sent, int result);
    // Keeps what the packing of a zipped folder left out, and names it once the archive is sent.
    void NoteLeftOut(const TSendFileEntry& archive, const QStringList& leftOut);
    void ReportLeftOut(const QList<int>& rows, const QList<bool>& sent);
    // Names the files that were resumed, with their offsets; a batch that broke off waits for
    // its receiver to come back.
    void ReportResumption(const QList<TSendFileEntry>& entries, bool brokenOff);
    void StartFileOperation(const QList<TFileOperation::TItem>& items, bool move);
    void FileOperationFinished(bool move, bool canceled, const QStringList& errors);
    void CopySelection(bool cut);
    void Paste();
    static QStringList FilesOnClipboard();
    void OpenItem(const QModelIndex& index);
    void BuildOnlineMenu();
    QString ChooseFolder(const QString& title, const QString& start);
    void SaveLastFolder(int setting, const QString& folder);

    QPointer<TPeerSession> FSession;
    TMode FMode;
    bool FHasNickname;
    QString FNickname;
    QString FComputerName;
    QString FIPAddress;
    QString FUserId;
    QStringList FReceivedNames;
    QString FErrorText;
    QString FFolder;
    int FSortColumn = -1;
    Qt::SortOrder FSortOrder = Qt::DescendingOrder;
    TView FView = vsDetails;
    // A sending run reached the receiver: "Send again" offers the entries it left behind.
    bool FSentBefore = false;
    QPointer<TOutgoingFiles> FBatch;
    QPointer<TSendRequestDialog> FRequestDialog;
    QPointer<TSendProgressDialog> FProgressDialog;
    QPointer<TCompressProgressDialog> FCompressDialog;
    QPointer<TFolderPacker> FPacker;
    // By archive path: what its folder held that the archive does not (native paths).
    QHash<QString, QStringList> FLeftOut;
    QPointer<TFileOperation> FOperation;
    QPointer<QProgressDialog> FOperationDialog;

    TShellFileList* FList = nullptr;
    QToolBar* tbToolBar = nullptr;
    QToolBar* tbReceiveFile = nullptr;
    QStackedWidget* FViews = nullptr;
    QTreeView* FDetails = nullptr;
    QListView* FIcons = nullptr;
    TBRVFileStatusBar* FStatus = nullptr;
    QMenu* pmFileList = nullptr;
    QMenu* pmViews = nullptr;
    QMenu* pmAdd = nullptr;
    QMenu* pmConsignee = nullptr;
    QMenu* miOnlineList = nullptr;
    QList<QAction*> FViewItems;
};
