#include "main/AboutUnit.h"
#include "main/BRVHeader.h"
#include "env/ColorSchemeUnit.h"
#include "main/MainMenuUnit.h"
#include "main/NavBarUnit.h"
#include "main/ThreeStateButton.h"

#include "env/ParamsUnit.h"
#include "env/UILangUnit.h"
#include "tests/TestSupport.h"

#include <QAction>
#include <QApplication>
#include <QEnterEvent>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>

namespace {

// Colours drawn by a gradient are compared with a little room for rounding.
::testing::AssertionResult Near(const QColor& actual, const QColor& expected) {
    if (qAbs(actual.red() - expected.red()) <= 4 && qAbs(actual.green() - expected.green()) <= 4 &&
        qAbs(actual.blue() - expected.blue()) <= 4)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << qPrintable(actual.name()) << " is not near " << qPrintable(expected.name());
}

TEST(ColorSchemeTest, SchemesGiveTheirColoursAndGradients) {
    EXPECT_EQ(ColorScheme::FromBgr(0xFFD4B3), QColor(0xB3, 0xD4, 0xFF));
    const struct {
        const char* Name;
        quint32 First;
        quint32 Second;
        const char* Canonical;
    } cases[] = {
        {"Blue", 0xFFD4B3, 0xFFEDDF, "Blue"},    {"bLUE", 0xFFD4B3, 0xFFEDDF, "Blue"},
        {"Black", 0xC0C0C0, 0xEEEEEE, "Black"},  {"Silver", 0xDCDCDC, 0xF5F5F5, "Silver"},
        {"Olive", 0xDCDCDC, 0xF5F5F5, "Silver"}, {"", 0xDCDCDC, 0xF5F5F5, "Silver"},
    };
    for (const auto& c : cases) {
        const QString name = QString::fromLatin1(c.Name);
        EXPECT_EQ(ColorScheme::CanonicalName(name), QString::fromLatin1(c.Canonical));
        const auto colors = ColorScheme::ColorsOf(name);
        EXPECT_EQ(colors.First, ColorScheme::FromBgr(c.First)) << c.Name;
        EXPECT_EQ(colors.Second, ColorScheme::FromBgr(c.Second)) << c.Name;
        const auto plain = ColorScheme::GradientOf(name, false);
        EXPECT_EQ(plain.Start, colors.Second);
        EXPECT_EQ(plain.End, colors.First);
        const auto inverted = ColorScheme::GradientOf(name, true);
        EXPECT_EQ(inverted.Start, colors.First);
        EXPECT_EQ(inverted.End, colors.Second);
    }
}

class FrameTest : public TFreshInstallation {};

TEST_F(FrameTest, HeaderPaintsItsGradientStateIconAndPlacesItsButton) {
    TBRVHeader header;
    EXPECT_EQ(header.sizeHint().height(), 40);
    EXPECT_EQ(header.GradientStartColor(), ColorScheme::FromBgr(0xDCDCDC));
    EXPECT_EQ(header.GradientEndColor(), ColorScheme::FromBgr(0xF5F5F5));
    EXPECT_EQ(header.LoadedState(), 3);
    header.resize(300, 40);
    EXPECT_EQ(header.DropDownButton()->geometry(), QRect(40, 19, 17, 17));

    const QColor start(0x20, 0x40, 0xA0);
    const QColor end(0xF0, 0xE0, 0x10);
    header.SetGradientStartColor(start);
    header.SetGradientEndColor(end);
    const QImage plain = header.grab().toImage();
    // End colour at the top, start colour at the bottom, inside the one-pixel bevel.
    EXPECT_TRUE(Near(plain.pixelColor(250, 1), end));
    EXPECT_TRUE(Near(plain.pixelColor(250, 38), start));
    EXPECT_EQ(header.LoadedState(), 0);

    header.SetState(2);
    const QImage away = header.grab().toImage();
    EXPECT_EQ(header.LoadedState(), 2);
    EXPECT_NE(away.copy(4, 4, 32, 32), plain.copy(4, 4, 32, 32));
    // Text and button leave the gradient's far end untouched.
    EXPECT_EQ(away.copy(200, 0, 100, 40), plain.copy(200, 0, 100, 40));

    header.resize(300, 50);
    header.grab(); // delivers the resize of the hidden header
    EXPECT_EQ(header.DropDownButton()->pos(), QPoint(40, 29));
}

TEST_F(FrameTest, DropDownButtonShowsItsStatesAndPopsUpItsMenu) {
    TThreeStateButton button;
    button.SetButtonNormalImageRes(QStringLiteral("U_DROPBUTTON_NORMAL"));
    button.SetButtonHotImageRes(QStringLiteral("U_DROPBUTTON_HOT"));
    button.SetButtonPressedImageRes(QStringLiteral("U_DROPBUTTON_PRESSED"));
    EXPECT_EQ(button.size(), QSize(17, 17));
    EXPECT_EQ(button.cursor().shape(), Qt::PointingHandCursor);
    const QImage normal = button.Picture().toImage();
    EXPECT_FALSE(normal.isNull());

    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(&button, &enter);
    EXPECT_EQ(button.ButtonState(), TThreeStateButton::bsHot);
    EXPECT_NE(button.Picture().toImage(), normal);
    QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(button.ButtonState(), TThreeStateButton::bsPressed);
    QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(button.ButtonState(), TThreeStateButton::bsHot); // no menu
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&button, &leave);
    EXPECT_EQ(button.ButtonState(), TThreeStateButton::bsNormal);
    EXPECT_EQ(button.Picture().toImage(), normal);

    QMenu menu;
    menu.addAction(QStringLiteral("Online"));
    button.SetDropDownMenu(&menu);
    QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(menu.isVisible());
    EXPECT_EQ(button.ButtonState(), TThreeStateButton::bsNormal);
    menu.close();
}

TEST_F(FrameTest, MainMenuHoldsEveryItemWithTagsAndTranslatedCaptions) {
    WriteFile(QStringLiteral("Languages/Test.lng"),
              "[Info]\nLanguage=Test\n[String]\n&File=&Datei\nblue=Blau\n"
              "My Online State:=Mein Status:\nOnline User List=Benutzer\n");
    QWidget owner;
    TMainMenu menu(&owner);
    TMainToolBar* toolBar = menu.BuildToolBar(&owner);
    TBRVHeader header(&owner);
    menu.AttachHeader(&header);
    TNavBar navBar(&owner);
    CreateMainNavBarGroups(&navBar, new QWidget, new QWidget);
    menu.AttachNavBar(&navBar);

    const struct {
        const char* Name;
        const char* Caption;
        int Tag;
    } items[] = {
        {"miMainManage", "&Manage Files...", 1306},
        {"miMainCallExplorer", "&Explore Folder...", 0},
        {"miMainOnline", "&Online", 1001},
        {"miMainBusy", "&Busy", 1002},
        {"miMainAway", "&Away", 1003},
        {"miMainStateSetup", "Online State &Setup...", 0},
        {"miMainChangeNick", "&Change My Nickname...", 0},
        {"miMainExit", "E&xit", 0},
        {"miMainAOT", "&Always On Top", 0},
        {"miMainShowOnlineUser", "Show &Online User Panel", 0},
        {"miMainShowNetwork", "Show &Windows Network Panel", 1},
        {"miMainRefreshList", "Refresh Online &User", 0},
        {"miMainRefreshNetwork", "Refresh Windows &Network", 0},
        {"miLogManage", "&Log Management...", 0},
        {"miMainConsole", "Send &Console Message...", 1101},
        {"miMainBroadcast", "&Broadcast Message...", 1201},
        {"miMainPlaySound", "&Play Sound", 0},
        {"miMainSettings", "&Options...", 0},
        {"miMainContent", "&Content", 0},
        {"miMainHomePage", "Brevio &Home Page", 0},
        {"miMainEmail", "&Send Author Email", 0},
        {"miCheckNewVerLocal", "Check &New Version (Local)...", 0},
        {"miMainAbout", "&About...", 0},
        {"miHeaderOnline", "Online", 1001},
        {"miHeaderBusy", "Busy", 1002},
        {"miHeaderAway", "Away", 1003},
        {"miHeaderSetup", "Online State Setup...", 0},
        {"miHeaderChangeName", "Change My Nickname...", 0},
        {"miBlue", "Blue", 0},
        {"miSilver", "Silver", 0},
        {"miBlack", "Black", 0},
        {"miInvert", "Invert Gradient", 0},
    };
    for (const auto& c : items) {
        auto* item = owner.findChild<QAction*>(QString::fromLatin1(c.Name));
        ASSERT_NE(item, nullptr) << c.Name;
        EXPECT_EQ(item->text(), QString::fromLatin1(c.Caption)) << c.Name;
        EXPECT_EQ(MenuTag(item), c.Tag) << c.Name;
    }
    const QStringList titles = {QStringLiteral("&File"), QStringLiteral("&View"),
                                QStringLiteral("&Tools"), QStringLiteral("&Help")};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(menu.TopMenus().at(i)->title(), titles.at(i));
    EXPECT_EQ(menu.miMainState->title(), QStringLiteral("My Online S&tate"));
    EXPECT_EQ(menu.miMainContent->shortcut(), QKeySequence(Qt::Key_F1));
    EXPECT_TRUE(menu.miMainAOT->isCheckable());
    EXPECT_TRUE(menu.miMainPlaySound->isCheckable());
    EXPECT_EQ(header.DropDownMenu(), menu.pmHeader);
    EXPECT_EQ(header.CaptionTitle(), QStringLiteral("My Online State:"));
    EXPECT_EQ(header.CaptionContent(), QStringLiteral("Loading..."));
    EXPECT_EQ(toolBar->objectName(), QStringLiteral("tbMain"));
    EXPECT_EQ(toolBar->height(), 27);
    auto* fileButton = toolBar->findChild<QToolButton*>(QStringLiteral("tbtnFile"));
    ASSERT_NE(fileButton, nullptr);
    EXPECT_EQ(fileButton->menu(), menu.miMainFile);
    EXPECT_EQ(fileButton->text(), QStringLiteral("&File"));

    // Items whose windows do not exist yet are disabled and cannot be triggered; once one has
    // its handler it is handed back.
    for (QAction* item :
         {menu.miMainManage, menu.miMainConsole, menu.miMainBroadcast, menu.miMainSettings,
          menu.miLogManage, menu.miCheckNewVerLocal, menu.miMainRefreshNetwork}) {
        EXPECT_FALSE(item->isEnabled()) << qPrintable(item->objectName());
        QSignalSpy triggered(item, &QAction::triggered);
        item->trigger();
        EXPECT_EQ(triggered.count(), 0) << qPrintable(item->objectName());
    }
    for (QAction* item : {menu.miMainCallExplorer, menu.miMainAbout, menu.miMainContent,
                          menu.miMainStateSetup, menu.miMainChangeNick, menu.miMainExit})
        EXPECT_TRUE(item->isEnabled()) << qPrintable(item->objectName());
    menu.NotAvailableYet->MakeAvailable(menu.miMainSettings);
    EXPECT_TRUE(menu.miMainSettings->isEnabled());
    EXPECT_FALSE(menu.NotAvailableYet->Contains(menu.miMainSettings));

    ASSERT_TRUE(UserInterfaceLang()->SetLanguage(QStringLiteral("Test")));
    menu.ApplyLanguage();
    EXPECT_EQ(menu.miMainFile->title(), QStringLiteral("&Datei"));
    EXPECT_EQ(fileButton->text(), QStringLiteral("&Datei"));
    EXPECT_EQ(menu.miBlue->text(), QStringLiteral("Blau"));
    EXPECT_EQ(menu.miBlue->data().toString(), QStringLiteral("Blue"));
    EXPECT_EQ(header.CaptionTitle(), QStringLiteral("Mein Status:"));
    EXPECT_EQ(navBar.GroupCaption(0), QStringLiteral("Benutzer"));
    EXPECT_EQ(navBar.GroupCaption(1), QStringLiteral("Network Neighborhood"));
}

TEST_F(FrameTest, ColourSchemesApplyOnceAndInvertTheGradient) {
    QWidget owner;
    TMainMenu menu(&owner);
    TMainToolBar* toolBar = menu.BuildToolBar(&owner);
    TBRVHeader header(&owner);
    header.resize(300, 40);
    menu.AttachHeader(&header);
    QWidget toolPanel(&owner);
    menu.AttachToolPanel(&toolPanel);
    QSignalSpy applied(&menu, &TMainMenu::ColorSchemeApplied);

    menu.ApplyColorScheme(ApplicationParams()->Str(spColorScheme));
    EXPECT_TRUE(menu.miSilver->isChecked());
    EXPECT_FALSE(menu.miInvert->isChecked());

    menu.miBlue->trigger();
    const auto blue = ColorScheme::ColorsOf(QStringLiteral("Blue"));
    EXPECT_TRUE(menu.miBlue->isChecked());
    EXPECT_FALSE(menu.miSilver->isChecked());
    EXPECT_FALSE(menu.miBlack->isChecked());
    EXPECT_EQ(header.GradientStartColor(), blue.Second);
    EXPECT_EQ(header.GradientEndColor(), blue.First);
    EXPECT_EQ(toolBar->GradientStartColor(), blue.Second);
    EXPECT_EQ(toolBar->GradientEndColor(), blue.First);
    EXPECT_EQ(toolPanel.palette().color(QPalette::Window), blue.Second);
    EXPECT_EQ(ApplicationParams()->Str(spColorScheme), QStringLiteral("Blue"));
    ASSERT_EQ(applied.count(), 2);
    EXPECT_EQ(applied.at(1).at(1).value<QColor>(), blue.Second);

    // The active scheme again, in any letter case: nothing happens and it stays checked.
    ApplicationParams()->Str(spColorScheme) = QStringLiteral("BLUE");
    menu.miBlue->trigger();
    EXPECT_EQ(applied.count(), 2);
    EXPECT_TRUE(menu.miBlue->isChecked());

    menu.miInvert->trigger();
    EXPECT_TRUE(ApplicationParams()->Bool(bpInvertGradient));
    EXPECT_TRUE(menu.miInvert->isChecked());
    EXPECT_EQ(header.GradientStartColor(), blue.First);
    EXPECT_EQ(header.GradientEndColor(), blue.Second);
    const QImage painted = header.grab().toImage();
    EXPECT_TRUE(Near(painted.pixelColor(250, 1), blue.Second));
    EXPECT_TRUE(Near(painted.pixelColor(250, 38), blue.First));

    menu.miBlack->trigger();
    EXPECT_EQ(header.GradientStartColor(), ColorScheme::FromBgr(0xC0C0C0));
    EXPECT_EQ(toolPanel.palette().color(QPalette::Window), ColorScheme::FromBgr(0xEEEEEE));

    // A stored inversion shows as the check mark from the start.
    TMainMenu another(&owner);
    EXPECT_TRUE(another.miInvert->isChecked());
}

TEST_F(FrameTest, NavigationBarSwitchesPanelsAndTheViewItemsFollow) {
    QWidget owner;
    TMainMenu menu(&owner);
    TNavBar navBar(&owner);
    auto* online = new QWidget;
    auto* network = new QWidget;
    CreateMainNavBarGroups(&navBar, online, network);
    menu.AttachNavBar(&navBar);
    EXPECT_EQ(navBar.GroupCount(), 2);
    EXPECT_EQ(navBar.ActiveGroupIndex(), 0);
    EXPECT_EQ(navBar.GroupCaption(0), QStringLiteral("Online User List"));
    EXPECT_TRUE(menu.miMainRefreshList->isEnabled());
    EXPECT_TRUE(menu.miMainShowNetwork->isEnabled());
    EXPECT_FALSE(menu.miMainRefreshNetwork->isEnabled());
    EXPECT_FALSE(menu.miMainShowOnlineUser->isEnabled());

    QSignalSpy changed(&navBar, &TNavBar::ActiveGroupChanged);
    menu.miMainShowNetwork->trigger();
    EXPECT_EQ(navBar.ActiveGroupIndex(), 1);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_FALSE(network->isHidden());
    EXPECT_TRUE(online->isHidden());
    EXPECT_FALSE(menu.miMainRefreshList->isEnabled());
    EXPECT_TRUE(menu.miMainShowOnlineUser->isEnabled());
    // The network neighbourhood cannot be refreshed yet: its item stays off with its group.
    EXPECT_FALSE(menu.miMainRefreshNetwork->isEnabled());
    menu.NotAvailableYet->MakeAvailable(menu.miMainRefreshNetwork, false);
    menu.miMainShowOnlineUser->trigger();
    menu.miMainShowNetwork->trigger();
    EXPECT_TRUE(menu.miMainRefreshNetwork->isEnabled());

    // One visible group: the other one is reached from the overflow strip.
    navBar.SetMaxVisibleGroups(1);
    auto* fullButton = navBar.findChild<QAbstractButton*>(QStringLiteral("nbGroupNetwork"));
    auto* smallButton = navBar.findChild<QAbstractButton*>(QStringLiteral("nbGroupOnlineOverflow"));
    ASSERT_NE(fullButton, nullptr);
    ASSERT_NE(smallButton, nullptr);
    EXPECT_TRUE(fullButton->isHidden());
    EXPECT_TRUE(navBar.findChild<QAbstractButton*>(QStringLiteral("nbGroupOnline"))->isHidden() ==
                false);
    auto* networkSmall =
        navBar.findChild<QAbstractButton*>(QStringLiteral("nbGroupNetworkOverflow"));
    EXPECT_FALSE(networkSmall->isHidden());
    navBar.findChild<QAbstractButton*>(QStringLiteral("nbGroupOnline"))->click();
    EXPECT_EQ(navBar.ActiveGroupIndex(), 0);
    networkSmall->click();
    EXPECT_EQ(navBar.ActiveGroupIndex(), 1);

    navBar.SetColorSchemeName(QStringLiteral("black"));
    EXPECT_EQ(navBar.ColorSchemeName(), QStringLiteral("Black"));
    EXPECT_EQ(navBar.SchemeFirstColor(), ColorScheme::FromBgr(0xC0C0C0));
}

TEST_F(FrameTest, OverflowMenuShowsMoreOrFewerGroupButtonsWithinTheGroupCount) {
    WriteFile(QStringLiteral("Languages/Test.lng"),
              "[Info]\nLanguage=Test\n[String]\nShow &More Buttons=&Mehr Schaltflächen\n");
    ASSERT_TRUE(UserInterfaceLang()->SetLanguage(QStringLiteral("Test")));
    TNavBar navBar;
    CreateMainNavBarGroups(&navBar, new QWidget, new QWidget);
    QMenu* overflow = navBar.OverflowMenu();
    ASSERT_EQ(overflow->actions().size(), 2);
    EXPECT_EQ(overflow->actions()[0], navBar.MoreButtonsItem());
    EXPECT_EQ(navBar.MoreButtonsItem()->text(), QStringLiteral("&Mehr Schaltflächen"));
    EXPECT_EQ(navBar.FewerButtonsItem()->text(), QStringLiteral("Show &Fewer Buttons"));
    auto* dropDown = navBar.findChild<QToolButton*>(QStringLiteral("NavBarOverflowButton"));
    ASSERT_NE(dropDown, nullptr);
    EXPECT_EQ(dropDown->menu(), overflow);

    const auto shown = [&navBar] {
        return QList<bool>{navBar.IsGroupButtonVisible(0), navBar.IsGroupButtonVisible(1)};
    };
    navBar.SetMaxVisibleGroups(1);
    EXPECT_FALSE(navBar.findChild<QWidget*>(QStringLiteral("nbGroupOnline"))->isHidden());
    EXPECT_TRUE(navBar.findChild<QWidget*>(QStringLiteral("nbGroupNetwork"))->isHidden());
    // One step at a time, and never beyond the two groups or below none.
    const struct {
        QAction* Item;
        int Visible;
        bool MoreEnabled;
        bool FewerEnabled;
    } steps[] = {
        {navBar.MoreButtonsItem(), 2, false, true},  {navBar.MoreButtonsItem(), 2, false, true},
        {navBar.FewerButtonsItem(), 1, true, true},  {navBar.FewerButtonsItem(), 0, true, false},
        {navBar.FewerButtonsItem(), 0, true, false}, {navBar.MoreButtonsItem(), 1, true, true},
    };
    for (const auto& step : steps) {
        // A disabled item does not trigger, as in the menu.
        step.Item->trigger();
        EXPECT_EQ(navBar.VisibleGroupCount(), step.Visible);
        EXPECT_EQ(navBar.MaxVisibleGroups(), step.Visible);
        EXPECT_EQ(shown(), (QList<bool>{step.Visible > 0, step.Visible > 1}));
        EXPECT_EQ(navBar.MoreButtonsItem()->isEnabled(), step.MoreEnabled);
        EXPECT_EQ(navBar.FewerButtonsItem()->isEnabled(), step.FewerEnabled);
    }
    // A stored count beyond the groups shows them all and counts as their number.
    navBar.SetMaxVisibleGroups(7);
    EXPECT_EQ(navBar.VisibleGroupCount(), 2);
    navBar.FewerButtonsItem()->trigger();
    EXPECT_EQ(navBar.MaxVisibleGroups(), 1);
}

TEST_F(FrameTest, AboutWindowClosesOnEscapeAndMovesByDraggingExceptOnLinks) {
    {
        TAboutForm form;
        EXPECT_EQ(form.size(), QSize(330, 270));
        EXPECT_EQ(form.imgLogo->geometry(), QRect(15, 15, 300, 60));
        EXPECT_FALSE(form.imgLogo->pixmap().isNull());
        EXPECT_TRUE(form.mmLicense->isReadOnly());
        EXPECT_TRUE(form.mmLicense->toPlainText().contains(QStringLiteral("LGPLv3")));
        EXPECT_EQ(form.lblClose->text(), QStringLiteral("[Close]"));
        EXPECT_EQ(form.lblEmail->geometry().right(), 314);
        QTimer::singleShot(0, &form, [&form] { QTest::keyClick(&form, Qt::Key_Escape); });
        EXPECT_EQ(form.exec(), int(QDialog::Rejected));
    }

    TAboutForm form;
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    const QPoint start = form.pos();
    QWindow* window = form.windowHandle();
    // On the logo.
    QTest::mousePress(window, Qt::LeftButton, {}, QPoint(30, 30));
    QTest::mouseMove(window, QPoint(80, 70));
    // The pointer stays on the same point of the window that moved under it.
    QTest::mouseRelease(window, Qt::LeftButton, {}, QPoint(30, 30));
    EXPECT_EQ(form.pos(), start + QPoint(50, 40));

    // On a link the window stays where it is.
    const QPoint moved = form.pos();
    const QPoint onLink = form.lblHomePage->geometry().center();
    QTest::mousePress(window, Qt::LeftButton, {}, onLink);
    QTest::mouseMove(window, onLink + QPoint(30, 30));
    QTest::mouseRelease(window, Qt::LeftButton, {}, onLink + QPoint(30, 30));
    EXPECT_EQ(form.pos(), moved);

    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
    QApplication::sendEvent(form.lblEmail, &enter);
    EXPECT_TRUE(form.lblEmail->font().underline());
    EXPECT_EQ(form.lblEmail->palette().color(QPalette::WindowText), QColor(0, 0, 0xFF));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(form.lblEmail, &leave);
    EXPECT_FALSE(form.lblEmail->font().underline());

    QTest::mouseClick(form.lblClose, Qt::LeftButton);
    EXPECT_FALSE(form.isVisible());
}

} // namespace
