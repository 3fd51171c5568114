#include "main/TrayIconUnit.h"

#include "env/ColorSchemeUnit.h"
#include "main/StateCommandsUnit.h"
#include "main/TrayNotificationUnit.h"
#include "messaging/NewMsgUnit.h"
#include "session/FileRequestUnit.h"
#include "session/PeerSessionUnit.h"
#include "transfer/FileUnit.h"

#include "env/AppImagesUnit.h"
#include "env/ParamsUnit.h"
#include "env/UILangUnit.h"
#include "env/UtilsUnit.h"
#include "net/CommLocalUnit.h"
#include "platform/GlobalInstance.h"
#include "platform/HandleRegistry.h"
#include "platform/TextFormat.h"

#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QGridLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QSystemTrayIcon>

namespace {

bool SameText(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

} // namespace

// --- the request window -----------------------------------------------------------------------

TFileRequestWindow::TFileRequestWindow(TPeerSession* session, const TOnlineNotify& request,
                                       int mode)
    : QDialog(nullptr), FSession(session), FRequest(request) {
    setObjectName(QStringLiteral("FileRequestWindow"));
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
    setWindowTitle(Translate(QStringLiteral("Handle Request and Receiving")));
    setAccessibleName(windowTitle());
    setWindowIcon(TAppImages::LoadResIcon(QStringLiteral("SEND_FILERECEIVED")));
    FText = new QLabel(this);
    FText->setObjectName(QStringLiteral("lblRequestText"));
    FText->setTextFormat(Qt::PlainText);
    FText->setWordWrap(true);
    FText->setMinimumSize(266, 47); // 177 x 29 dialog units
    FOk = new QPushButton(Translate(QStringLiteral("OK")), this);
    FOk->setObjectName(QStringLiteral("btnOk"));
    FCancel = new QPushButton(Translate(QStringLiteral("Cancel")), this);
    FCancel->setObjectName(QStringLiteral("btnCancel"));
    for (QPushButton* button : {FOk, FCancel}) {
        button->setFixedSize(75, 23); // 50 x 14 dialog units
        button->setAutoDefault(false);
    }
    auto* layout = new QGridLayout(this);
    layout->addWidget(FText, 0, 0, 2, 1);
    layout->addWidget(FOk, 0, 1);
    layout->addWidget(FCancel, 1, 1);
    connect(FOk, &QPushButton::clicked, this, &TFileRequestWindow::OkClick);
    connect(FCancel, &QPushButton::clicked, this, &TFileRequestWindow::CancelClick);

    switch (mode) {
    case 1:
        FState = 1;
        SetText(Translate(QStringLiteral("%s has canceled the request. Click Cancel to close.")));
        break;
    case 3:
        FState = 3;
        SetText(
            Translate(QStringLiteral("%s want to send file(s) to you. But he(she) has canceled the "
                                     "request.%sClick Cancel to close.")),
            true);
        break;
    case 4:
        FState = 3;
        SetText(Translate(QStringLiteral("%s has terminated the file transport, no file will be "
                                         "received.%sClick Cancel to close.")),
                true);
        break;
    default:
        FState = 0;
        SetText(
            Translate(QStringLiteral("%s want to send file(s) to you. Do you accept? Click OK to "
                                     "accept, Cancel to decline.")));
        break;
    }
    FOk->setEnabled(FState == 0);
    FText->setAccessibleName(FText->text());
    adjustSize();
    // Centred on the screen, then 100 pixels up.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect bounds = frameGeometry();
        bounds.moveCenter(screen->availableGeometry().center());
        move(bounds.topLeft() - QPoint(0, 100));
    }
}

QString TFileRequestWindow::SenderName() const {
    return Utilities()->FormatUserName(!FRequest.Nickname.isEmpty(), FRequest.Nickname,
                                       FRequest.ComputerName);
}

void TFileRequestWindow::SetText(const QString& format, bool withBreak) {
    FText->setText(withBreak ? Fmt(format, SenderName(), QStringLiteral("\n"))
                             : Fmt(format, SenderName()));
    FText->setAccessibleName(FText->text());
}

QString TFileRequestWindow::Text() const {
    return FText->text();
}

bool TFileRequestWindow::Answers(const TOnlineNotify& cancellation) const {
    if (FRequest.Handle != cancellation.Handle)
        return false;
    return FRequest.UserId.isEmpty() ? SameText(FRequest.ComputerName, cancellation.ComputerName) &&
                                           SameText(FRequest.IPAddress, cancellation.IPAddress)
                                     : SameText(FRequest.UserId, cancellation.UserId);
}

void TFileRequestWindow::OkClick() {
    if (FState == 2) {
        hide();
        return;
    }
    if (FState != 0 || !FSession)
        return;
    FAcceptedHandle = FSession->AcceptFileRequest(FRequest);
    if (FAcceptedHandle == 0)
        return; // the answer could not be sent (shown): the user may try again or decline
    // A withdrawal that crossed the acceptance reaches the accepted request, not this window.
    if (auto* accepted = qobject_cast<TAcceptedRequest*>(
            HandleRegistry::Lookup(FAcceptedHandle, HandleRegistry::hkFileReceiveWindow)))
        connect(accepted, &TAcceptedRequest::Canceled, this, &TFileRequestWindow::RequestCanceled);
    FState = 2;
    SetText(Translate(
                QStringLiteral("Receiving file(s) from: %s now...%sClick Hide to run background.")),
            true);
    FOk->setText(Translate(QStringLiteral("Hide")));
    FCancel->setEnabled(false);
}

void TFileRequestWindow::CancelClick() {
    close();
}

void TFileRequestWindow::reject() {
    close();
}

void TFileRequestWindow::closeEvent(QCloseEvent* event) {
    if (FState == 2) {
        event->ignore();
        hide();
        return;
    }
    // The requester waits for an answer until it gets one.
    if (FState == 0 && FSession)
        FSession->DeclineFileRequest(FRequest, QString());
    FState = 3;
    // Not QDialog's own handling, which would reject (and so close) once more.
    event->accept();
}

void TFileRequestWindow::RequestCanceled() {
    if (FState == 3)
        return; // refused, terminated or already cancelled: nothing is left to cancel
    FState = 1;
    if (isHidden())
        show();
    FOk->setText(Translate(QStringLiteral("OK")));
    FOk->setEnabled(false);
    FCancel->setEnabled(true);
    SetText(Translate(QStringLiteral("%s has canceled the request. Click Cancel to close.")));
}

void TFileRequestWindow::TransferTerminated() {
    FState = 3;
    if (isHidden())
        show();
    FOk->setEnabled(false);
    FCancel->setEnabled(true);
    SetText(Translate(QStringLiteral("%s has terminated the file transport, no file will be "
                                     "received.%sClick Cancel to close.")),
            true);
}

void TFileRequestWindow::FilesArrived() {
    FState = 3;
    close();
}

// --- the tray menu --------------------------------------------------------------------------

TTrayIconMenu::TTrayIconMenu(QWidget* parent) : QMenu(parent) {
    setObjectName(QStringLiteral("pmTrayIcon"));
    miTrayIconMenuAbout = AddItem(this, "miTrayIconMenuAbout");
    miTrayIconMenuContents = AddItem(this, "miTrayIconMenuContents", "TRAYICONMENU_HELP");
    miTrayIconMenuContents->setShortcut(QKeySequence(Qt::Key_F1));
    addSeparator();
    miTrayIconMenuSendMessage =
        addMenu(AppImages()->Icon(QStringLiteral("U_COMMAND_SENDMESSAGE")), QString());
    miTrayIconMenuSendMessage->setObjectName(QStringLiteral("miTrayIconMenuSendMessage"));
    miTrayIconMenuSendMessage->menuAction()->setObjectName(
        QStringLiteral("miTrayIconMenuSendMessage"));
    miTrayIconMenuSendFile =
        addMenu(AppImages()->Icon(QStringLiteral("U_COMMAND_SENDFILE")), QString());
    miTrayIconMenuSendFile->setObjectName(QStringLiteral("miTrayIconMenuSendFile"));
    miTrayIconMenuSendFile->menuAction()->setObjectName(QStringLiteral("miTrayIconMenuSendFile"));
    miTrayIconMenuSendCMessage =
        AddItem(this, "miTrayIconMenuSendCMessage", "TRAYICONMENU_CONSOLEMESSAGE");
    miTrayIconMenuBroadcast = AddItem(this, "miTrayIconMenuBroadcast", "TRAYICONMENU_BROADCAST");
    miTrayIconMenuManage = AddItem(this, "miTrayIconMenuManage", "TRAYICONMENU_MANAGE");
    miTrayIconMenuLogManagement = AddItem(this, "miTrayIconMenuLogManagement", "U_HISTORYLIST");
    addSeparator();
    miTrayIconMenuAlwaysOnTop = AddItem(this, "miTrayIconMenuAlwaysOnTop");
    miTrayIconMenuAlwaysOnTop->setCheckable(true);
    miTrayIconMenuMyOnlineState = addMenu(QString());
    miTrayIconMenuMyOnlineState->setObjectName(QStringLiteral("miTrayIconMenuMyOnlineState"));
    FStateGroup = new QActionGroup(this);
    FStateGroup->setExclusive(true);
    miTrayIconMenuOnline = AddItem(miTrayIconMenuMyOnlineState, "miTrayIconMenuOnline");
    miTrayIconMenuBusy = AddItem(miTrayIconMenuMyOnlineState, "miTrayIconMenuBusy");
    miTrayIconMenuAway = AddItem(miTrayIconMenuMyOnlineState, "miTrayIconMenuAway");
    for (QAction* item : {miTrayIconMenuOnline, miTrayIconMenuBusy, miTrayIconMenuAway}) {
        item->setCheckable(true);
        FStateGroup->addAction(item);
    }
    miTrayIconMenuMyOnlineState->addSeparator();
    miTrayIconMenuStateSetup =
        AddItem(miTrayIconMenuMyOnlineState, "miTrayIconMenuStateSetup", "ONLINESTATE_SETUP");
    miTrayIconMenuPlaySound = AddItem(this, "miTrayIconMenuPlaySound");
    miTrayIconMenuPlaySound->setCheckable(true);
    miTrayIconMenuSettings = AddItem(this, "miTrayIconMenuSettings", "TRAYICONMENU_SETTINGS");
    addSeparator();
    miTrayIconMenuExit = AddItem(this, "miTrayIconMenuExit", "TRAYICONMENU_EXIT");
    connect(this, &QMenu::aboutToShow, this, &TTrayIconMenu::TrayIconPopup);
    setContentsMargins(SideBarWidth + 2, 0, 0, 0);
    SetColorScheme(ApplicationParams()->Str(spColorScheme));
    ApplyLanguage();
}

void TTrayIconMenu::SetColorScheme(const QString& name) {
    const ColorScheme::TSchemeColors colours = ColorScheme::ColorsOf(name);
    FBarStart = colours.First;
    FBarEnd = colours.Second;
    update();
}

void TTrayIconMenu::paintEvent(QPaintEvent* event) {
    QMenu::paintEvent(event);
    QPainter painter(this);
    const QRect bar(0, 0, SideBarWidth, height());
    QLinearGradient shade(bar.topLeft(), bar.topRight());
    shade.setColorAt(0, FBarStart);
    shade.setColorAt(1, FBarEnd);
    painter.fillRect(bar, shade);
}

QAction* TTrayIconMenu::AddItem(QMenu* menu, const char* name, const char* image) {
    QAction* item = menu->addAction(QString());
    item->setObjectName(QString::fromLatin1(name));
    if (image)
        item->setIcon(AppImages()->Icon(QString::fromLatin1(image)));
    return item;
}

void TTrayIconMenu::ApplyLanguage() {
    setAccessibleName(Translate(QStringLiteral("Tray Menu")));
    miTrayIconMenuAbout->setText(Translate(QStringLiteral("&About...")));
    miTrayIconMenuContents->setText(Translate(QStringLiteral("Co&ntents")));
    miTrayIconMenuSendMessage->setTitle(Translate(QStringLiteral("Send &Message...")));
    miTrayIconMenuSendFile->setTitle(Translate(QStringLiteral("Send &File(s)...")));
    miTrayIconMenuSendCMessage->setText(Translate(QStringLiteral("Send &Console Message...")));
    miTrayIconMenuBroadcast->setText(Translate(QStringLiteral("&Broadcast Message...")));
    miTrayIconMenuManage->setText(Translate(QStringLiteral("Manage F&ile(s)...")));
    miTrayIconMenuLogManagement->setText(Translate(QStringLiteral("&Log Management...")));
    miTrayIconMenuAlwaysOnTop->setText(Translate(QStringLiteral("Always On &Top")));
    miTrayIconMenuMyOnlineState->setTitle(Translate(QStringLiteral("My Online &State")));
    miTrayIconMenuOnline->setText(Translate(QStringLiteral("Online")));
    miTrayIconMenuBusy->setText(Translate(QStringLiteral("Busy")));
    miTrayIconMenuAway->setText(Translate(QStringLiteral("Away")));
    miTrayIconMenuStateSetup->setText(Translate(QStringLiteral("Online State Setup...")));
    miTrayIconMenuPlaySound->setText(Translate(QStringLiteral("&Play Sound")));
    miTrayIconMenuSettings->setText(Translate(QStringLiteral("&Options...")));
    miTrayIconMenuExit->setText(Translate(QStringLiteral("&Exit")));
    for (QMenu* menu :
         {miTrayIconMenuSendMessage, miTrayIconMenuSendFile, miTrayIconMenuMyOnlineState})
        menu->setAccessibleName(QString(menu->title()).remove(QLatin1Char('&')));
}

void TTrayIconMenu::TrayIconPopup() {
    miTrayIconMenuPlaySound->setChecked(ApplicationParams()->Bool(bpPlaySound));
    miTrayIconMenuAlwaysOnTop->setChecked(ApplicationParams()->Bool(bpMainWindowAlwaysOnTop));
    BuildTraySendMenu(miTrayIconMenuSendMessage);
    BuildTraySendMenu(miTrayIconMenuSendFile);
    const QList<QAction*> states = FStateGroup->actions();
    const int state = CommLocal()->OnlineState();
    if (state >= 0 && state < states.size())
        states[state]->setChecked(true);
}

void TTrayIconMenu::BuildTraySendMenu(QMenu* item) {
    item->clear();
    if (FNetworkComputers) {
        const TRecipients computers = FNetworkComputers();
        for (const TRecipient& computer : computers) {
            QAction* sub = item->addAction(AppImages()->Icon(QStringLiteral("SEND_BROWSECOMPUTER")),
                                           computer[rfComputerName]);
            // No nickname and no user id: the computer is not an online user.
            sub->setData(
                QStringList{QString(), computer[rfComputerName], computer[rfIPAddress], QString()}
                    .join(QLatin1Char('\t')));
        }
        if (!computers.empty())
            item->addSeparator();
    }
    if (!FSession)
        return;
    const QList<TUserEntry>& users = FSession->Users().Users();
    for (int i = users.size() - 1; i >= 0; --i) {
        const TUserEntry& user = users[i];
        QAction* sub = item->addAction(Utilities()->FormatUserName(
            !user.Nickname.isEmpty(), user.Nickname, user.ComputerName));
        sub->setData(
            QStringList{user.Nickname, user.ComputerName, user.IPAddress, user.UserId}.join(
                QLatin1Char('\t')));
    }
}

// --- the tray icon --------------------------------------------------------------------------

TAppTray::TAppTray() {
    FRestingIcon = TAppImages::LoadResIcon(QStringLiteral("TRAYICON_MAIN"));
    if (FRestingIcon.isNull())
        FRestingIcon = QApplication::windowIcon();
    FIcon = new QSystemTrayIcon(FRestingIcon, this);
    FIcon->setObjectName(QStringLiteral("TrayIcon"));
    FHint = TUtilities::ApplicationTitle;
    FIcon->setToolTip(FHint);
    FTimer.setInterval(FrameInterval);
    connect(&FTimer, &QTimer::timeout, this, &TAppTray::NextFrame);
    FClickTimer.setSingleShot(true);
    connect(&FClickTimer, &QTimer::timeout, this, &TAppTray::RunIconAction);
    connect(FIcon, &QSystemTrayIcon::activated, this, &TAppTray::IconActivated);
    ServerQueue()->SetTray(this);
    ServerQueue()->SetChangedHandler([this] {
        TTrayNotification* notices = ExistingTrayNotification();
        if (ServerQueue()->Count() == 0) {
            // Nothing waits any more: the icon rests with the state tooltip.
            if (IsFlashing()) {
                StopFlashing();
                SetHint(TStateCommands::StateText(true));
            }
            if (notices)
                notices->ClosePending();
        } else if (notices) {
            notices->RefreshPending();
        }
        Q_EMIT PendingChanged();
    });
}

TAppTray::~TAppTray() {
    ServerQueue()->SetTray(nullptr);
    ServerQueue()->SetChangedHandler(nullptr);
    for (const QPointer<TFileRequestWindow>& window : std::as_const(FRequestWindows))
        delete window.data();
}

void TAppTray::SetActive(bool on) {
    FActive = on;
    FIcon->setVisible(on && QSystemTrayIcon::isSystemTrayAvailable());
}

void TAppTray::SetPopupMenu(QMenu* menu) {
    FIcon->setContextMenu(menu);
}

void TAppTray::SetHint(const QString& text) {
    FHint = text;
    FIcon->setToolTip(text);
}

void TAppTray::StartFlashing(int set) {
    const int kind = set == 0 ? 1 : 2;
    if (kind != FAnimationKind) {
        FAnimationKind = kind;
        const QString pattern = kind == 1 ? QStringLiteral("TRAYICON_ANIMATE_MESSAGE_0%1")
                                          : QStringLiteral("TRAYICON_ANIMATE_FILE_0%1");
        FFrames.clear();
        for (int frame = 1; frame <= 4; ++frame)
            FFrames.append(TAppImages::LoadResIcon(pattern.arg(frame)));
        FFrame = 0;
    }
    if (!FTimer.isActive()) {
        FFrame = 0;
        FTimer.start();
    }
    ShowIcon();
    if (ApplicationParams()->Bool(bpUseNotificationWindow))
        TrayNotification()->ShowPending();
}

void TAppTray::StopFlashing() {
    FTimer.stop();
    FFrame = 0;
    ShowIcon();
}

void TAppTray::NextFrame() {
    if (!FTimer.isActive() || FFrames.isEmpty())
        return;
    FFrame = (FFrame + 1) % FFrames.size();
    ShowIcon();
}

QIcon TAppTray::CurrentIcon() const {
    if (FTimer.isActive() && FFrame < FFrames.size())
        return FFrames[FFrame];
    return FRestingIcon;
}

void TAppTray::ShowIcon() {
    FIcon->setIcon(CurrentIcon());
    Q_EMIT IconChanged();
}

void TAppTray::LiftPendingSuppression() {
    TrayNotification()->SetSuppressed(false);
}

bool TAppTray::CanOpen(int kind) {
    return kind >= qkBroadcast && kind <= qkCanceledRequest;
}

void TAppTray::ShowReceivedFiles(const TBroadcastData& batch) {
    const TRecipients sender = {
        {batch.Nickname, batch.ComputerName, batch.IPAddress, QString(), batch.UserId}};
    TFileForm::ShowFileForm(FSession, false, false, true, sender, batch.Content, {},
                            batch.ErrorText);
}

void TAppTray::ShowReceivedMessage(const TBroadcastData& data, bool broadcast) {
    if (!broadcast) {
        if (TNewMsgForm* chat = TNewMsgForm::ChatWindowFor(
                TPeerSession::PeerKeyOf(data.ComputerName, data.UserId))) {
            chat->ShowReceived(data);
            return;
        }
    }
    const TRecipients sender = {
        {data.Nickname, data.ComputerName, data.IPAddress, QString(), data.UserId}};
    TNewMsgForm::ShowMessageForm(FSession, false, broadcast, true, sender, &data);
}

bool TAppTray::OpenEvent(int index) {
    TServerQueue* queue = ServerQueue();
    if (index < 0 || index >= queue->Count())
        return false;
    const TQueueEntry& entry = queue->Entry(index);
    if (!CanOpen(entry.Kind))
        return false;
    if (entry.Kind == qkMessage || entry.Kind == qkBroadcast) {
        if (!entry.Data())
            return false;
        // Out of the queue first, so that a chat window that pulls the sender's other waiting
        // messages does not take this one twice.
        const TBroadcastData data = *entry.Data();
        const bool broadcast = entry.Kind == qkBroadcast;
        queue->RemoveEntry(index);
        ShowReceivedMessage(data, broadcast);
        return true;
    }
    if (entry.Kind == qkFiles) {
        if (!entry.Data())
            return false;
        const TBroadcastData batch = *entry.Data();
        queue->RemoveEntry(index);
        ShowReceivedFiles(batch);
        return true;
    }
    if (!entry.Notify())
        return false;
    // The window keeps a copy; the queue frees its record.
    ShowFileRequest(*entry.Notify(), entry.Kind == qkFileRequest ? 2 : 3);
    queue->RemoveEntry(index);
    return true;
}

void TAppTray::IconActivated(QSystemTrayIcon::ActivationReason reason) {
    if (!FEnabled)
        return;
    // Some desktop trays report a plain click where others double-click, so a click acts too;
    // it waits for the double-click interval, so that a double-click acts once.
    const int interval = QApplication::doubleClickInterval();
    const bool justActed = FSinceAction.isValid() && FSinceAction.elapsed() < interval;
    if (reason == QSystemTrayIcon::Trigger) {
        if (FClickTimer.isActive()) {
            // The second click of a double-click reported as two clicks.
            FClickTimer.stop();
            RunIconAction();
        } else if (!justActed) {
            FClickTimer.start(interval);
        }
    } else if (reason == QSystemTrayIcon::DoubleClick) {
        const bool clickWaiting = FClickTimer.isActive();
        FClickTimer.stop();
        if (clickWaiting || !justActed)
            RunIconAction();
    }
}

void TAppTray::RunIconAction() {
    FSinceAction.start();
    IconDblClick();
}

void TAppTray::IconDblClick() {
    TServerQueue* queue = ServerQueue();
    if (IsFlashing() && queue->Count() > 0 && CanOpen(queue->Entry(0).Kind)) {
        OpenFirstEvent();
        return;
    }
    if (FDblClick)
        FDblClick();
}

void TAppTray::OpenFirstEvent() {
    if (!IsFlashing() || ServerQueue()->Count() == 0 || !CanOpen(ServerQueue()->Entry(0).Kind))
        return;
    StopFlashing();
    SetHint(TStateCommands::StateText(true));
    if (TTrayNotification* notices = ExistingTrayNotification())
        notices->ClosePending();
    OpenEvent(0);
}

void TAppTray::DismissFirstEvent() {
    if (TTrayNotification* notices = ExistingTrayNotification())
        notices->ClosePending();
    StopFlashing();
    SetHint(TStateCommands::StateText(true));
    ServerQueue()->RemoveEntry(0);
}

void TAppTray::RecreateIcon() {
    FIcon->hide();
    SetActive(FActive);
}

TFileRequestWindow* TAppTray::ShowFileRequest(const TOnlineNotify& request, int mode) {
    auto* window = new TFileRequestWindow(FSession, request, mode);
    FRequestWindows.removeAll(nullptr);
    FRequestWindows.append(window);
    window->show();
    return window;
}

TFileRequestWindow* TAppTray::RequestWindowFor(const TOnlineNotify& cancellation) const {
    for (const QPointer<TFileRequestWindow>& window : FRequestWindows)
        if (window && window->Answers(cancellation))
            return window;
    return nullptr;
}

TFileRequestWindow* TAppTray::RequestWindowOf(quint32 acceptedHandle) const {
    for (const QPointer<TFileRequestWindow>& window : FRequestWindows)
        if (window && acceptedHandle != 0 && window->AcceptedHandle() == acceptedHandle)
            return window;
    return nullptr;
}

namespace {
TGlobalInstance<TAppTray> trayInstance;
} // namespace

TAppTray* AppTray() {
    return trayInstance.Get([] { return std::make_unique<TAppTray>(); });
}

TAppTray* ExistingAppTray() {
    return trayInstance.Existing();
}

void ReleaseAppTray() {
    trayInstance.Release();
}
