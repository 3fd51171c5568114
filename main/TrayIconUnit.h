#pragma once

#include "net/CommConstsUnit.h"
#include "net/ServerQueueUnit.h"

#include <QColor>
#include <QDialog>
#include <QElapsedTimer>
#include <QIcon>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QTimer>

#include <functional>

class QActionGroup;
class QLabel;
class QPushButton;
class TPeerSession;

// "Handle Request and Receiving": the receiver's answer to a file transfer request. It keeps
// the request and, once accepted, the handle that the request's batch names.
class TFileRequestWindow : public QDialog {
    Q_OBJECT
public:
    // Modes: 0 a request shown at once, 1 a cancellation with no window open, 2 a queued
    // request, 3 a queued request already cancelled, 4 a terminated transfer with no window.
    // States: 0 waiting for an answer, 1 cancelled by the requester, 2 receiving, 3 finished or
    // refused.
    TFileRequestWindow(TPeerSession* session, const TOnlineNotify& request, int mode);

    int State() const { return FState; }
    QString Text() const;
    const TOnlineNotify& Request() const { return FRequest; }
    quint32 AcceptedHandle() const { return FAcceptedHandle; }
    QPushButton* OkButton() const { return FOk; }
    QPushButton* CancelButton() const { return FCancel; }
    // The request this window asks about, by its handle and sender.
    bool Answers(const TOnlineNotify& cancellation) const;

    // The requester cancelled, before or after the user accepted.
    void RequestCanceled();
    // The accepted batch was terminated by the sender.
    void TransferTerminated();
    // The accepted batch arrived: the window goes.
    void FilesArrived();

    void OkClick();
    void CancelClick();

protected:
    // Esc closes the window as its title-bar button does.
    void reject() override;
    // Closing refuses a request still waiting for an answer, as "Cancel" does; while the files
    // are received the window only goes to the background, as "Hide" does.
    void closeEvent(QCloseEvent* event) override;

private:
    void SetText(const QString& format, bool withBreak = false);
    QString SenderName() const;

    QPointer<TPeerSession> FSession;
    TOnlineNotify FRequest;
    quint32 FAcceptedHandle = 0;
    int FState = 0;
    QLabel* FText = nullptr;
    QPushButton* FOk = nullptr;
    QPushButton* FCancel = nullptr;
};

// pmTrayIcon: the menu of the tray icon. Its items do the main window's commands; those whose
// windows do not exist yet are disabled the same way there.
class TTrayIconMenu : public QMenu {
    Q_OBJECT
public:
    static constexpr int SideBarWidth = 20;

    explicit TTrayIconMenu(QWidget* parent = nullptr);

    QAction* miTrayIconMenuAbout;
    QAction* miTrayIconMenuContents;
    QMenu* miTrayIconMenuSendMessage;
    QMenu* miTrayIconMenuSendFile;
    QAction* miTrayIconMenuSendCMessage;
    QAction* miTrayIconMenuBroadcast;
    QAction* miTrayIconMenuManage;
    QAction* miTrayIconMenuLogManagement;
    QAction* miTrayIconMenuAlwaysOnTop;
    QMenu* miTrayIconMenuMyOnlineState;
    QAction* miTrayIconMenuOnline;
    QAction* miTrayIconMenuBusy;
    QAction* miTrayIconMenuAway;
    QAction* miTrayIconMenuStateSetup;
    QAction* miTrayIconMenuPlaySound;
    QAction* miTrayIconMenuSettings;
    QAction* miTrayIconMenuExit;

    void ApplyLanguage();
    // The users whose names fill the send submenus.
    void SetSession(TPeerSession* session) { FSession = session; }
    // pmTrayIconPopup: check marks from the settings and the online state, send submenus
    // built anew.
    void TrayIconPopup();
    // The computers of the network neighbourhood that head the send submenus, in tree order.
    void SetNetworkComputers(std::function<TRecipients()> computers) {
        FNetworkComputers = std::move(computers);
    }
    // The network computers, a separator when there were any, then the users of the online
    // list from the last to the first; the hint (nickname, computer, address, user id joined
    // by TAB) in each item's data.
    void BuildTraySendMenu(QMenu* item);
    // The colours of the side bar, by scheme name.
    void SetColorScheme(const QString& name);
    QColor BarStartColor() const { return FBarStart; }
    QColor BarEndColor() const { return FBarEnd; }

protected:
    // The items drawn as usual with a 22-pixel strip kept free at the left, where the side bar
    // shades from the scheme's first colour into its second.
    void paintEvent(QPaintEvent* event) override;

private:
    QAction* AddItem(QMenu* menu, const char* name, const char* image = nullptr);

    QPointer<TPeerSession> FSession;
    std::function<TRecipients()> FNetworkComputers;
    QActionGroup* FStateGroup = nullptr;
    QColor FBarStart;
    QColor FBarEnd;
};

// The program's tray icon: its resting icon, the frames it flashes with while received items
// wait, its tooltip and its menu. The pending-event queue drives it; double-click opens the
// oldest waiting item or shows and hides the main window.
class TAppTray : public QObject, public ITrayIndicator {
    Q_OBJECT
public:
    static constexpr int FrameInterval = 300;

    TAppTray();
    ~TAppTray() override;

    // Shows or removes the icon (where the desktop has a tray).
    void SetActive(bool on);
    bool IsActive() const { return FActive; }
    void SetPopupMenu(QMenu* menu);
    void SetDblClickHandler(std::function<void()> handler) { FDblClick = std::move(handler); }
    void SetHint(const QString& text) override;
    QString Hint() const { return FHint; }
    // Mouse handling of the icon (off while a message box asks for it).
    void SetTrayEnabled(bool on) { FEnabled = on; }
    // The session that answers file requests.
    void SetSession(TPeerSession* session) { FSession = session; }

    // Set 0 flashes the message frames, any other the file frames.
    void StartFlashing(int set) override;
    bool IsFlashing() const override { return FTimer.isActive(); }
    void StopFlashing();
    void LiftPendingSuppression() override;
    // 0 none, 1 message frames, 2 file frames.
    int AnimationKind() const { return FAnimationKind; }
    // The icon now shown: the resting icon or the current frame.
    QIcon CurrentIcon() const;
    int Frame() const { return FFrame; }
    // Advances the animation by one frame (the 300 ms timer does it).
    void NextFrame();

    // A click or double-click on the icon: one double-click, however the desktop reports it
    // (a click then a double-click, or two clicks), runs IconDblClick once; a lone click runs it
    // when the double-click interval has passed without a second one.
    void IconActivated(QSystemTrayIcon::ActivationReason reason);
    void IconDblClick();
    void OpenFirstEvent();
    void DismissFirstEvent();
    void RecreateIcon();
    // Whether an entry of this kind has a window to open in.
    static bool CanOpen(int kind);
    // Opens a queue entry and removes it; false (and it stays) when it has no window to open.
    bool OpenEvent(int index);

    // The window of a received message or broadcast: an open chat window with the sender takes
    // a message; otherwise a message window opens for it.
    void ShowReceivedMessage(const TBroadcastData& data, bool broadcast);
    // The received-files window of a finished batch: the file window in received mode for the
    // sender, with the batch's names marked.
    void ShowReceivedFiles(const TBroadcastData& batch);

    // The request window for a request (modes of TFileRequestWindow).
    TFileRequestWindow* ShowFileRequest(const TOnlineNotify& request, int mode);
    // The open request window that asks (or asked, when accepted) about a cancelled request, or
    // that received the batch with `handle`.
    TFileRequestWindow* RequestWindowFor(const TOnlineNotify& cancellation) const;
    TFileRequestWindow* RequestWindowOf(quint32 acceptedHandle) const;

    QSystemTrayIcon* Icon() const { return FIcon; }

Q_SIGNALS:
    // A new frame (or the resting icon) is shown.
    void IconChanged();
    // The queue's entries changed.
    void PendingChanged();

private:
    void ShowIcon();

    // The action of the icon ran: a double-click reported after it is part of the same one.
    void RunIconAction();

    QSystemTrayIcon* FIcon = nullptr;
    QTimer FTimer;
    // A lone click waits here for the double-click interval.
    QTimer FClickTimer;
    QElapsedTimer FSinceAction;
    int FAnimationKind = 0;
    int FFrame = 0;
    QList<QIcon> FFrames;
    QIcon FRestingIcon;
    QString FHint;
    bool FActive = false;
    bool FEnabled = true;
    std::function<void()> FDblClick;
    QPointer<TPeerSession> FSession;
    QList<QPointer<TFileRequestWindow>> FRequestWindows;
};

TAppTray* AppTray();
// The tray when it has been made, else null.
TAppTray* ExistingAppTray();
void ReleaseAppTray();
