#pragma once

#include "net/ServerQueueUnit.h"
#include "session/PeerSessionUnit.h"

#include <QMainWindow>
#include <QPointer>

#include <memory>

class QAction;
class QActionGroup;
class QMenu;
class QListWidget;
class QPushButton;
class TTrayIconMenu;
class TOnlineListModel;
class TOnlineListView;
class TMainMenu;
class TBRVHeader;
class TNavBar;
class TStateCommands;
class TChatLogSearch;
class QToolBar;
class QLabel;
class TNeighbourhood;
class TNetworkTree;

// The program's main window: the hub that the receiver and the other windows post their
// messages to, and the face of the session that does the work of every arrival. It shows the
// online list and shuts down in order.
class TMainForm : public QMainWindow, public IPeerFace {
    Q_OBJECT
public:
    static const QString WindowClassName;

    // `startMinimized`: started with "-min".
    explicit TMainForm(bool startMinimized = false, QWidget* parent = nullptr);
    ~TMainForm() override;

    // The captions of every control, in the interface language.
    void ApplyLanguage();
    // "%s - %s": application title and nickname.
    void UpdateTitle();
    void BuildLanguageMenu();
    void ChangeInterfaceLanguageExecute(const QString& displayName);
    // Called once by the program entry: shows the window, or with "-min" or the setting
    // "MinimizeAfterStart" keeps it in the tray (minimised where there is no tray).
    void ShowAtStart();
    // Hidden: show it; visible and keepVisible false: into the tray (or minimised where there is
    // no tray); otherwise bring it forward.
    void ShowMainWindow(bool keepVisible);
    // The Exit command: the window closes for good.
    void ExitApplicationExecute();
    // Log-off to every listed user, receiver stopped, lists cleared, window settings written.
    // Runs once, whichever way the program ends.
    void ShutDown();

    QMenu* LanguagesMenu() const;
    TMainMenu* MainMenu() const { return FMenu; }
    TBRVHeader* Header() const { return FHeader; }
    TStateCommands* StateCommands() const { return FStateCommands; }
    // The header text and, unless the tray flashes for pending events, the tray tooltip.
    void UpdateStateTexts();
    TPeerSession* Session() const { return FSession; }
    // The full-text index of the chat log, checked (and rebuilt when needed) in the background
    // from the start on.
    TChatLogSearch* LogSearch() const { return FLogSearch.get(); }
    TOnlineListModel* OnlineList() const { return &FSession->OnlineList(); }
    TOnlineListView* OnlineListView() const { return FOnlineListView; }
    TNetworkTree* NetworkTree() const { return FNetworkTree; }
    bool NetworkReady() const;
    // Whether the desktop offers a system tray to hide into.
    bool HasTray() const;

Q_SIGNALS:
    // A notice went to the user ("%s Online", "%s Offline", ...).
    void NoticeShown(const QString& text);

protected:
    void customEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void FormCreate();
    void CreateTray();
    void ApplyWindowSettings();
    // The options window, modal; on OK the menu marks and always-on-top follow the settings.
    void ShowOptions();
    void SaveWindowSettings();
    void CreateOnlineList();
    void CreateFrame();
    QWidget* CreateOnlinePanel();
    // The network neighbourhood: its tree and, under it, what the sources report.
    QWidget* CreateNetworkPanel();
    // "Refresh List": the users are cleared and the groups loaded again, then the logon goes to
    // everybody, whose replies fill the list anew.
    void RefreshOnlineListExecute();
    // IPeerFace
    void OwnEntryListed() override;
    // A notice for the user where the notification window will show it.
    void Notice(const QString& text) override;
    void ShowError(const QString& text) override;
    void FileRequestCanceled(const TOnlineNotify& cancellation, bool queued) override;
    void FileTransferAborted(const TBroadcastData& batch) override;
    void ShowReceivedFiles(const TBroadcastData& batch) override;
    bool ShowInChatWindow(const QString& peerKey, const TBroadcastData& message) override;
    // With `bpAutoPopupForm` received items open their windows at once.
    bool ShowsItemsAtOnce() const override;
    void ShowBroadcast(const TBroadcastData& message) override;
    void ShowMessage(const TBroadcastData& message, bool refusal) override;
    void ShowFileRequest(std::unique_ptr<TOnlineNotify> request) override;
    // The waiting items where the desktop has no tray to show them.
    QWidget* CreatePendingPanel(QWidget* parent);
    void RefreshPendingList();
    // Open: the selected item has a window; Ignore: it is not a request waiting for an answer.
    void UpdatePendingButtons();
    // Without a tray the title alternates with the oldest waiting item while items wait.
    void FlashTitle();

    bool FStartMinimized;
    bool FExitRequested = false;
    bool FShutDown = false;
    bool FOwnEntryListed = false;
    TPeerSession* FSession = nullptr;
    std::unique_ptr<TChatLogSearch> FLogSearch;
    TOnlineListView* FOnlineListView = nullptr;
    TMainMenu* FMenu = nullptr;
    TBRVHeader* FHeader = nullptr;
    TNavBar* FNavBar = nullptr;
    TStateCommands* FStateCommands = nullptr;
    QToolBar* FOnlineToolBar = nullptr;
    TNeighbourhood* FNeighbourhood = nullptr;
    TNetworkTree* FNetworkTree = nullptr;
    QLabel* FNetworkStatus = nullptr;
    QAction* FMsgButton = nullptr;
    QAction* FCheckedMsgButton = nullptr;
    QAction* FFileButton = nullptr;
    QAction* FRefreshButton = nullptr;
    QAction* FColorButton = nullptr;
    TTrayIconMenu* FTrayMenu = nullptr;
    QWidget* FPendingPanel = nullptr;
    QListWidget* FPendingList = nullptr;
    QPushButton* FPendingOpen = nullptr;
    QPushButton* FPendingIgnore = nullptr;
    QActionGroup* FLanguageGroup = nullptr;
};
