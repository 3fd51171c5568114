#include "main/MainUnit.h"

#include "chatlog/ChatLogUnit.h"
#include "env/AppImagesUnit.h"
#include "env/ParamsUnit.h"
#include "env/UILangUnit.h"
#include "env/UtilsUiUnit.h"
#include "env/UtilsUnit.h"
#include "net/CommClientUnit.h"
#include "net/CommLocalUnit.h"
#include "net/CommServerUnit.h"
#include "platform/HandleRegistry.h"
#include "platform/TextFormat.h"
#include "platform/WindowMessages.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QMenu>
#include <QMenuBar>
#include <QSystemTrayIcon>

#include <cstdio>

const QString TMainForm::WindowClassName = QStringLiteral("Brevio Window Class");

namespace {

// The tray icon as the pending-event queue drives it: flashing swaps the icon with an empty
// one every 300 ms.
class TTrayIndicator : public ITrayIndicator {
public:
    explicit TTrayIndicator(QSystemTrayIcon* tray) : FTray(tray) {
        FTimer.setInterval(300);
        QObject::connect(&FTimer, &QTimer::timeout, &FTimer, [this] {
            FDark = !FDark;
            if (FTray)
                FTray->setIcon(FDark ? QIcon() : QApplication::windowIcon());
        });
    }
    bool IsFlashing() const override { return FTimer.isActive(); }
    void StartFlashing(int) override { FTimer.start(); }
    void SetHint(const QString& text) override {
        if (FTray)
            FTray->setToolTip(text);
    }
    void LiftPendingSuppression() override {
        FTimer.stop();
        if (FTray)
            FTray->setIcon(QApplication::windowIcon());
    }

private:
    QPointer<QSystemTrayIcon> FTray;
    QTimer FTimer;
    bool FDark = false;
};

// Records of windows that later versions open; until then they are reported and released.
void ReportUnhandled(int message, const QString& what) {
    std::fprintf(stderr, "Brevio: message 0x%04X (%s) has no window to show it yet\n", message,
                 qPrintable(what));
}

} // namespace

TMainForm::TMainForm(bool startMinimized, QWidget* parent)
    : QMainWindow(parent), FStartMinimized(startMinimized) {
    setObjectName(QStringLiteral("MainForm"));
    HandleRegistry::Register(this, HandleRegistry::hkMainWindow);
    UtilsUi::RegisterWindowClass(this, WindowClassName);
    SetMainWindowTarget(this);
    FormCreate();
}

TMainForm::~TMainForm() {
    ShutDown();
    ServerQueue()->SetTray(nullptr);
    if (MainWindowTarget() == this)
        SetMainWindowTarget(nullptr);
}

void TMainForm::FormCreate() {
    ChatLog()->CheckDatabase();
    CreateMenus();
    ApplyLanguage();
    ApplyWindowSettings();
    BuildLanguageMenu();
    CreateTray();

    FBringUp = new TNetworkBringUp(FUsers, this);
    connect(FBringUp, &TNetworkBringUp::ReceiverStarted, this, [this] {
        if (FStartMinimized || ApplicationParams()->Bool(bpMinimizeAfterStart))
            ShowMainWindow(false);
    });
    FBringUp->Start();
}

bool TMainForm::NetworkReady() const {
    return FBringUp && FBringUp->IsNetworkReady();
}

bool TMainForm::HasTray() const {
    return FTray && QSystemTrayIcon::isSystemTrayAvailable();
}

void TMainForm::CreateMenus() {
    FFileMenu = menuBar()->addMenu(QString());
    FExitAction = FFileMenu->addAction(QString(), this, &TMainForm::ExitApplicationExecute);
    FExitAction->setObjectName(QStringLiteral("miMainExit"));
    FViewMenu = menuBar()->addMenu(QString());
    FLanguagesMenu = FViewMenu->addMenu(QString());
    FLanguagesMenu->setObjectName(QStringLiteral("miLanguages"));
}

void TMainForm::CreateTray() {
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return;
    FTray = new QSystemTrayIcon(QApplication::windowIcon(), this);
    FTrayMenu = new QMenu(this);
    FTrayExitAction = FTrayMenu->addAction(Translate(QStringLiteral("&Exit")), this,
                                           &TMainForm::ExitApplicationExecute);
    FTray->setContextMenu(FTrayMenu);
    connect(FTray, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                if (reason == QSystemTrayIcon::Trigger)
                    ShowMainWindow(false);
            });
    FTrayIndicator = std::make_unique<TTrayIndicator>(FTray);
    ServerQueue()->SetTray(FTrayIndicator.get());
    FTray->show();
}

void TMainForm::ApplyLanguage() {
    FFileMenu->setTitle(Translate(QStringLiteral("&File")));
    FExitAction->setText(Translate(QStringLiteral("E&xit")));
    FViewMenu->setTitle(Translate(QStringLiteral("&View")));
    FLanguagesMenu->setTitle(Translate(QStringLiteral("&Languages")));
    if (FTrayExitAction)
        FTrayExitAction->setText(Translate(QStringLiteral("&Exit")));
}

void TMainForm::UpdateTitle() {
    setWindowTitle(Fmt(QStringLiteral("%s - %s"), TUtilities::ApplicationTitle,
                       ApplicationParams()->Str(spNickname)));
}

void TMainForm::ApplyWindowSettings() {
    const TApplicationParams* params = ApplicationParams();
    setGeometry(params->Int(ipMainFormLeft), params->Int(ipMainFormTop),
                params->Int(ipMainFormWidth), params->Int(ipMainFormHeight));
    if (params->Bool(bpMainWindowAlwaysOnTop))
        setWindowFlag(Qt::WindowStaysOnTopHint, true);
    if (params->Bool(bpMainFormMaximized))
        setWindowState(windowState() | Qt::WindowMaximized);
    UpdateTitle();
}

void TMainForm::SaveWindowSettings() {
    TApplicationParams* params = ApplicationParams();
    const bool maximized = isMaximized();
    // Never the maximised size: the bounds the window had before it was maximised.
    const QRect bounds = maximized ? normalGeometry() : geometry();
    params->Int(ipMainFormLeft) = bounds.left();
    params->Int(ipMainFormTop) = bounds.top();
    params->Int(ipMainFormWidth) = bounds.width();
    params->Int(ipMainFormHeight) = bounds.height();
    params->Bool(bpMainFormMaximized) = maximized;
    try {
        params->SaveWindowParams();
    } catch (const std::exception& error) {
        Utilities()->ShowMessageBox(this, false, mbError, TUtilities::ErrorText(error));
    }
}

void TMainForm::BuildLanguageMenu() {
    FLanguagesMenu->clear();
    delete FLanguageGroup;
    FLanguageGroup = new QActionGroup(this);
    FLanguageGroup->setExclusive(true);
    const QString inUse = ApplicationParams()->Str(spUserInterfaceLanguageInUse);
    for (const TLanguageEntry& language : UserInterfaceLang()->Languages()) {
        // The display name exactly: "&" in a name is a letter, not an accelerator.
        QString caption = language.DisplayName;
        caption.replace(QLatin1Char('&'), QLatin1String("&&"));
        QAction* item = FLanguagesMenu->addAction(caption);
        item->setCheckable(true);
        item->setChecked(language.DisplayName == inUse);
        item->setData(language.DisplayName);
        FLanguageGroup->addAction(item);
        connect(item, &QAction::triggered, this,
                [this, name = language.DisplayName] { ChangeInterfaceLanguageExecute(name); });
    }
}

void TMainForm::ChangeInterfaceLanguageExecute(const QString& displayName) {
    bool changed = false;
    try {
        changed = UserInterfaceLang()->SetLanguage(displayName);
    } catch (const std::exception& error) {
        Utilities()->ShowMessageBox(this, false, mbError, TUtilities::ErrorText(error));
    }
    if (changed)
        ApplyLanguage();
    const QString inUse = ApplicationParams()->Str(spUserInterfaceLanguageInUse);
    for (QAction* item : FLanguageGroup->actions())
        item->setChecked(item->data().toString() == inUse);
}

void TMainForm::ShowMainWindow(bool keepVisible) {
    if (!isVisible()) {
        UtilsUi::AnimateTrayWindow(this, true);
        show();
        UtilsUi::ForceForegroundWindow(this);
        return;
    }
    if (!keepVisible) {
        if (isMinimized()) {
            showNormal();
        } else if (HasTray()) {
            // Into the tray: the tray icon brings it back.
            UtilsUi::AnimateTrayWindow(this, false);
            hide();
        } else {
            // Without a tray a hidden window could not be found again.
            showMinimized();
        }
        return;
    }
    UtilsUi::ForceForegroundWindow(this);
}

void TMainForm::ExitApplicationExecute() {
    FExitRequested = true;
    close();
}

void TMainForm::closeEvent(QCloseEvent* event) {
    if (ApplicationParams()->Bool(bpClickCloseToMinimize) && !FExitRequested) {
        event->ignore();
        ShowMainWindow(false);
        return;
    }
    ShutDown();
    event->accept();
    QCoreApplication::quit();
}

void TMainForm::ShutDown() {
    if (FShutDown)
        return;
    FShutDown = true;
    FExitRequested = true;
    // Network failures during shutdown are swallowed; the first failing send ends the round.
    try {
        SendToAllUsers(BrvCommand::Logoff);
    } catch (const std::exception&) {
    }
    CommServer()->Stop();
    FUsers.Clear();
    SaveWindowSettings();
    ChatLog()->Flush();
}

void TMainForm::SendToAllUsers(const QByteArray& command) {
    for (const QString& address : FUsers.Addresses())
        CommClient()->SendPresence(command, address);
}

void TMainForm::Notice(const QString& text) {
    if (ApplicationParams()->Bool(bpUseNotificationWindow))
        std::fprintf(stderr, "Brevio: %s\n", qPrintable(text));
}

void TMainForm::OnPresence(int message, std::unique_ptr<TOnlineNotify> notify) {
    if (!notify)
        return;
    const TPresenceResult result = FUsers.Apply(message, *notify);
    const QString name = Utilities()->FormatUserName(!notify->Nickname.isEmpty(), notify->Nickname,
                                                     notify->ComputerName);
    if (result.Removed) {
        Notice(Fmt(Translate(QStringLiteral("%s Offline")), name));
        return;
    }
    if (result.Added && result.Announce &&
        !TPresenceList::IsOwn(notify->UserId, notify->ComputerName)) {
        Notice(Fmt(Translate(QStringLiteral("%s Online")), name));
        if (ApplicationParams()->Bool(bpPlaySound))
            Utilities()->PlayEventSound(esOnline);
    }
    if (result.ReplyLogon) {
        try {
            CommClient()->SendPresence(BrvCommand::LogonReply, notify->IPAddress);
        } catch (const std::exception&) {
        }
    }
}

void TMainForm::DeliverBroadcast(std::unique_ptr<TBroadcastData> received) {
    ChatLog()->InsertLog(ltBroadcast, received->LangId, false, true, received->ReceivedAt,
                         received->Nickname, received->ComputerName, received->IPAddress,
                         received->Summary,
                         TChatLog::TextOf(received->LangId, received->ContentBytes));
    received->Content = PeerText(received->LangId, received->ContentBytes);
    ServerQueue()->AddBroadcast(std::move(received));
    if (ApplicationParams()->Bool(bpPlaySound))
        Utilities()->PlayEventSound(esMessage);
}

void TMainForm::DeliverMessage(bool refusal, std::unique_ptr<TBroadcastData> received) {
    QString autoReply;
    if (!refusal && CommLocal()->OnlineState() != osOnline &&
        CommLocal()->AutoReplyText(autoReply)) {
        // Busy or away with the auto-reply on: the sender gets the refusal, the message is
        // neither logged nor shown.
        try {
            CommClient()->SendRefuse(received->IPAddress);
        } catch (const std::exception&) {
        }
        return;
    }
    const QString stored =
        refusal ? received->Content : TChatLog::TextOf(received->LangId, received->ContentBytes);
    ChatLog()->InsertLog(ltSingle, received->LangId, false, false, received->ReceivedAt,
                         received->Nickname, received->ComputerName, received->IPAddress,
                         received->Summary, stored);
    ServerQueue()->AddMessage(std::move(received));
    if (ApplicationParams()->Bool(bpPlaySound))
        Utilities()->PlayEventSound(esMessage);
}

void TMainForm::customEvent(QEvent* event) {
    auto* message = static_cast<TWindowMessage*>(event);
    switch (message->Message()) {
    case WM_BRV_LOGON:
    case WM_BRV_LOGONREPLY:
    case WM_BRV_ONLINESTATE:
    case WM_BRV_NICKNAME:
    case WM_BRV_LOGOFF:
        OnPresence(message->Message(), message->TakeRecord<TOnlineNotify>());
        break;
    case WM_BRV_CHECKSIGNALREPLY:
        if (auto notify = message->TakeRecord<TOnlineNotify>())
            FUsers.SignalReply(notify->UserId);
        break;
    case WM_BRV_NETWORKREADY:
        FBringUp->NetworkReady();
        break;
    case WM_BRV_BROADCAST:
        if (auto received = message->TakeRecord<TBroadcastData>())
            DeliverBroadcast(std::move(received));
        break;
    case WM_BRV_MESSAGE:
        if (auto received = message->TakeRecord<TBroadcastData>())
            DeliverMessage(message->WParam() == 1, std::move(received));
        break;
    case WM_BRV_FILEREQUESTREPLY:
        // The requesting dialog named in the reply takes it over.
        if (auto reply = message->TakeRecord<TBroadcastData>()) {
            const auto handle = static_cast<quint32>(reply->Handle);
            if (QObject* dialog =
                    HandleRegistry::Lookup(handle, HandleRegistry::hkFileRequestWindow))
                SendWindowMessage(dialog, WM_BRV_FILEREPLYTODIALOG, 0, 0, std::move(reply));
        }
        break;
    case WM_BRV_SHOWMAINWINDOW:
        ShowMainWindow(true);
        QApplication::alert(this);
        break;
    case WM_BRV_FILESRECEIVED:
        ReportUnhandled(message->Message(), QStringLiteral("files received"));
        break;
    case WM_BRV_FILEREQUEST:
        ReportUnhandled(message->Message(), QStringLiteral("file transfer request"));
        break;
    case WM_BRV_FILEREQUESTCANCELED:
        ReportUnhandled(message->Message(), QStringLiteral("file transfer request canceled"));
        break;
    case WM_BRV_FILETRANSFERABORTED:
        ReportUnhandled(message->Message(), QStringLiteral("file transfer aborted"));
        break;
    default:
        break;
    }
    // Whatever record was not taken over is released with the message.
}
