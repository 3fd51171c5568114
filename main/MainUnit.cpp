#include "main/MainUnit.h"

#include "env/ColorSchemeUnit.h"
#include "env/OptionUnit.h"
#include "main/BRVHeader.h"
#include "main/DesktopNotifierUnit.h"
#include "main/FloatWindowUnit.h"
#include "main/HelpUnit.h"
#include "main/MainMenuUnit.h"
#include "main/NavBarUnit.h"
#include "main/NetworkTreeUnit.h"
#include "main/OnlineItemDelegate.h"
#include "main/OnlineListView.h"
#include "main/StateCommandsUnit.h"
#include "main/TrayIconUnit.h"
#include "main/TrayNotificationUnit.h"
#include "messaging/ConsoleUnit.h"
#include "messaging/LogManageUnit.h"
#include "messaging/NewMsgUnit.h"
#include "messaging/RtfDocumentUnit.h"
#include "session/OnlineListUnit.h"
#include "session/UserGroupUnit.h"
#include "transfer/FileUnit.h"
#include "update/CheckUpdateForm.h"

#include "chatlog/ChatLogSearchUnit.h"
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
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

const QString TMainForm::WindowClassName = QStringLiteral("Brevio Window Class");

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
    // The list's view goes before the session that holds its model.
    delete takeCentralWidget();
    // The tray, the notices and the floating windows go with the window that set them up.
    TFileForm::SetComputerChooser({});
    ReleaseOnlineFloatWindow();
    ReleaseAppTray();
    ReleaseTrayNotification();
    if (MainWindowTarget() == this)
        SetMainWindowTarget(nullptr);
}

void TMainForm::FormCreate() {
    ChatLog()->CheckDatabase();
    // The index is opened when the log window first needs it; what is logged until then is
    // caught up by the check it makes then.
    FLogSearch = std::make_unique<TChatLogSearch>(*ChatLog(), RtfPlainText);
    TLogManage::SetSearch(FLogSearch.get());
    CreateOnlineList();
    CreateFrame();
    ApplyLanguage();
    ApplyWindowSettings();
    BuildLanguageMenu();
    CreateTray();
    FMenu->ApplyColorScheme(ApplicationParams()->Str(spColorScheme));

    FSession->Start();
}

void TMainForm::ShowAtStart() {
    if (!FStartMinimized && !ApplicationParams()->Bool(bpMinimizeAfterStart))
        show();
    else if (!HasTray())
        showMinimized();
    // else it stays hidden: the tray icon brings it up.
}

bool TMainForm::NetworkReady() const {
    return FSession->NetworkReady();
}

bool TMainForm::HasTray() const {
    return AppTray()->IsActive() && QSystemTrayIcon::isSystemTrayAvailable();
}

void TMainForm::CreateOnlineList() {
    FSession = new TPeerSession(*this, &QDateTime::currentDateTime, this);
    FOnlineListView = new TOnlineListView(&FSession->OnlineList(), this);
    FOnlineListView->LoadGroups(true);
    connect(FOnlineListView, &TOnlineListView::RefreshRequested, this,
            &TMainForm::RefreshOnlineListExecute);
    OnlineFloatWindow()->Attach(this, FSession);
    connect(FOnlineListView, &TOnlineListView::FloatingWindowRequested, this,
            [](const QModelIndex& user, bool show) {
                if (show)
                    OnlineFloatWindow()->ShowFloatWindow(user);
                else
                    OnlineFloatWindow()->CloseFloatWindow(user);
            });
}

QWidget* TMainForm::CreateOnlinePanel() {
    auto* panel = new QWidget(this);
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(FOnlineListView);
    layout->addWidget(CreatePendingPanel(panel));
    // pnlTool with tbOnline under the list.
    auto* tool = new QWidget(panel);
    tool->setObjectName(QStringLiteral("pnlTool"));
    tool->setFixedHeight(25);
    auto* toolLayout = new QVBoxLayout(tool);
    toolLayout->setContentsMargins(0, 0, 0, 0);
    FOnlineToolBar = new QToolBar(tool);
    FOnlineToolBar->setObjectName(QStringLiteral("tbOnline"));
    FOnlineToolBar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    FOnlineToolBar->setIconSize(QSize(16, 16));
    FOnlineToolBar->setMovable(false);
    FOnlineToolBar->setFloatable(false);
    FOnlineToolBar->setContentsMargins(0, 0, 0, 0);
    FOnlineToolBar->layout()->setSpacing(0);
    FOnlineToolBar->layout()->setContentsMargins(2, 0, 0, 0);
    // Five captioned buttons share the width of a narrow window.
    FOnlineToolBar->setStyleSheet(QStringLiteral(
        "QToolBar { spacing: 0px; padding: 0px; } QToolButton { padding: 0px; margin: 0px; }"));
    FMsgButton = FOnlineToolBar->addAction(
        AppImages()->Icon(QStringLiteral("U_COMMAND_SENDMESSAGE")), QStringLiteral("MSG"));
    FCheckedMsgButton = FOnlineToolBar->addAction(
        AppImages()->Icon(QStringLiteral("U_COMMAND_SENDMESSAGECHECKED")), QStringLiteral("CMSG"));
    FFileButton = FOnlineToolBar->addAction(AppImages()->Icon(QStringLiteral("U_COMMAND_SENDFILE")),
                                            QStringLiteral("File"));
    FOnlineToolBar->addSeparator();
    FRefreshButton = FOnlineToolBar->addAction(
        AppImages()->Icon(QStringLiteral("U_COMMAND_RefreshList")), QStringLiteral("Refresh"));
    FRefreshButton->setObjectName(QStringLiteral("tbtnRefresh"));
    FOnlineToolBar->addSeparator();
    FColorButton = FOnlineToolBar->addAction(
        AppImages()->Icon(QStringLiteral("CHANGE_INTERFACECOLOR")), QStringLiteral("Color"));
    FColorButton->setMenu(FMenu ? FMenu->pmNavBarColor : nullptr);
    if (auto* colorButton =
            qobject_cast<QToolButton*>(FOnlineToolBar->widgetForAction(FColorButton)))
        colorButton->setPopupMode(QToolButton::InstantPopup);
    FMsgButton->setObjectName(QStringLiteral("tbtnSendMessage"));
    FCheckedMsgButton->setObjectName(QStringLiteral("tbtnSendChecked"));
    FFileButton->setObjectName(QStringLiteral("tbtnSendFile"));
    FColorButton->setObjectName(QStringLiteral("tbtnChangeColor"));
    FMsgButton->setEnabled(false);
    FFileButton->setEnabled(false);
    connect(FMsgButton, &QAction::triggered, FOnlineListView,
            &TOnlineListView::SendMessageToSelected);
    connect(FCheckedMsgButton, &QAction::triggered, FOnlineListView,
            &TOnlineListView::SendMessageToChecked);
    connect(FFileButton, &QAction::triggered, FOnlineListView,
            &TOnlineListView::SendFileToSelected);
    connect(FRefreshButton, &QAction::triggered, this, &TMainForm::RefreshOnlineListExecute);
    connect(FOnlineListView, &TOnlineListView::UserSelectionChanged, this, [this](bool isUser) {
        FMsgButton->setEnabled(isUser);
        FFileButton->setEnabled(isUser);
    });
    toolLayout->addWidget(FOnlineToolBar);
    layout->addWidget(tool);
    return panel;
}

QWidget* TMainForm::CreateNetworkPanel() {
    FNeighbourhood = new TNeighbourhood(Neighbourhood::CreateDefaultSources(), this);
    auto* panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("pnlNetwork"));
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    FNetworkTree = new TNetworkTree(FNeighbourhood, panel);
    layout->addWidget(FNetworkTree);
    // What the sources say while they load, or why one gave nothing.
    FNetworkStatus = new QLabel(panel);
    FNetworkStatus->setObjectName(QStringLiteral("lblNetworkStatus"));
    FNetworkStatus->setTextFormat(Qt::PlainText);
    FNetworkStatus->setWordWrap(true);
    FNetworkStatus->hide();
    layout->addWidget(FNetworkStatus);
    connect(FNetworkTree, &TNetworkTree::StatusChanged, FNetworkStatus,
            [this](const QString& text) {
                FNetworkStatus->setText(text);
                FNetworkStatus->setVisible(!text.isEmpty());
            });
    connect(FNetworkTree, &TNetworkTree::SendMessageRequested, this,
            [this](int, const TRecipients& recipients) {
                TNewMsgForm::ShowMessageForm(FSession, true, false, false, recipients);
            });
    connect(FNetworkTree, &TNetworkTree::SendFileRequested, this,
            [this](int, const TRecipients& recipients) {
                TFileForm::ShowFileForm(FSession, true, false, false, recipients);
            });
    // The file window's "Change From Network..." and the console window's "&Add..." choose
    // among the computers of this panel, which load then when the panel has not loaded them.
    TFileForm::SetComputerChooser([tree = QPointer<TNetworkTree>(FNetworkTree)](
                                      QWidget* parent, QString& name, QString& address) {
        return tree && TComputerChooserDialog::Choose(tree->ComputerList(), parent, name, address);
    });
    TConsoleForm::SetNetworkComputers(FNetworkTree->ComputerList());
    // The tree's console commands open a console window.
    connect(FNetworkTree, &TNetworkTree::SendConsoleRequested, this,
            [](int, const QString& names) { ShowConsoleForm(names); });
    FNetworkTree->SetConsoleAvailable(true);
    return panel;
}

void TMainForm::CreateFrame() {
    FMenu = new TMainMenu(this);
    addToolBar(Qt::TopToolBarArea, FMenu->BuildToolBar(this));
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    FHeader = new TBRVHeader(central);
    layout->addWidget(FHeader);
    FNavBar = new TNavBar(central);
    QWidget* onlinePanel = CreateOnlinePanel();
    FColorButton->setMenu(FMenu->pmNavBarColor);
    CreateMainNavBarGroups(FNavBar, onlinePanel, CreateNetworkPanel());
    layout->addWidget(FNavBar, 1);
    setCentralWidget(central);

    FMenu->AttachHeader(FHeader);
    FMenu->AttachNavBar(FNavBar);
    FMenu->AttachToolPanel(onlinePanel->findChild<QWidget*>(QStringLiteral("pnlTool")));
    FStateCommands = new TStateCommands(this, this);
    FStateCommands->SetSession(FSession);
    FStateCommands->SetHeader(FHeader);
    FMenu->ConnectStateCommands(FStateCommands);
    connect(FStateCommands, &TStateCommands::UpdateTitleRequested, this, &TMainForm::UpdateTitle);
    connect(FStateCommands, &TStateCommands::UpdateStateTextsRequested, this,
            &TMainForm::UpdateStateTexts);
    FMenu->NotAvailableYet->MakeAvailable(FMenu->miMainBroadcast);
    FMenu->NotAvailableYet->MakeAvailable(FMenu->miMainConsole);
    FMenu->NotAvailableYet->MakeAvailable(FMenu->miMainManage);
    FMenu->NotAvailableYet->MakeAvailable(FMenu->miCheckNewVerLocal);
    FMenu->NotAvailableYet->MakeAvailable(FMenu->miMainSettings);
    FMenu->NotAvailableYet->MakeAvailable(FMenu->miLogManage);
    connect(FMenu->miLogManage, &QAction::triggered, this, [] { TLogManage::ShowLogManage(); });
    connect(FMenu->miMainSettings, &QAction::triggered, this, &TMainForm::ShowOptions);
    connect(FOnlineListView, &TOnlineListView::SendFileRequested, this,
            [this](int, const TRecipients& recipients) {
                TFileForm::ShowFileForm(FSession, true, false, true, recipients);
            });
    connect(FMenu->miMainManage, &QAction::triggered, this,
            [this] { TFileForm::ShowFileForm(FSession, false, true, false, {}); });
    connect(FOnlineListView, &TOnlineListView::SendMessageRequested, this,
            [this](int, const TRecipients& recipients) {
                TNewMsgForm::ShowMessageForm(FSession, true, false, true, recipients);
            });
    connect(FMenu->miMainBroadcast, &QAction::triggered, this,
            [this] { TNewMsgForm::ShowMessageForm(FSession, true, true, true, {}); });
    connect(FMenu->miMainConsole, &QAction::triggered, this, [] { ShowConsoleForm(QString()); });
    connect(FMenu->miMainExit, &QAction::triggered, this, &TMainForm::ExitApplicationExecute);
    // Once the updater runs, the program ends the way Exit ends it.
    connect(FMenu->miCheckNewVerLocal, &QAction::triggered, this, [this] {
        QPointer<TMainForm> guarded(this);
        TCheckUpdateForm::ShowCheckUpdateForm([guarded] {
            if (guarded)
                guarded->ExitApplicationExecute();
        });
    });
    connect(FMenu->miMainRefreshList, &QAction::triggered, this,
            &TMainForm::RefreshOnlineListExecute);
    FMenu->NotAvailableYet->MakeAvailable(FMenu->miMainRefreshNetwork,
                                          FNavBar->ActiveGroupIndex() == 1);
    connect(FMenu->miMainRefreshNetwork, &QAction::triggered, FNetworkTree,
            &TNetworkTree::ReloadNetworkTreeExecute);
    connect(FMenu->miMainAOT, &QAction::toggled, this, [this](bool onTop) {
        ApplicationParams()->Bool(bpMainWindowAlwaysOnTop) = onTop;
        const bool visible = isVisible();
        setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
        if (visible)
            show();
    });
    connect(FMenu->miMainPlaySound, &QAction::toggled, this, [this](bool play) {
        ApplicationParams()->Bool(bpPlaySound) = play;
        UpdateStateTexts();
    });
}

void TMainForm::ShowOptions() {
    TOptionForm form(CommLocal()->LocalInterfaces(), this);
    form.SetNetworkRestart([this] { FSession->LogOffBeforeNetworkChange(); },
                           [this] { FSession->RestartReceiver(); });
    if (const QString reason = TDesktopNotifier::UnavailableReason(); !reason.isEmpty())
        form.SetDesktopNotificationsUnavailable(reason);
    WhatsThisHelp::Apply(&form);
    if (form.exec() != QDialog::Accepted)
        return;
    // The menu marks follow the settings; their handlers apply always-on-top to the window.
    FMenu->miMainPlaySound->setChecked(ApplicationParams()->Bool(bpPlaySound));
    FMenu->miMainAOT->setChecked(ApplicationParams()->Bool(bpMainWindowAlwaysOnTop));
}

void TMainForm::UpdateStateTexts() {
    FStateCommands->UpdateHeaderText();
    if (!AppTray()->IsFlashing())
        AppTray()->SetHint(TStateCommands::StateText(true));
}

QMenu* TMainForm::LanguagesMenu() const {
    return FMenu->miLanguages;
}

void TMainForm::RefreshOnlineListExecute() {
    // No second refresh while the list is rebuilt.
    FRefreshButton->setEnabled(false);
    FSession->RefreshList();
    FOnlineListView->setCurrentIndex(FSession->OnlineList().DefaultGroup());
    FRefreshButton->setEnabled(true);
}

void TMainForm::OwnEntryListed() {
    FOwnEntryListed = true;
    FHeader->SetState(osOnline);
    UpdateStateTexts();
}

void TMainForm::CreateTray() {
    TAppTray* tray = AppTray();
    tray->SetSession(FSession);
    FTrayMenu = new TTrayIconMenu(this);
    FTrayMenu->SetSession(FSession);
    FTrayMenu->SetNetworkComputers([tree = QPointer<TNetworkTree>(FNetworkTree)] {
        return tree ? tree->AllComputers() : TRecipients();
    });
    // The tray items run the main menu's commands, so that both always agree.
    const auto runs = [this](QAction* item, QAction* command) {
        connect(item, &QAction::triggered, command, &QAction::trigger);
    };
    runs(FTrayMenu->miTrayIconMenuAbout, FMenu->miMainAbout);
    runs(FTrayMenu->miTrayIconMenuContents, FMenu->miMainContent);
    // The setting flips whatever the main menu's mark shows; both menus then show it.
    const auto flips = [this](QAction* item, QAction* command, int setting) {
        connect(item, &QAction::triggered, command, [command, setting] {
            const bool next = !ApplicationParams()->Bool(static_cast<TBooleanParams>(setting));
            {
                const QSignalBlocker quiet(command);
                command->setChecked(!next);
            }
            command->setChecked(next);
        });
    };
    flips(FTrayMenu->miTrayIconMenuAlwaysOnTop, FMenu->miMainAOT, bpMainWindowAlwaysOnTop);
    flips(FTrayMenu->miTrayIconMenuPlaySound, FMenu->miMainPlaySound, bpPlaySound);
    runs(FTrayMenu->miTrayIconMenuOnline, FMenu->miMainOnline);
    runs(FTrayMenu->miTrayIconMenuBusy, FMenu->miMainBusy);
    runs(FTrayMenu->miTrayIconMenuAway, FMenu->miMainAway);
    runs(FTrayMenu->miTrayIconMenuStateSetup, FMenu->miMainStateSetup);
    connect(FTrayMenu->miTrayIconMenuExit, &QAction::triggered, this,
            &TMainForm::ExitApplicationExecute);
    // The users of the send submenu carry nickname, computer, address and id.
    connect(FTrayMenu->miTrayIconMenuSendMessage, &QMenu::triggered, this, [this](QAction* item) {
        const QStringList fields = item->data().toString().split(QLatin1Char('\t'));
        if (fields.size() != 4)
            return;
        const TRecipients recipients = {{fields[0], fields[1], fields[2], QString(), fields[3]}};
        TNewMsgForm::ShowMessageForm(FSession, true, false, !fields[0].isEmpty(), recipients);
    });
    connect(FTrayMenu->miTrayIconMenuSendFile, &QMenu::triggered, this, [this](QAction* item) {
        const QStringList fields = item->data().toString().split(QLatin1Char('\t'));
        if (fields.size() != 4)
            return;
        const TRecipients recipients = {{fields[0], fields[1], fields[2], QString(), fields[3]}};
        TFileForm::ShowFileForm(FSession, true, false, !fields[0].isEmpty(), recipients);
    });
    runs(FTrayMenu->miTrayIconMenuManage, FMenu->miMainManage);
    runs(FTrayMenu->miTrayIconMenuSendCMessage, FMenu->miMainConsole);
    runs(FTrayMenu->miTrayIconMenuLogManagement, FMenu->miLogManage);
    runs(FTrayMenu->miTrayIconMenuSettings, FMenu->miMainSettings);
    runs(FTrayMenu->miTrayIconMenuBroadcast, FMenu->miMainBroadcast);
    tray->SetPopupMenu(FTrayMenu);
    tray->SetDblClickHandler([this] { ShowMainWindow(false); });
    connect(tray, &TAppTray::IconChanged, this, &TMainForm::FlashTitle);
    connect(tray, &TAppTray::PendingChanged, this, &TMainForm::RefreshPendingList);
    const auto colours = [this](const QString& name) {
        const ColorScheme::TSchemeColors scheme = ColorScheme::ColorsOf(name);
        TrayNotification()->SetFirstColour(scheme.First);
        TrayNotification()->SetSecondColour(scheme.Second);
        FTrayMenu->SetColorScheme(name);
    };
    connect(FMenu, &TMainMenu::ColorSchemeApplied, this,
            [colours](const QString& name, const QColor& start, const QColor& end) {
                colours(name);
                for (TFloatWindow* window : OnlineFloatWindow()->Windows())
                    OnlineFloatWindow()->SetFloatWindowColors(name, start, window, end);
            });
    tray->SetActive(true);
    RefreshPendingList();
}

QWidget* TMainForm::CreatePendingPanel(QWidget* parent) {
    FPendingPanel = new QWidget(parent);
    FPendingPanel->setObjectName(QStringLiteral("pnlPending"));
    auto* layout = new QVBoxLayout(FPendingPanel);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(2);
    FPendingList = new QListWidget(FPendingPanel);
    FPendingList->setObjectName(QStringLiteral("lvPending"));
    FPendingList->setMaximumHeight(90);
    layout->addWidget(FPendingList);
    auto* buttons = new QHBoxLayout;
    FPendingOpen = new QPushButton(FPendingPanel);
    FPendingOpen->setObjectName(QStringLiteral("btnPendingOpen"));
    FPendingIgnore = new QPushButton(FPendingPanel);
    FPendingIgnore->setObjectName(QStringLiteral("btnPendingIgnore"));
    buttons->addStretch();
    buttons->addWidget(FPendingOpen);
    buttons->addWidget(FPendingIgnore);
    layout->addLayout(buttons);
    const auto selected = [this] { return FPendingList->currentRow(); };
    connect(FPendingOpen, &QPushButton::clicked, this,
            [this, selected] { AppTray()->OpenEvent(qMax(0, selected())); });
    connect(FPendingList, &QListWidget::itemActivated, this,
            [this](QListWidgetItem* item) { AppTray()->OpenEvent(FPendingList->row(item)); });
    connect(FPendingIgnore, &QPushButton::clicked, this,
            [selected] { ServerQueue()->RemoveEntry(qMax(0, selected())); });
    connect(FPendingList, &QListWidget::currentRowChanged, this, &TMainForm::UpdatePendingButtons);
    FPendingPanel->hide();
    return FPendingPanel;
}

void TMainForm::RefreshPendingList() {
    if (!FPendingList)
        return;
    const TServerQueue* queue = ServerQueue();
    const int row = FPendingList->currentRow();
    FPendingList->clear();
    for (int i = 0; i < queue->Count(); ++i)
        FPendingList->addItem(TServerQueue::HintOf(queue->Entry(i)));
    if (queue->Count() > 0)
        FPendingList->setCurrentRow(qBound(0, row, queue->Count() - 1));
    UpdatePendingButtons();
    // Where the tray shows them, the waiting items need no room in the window.
    const bool shown = !HasTray() && queue->Count() > 0;
    // The taskbar is asked to draw attention when items start to wait.
    if (shown && FPendingPanel->isHidden())
        QApplication::alert(this);
    FPendingPanel->setVisible(shown);
    if (queue->Count() == 0)
        UpdateTitle();
}

void TMainForm::UpdatePendingButtons() {
    const TServerQueue* queue = ServerQueue();
    const int current = qMax(0, FPendingList->currentRow());
    const int kind = current < queue->Count() ? queue->Entry(current).Kind : -1;
    FPendingOpen->setEnabled(kind >= 0 && TAppTray::CanOpen(kind));
    // A file request waits for an answer: it is opened, not put aside.
    FPendingIgnore->setEnabled(kind >= 0 && kind != qkFileRequest);
}

void TMainForm::FlashTitle() {
    if (HasTray() || !AppTray()->IsFlashing()) {
        UpdateTitle();
        return;
    }
    // Without a tray the window's title alternates with what waits.
    if (AppTray()->Frame() % 2 == 1)
        setWindowTitle(AppTray()->Hint());
    else
        UpdateTitle();
}

void TMainForm::ApplyLanguage() {
    FOnlineListView->ApplyLanguage();
    FMenu->ApplyLanguage();
    OnlineFloatWindow()->ApplyLanguage();
    FMsgButton->setToolTip(Translate(QStringLiteral("Send message to selected user")));
    FCheckedMsgButton->setToolTip(Translate(QStringLiteral("Send message to all checked users")));
    FFileButton->setToolTip(Translate(QStringLiteral("Send file to selected user")));
    FRefreshButton->setToolTip(Translate(QStringLiteral("Refresh online user list")));
    FColorButton->setToolTip(Translate(QStringLiteral("Change color sheme")));
    FNetworkTree->ApplyLanguage();
    FNetworkStatus->setAccessibleName(Translate(QStringLiteral("Network Status")));
    // A toolbar too narrow for its buttons offers the rest behind an arrow of its own.
    for (QToolBar* toolBar : findChildren<QToolBar*>())
        if (auto* more = toolBar->findChild<QToolButton*>(QStringLiteral("qt_toolbar_ext_button")))
            more->setAccessibleName(Translate(QStringLiteral("More Commands")));
    // Until the own entry is listed the header keeps "Loading...".
    if (FOwnEntryListed)
        UpdateStateTexts();
    if (FTrayMenu)
        FTrayMenu->ApplyLanguage();
    if (FPendingPanel) {
        FPendingList->setAccessibleName(Translate(QStringLiteral("Pending Items")));
        FPendingOpen->setText(Translate(QStringLiteral("&Open")));
        FPendingIgnore->setText(Translate(QStringLiteral("&Ignore")));
        FPendingOpen->setAccessibleName(Translate(QStringLiteral("Open")));
        FPendingIgnore->setAccessibleName(Translate(QStringLiteral("Ignore")));
    }
}

void TMainForm::UpdateTitle() {
    setWindowTitle(Fmt(QStringLiteral("%s - %s"), TUtilities::ApplicationTitle,
                       ApplicationParams()->Str(spNickname)));
}

void TMainForm::ApplyWindowSettings() {
    const TApplicationParams* params = ApplicationParams();
    setGeometry(params->Int(ipMainFormLeft), params->Int(ipMainFormTop),
                params->Int(ipMainFormWidth), params->Int(ipMainFormHeight));
    FNavBar->SetMaxVisibleGroups(params->Int(ipMaxVisibleGroups));
    if (params->Int(ipActiveGroupIndex) > 0)
        FNavBar->SetActiveGroupIndex(params->Int(ipActiveGroupIndex));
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
    params->Int(ipMaxVisibleGroups) = FNavBar->VisibleGroupCount();
    params->Int(ipActiveGroupIndex) = FNavBar->ActiveGroupIndex();
    try {
        params->SaveWindowParams();
    } catch (const std::exception& error) {
        Utilities()->ShowMessageBox(this, false, mbError, TUtilities::ErrorText(error));
    }
}

void TMainForm::BuildLanguageMenu() {
    QMenu* languages = LanguagesMenu();
    languages->clear();
    delete FLanguageGroup;
    FLanguageGroup = new QActionGroup(this);
    FLanguageGroup->setExclusive(true);
    const QString inUse = ApplicationParams()->Str(spUserInterfaceLanguageInUse);
    for (const TLanguageEntry& language : UserInterfaceLang()->Languages()) {
        // The display name exactly: "&" in a name is a letter, not an accelerator.
        QString caption = language.DisplayName;
        caption.replace(QLatin1Char('&'), QLatin1String("&&"));
        QAction* item = languages->addAction(caption);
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
    FSession->ShutDown();
    SaveWindowSettings();
}

void TMainForm::Notice(const QString& text) {
    TrayNotification()->ShowSimple(text);
    Q_EMIT NoticeShown(text);
}

void TMainForm::ShowError(const QString& text) {
    Utilities()->ShowMessageBox(this, false, mbError, text);
}

void TMainForm::FileRequestCanceled(const TOnlineNotify& cancellation, bool queued) {
    if (TFileRequestWindow* window = AppTray()->RequestWindowFor(cancellation)) {
        window->RequestCanceled();
        return;
    }
    if (!queued)
        AppTray()->ShowFileRequest(cancellation, 1);
}

void TMainForm::FileTransferAborted(const TBroadcastData& batch) {
    if (TFileRequestWindow* window =
            AppTray()->RequestWindowOf(static_cast<quint32>(batch.Handle))) {
        window->TransferTerminated();
        return;
    }
    TOnlineNotify sender;
    sender.Handle = batch.Handle;
    sender.Nickname = batch.Nickname;
    sender.ComputerName = batch.ComputerName;
    sender.IPAddress = batch.IPAddress;
    sender.UserId = batch.UserId;
    AppTray()->ShowFileRequest(sender, 4);
}

void TMainForm::ShowReceivedFiles(const TBroadcastData& batch) {
    if (TFileRequestWindow* window = AppTray()->RequestWindowOf(static_cast<quint32>(batch.Handle)))
        window->FilesArrived();
    AppTray()->ShowReceivedFiles(batch);
}

bool TMainForm::ShowInChatWindow(const QString& peerKey, const TBroadcastData& message) {
    TNewMsgForm* chat = TNewMsgForm::ChatWindowFor(peerKey);
    if (!chat)
        return false;
    chat->ShowReceived(message);
    return true;
}

bool TMainForm::ShowsItemsAtOnce() const {
    return ApplicationParams()->Bool(bpAutoPopupForm);
}

void TMainForm::ShowBroadcast(const TBroadcastData& message) {
    AppTray()->ShowReceivedMessage(message, true);
}

void TMainForm::ShowMessage(const TBroadcastData& message, bool) {
    AppTray()->ShowReceivedMessage(message, false);
}

void TMainForm::ShowFileRequest(std::unique_ptr<TOnlineNotify> request) {
    AppTray()->ShowFileRequest(*request, 2);
}

void TMainForm::customEvent(QEvent* event) {
    auto* message = static_cast<TWindowMessage*>(event);
    switch (message->Message()) {
    case WM_BRV_SHOWMAINWINDOW:
        ShowMainWindow(true);
        QApplication::alert(this);
        return;
    case WM_BRV_IGNOREPENDING:
        TrayNotification()->IgnorePending();
        return;
    case WM_BRV_DISMISSFIRSTEVENT:
        AppTray()->DismissFirstEvent();
        return;
    case WM_BRV_OPENFIRSTEVENT:
        AppTray()->OpenFirstEvent();
        return;
    case WM_BRV_FREESIMPLE:
        TrayNotification()->FreeSimple(reinterpret_cast<TNotificationWindow*>(message->LParam()));
        return;
    case WM_BRV_SENDFILESTORECIPIENT:
        // Files dropped on a message window are offered to its recipient.
        if (auto dropped = message->TakeRecord<TDroppedFiles>())
            TFileForm::ShowFileForm(
                FSession, true, false, dropped->HasNickname, dropped->Recipients, QString(),
                dropped->Paths.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts));
        return;
    default:
        break;
    }
    FSession->Dispatch(*message);
    // Whatever record was not taken over is released with the message.
}
