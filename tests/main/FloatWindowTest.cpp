#include "main/FloatWindowUnit.h"
#include "main/MainMenuUnit.h"
#include "main/MainUnit.h"
#include "main/OnlineListView.h"
#include "messaging/NewMsgUnit.h"
#include "session/OnlineListUnit.h"
#include "session/UserGroupUnit.h"
#include "transfer/FileUnit.h"
#include "transfer/ShellUnit.h"

#include "env/AppImagesUnit.h"
#include "env/ColorSchemeUnit.h"
#include "env/ParamsUnit.h"
#include "net/ServerQueueUnit.h"
#include "platform/IniFile.h"
#include "platform/WindowMessages.h"
#include "tests/TestSupport.h"
#include "tests/main/MainWindowTestSupport.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMimeData>
#include <QScreen>
#include <QTest>
#include <QUrl>

namespace {

void DeliverPosted() {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

template <typename T> QList<T*> OpenWindows() {
    QList<T*> found;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* window = qobject_cast<T*>(widget); window && window->isVisible())
            found.append(window);
    return found;
}

class FloatWindowTest : public TFreshInstallation {
protected:
    void SetUp() override {
        TFreshInstallation::SetUp();
        PrepareMainWindowTest();
        ApplicationParams()->Bool(bpUseNotificationWindow) = false;
        ApplicationParams()->Bool(bpOnlyUserNickname) = false;
        FForm = std::make_unique<TMainForm>();
    }
    void TearDown() override {
        for (QWidget* window : OpenWindows<TNewMsgForm>())
            delete window;
        for (QWidget* window : OpenWindows<TFileForm>())
            delete window;
        FForm.reset();
        DeliverPosted();
        ReleaseServerQueue();
        ReleaseUserGroup();
        TFreshInstallation::TearDown();
    }

    void Presence(int message, const QString& nickname, int state = osOnline) {
        auto notify = std::make_unique<TOnlineNotify>();
        notify->Nickname = nickname;
        notify->ComputerName = QStringLiteral("ALICE");
        notify->IPAddress = QStringLiteral("127.0.0.1");
        notify->UserId = QStringLiteral("ID-A");
        notify->OnlineState = state;
        notify->Version = QStringLiteral("1.0.0.0");
        TWindowMessage event(message, 0, 0, std::move(notify));
        FForm->Session()->Dispatch(event);
    }
    QModelIndex Alice() const {
        const TOnlineListModel* list = FForm->OnlineList();
        for (int i = 0; i < list->NodeCount(); ++i)
            if (list->IsUser(list->NodeAt(i)))
                return list->NodeAt(i);
        return {};
    }
    // Lists alice and opens her floating window through the online list's menu.
    TFloatWindow* OpenFromList() {
        Presence(WM_BRV_LOGONREPLY, QStringLiteral("alice"));
        TOnlineListView* view = FForm->OnlineListView();
        view->setCurrentIndex(Alice());
        view->PreparePopupMenu();
        QAction* item = view->MenuAction(QStringLiteral("miOnlineShowFloatingWindow"));
        EXPECT_TRUE(item->isEnabled());
        EXPECT_FALSE(item->isChecked());
        item->trigger();
        return OnlineFloatWindow()->WindowOf(Alice());
    }
    static int StateImage(int state) {
        return AppImages()->IndexOf(TOnlineListModel::StateImageName(state));
    }
    QString StoredPosition(const QString& section) const {
        return TIniFile(Home() + QStringLiteral("FloatInfo.ini"))
            .ReadString(section, QStringLiteral("ALICE127.0.0.1"), QString());
    }

    std::unique_ptr<TMainForm> FForm;
};

TEST_F(FloatWindowTest, OpensFromTheListAndFollowsStateAndNickname) {
    TFloatWindow* window = OpenFromList();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_EQ(window->accessibleName(), QStringLiteral("alice(ALICE)"));
    EXPECT_EQ(window->ImageIndex(), StateImage(osOnline));
    // Centre of the screen when nothing is stored.
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    EXPECT_EQ(window->pos(), QPoint(screen.width() / 2, screen.height() / 2));
    const QRect needed = window->CalcRect(screen.width(), window->Text());
    EXPECT_EQ(window->size(), QSize(needed.width(), needed.height() + 4));
    FForm->OnlineListView()->PreparePopupMenu();
    EXPECT_TRUE(FForm->OnlineListView()
                    ->MenuAction(QStringLiteral("miOnlineShowFloatingWindow"))
                    ->isChecked());
    // A second request keeps the one window.
    OnlineFloatWindow()->ShowFloatWindow(Alice());
    EXPECT_EQ(OnlineFloatWindow()->Windows().size(), 1);

    const int width = window->width();
    Presence(WM_BRV_ONLINESTATE, QStringLiteral("alice"), osBusy);
    EXPECT_EQ(window->ImageIndex(), StateImage(osBusy));
    Presence(WM_BRV_NICKNAME, QStringLiteral("alice in the accounts office"), osBusy);
    EXPECT_EQ(window->accessibleName(), QStringLiteral("alice in the accounts office(ALICE)"));
    EXPECT_GT(window->width(), width);
    EXPECT_EQ(window->pos(), QPoint(screen.width() / 2, screen.height() / 2));
    EXPECT_NE(QApplication::activeWindow(), window);
}

TEST_F(FloatWindowTest, AUserWithoutANicknameIsShownUnderTheComputerName) {
    ApplicationParams()->Bool(bpOnlyUserNickname) = true;
    Presence(WM_BRV_LOGONREPLY, QString());
    OnlineFloatWindow()->ShowFloatWindow(Alice());
    TFloatWindow* window = OnlineFloatWindow()->WindowOf(Alice());
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->Text(), QStringLiteral("ALICE"));
    EXPECT_EQ(window->accessibleName(), QStringLiteral("ALICE"));
}

TEST_F(FloatWindowTest, DraggedThenLeavesWithItsUserKeepingThePosition) {
    QPointer<TFloatWindow> window = OpenFromList();
    ASSERT_TRUE(window);
    // Dragged with the left button to (100, 120).
    const QPoint grip(5, 5);
    QTest::mousePress(window, Qt::LeftButton, {}, grip);
    QMouseEvent drag(QEvent::MouseMove, QPointF(grip), QPointF(QPoint(100, 120) + grip),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &drag);
    QTest::mouseRelease(window, Qt::LeftButton, {}, grip);
    EXPECT_EQ(window->pos(), QPoint(100, 120));
    Presence(WM_BRV_LOGOFF, QStringLiteral("alice"));
    DeliverPosted();
    EXPECT_TRUE(window.isNull());
    EXPECT_TRUE(OnlineFloatWindow()->Windows().isEmpty());
    EXPECT_EQ(StoredPosition(TOnlineFloatWindow::LeftSection), QStringLiteral("100"));
    EXPECT_EQ(StoredPosition(TOnlineFloatWindow::TopSection), QStringLiteral("120"));
}

TEST_F(FloatWindowTest, ClosedFromItsMenuOrByTheSystem) {
    for (const bool byMenu : {true, false}) {
        QPointer<TFloatWindow> window = OpenFromList();
        ASSERT_TRUE(window);
        if (byMenu) {
            // The right button names the window the menu acts on.
            QTest::mouseClick(window, Qt::RightButton, {}, QPoint(5, 5));
            OnlineFloatWindow()->PopupMenu()->hide();
            OnlineFloatWindow()
                ->PopupMenu()
                ->findChild<QAction*>(QStringLiteral("miFloatClose"))
                ->trigger();
        } else {
            window->close();
        }
        DeliverPosted();
        EXPECT_TRUE(window.isNull()) << byMenu;
        EXPECT_TRUE(FForm->OnlineList()->NodeData(Alice())->FloatWindow.isNull()) << byMenu;
        EXPECT_EQ(StoredPosition(TOnlineFloatWindow::LeftSection),
                  QString::number(QGuiApplication::primaryScreen()->geometry().width() / 2));
    }
}

TEST_F(FloatWindowTest, DoubleClickOpensTheMessageWindowAndDroppedFilesTheFileWindow) {
    TFloatWindow* window = OpenFromList();
    ASSERT_NE(window, nullptr);
    QTest::mouseDClick(window, Qt::LeftButton, {}, QPoint(5, 5));
    const QList<TNewMsgForm*> messages = OpenWindows<TNewMsgForm>();
    ASSERT_EQ(messages.size(), 1);
    const TRecipients expected = {{QStringLiteral("alice"), QStringLiteral("ALICE"),
                                   QStringLiteral("127.0.0.1"), QString(), QStringLiteral("ID-A")}};
    EXPECT_EQ(messages[0]->Recipients(), expected);

    QList<QUrl> urls;
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
        WriteFile(QLatin1String(name), "x");
        urls.append(QUrl::fromLocalFile(Home() + QLatin1String(name)));
    }
    QMimeData mime;
    mime.setUrls(urls);
    // The drag comes in before it is dropped.
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, {});
    QCoreApplication::sendEvent(window, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, {});
    QCoreApplication::sendEvent(window, &drop);
    const QList<TFileForm*> files = OpenWindows<TFileForm>();
    ASSERT_EQ(files.size(), 1);
    EXPECT_EQ(files[0]->Mode(), TFileForm::fmSend);
    EXPECT_EQ(files[0]->FileList()->Count(), 3);
}

TEST_F(FloatWindowTest, PositionComesBackAfterARestartInsideTheDesktop) {
    QPointer<TFloatWindow> window = OpenFromList();
    ASSERT_TRUE(window);
    window->move(140, 150);
    // Closing the main window closes the floating windows with the list.
    FForm.reset();
    DeliverPosted();
    EXPECT_TRUE(window.isNull());
    FForm = std::make_unique<TMainForm>();
    window = OpenFromList();
    ASSERT_TRUE(window);
    EXPECT_EQ(window->pos(), QPoint(140, 150));
    window->Close();
    DeliverPosted();

    // Left half off the right edge: it comes back whole.
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    TOnlineFloatWindow::WritePosition(QStringLiteral("ALICE127.0.0.1"),
                                      QPoint(screen.right() - 10, screen.bottom() - 2));
    OnlineFloatWindow()->ShowFloatWindow(Alice());
    window = OnlineFloatWindow()->WindowOf(Alice());
    ASSERT_TRUE(window);
    EXPECT_TRUE(screen.contains(window->geometry())) << window->geometry().x();
}

// A computer name is a peer's to choose: however it is made, its position stays one key line.
TEST_F(FloatWindowTest, APeersNameCannotAddLinesOrSectionsToThePositions) {
    const QString hostile = QStringLiteral("[EVIL]\r\n[Brevio Settings]\nX=1;10.0.0.9");
    TOnlineFloatWindow::WritePosition(hostile, QPoint(31, 32));
    TOnlineFloatWindow::WritePosition(QStringLiteral("BOB10.0.0.2"), QPoint(41, 42));
    EXPECT_EQ(TOnlineFloatWindow::ReadPosition(hostile), QPoint(31, 32));
    EXPECT_EQ(TOnlineFloatWindow::ReadPosition(QStringLiteral("BOB10.0.0.2")), QPoint(41, 42));
    const TIniFile ini(TOnlineFloatWindow::FileName());
    EXPECT_EQ(ini.ReadSections(),
              (QStringList{TOnlineFloatWindow::LeftSection, TOnlineFloatWindow::TopSection}));
    EXPECT_EQ(ini.ReadSection(TOnlineFloatWindow::LeftSection),
              (QStringList{QStringLiteral("_EVIL]__[Brevio Settings]_X_1;10.0.0.9"),
                           QStringLiteral("BOB10.0.0.2")}));
}

// A window is kept inside the available area (the screen less the panels that stay on top) of
// the screen that holds it, whichever screen that is.
TEST(FloatWindowPlacement, AWindowIsKeptOnTheScreenThatHoldsIt) {
    // The primary screen with a panel along its bottom, and a larger screen to its right.
    const QList<QRect> areas = {QRect(0, 0, 1000, 760), QRect(1000, 100, 1280, 1024)};
    const struct {
        const char* What;
        QPoint Wanted;
        QPoint Kept;
    } cases[] = {
        {"inside the primary", QPoint(100, 200), QPoint(100, 200)},
        {"over the primary's panel", QPoint(900, 750), QPoint(880, 730)},
        {"inside the second screen", QPoint(1500, 600), QPoint(1500, 600)},
        {"mostly on the second screen", QPoint(980, 400), QPoint(1000, 400)},
        {"past the second screen's corner", QPoint(2250, 1110), QPoint(2160, 1094)},
        {"below the primary, on no screen", QPoint(400, 900), QPoint(400, 730)},
        {"above the second screen, on no screen", QPoint(1100, 20), QPoint(1100, 100)},
    };
    for (const auto& test : cases)
        EXPECT_EQ(TFloatWindow::KeptOnScreen(QRect(test.Wanted, QSize(120, 30)), areas), test.Kept)
            << test.What;
}

// Run with two screens by the ctest entry FloatWindowTest.TwoScreens.
TEST_F(FloatWindowTest, AWindowPutOnTheSecondScreenStaysThereAndComesBackThere) {
    const QScreen* second = nullptr;
    for (const QScreen* screen : QGuiApplication::screens())
        if (screen != QGuiApplication::primaryScreen())
            second = screen;
    if (!second)
        GTEST_SKIP() << "needs a second screen";
    const QRect area = second->availableGeometry();
    const auto moved = [](TFloatWindow* window, const QPoint& to) {
        window->move(to);
        QCoreApplication::processEvents();
        return window->pos();
    };
    QPointer<TFloatWindow> window = OpenFromList();
    ASSERT_TRUE(window);
    const QPoint there = area.center();
    EXPECT_EQ(moved(window, there), there);
    // Past the second screen's far corner it is kept on that screen.
    moved(window, area.bottomRight() - QPoint(10, 5));
    EXPECT_TRUE(area.contains(window->geometry())) << window->x() << "," << window->y();

    moved(window, there);
    FForm.reset();
    DeliverPosted();
    FForm = std::make_unique<TMainForm>();
    window = OpenFromList();
    ASSERT_TRUE(window);
    EXPECT_EQ(window->pos(), there);
    // A nickname change keeps it where it is.
    Presence(WM_BRV_NICKNAME, QStringLiteral("alice in the accounts office"));
    QCoreApplication::processEvents();
    EXPECT_EQ(window->pos(), there);
}

TEST_F(FloatWindowTest, ColourSchemesRecolourOpenWindows) {
    TFloatWindow* window = OpenFromList();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(ColorScheme::ToBgr(window->BorderColor()), TFloatWindow::StartBorderColor);
    EXPECT_EQ(ColorScheme::ToBgr(window->FirstColor()), TFloatWindow::StartFirstColor);
    EXPECT_EQ(ColorScheme::ToBgr(window->SecondColor()), TFloatWindow::StartSecondColor);
    // The scheme menu recolours every open window.
    FForm->MainMenu()->ApplyColorScheme(QStringLiteral("Black"));
    EXPECT_EQ(ColorScheme::ToBgr(window->BorderColor()), 0xA0A0A0u);
    EXPECT_NE(ColorScheme::ToBgr(window->FirstColor()), TFloatWindow::StartFirstColor);
    const QColor first(1, 2, 3), second(4, 5, 6);
    OnlineFloatWindow()->SetFloatWindowColors(QStringLiteral("blue"), first, window, second);
    EXPECT_EQ(window->FirstColor(), first);
    EXPECT_EQ(window->SecondColor(), second);
    EXPECT_EQ(ColorScheme::ToBgr(window->BorderColor()), TFloatWindow::StartBorderColor);
}

} // namespace
