#include "main/MainMenuUnit.h"

#include "env/AppImagesUnit.h"
#include "env/ParamsUnit.h"
#include "env/UILangUnit.h"
#include "env/UtilsUnit.h"
#include "main/AboutUnit.h"
#include "main/BRVHeader.h"
#include "env/ColorSchemeUnit.h"
#include "main/NavBarUnit.h"
#include "main/StateCommandsUnit.h"
#include "platform/TextFormat.h"

#include <QAction>
#include <QDesktopServices>
#include <QDir>
#include <QLinearGradient>
#include <QMenu>
#include <QPainter>
#include <QToolButton>
#include <QUrl>

int MenuTag(const QObject* item) {
    return item ? item->property("tag").toInt() : 0;
}

void SetMenuTag(QObject* item, int tag) {
    item->setProperty("tag", tag);
}

TUnavailableCommands::TUnavailableCommands(QObject* parent) : QActionGroup(parent) {
    setObjectName(QStringLiteral("NotAvailableYet"));
    setExclusionPolicy(ExclusionPolicy::None);
    setEnabled(false);
}

void TUnavailableCommands::Add(std::initializer_list<QAction*> items) {
    for (QAction* item : items)
        addAction(item);
}

void TUnavailableCommands::MakeAvailable(QAction* item, bool enabled) {
    removeAction(item);
    item->setEnabled(enabled);
}

TMainToolBar::TMainToolBar(QWidget* parent)
    : QToolBar(parent), FStart(ColorScheme::FromBgr(0xF5F5F5)),
      FEnd(ColorScheme::FromBgr(0xDCDCDC)) {
    setObjectName(QStringLiteral("tbMain"));
    setMovable(false);
    setFloatable(false);
    setFixedHeight(27);
    setToolButtonStyle(Qt::ToolButtonTextOnly);
    setContextMenuPolicy(Qt::PreventContextMenu);
    const QColor hot = ColorScheme::FromBgr(0xEFD3C6);
    setStyleSheet(QStringLiteral("QToolButton { border: 1px solid transparent; padding: 1px 6px; }"
                                 "QToolButton:hover, QToolButton:pressed { background: %1; "
                                 "border-color: %2; }"
                                 "QToolButton::menu-indicator { image: none; width: 0px; }")
                      .arg(hot.name(), hot.darker(140).name()));
}

void TMainToolBar::SetGradientColors(const QColor& start, const QColor& end) {
    FStart = start;
    FEnd = end;
    update();
}

void TMainToolBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QLinearGradient gradient(0, 0, 0, height());
    gradient.setColorAt(0, FStart);
    gradient.setColorAt(1, FEnd);
    painter.fillRect(rect(), gradient);
}

TMainMenu::TMainMenu(QWidget* owner) : QObject(owner), FOwner(owner) {
    CreateMainMenu();
    CreateHeaderMenu();
    CreateColorMenu();
    ApplyLanguage();
}

QAction* TMainMenu::AddItem(QMenu* menu, const char* objectName, int tag) {
    QAction* item = menu->addAction(QString());
    item->setObjectName(QString::fromLatin1(objectName));
    if (tag)
        SetMenuTag(item, tag);
    return item;
}

QMenu* TMainMenu::AddMenu(QMenu* parent, const char* objectName) {
    auto* menu = parent ? parent->addMenu(QString()) : new QMenu(FOwner);
    menu->setObjectName(QString::fromLatin1(objectName));
    menu->menuAction()->setObjectName(QString::fromLatin1(objectName) + QStringLiteral("Item"));
    return menu;
}

void TMainMenu::CreateMainMenu() {
    const TApplicationParams* params = ApplicationParams();

    miMainFile = AddMenu(nullptr, "miMainFile");
    miMainManage = AddItem(miMainFile, "miMainManage", 1306);
    miMainCallExplorer = AddItem(miMainFile, "miMainCallExplorer");
    miMainFile->addSeparator();
    miMainState = AddMenu(miMainFile, "miMainState");
    miMainOnline = AddItem(miMainState, "miMainOnline", TStateCommands::tagOnline);
    miMainBusy = AddItem(miMainState, "miMainBusy", TStateCommands::tagBusy);
    miMainAway = AddItem(miMainState, "miMainAway", TStateCommands::tagAway);
    miMainState->addSeparator();
    miMainStateSetup = AddItem(miMainState, "miMainStateSetup");
    miMainChangeNick = AddItem(miMainFile, "miMainChangeNick");
    miMainFile->addSeparator();
    miMainExit = AddItem(miMainFile, "miMainExit");

    miMainView = AddMenu(nullptr, "miMainView");
    miMainAOT = AddItem(miMainView, "miMainAOT");
    miMainAOT->setCheckable(true);
    miMainAOT->setChecked(params->Bool(bpMainWindowAlwaysOnTop));
    miMainView->addSeparator();
    miMainShowOnlineUser = AddItem(miMainView, "miMainShowOnlineUser");
    SetMenuTag(miMainShowOnlineUser, 0);
    miMainShowNetwork = AddItem(miMainView, "miMainShowNetwork", 1);
    miMainView->addSeparator();
    miMainRefreshList = AddItem(miMainView, "miMainRefreshList");
    miMainRefreshNetwork = AddItem(miMainView, "miMainRefreshNetwork");
    for (QAction* item :
         {miMainShowOnlineUser, miMainShowNetwork, miMainRefreshList, miMainRefreshNetwork})
        item->setEnabled(false);
    miMainView->addSeparator();
    miLanguages = AddMenu(miMainView, "miLanguages");

    miMainTools = AddMenu(nullptr, "miMainTools");
    miLogManage = AddItem(miMainTools, "miLogManage");
    miMainTools->addSeparator();
    miMainConsole = AddItem(miMainTools, "miMainConsole", 1101);
    miMainBroadcast = AddItem(miMainTools, "miMainBroadcast", 1201);
    miMainTools->addSeparator();
    miMainPlaySound = AddItem(miMainTools, "miMainPlaySound");
    miMainPlaySound->setCheckable(true);
    miMainPlaySound->setChecked(params->Bool(bpPlaySound));
    miMainTools->addSeparator();
    miMainSettings = AddItem(miMainTools, "miMainSettings");

    miMainHelp = AddMenu(nullptr, "miMainHelp");
    miMainContent = AddItem(miMainHelp, "miMainContent");
    miMainContent->setShortcut(QKeySequence(Qt::Key_F1));
    miMainContent->setShortcutContext(Qt::ApplicationShortcut);
    miMainHelp->addSeparator();
    miMainHomePage = AddItem(miMainHelp, "miMainHomePage");
    miMainEmail = AddItem(miMainHelp, "miMainEmail");
    miMainHelp->addSeparator();
    miCheckNewVerLocal = AddItem(miMainHelp, "miCheckNewVerLocal");
    miMainHelp->addSeparator();
    miMainAbout = AddItem(miMainHelp, "miMainAbout");
    // F1 works while the window is up even though the menu is never shown.
    if (FOwner)
        FOwner->addAction(miMainContent);

    NotAvailableYet = new TUnavailableCommands(this);
    NotAvailableYet->Add({miMainManage, miMainConsole, miMainBroadcast, miMainSettings, miLogManage,
                          miCheckNewVerLocal, miMainRefreshNetwork});
    connect(miMainCallExplorer, &QAction::triggered, this, &TMainMenu::miMainCallExplorerClick);
    connect(miMainContent, &QAction::triggered, this, [] { Utilities()->ShowHelp(); });
    connect(miMainHomePage, &QAction::triggered, this, [] { Utilities()->OpenHomePage(); });
    connect(miMainEmail, &QAction::triggered, this, [] { Utilities()->MailToAuthor(); });
    connect(miMainAbout, &QAction::triggered, this, &TMainMenu::LoadAboutFormExecute);
    for (QAction* item : {miMainShowOnlineUser, miMainShowNetwork})
        connect(item, &QAction::triggered, this, [this, item] { ChangeActiveGroupExecute(item); });
}

void TMainMenu::CreateHeaderMenu() {
    pmHeader = AddMenu(nullptr, "pmHeader");
    miHeaderOnline = AddItem(pmHeader, "miHeaderOnline", TStateCommands::tagOnline);
    miHeaderBusy = AddItem(pmHeader, "miHeaderBusy", TStateCommands::tagBusy);
    miHeaderAway = AddItem(pmHeader, "miHeaderAway", TStateCommands::tagAway);
    pmHeader->addSeparator();
    miHeaderSetup = AddItem(pmHeader, "miHeaderSetup");
    miHeaderChangeName = AddItem(pmHeader, "miHeaderChangeName");
    const struct {
        QAction* Item;
        const char* Image;
    } images[] = {
        {miHeaderOnline, "ONLINESTATE_PRESENT"},  {miHeaderBusy, "ONLINESTATE_BUSY"},
        {miHeaderAway, "ONLINESTATE_AWAY"},       {miHeaderSetup, "ONLINESTATE_SETUP"},
        {miHeaderChangeName, "U_CHANGENICKNAME"},
    };
    for (const auto& image : images)
        image.Item->setIcon(AppImages()->Icon(QString::fromLatin1(image.Image)));
}

void TMainMenu::CreateColorMenu() {
    pmNavBarColor = AddMenu(nullptr, "pmNavBarColor");
    miBlue = AddItem(pmNavBarColor, "miBlue");
    miSilver = AddItem(pmNavBarColor, "miSilver");
    miBlack = AddItem(pmNavBarColor, "miBlack");
    // The scheme's name, independent of the caption's language.
    miBlue->setData(QStringLiteral("Blue"));
    miSilver->setData(QStringLiteral("Silver"));
    miBlack->setData(QStringLiteral("Black"));
    pmNavBarColor->addSeparator();
    miInvert = AddItem(pmNavBarColor, "miInvert");
    for (QAction* item : {miBlue, miSilver, miBlack, miInvert})
        item->setCheckable(true);
    miInvert->setChecked(ApplicationParams()->Bool(bpInvertGradient));
    for (QAction* item : {miBlue, miSilver, miBlack})
        connect(item, &QAction::triggered, this, [this, item] { miBlueClick(item); });
    connect(miInvert, &QAction::triggered, this, &TMainMenu::miInvertClick);
}

TMainToolBar* TMainMenu::BuildToolBar(QWidget* parent) {
    auto* toolBar = new TMainToolBar(parent);
    const char* names[] = {"tbtnFile", "tbtnView", "tbtnTools", "tbtnHelp"};
    const QList<QMenu*> menus = TopMenus();
    for (int i = 0; i < menus.size(); ++i) {
        auto* button = new QToolButton(toolBar);
        button->setObjectName(QString::fromLatin1(names[i]));
        button->setMenu(menus[i]);
        button->setPopupMode(QToolButton::InstantPopup);
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        button->setAutoRaise(true);
        button->setText(menus[i]->title());
        toolBar->addWidget(button);
    }
    FToolBar = toolBar;
    const ColorScheme::TGradient gradient = ColorScheme::GradientOf(
        ApplicationParams()->Str(spColorScheme), ApplicationParams()->Bool(bpInvertGradient));
    toolBar->SetGradientColors(gradient.Start, gradient.End);
    return toolBar;
}

void TMainMenu::ApplyLanguage() {
    const struct {
        QObject* Control;
        QString Text;
    } captions[] = {
        {miMainFile, Translate(QStringLiteral("&File"))},
        {miMainManage, Translate(QStringLiteral("&Manage Files..."))},
        {miMainCallExplorer, Translate(QStringLiteral("&Explore Folder..."))},
        {miMainState, Translate(QStringLiteral("My Online S&tate"))},
        {miMainOnline, Translate(QStringLiteral("&Online"))},
        {miMainBusy, Translate(QStringLiteral("&Busy"))},
        {miMainAway, Translate(QStringLiteral("&Away"))},
        {miMainStateSetup, Translate(QStringLiteral("Online State &Setup..."))},
        {miMainChangeNick, Translate(QStringLiteral("&Change My Nickname..."))},
        {miMainExit, Translate(QStringLiteral("E&xit"))},
        {miMainView, Translate(QStringLiteral("&View"))},
        {miMainAOT, Translate(QStringLiteral("&Always On Top"))},
        {miMainShowOnlineUser, Translate(QStringLiteral("Show &Online User Panel"))},
        {miMainShowNetwork, Translate(QStringLiteral("Show &Windows Network Panel"))},
        {miMainRefreshList, Translate(QStringLiteral("Refresh Online &User"))},
        {miMainRefreshNetwork, Translate(QStringLiteral("Refresh Windows &Network"))},
        {miLanguages, Translate(QStringLiteral("&Languages"))},
        {miMainTools, Translate(QStringLiteral("&Tools"))},
        {miMainConsole, Translate(QStringLiteral("Send &Console Message..."))},
        {miMainBroadcast, Translate(QStringLiteral("&Broadcast Message..."))},
        {miMainPlaySound, Translate(QStringLiteral("&Play Sound"))},
        {miMainSettings, Translate(QStringLiteral("&Options..."))},
        {miMainHelp, Translate(QStringLiteral("&Help"))},
        {miMainContent, Translate(QStringLiteral("&Content"))},
        {miMainHomePage, Translate(QStringLiteral("Brevio &Home Page"))},
        {miMainEmail, Translate(QStringLiteral("&Send Author Email"))},
        {miMainAbout, Translate(QStringLiteral("&About..."))},
        {miCheckNewVerLocal, Translate(QStringLiteral("Check &New Version (Local)..."))},
        {miHeaderOnline, Translate(QStringLiteral("Online"))},
        {miHeaderBusy, Translate(QStringLiteral("Busy"))},
        {miHeaderAway, Translate(QStringLiteral("Away"))},
        {miHeaderSetup, Translate(QStringLiteral("Online State Setup..."))},
        {miHeaderChangeName, Translate(QStringLiteral("Change My Nickname..."))},
        {miLogManage, Translate(QStringLiteral("&Log Management..."))},
        {miBlue, Translate(QStringLiteral("Blue"))},
        {miBlack, Translate(QStringLiteral("Black"))},
        {miSilver, Translate(QStringLiteral("Silver"))},
        {miInvert, Translate(QStringLiteral("Invert Gradient"))},
    };
    for (const auto& caption : captions) {
        if (auto* menu = qobject_cast<QMenu*>(caption.Control))
            menu->setTitle(caption.Text);
        else if (auto* item = qobject_cast<QAction*>(caption.Control))
            item->setText(caption.Text);
    }
    if (FHeader) {
        FHeader->SetCaptionTitle(Translate(QStringLiteral("My Online State:")));
        FHeader->SetCaptionContent(Translate(QStringLiteral("Loading...")));
        FHeader->update();
    }
    if (FNavBar) {
        const struct {
            const char* Name;
            QString Caption;
        } groups[] = {
            {"nbGroupOnline", Translate(QStringLiteral("Online User List"))},
            {"nbGroupNetwork", Translate(QStringLiteral("Network Neighborhood"))},
        };
        for (const auto& group : groups)
            FNavBar->SetGroupCaption(FNavBar->GroupIndexOf(QString::fromLatin1(group.Name)),
                                     group.Caption);
        FNavBar->ApplyLanguage();
    }
    if (FToolBar) {
        const char* names[] = {"tbtnFile", "tbtnView", "tbtnTools", "tbtnHelp"};
        const QList<QMenu*> menus = TopMenus();
        for (int i = 0; i < menus.size(); ++i)
            if (auto* button = FToolBar->findChild<QToolButton*>(QString::fromLatin1(names[i])))
                button->setText(menus[i]->title());
    }
}

void TMainMenu::AttachHeader(TBRVHeader* header) {
    FHeader = header;
    if (!header)
        return;
    header->SetDropDownMenu(pmHeader);
    header->SetCaptionTitle(Translate(QStringLiteral("My Online State:")));
    header->SetCaptionContent(Translate(QStringLiteral("Loading...")));
    header->update();
}

void TMainMenu::AttachNavBar(TNavBar* navBar) {
    FNavBar = navBar;
    if (!navBar)
        return;
    connect(navBar, &TNavBar::ActiveGroupChanged, this, &TMainMenu::NavBarMainActiveGroupChanged);
    NavBarMainActiveGroupChanged(navBar->ActiveGroupIndex());
}

void TMainMenu::AttachToolPanel(QWidget* panel) {
    FToolPanel = panel;
}

void TMainMenu::ConnectStateCommands(TStateCommands* commands) {
    for (QAction* item :
         {miMainOnline, miMainBusy, miMainAway, miHeaderOnline, miHeaderBusy, miHeaderAway})
        connect(item, &QAction::triggered, commands,
                [commands, item] { commands->ChangeOnlineStateExecute(item); });
    for (QAction* item : {miMainStateSetup, miHeaderSetup})
        connect(item, &QAction::triggered, commands, &TStateCommands::LoadOnlineStateFormExecute);
    for (QAction* item : {miMainChangeNick, miHeaderChangeName})
        connect(item, &QAction::triggered, commands, &TStateCommands::ChangeUserNameExecute);
}

void TMainMenu::ApplyColorScheme(const QString& name) {
    const QString scheme = ColorScheme::CanonicalName(name);
    if (FNavBar)
        FNavBar->SetColorSchemeName(scheme);

    for (QAction* item : {miBlue, miSilver, miBlack})
        item->setChecked(item->data().toString() == scheme);
    if (FCheckedScheme != scheme && FToolPanel) {
        QPalette colors = FToolPanel->palette();
        colors.setColor(QPalette::Window, ColorScheme::ColorsOf(scheme).Second);
        FToolPanel->setPalette(colors);
        FToolPanel->setAutoFillBackground(true);
    }
    FCheckedScheme = scheme;

    TApplicationParams* params = ApplicationParams();
    const ColorScheme::TGradient gradient =
        ColorScheme::GradientOf(scheme, params->Bool(bpInvertGradient));
    if (FToolBar)
        FToolBar->SetGradientColors(gradient.Start, gradient.End);
    if (FHeader) {
        FHeader->SetGradientStartColor(gradient.Start);
        FHeader->SetGradientEndColor(gradient.End);
        FHeader->update();
    }
    params->Str(spColorScheme) = scheme;
    Q_EMIT ColorSchemeApplied(scheme, gradient.Start, gradient.End);
}

void TMainMenu::miBlueClick(QAction* item) {
    const QString scheme = item->data().toString();
    if (scheme.compare(ApplicationParams()->Str(spColorScheme), Qt::CaseInsensitive) == 0) {
        // The click toggled the check mark; the scheme stays and keeps it.
        item->setChecked(true);
        return;
    }
    ApplyColorScheme(scheme);
}

void TMainMenu::miInvertClick() {
    TApplicationParams* params = ApplicationParams();
    params->Bool(bpInvertGradient) = !params->Bool(bpInvertGradient);
    miInvert->setChecked(params->Bool(bpInvertGradient));
    ApplyColorScheme(params->Str(spColorScheme));
}

void TMainMenu::NavBarMainActiveGroupChanged(int index) {
    const bool online = index == 0;
    miMainRefreshList->setEnabled(online);
    miMainShowNetwork->setEnabled(online);
    miMainRefreshNetwork->setEnabled(!online);
    miMainShowOnlineUser->setEnabled(!online);
}

void TMainMenu::ChangeActiveGroupExecute(QAction* item) {
    if (FNavBar)
        FNavBar->SetActiveGroupIndex(MenuTag(item));
}

void TMainMenu::LoadAboutFormExecute() {
    TAboutForm form(FOwner);
    form.exec();
}

void TMainMenu::miMainCallExplorerClick() {
    const QString folder = ApplicationParams()->Str(spArrivedFilesFolder);
    QString failure;
    if (!QDir().mkpath(folder))
        failure = Fmt(Translate(QStringLiteral("Unable to create the folder %s")), folder);
    else if (!QDesktopServices::openUrl(QUrl::fromLocalFile(folder)))
        failure = Fmt(Translate(QStringLiteral("Unable to open the folder %s")), folder);
    if (!failure.isEmpty())
        Utilities()->ShowMessageBox(FOwner, false, mbError, failure);
}
