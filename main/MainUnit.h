#pragma once

#include "net/PresenceUnit.h"
#include "net/ServerQueueUnit.h"

#include <QMainWindow>
#include <QPointer>

class QAction;
class QActionGroup;
class QMenu;
class QSystemTrayIcon;

// The program's main window: the hub that the receiver and the other windows post their
// messages to. It brings the network up, keeps the online list, and shuts down in order.
class TMainForm : public QMainWindow {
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
    // Hidden: show it; visible and keepVisible false: into the tray (or minimised where there is
    // no tray); otherwise bring it forward.
    void ShowMainWindow(bool keepVisible);
    // The Exit command: the window closes for good.
    void ExitApplicationExecute();
    // Log-off to every listed user, receiver stopped, lists cleared, window settings written.
    // Runs once, whichever way the program ends.
    void ShutDown();

    QMenu* LanguagesMenu() const { return FLanguagesMenu; }
    const TPresenceList& Users() const { return FUsers; }
    bool NetworkReady() const;
    // Whether the desktop offers a system tray to hide into.
    bool HasTray() const;

protected:
    void customEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void FormCreate();
    void CreateMenus();
    void CreateTray();
    void ApplyWindowSettings();
    void SaveWindowSettings();
    void OnPresence(int message, std::unique_ptr<TOnlineNotify> notify);
    void DeliverBroadcast(std::unique_ptr<TBroadcastData> received);
    void DeliverMessage(bool refusal, std::unique_ptr<TBroadcastData> received);
    void SendToAllUsers(const QByteArray& command);
    // A notice for the user where the notification window will show it.
    void Notice(const QString& text);

    bool FStartMinimized;
    bool FExitRequested = false;
    bool FShutDown = false;
    TPresenceList FUsers;
    TNetworkBringUp* FBringUp = nullptr;
    QSystemTrayIcon* FTray = nullptr;
    std::unique_ptr<ITrayIndicator> FTrayIndicator;
    QMenu* FFileMenu = nullptr;
    QMenu* FViewMenu = nullptr;
    QMenu* FLanguagesMenu = nullptr;
    QMenu* FTrayMenu = nullptr;
    QAction* FExitAction = nullptr;
    QAction* FTrayExitAction = nullptr;
    QActionGroup* FLanguageGroup = nullptr;
};
