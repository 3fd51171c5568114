#pragma once

#include <QActionGroup>
#include <QColor>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QToolBar>

class QAction;
class QMenu;
class QToolButton;
class TBRVHeader;
class TNavBar;
class TStateCommands;

// The tag of a menu item, kept in the property "tag" (0 when it has none).
int MenuTag(const QObject* item);
void SetMenuTag(QObject* item, int tag);

// Commands whose windows come with later versions. They stay disabled whatever the enabling
// rules of their menus and buttons say (an action in a disabled group cannot be enabled);
// MakeAvailable hands one back to those rules once its handler is connected.
class TUnavailableCommands : public QActionGroup {
    Q_OBJECT
public:
    explicit TUnavailableCommands(QObject* parent);
    void Add(std::initializer_list<QAction*> items);
    // From now on the item is enabled as its rules say; until they run again, as `enabled`.
    void MakeAvailable(QAction* item, bool enabled = true);
    bool Contains(QAction* item) const { return actions().contains(item); }
};

// The main window's menu toolbar: text buttons over a vertical gradient, a light hot-track
// colour under the pointer.
class TMainToolBar : public QToolBar {
    Q_OBJECT
public:
    explicit TMainToolBar(QWidget* parent = nullptr);
    QColor GradientStartColor() const { return FStart; }
    QColor GradientEndColor() const { return FEnd; }
    void SetGradientColors(const QColor& start, const QColor& end);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor FStart;
    QColor FEnd;
};

// The menus of the main window: the main menu "&File", "&View", "&Tools", "&Help" (shown by
// the menu toolbar), the header's state menu and the colour scheme menu, with the handlers
// that belong to the window's frame: colour schemes, the active panel, help, home page, mail
// and About. Items whose windows do not exist yet are kept disabled by NotAvailableYet.
class TMainMenu : public QObject {
    Q_OBJECT
public:
    explicit TMainMenu(QWidget* owner);

    // mmMain
    QMenu* miMainFile;
    QAction* miMainManage;
    QAction* miMainCallExplorer;
    QMenu* miMainState;
    QAction* miMainOnline;
    QAction* miMainBusy;
    QAction* miMainAway;
    QAction* miMainStateSetup;
    QAction* miMainChangeNick;
    QAction* miMainExit;
    QMenu* miMainView;
    QAction* miMainAOT;
    QAction* miMainShowOnlineUser;
    QAction* miMainShowNetwork;
    QAction* miMainRefreshList;
    QAction* miMainRefreshNetwork;
    QMenu* miLanguages;
    QMenu* miMainTools;
    QAction* miLogManage;
    QAction* miMainConsole;
    QAction* miMainBroadcast;
    QAction* miMainPlaySound;
    QAction* miMainSettings;
    QMenu* miMainHelp;
    QAction* miMainContent;
    QAction* miMainHomePage;
    QAction* miMainEmail;
    QAction* miCheckNewVerLocal;
    QAction* miMainAbout;
    // pmHeader
    QMenu* pmHeader;
    QAction* miHeaderOnline;
    QAction* miHeaderBusy;
    QAction* miHeaderAway;
    QAction* miHeaderSetup;
    QAction* miHeaderChangeName;
    // pmNavBarColor
    QMenu* pmNavBarColor;
    QAction* miBlue;
    QAction* miSilver;
    QAction* miBlack;
    QAction* miInvert;

    // The main window's commands that have no window to open yet; the window adds its own.
    TUnavailableCommands* NotAvailableYet;

    // The four top-level menus in order.
    QList<QMenu*> TopMenus() const { return {miMainFile, miMainView, miMainTools, miMainHelp}; }
    // tbMain: the menu toolbar with the buttons tbtnFile, tbtnView, tbtnTools, tbtnHelp.
    TMainToolBar* BuildToolBar(QWidget* parent);
    TMainToolBar* ToolBar() const { return FToolBar; }

    // Every caption through Translate; the toolbar buttons take the menus' captions.
    void ApplyLanguage();

    // The header gets pmHeader as its drop-down menu and its title from ApplyLanguage.
    void AttachHeader(TBRVHeader* header);
    // The "Show" items switch its groups; its group changes enable the View items.
    void AttachNavBar(TNavBar* navBar);
    // The panel under the online list that takes a scheme's second colour.
    void AttachToolPanel(QWidget* panel);
    // The state items of the File and header menus, setup and nickname commands.
    void ConnectStateCommands(TStateCommands* commands);

    // Gives the navigation bar, the menu toolbar and the header the scheme; remembers it in
    // spColorScheme. Also reported through ColorSchemeApplied for other windows.
    void ApplyColorScheme(const QString& name);
    // A scheme item: nothing when the scheme is the current one (without regard to case).
    void miBlueClick(QAction* item);
    // Flips bpInvertGradient and applies the current scheme again.
    void miInvertClick();
    void NavBarMainActiveGroupChanged(int index);
    // Makes the item's tag (0 or 1) the active group.
    void ChangeActiveGroupExecute(QAction* item);
    // The About window, modal.
    void LoadAboutFormExecute();
    // "&Explore Folder...": the received-files folder (made when missing) in the desktop's file
    // manager; a failure is shown in an error box.
    void miMainCallExplorerClick();

Q_SIGNALS:
    void ColorSchemeApplied(const QString& name, const QColor& start, const QColor& end);

private:
    QAction* AddItem(QMenu* menu, const char* objectName, int tag = 0);
    QMenu* AddMenu(QMenu* parent, const char* objectName);
    void CreateMainMenu();
    void CreateHeaderMenu();
    void CreateColorMenu();

    QPointer<QWidget> FOwner;
    QPointer<TMainToolBar> FToolBar;
    QPointer<TBRVHeader> FHeader;
    QPointer<TNavBar> FNavBar;
    QPointer<QWidget> FToolPanel;
    QString FCheckedScheme;
};
