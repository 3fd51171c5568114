#include "env/ColorSchemeUnit.h"
#include "main/MainMenuUnit.h"
#include "main/MainUnit.h"
#include "main/StateCommandsUnit.h"
#include "main/TrayIconUnit.h"
#include "main/TrayNotificationUnit.h"
#include "messaging/ConsoleUnit.h"
#include "messaging/NewMsgUnit.h"
#include "session/UserGroupUnit.h"
#include "transfer/FileUnit.h"

#include "env/ParamsUnit.h"
#include "env/UtilsUiUnit.h"
#include "net/CommLocalUnit.h"
#include "platform/WindowMessages.h"
#include "tests/TestSupport.h"
#include "tests/main/MainWindowTestSupport.h"

#include <QApplication>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTest>
#include <QToolButton>
#include <QUdpSocket>

#include <functional>

namespace {

std::unique_ptr<TBroadcastData> Message(const QString& nickname) {
    auto data = std::make_unique<TBroadcastData>();
    data->Nickname = nickname;
    data->ComputerName = QStringLiteral("PC");
    data->IPAddress = QStringLiteral("127.0.0.1");
    data->Summary = QStringLiteral("first line\r\nsecond line");
    return data;
}

std::unique_ptr<TOnlineNotify> Request(qint32 handle, const QString& nickname) {
    auto notify = std::make_unique<TOnlineNotify>();
    notify->Handle = handle;
    notify->Nickname = nickname;
    notify->ComputerName = nickname.toUpper();
    notify->IPAddress = QStringLiteral("127.0.0.1");
    notify->UserId = nickname + QStringLiteral("-id");
    return notify;
}

QList<TFileRequestWindow*> RequestWindows() {
    QList<TFileRequestWindow*> windows;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* window = qobject_cast<TFileRequestWindow*>(widget); window && window->isVisible())
            windows.append(window);
    return windows;
}

void DeliverPosted() {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

class TrayTest : public TFreshInstallation {
protected:
    void SetUp() override {
        TFreshInstallation::SetUp();
        PrepareMainWindowTest();
        ApplicationParams()->Bool(bpOnlyUserNickname) = false;
        FForm = std::make_unique<TMainForm>();
    }
    void TearDown() override {
        FForm.reset();
        for (TFileRequestWindow* window : RequestWindows())
            delete window;
        ReleaseServerQueue();
        ReleaseUserGroup();
        TFreshInstallation::TearDown();
    }
    std::unique_ptr<TMainForm> FForm;
};

TEST_F(TrayTest, FlashingFollowsTheQueue) {
    TAppTray* tray = AppTray();
    const qint64 resting = tray->CurrentIcon().cacheKey();
    EXPECT_FALSE(tray->IsFlashing());

    ServerQueue()->AddFileRequest(Request(1, QStringLiteral("carol")));
    EXPECT_TRUE(tray->IsFlashing());
    EXPECT_EQ(tray->AnimationKind(), 2); // file frames
    EXPECT_EQ(tray->Hint(), QStringLiteral("File Transfer Request From: carol(CAROL)"));
    // Every tick of the 300 ms timer shows the next of the four frames, then the first again.
    QList<qint64> frames;
    for (int i = 0; i < 5; ++i) {
        frames << tray->CurrentIcon().cacheKey();
        tray->NextFrame();
    }
    EXPECT_NE(frames[0], resting);
    EXPECT_NE(frames[1], frames[0]);
    EXPECT_EQ(frames[4], frames[0]);
    EXPECT_EQ(TAppTray::FrameInterval, 300);

    // A later message does not change what the icon says about the oldest entry.
    ServerQueue()->AddMessage(Message(QStringLiteral("ann")));
    EXPECT_EQ(tray->AnimationKind(), 2);
    EXPECT_EQ(tray->Hint(), QStringLiteral("File Transfer Request From: carol(CAROL)"));
    ServerQueue()->RemoveEntry(0);
    EXPECT_EQ(tray->AnimationKind(), 1); // message frames for the message now oldest
    EXPECT_EQ(tray->Hint(), QStringLiteral("Message From: ann(PC)"));

    // Empty: the icon rests with the state tooltip.
    ServerQueue()->RemoveEntry(0);
    EXPECT_FALSE(tray->IsFlashing());
    EXPECT_EQ(tray->CurrentIcon().cacheKey(), resting);
    EXPECT_EQ(tray->Hint(), TStateCommands::StateText(true));
}

TEST_F(TrayTest, DoubleClickOpensTheOldestEntryThenTogglesTheWindow) {
    TAppTray* tray = AppTray();
    ServerQueue()->AddFileRequest(Request(1, QStringLiteral("carol")));
    ServerQueue()->AddFileRequest(Request(2, QStringLiteral("dave")));
    ASSERT_TRUE(ServerQueue()->MarkCanceled(*Request(2, QStringLiteral("dave"))));

    tray->IconDblClick();
    ASSERT_EQ(RequestWindows().size(), 1);
    TFileRequestWindow* first = RequestWindows().first();
    EXPECT_EQ(first->Request().Handle, 1);
    EXPECT_EQ(first->State(), 0);
    EXPECT_TRUE(first->OkButton()->isEnabled());
    EXPECT_TRUE(first->Text().startsWith(QStringLiteral("carol(CAROL) want to send file(s)")));
    EXPECT_EQ(first->windowTitle(), QStringLiteral("Handle Request and Receiving"));
    // The next entry keeps the icon flashing with its own tooltip.
    EXPECT_TRUE(tray->IsFlashing());
    EXPECT_EQ(tray->Hint(), QStringLiteral("File Transfer Request From: dave(DAVE) but has already "
                                           "been canceled"));

    tray->IconDblClick();
    ASSERT_EQ(RequestWindows().size(), 2);
    TFileRequestWindow* second =
        RequestWindows().last() == first ? RequestWindows().first() : RequestWindows().last();
    EXPECT_EQ(second->State(), 3);
    EXPECT_FALSE(second->OkButton()->isEnabled());
    EXPECT_TRUE(second->Text().contains(QStringLiteral("But he(she) has canceled the request.")));
    EXPECT_FALSE(tray->IsFlashing());
    EXPECT_EQ(ServerQueue()->Count(), 0);

    // Nothing pending: the double-click shows a hidden window and puts a shown one away
    // (minimised here, where there is no tray to hide into).
    ASSERT_FALSE(FForm->isVisible());
    tray->IconDblClick();
    EXPECT_TRUE(FForm->isVisible());
    tray->IconDblClick();
    EXPECT_TRUE(FForm->isMinimized() || !FForm->isVisible());

    // A message opens in a message window and leaves the queue; the main window stays hidden.
    FForm->hide();
    ServerQueue()->AddMessage(Message(QStringLiteral("ann")));
    tray->IconDblClick();
    EXPECT_EQ(ServerQueue()->Count(), 0);
    EXPECT_FALSE(tray->IsFlashing());
    EXPECT_FALSE(FForm->isVisible());
    QList<TNewMsgForm*> opened;
    for (QWidget* window : QApplication::topLevelWidgets())
        if (auto* message = qobject_cast<TNewMsgForm*>(window))
            opened << message;
    ASSERT_EQ(opened.size(), 1);
    EXPECT_TRUE(opened[0]->windowTitle().contains(QStringLiteral("ann")));
    delete opened[0];
}

TEST_F(TrayTest, ADoubleClickActsOnceHoweverTheDesktopReportsIt) {
    using Reason = QSystemTrayIcon::ActivationReason;
    const struct {
        const char* Name;
        QList<Reason> Reports;
    } cases[] = {
        {"click", {QSystemTrayIcon::Trigger}},
        {"click then double-click", {QSystemTrayIcon::Trigger, QSystemTrayIcon::DoubleClick}},
        {"two clicks", {QSystemTrayIcon::Trigger, QSystemTrayIcon::Trigger}},
        {"two clicks then double-click",
         {QSystemTrayIcon::Trigger, QSystemTrayIcon::Trigger, QSystemTrayIcon::DoubleClick}},
        {"double-click alone", {QSystemTrayIcon::DoubleClick}},
    };
    TAppTray* tray = AppTray();
    int actions = 0;
    tray->SetDblClickHandler([&actions] { ++actions; });
    for (const auto& c : cases) {
        actions = 0;
        for (const Reason reason : c.Reports)
            Q_EMIT tray->Icon()->activated(reason);
        // Past the double-click interval a waiting click has acted, and nothing more comes.
        QTest::qWait(QApplication::doubleClickInterval() * 2 + 50);
        EXPECT_EQ(actions, 1) << c.Name;
    }
    // A lone click waits for the double-click interval before it acts.
    actions = 0;
    Q_EMIT tray->Icon()->activated(QSystemTrayIcon::Trigger);
    EXPECT_EQ(actions, 0);
    EXPECT_TRUE(QTest::qWaitFor([&actions] { return actions == 1; }));
}

TEST_F(TrayTest, WithoutATrayTheWindowListsAndFlashesWaitingItems) {
    ASSERT_FALSE(FForm->HasTray());
    auto* panel = FForm->findChild<QWidget*>(QStringLiteral("pnlPending"));
    auto* list = FForm->findChild<QListWidget*>(QStringLiteral("lvPending"));
    auto* open = FForm->findChild<QPushButton*>(QStringLiteral("btnPendingOpen"));
    auto* ignore = FForm->findChild<QPushButton*>(QStringLiteral("btnPendingIgnore"));
    ASSERT_TRUE(panel && list && open && ignore);
    EXPECT_FALSE(panel->isVisibleTo(FForm.get()));
    for (QWidget* control :
         {static_cast<QWidget*>(list), static_cast<QWidget*>(open), static_cast<QWidget*>(ignore)})
        EXPECT_FALSE(control->accessibleName().isEmpty()) << control->objectName().toStdString();

    const QString title = FForm->windowTitle();
    ServerQueue()->AddMessage(Message(QStringLiteral("ann")));
    ServerQueue()->AddFileRequest(Request(3, QStringLiteral("carol")));
    EXPECT_TRUE(panel->isVisibleTo(FForm.get()));
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->item(0)->text(), QStringLiteral("Message From: ann(PC)"));
    EXPECT_EQ(list->item(1)->text(), QStringLiteral("File Transfer Request From: carol(CAROL)"));

    // The title alternates with the oldest item at each frame.
    AppTray()->NextFrame();
    EXPECT_EQ(FForm->windowTitle(), QStringLiteral("Message From: ann(PC)"));
    AppTray()->NextFrame();
    EXPECT_EQ(FForm->windowTitle(), title);

    // Both can be opened from the list.
    EXPECT_TRUE(open->isEnabled());
    EXPECT_TRUE(ignore->isEnabled());
    list->setCurrentRow(1);
    EXPECT_TRUE(open->isEnabled());
    EXPECT_FALSE(ignore->isEnabled()); // a request waits for its answer
    open->click();
    ASSERT_EQ(RequestWindows().size(), 1);
    EXPECT_EQ(RequestWindows().first()->Request().Handle, 3);
    ASSERT_EQ(list->count(), 1);

    ignore->click();
    EXPECT_EQ(ServerQueue()->Count(), 0);
    EXPECT_FALSE(panel->isVisibleTo(FForm.get()));
    EXPECT_EQ(FForm->windowTitle(), title);
}

TEST_F(TrayTest, TheTrayMenuFollowsTheMainMenu) {
    auto* menu = FForm->findChild<TTrayIconMenu*>(QStringLiteral("pmTrayIcon"));
    ASSERT_NE(menu, nullptr);
    ApplicationParams()->Bool(bpPlaySound) = true;
    CommLocal()->SetOnlineState(osBusy);
    Q_EMIT menu->aboutToShow();
    EXPECT_TRUE(menu->miTrayIconMenuPlaySound->isChecked());
    EXPECT_TRUE(menu->miTrayIconMenuBusy->isChecked());

    menu->miTrayIconMenuPlaySound->trigger();
    EXPECT_FALSE(ApplicationParams()->Bool(bpPlaySound));
    menu->miTrayIconMenuAlwaysOnTop->trigger();
    EXPECT_TRUE(ApplicationParams()->Bool(bpMainWindowAlwaysOnTop));
    FForm->MainMenu()->miMainAOT->trigger();
    Q_EMIT menu->aboutToShow();
    EXPECT_FALSE(menu->miTrayIconMenuAlwaysOnTop->isChecked());
    EXPECT_FALSE(FForm->windowFlags() & Qt::WindowStaysOnTopHint);

    EXPECT_TRUE(menu->miTrayIconMenuLogManagement->isEnabled());
    // Both console commands open an empty console message window.
    for (QAction* item : {menu->miTrayIconMenuSendCMessage, FForm->MainMenu()->miMainConsole}) {
        ASSERT_TRUE(item->isEnabled()) << item->objectName().toStdString();
        item->trigger();
        QList<TConsoleForm*> open;
        for (QWidget* window : QApplication::topLevelWidgets())
            if (auto* form = qobject_cast<TConsoleForm*>(window); form && form->isVisible())
                open.append(form);
        ASSERT_EQ(open.size(), 1) << item->objectName().toStdString();
        EXPECT_TRUE(open[0]->Recipients().isEmpty());
        delete open[0];
    }
    EXPECT_TRUE(menu->miTrayIconMenuSettings->isEnabled());
    EXPECT_TRUE(menu->miTrayIconMenuExit->isEnabled());
    EXPECT_TRUE(menu->miTrayIconMenuManage->isEnabled());
    EXPECT_TRUE(menu->miTrayIconMenuSendFile->menuAction()->isEnabled());
    EXPECT_TRUE(menu->miTrayIconMenuBroadcast->isEnabled());
    EXPECT_TRUE(menu->miTrayIconMenuSendMessage->menuAction()->isEnabled());

    // The side bar takes the colour scheme.
    FForm->MainMenu()->ApplyColorScheme(QStringLiteral("Blue"));
    EXPECT_EQ(menu->BarStartColor(), ColorScheme::FromBgr(0xFFD4B3));
    EXPECT_EQ(menu->BarEndColor(), ColorScheme::FromBgr(0xFFEDDF));

    // The send submenus list the online users from the last to the first.
    for (const char* name : {"ann", "ben"}) {
        TOnlineNotify user = *Request(0, QString::fromLatin1(name));
        TWindowMessage listed(WM_BRV_LOGONREPLY, 0, 0, std::make_unique<TOnlineNotify>(user));
        FForm->Session()->Dispatch(listed);
    }
    Q_EMIT menu->aboutToShow();
    QStringList names;
    for (QAction* item : menu->miTrayIconMenuSendFile->actions())
        names << item->text();
    EXPECT_EQ(names, (QStringList{QStringLiteral("ben(BEN)"), QStringLiteral("ann(ANN)")}));

    // Choosing a user opens a message window to that user.
    QAction* ann = menu->miTrayIconMenuSendMessage->actions().value(1);
    ASSERT_NE(ann, nullptr);
    Q_EMIT menu->miTrayIconMenuSendMessage->triggered(ann);
    TNewMsgForm* opened = nullptr;
    for (QWidget* window : QApplication::topLevelWidgets())
        if (auto* message = qobject_cast<TNewMsgForm*>(window))
            opened = message;
    ASSERT_NE(opened, nullptr);
    ASSERT_EQ(opened->Recipients().size(), 1u);
    EXPECT_EQ(opened->Recipients()[0][rfComputerName], QStringLiteral("ANN"));
    delete opened;
}

class NotificationTest : public TrayTest {
protected:
    static QPoint Corner(const QSize& size) {
        const UtilsUi::TTaskbarInfo taskbar = UtilsUi::GetTaskbarInfo();
        return NoticePosition(QGuiApplication::primaryScreen()->geometry(), taskbar.Rect,
                              taskbar.Edge, taskbar.AlwaysOnTop, size, 0);
    }
};

TEST_F(NotificationTest, PositionsFollowThePanelEdge) {
    const QRect screen(0, 0, 1000, 800);
    const QSize size(150, 40);
    const struct {
        int Edge;
        bool OnTop;
        QRect Panel;
        int Offset;
        QPoint At;
    } cases[] = {
        {UtilsUi::teLeft, true, QRect(0, 0, 30, 800), 0, {30, 755}},
        {UtilsUi::teLeft, false, QRect(0, 0, 30, 800), 0, {5, 755}},
        {UtilsUi::teTop, true, QRect(0, 0, 1000, 30), 40, {845, 70}},
        {UtilsUi::teTop, false, QRect(0, 0, 1000, 30), 0, {845, 5}},
        {UtilsUi::teRight, true, QRect(970, 0, 30, 800), 0, {820, 755}},
        {UtilsUi::teRight, false, QRect(970, 0, 30, 800), 0, {845, 755}},
        {UtilsUi::teBottom, true, QRect(0, 770, 1000, 30), 40, {845, 690}},
        {UtilsUi::teBottom, false, QRect(0, 770, 1000, 30), 0, {845, 755}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NoticePosition(screen, c.Panel, c.Edge, c.OnTop, size, c.Offset), c.At)
            << c.Edge << c.OnTop;
    // Another screen's origin moves the corner with it.
    EXPECT_EQ(
        NoticePosition(screen.translated(1000, 0), QRect(), UtilsUi::teBottom, false, size, 0),
        QPoint(1845, 755));
}

TEST_F(NotificationTest, SimpleNoticesStackAndExpire) {
    TTrayNotification* notices = TrayNotification();
    for (const char* name : {"ann Online", "ben Online", "cid Offline"})
        notices->ShowSimple(QString::fromLatin1(name));
    const QList<TNotificationWindow*> shown = notices->SimpleWindows();
    ASSERT_EQ(shown.size(), 3);
    const QPoint corner = Corner(shown[2]->size());
    // Newest nearest the panel, the older ones stacked away from it.
    const int along = UtilsUi::GetTaskbarInfo().Edge == UtilsUi::teTop ? 1 : -1;
    EXPECT_EQ(shown[2]->Target(), corner);
    EXPECT_EQ(shown[1]->Target(), corner + QPoint(0, along * 40));
    EXPECT_EQ(shown[0]->Target(), corner + QPoint(0, along * 80));
    for (TNotificationWindow* notice : shown) {
        EXPECT_TRUE(notice->isVisible());
        EXPECT_TRUE(notice->testAttribute(Qt::WA_ShowWithoutActivating));
        EXPECT_TRUE(notice->Timer()->isActive());
        EXPECT_EQ(notice->Timer()->interval(), 5000);
        EXPECT_EQ(notice->Title(), QStringLiteral("BREVIO Notification"));
        EXPECT_FALSE(notice->CloseButton()->accessibleName().isEmpty());
    }
    EXPECT_EQ(shown[2]->Text(), QStringLiteral("cid Offline"));

    // The oldest times out first; the close button frees another at once.
    // Its timer is driven at once instead of after 5 s.
    const QPointer<TNotificationWindow> oldest(shown[0]);
    oldest->Timer()->start(0);
    for (int i = 0; i < 100 && oldest; ++i) {
        QCoreApplication::processEvents();
        DeliverPosted();
    }
    EXPECT_TRUE(oldest.isNull());
    const QPointer<TNotificationWindow> newest(shown[2]);
    newest->CloseButton()->click();
    DeliverPosted();
    EXPECT_TRUE(newest.isNull());
    EXPECT_EQ(notices->SimpleWindows(), QList<TNotificationWindow*>{shown[1]});

    // A notice shown beside the pending notice sits just beyond it.
    ServerQueue()->AddMessage(Message(QStringLiteral("ann")));
    ASSERT_TRUE(notices->IsPendingShown());
    const int pendingHeight = notices->PendingWindow()->height();
    notices->ShowSimple(QStringLiteral("dan Online"));
    EXPECT_EQ(notices->SimpleWindows().last()->Target(),
              Corner(QSize(150, 40)) + QPoint(0, along * pendingHeight));
}

TEST_F(NotificationTest, PresenceNoticesOfTheSessionAppear) {
    TOnlineNotify notify = *Request(0, QStringLiteral("erin"));
    notify.Version = QStringLiteral("1.0.0.0");
    TWindowMessage logon(WM_BRV_LOGON, 0, 0, std::make_unique<TOnlineNotify>(notify));
    FForm->Session()->Dispatch(logon);
    ASSERT_EQ(TrayNotification()->SimpleWindows().size(), 1);
    EXPECT_EQ(TrayNotification()->SimpleWindows().first()->Text(),
              QStringLiteral("erin(ERIN) Online"));
}

TEST_F(NotificationTest, ThePendingNoticeLinksOpenOrDropTheOldestEntry) {
    TTrayNotification* notices = TrayNotification();
    ServerQueue()->AddFileRequest(Request(4, QStringLiteral("carol")));
    ServerQueue()->AddMessage(Message(QStringLiteral("ann")));
    ASSERT_TRUE(notices->IsPendingShown());
    TNotificationWindow* pending = notices->PendingWindow();
    EXPECT_EQ(pending->Title(), QStringLiteral("File Transfer Request From: carol(CAROL)"));
    EXPECT_EQ(pending->Text(), QStringLiteral("File Transfer Request"));
    EXPECT_EQ(pending->width(),
              18 + pending->fontMetrics().horizontalAdvance(pending->Title()) + 35);
    // A request cannot be put aside; it can be opened.
    EXPECT_FALSE(pending->IgnoreLink()->isEnabled());
    EXPECT_TRUE(pending->ViewDetailLink()->isEnabled());
    EXPECT_FALSE(pending->ViewDetailLink()->accessibleName().isEmpty());

    pending->ViewDetailLink()->click();
    DeliverPosted();
    EXPECT_EQ(RequestWindows().size(), 1);
    EXPECT_EQ(ServerQueue()->Count(), 1);
    // The message is next: the notice comes back for it; "Ignore" drops it unopened.
    ASSERT_TRUE(notices->IsPendingShown());
    pending = notices->PendingWindow();
    EXPECT_EQ(pending->Title(), QStringLiteral("Message From: ann(PC)"));
    EXPECT_EQ(pending->Text(), QStringLiteral("first line\r\nsecond line"));
    EXPECT_TRUE(pending->ViewDetailLink()->isEnabled());
    EXPECT_TRUE(pending->IgnoreLink()->isEnabled());
    pending->IgnoreLink()->click();
    DeliverPosted();
    EXPECT_EQ(ServerQueue()->Count(), 0);
    EXPECT_FALSE(notices->IsPendingShown());
    EXPECT_FALSE(AppTray()->IsFlashing());

    // Closed by its button, it stays away until the queue has emptied.
    ServerQueue()->AddMessage(Message(QStringLiteral("ann")));
    notices->PendingWindow()->CloseButton()->click();
    DeliverPosted();
    EXPECT_FALSE(notices->IsPendingShown());
    ServerQueue()->AddMessage(Message(QStringLiteral("ben")));
    ServerQueue()->RemoveEntry(0);
    EXPECT_FALSE(notices->IsPendingShown());
    ServerQueue()->RemoveEntry(0);
    ServerQueue()->AddMessage(Message(QStringLiteral("cid")));
    EXPECT_TRUE(notices->IsPendingShown());

    // With the setting off, none shows.
    ServerQueue()->RemoveEntry(0);
    ApplicationParams()->Bool(bpUseNotificationWindow) = false;
    ServerQueue()->AddMessage(Message(QStringLiteral("dan")));
    EXPECT_FALSE(notices->IsPendingShown());
}

template <typename TWindow> int OpenWindows() {
    int count = 0;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (qobject_cast<TWindow*>(widget) && widget->isVisible())
            ++count;
    return count;
}

TEST_F(NotificationTest, ASenderWithoutANicknameIsNamedByItsComputer) {
    for (const bool onlyNickname : {true, false}) {
        ApplicationParams()->Bool(bpOnlyUserNickname) = onlyNickname;
        ServerQueue()->AddMessage(Message(QString()));
        ASSERT_TRUE(TrayNotification()->IsPendingShown());
        EXPECT_EQ(TrayNotification()->PendingWindow()->Title(), QStringLiteral("Message From: PC"))
            << onlyNickname;
        ServerQueue()->RemoveEntry(0);
    }
}

TEST_F(NotificationTest, ViewDetailOpensEveryKindOfEntry) {
    const struct {
        const char* Name;
        void (TServerQueue::*Add)(std::unique_ptr<TBroadcastData>);
        const char* Title;
        std::function<int()> Windows;
    } cases[] = {
        {"broadcast", &TServerQueue::AddBroadcast, "Broadcast Message From: ann(PC)",
         OpenWindows<TNewMsgForm>},
        {"message", &TServerQueue::AddMessage, "Message From: ann(PC)", OpenWindows<TNewMsgForm>},
        {"files", &TServerQueue::AddFiles, "File(s) From: ann(PC)", OpenWindows<TFileForm>},
    };
    TTrayNotification* notices = TrayNotification();
    for (const auto& c : cases) {
        const int before = c.Windows();
        (ServerQueue()->*c.Add)(Message(QStringLiteral("ann")));
        ASSERT_TRUE(notices->IsPendingShown()) << c.Name;
        TNotificationWindow* pending = notices->PendingWindow();
        EXPECT_EQ(pending->Title(), QString::fromLatin1(c.Title)) << c.Name;
        ASSERT_TRUE(pending->ViewDetailLink()->isEnabled()) << c.Name;
        pending->ViewDetailLink()->click();
        DeliverPosted();
        EXPECT_EQ(c.Windows(), before + 1) << c.Name;
        EXPECT_EQ(ServerQueue()->Count(), 0) << c.Name;
        EXPECT_FALSE(notices->IsPendingShown()) << c.Name;
    }
    QList<QPointer<QWidget>> opened;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (qobject_cast<TNewMsgForm*>(widget) || qobject_cast<TFileForm*>(widget))
            opened.append(widget);
    for (const QPointer<QWidget>& window : opened)
        delete window.data();
}

// The request window answers through the session; these requests come from loopback.
class RequestWindowTest : public TFreshInstallation {
protected:
    void SetUp() override {
        TFreshInstallation::SetUp();
        ASSERT_TRUE(FPeer.bind(QHostAddress::AnyIPv4, 0));
        ApplicationParams()->Int(ipListeningPort) = FPeer.localPort();
        FSession = std::make_unique<TPeerSession>(FFace);
    }
    void TearDown() override {
        ReleaseAppTray();
        FSession.reset();
        TFreshInstallation::TearDown();
    }
    QList<QByteArray> Received(bool expectAny = true) {
        return ReceivedDatagrams(FPeer, expectAny);
    }
    QUdpSocket FPeer;
    IPeerFace FFace;
    std::unique_ptr<TPeerSession> FSession;
};

TEST_F(RequestWindowTest, AcceptReceivesThenHidesAndClosesWhenTheFilesArrive) {
    auto* window = new TFileRequestWindow(FSession.get(), *Request(9, QStringLiteral("carol")), 2);
    const QPointer<TFileRequestWindow> alive(window);
    window->show();
    window->OkButton()->click();
    const QList<QByteArray> replies = Received();
    ASSERT_EQ(replies.size(), 2);
    EXPECT_TRUE(replies[0].startsWith("BRV_FILEREQUESTDIALOGHANDLE"));
    EXPECT_TRUE(replies[1].startsWith("BRV_FILEREQUESTREPLY"));
    EXPECT_EQ(window->State(), 2);
    EXPECT_NE(window->AcceptedHandle(), 0u);
    EXPECT_EQ(window->OkButton()->text(), QStringLiteral("Hide"));
    EXPECT_FALSE(window->CancelButton()->isEnabled());
    EXPECT_EQ(
        window->Text(),
        QStringLiteral("Receiving file(s) from: carol now...\nClick Hide to run background."));
    window->OkButton()->click();
    EXPECT_FALSE(window->isVisible());

    // Terminated by the sender: shown again, only Cancel left.
    window->TransferTerminated();
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(window->OkButton()->isEnabled());
    EXPECT_TRUE(window->CancelButton()->isEnabled());
    window->FilesArrived();
    DeliverPosted();
    EXPECT_TRUE(alive.isNull());
}

TEST_F(RequestWindowTest, CancelDeclinesAWaitingRequestOnly) {
    const struct {
        int Mode;
        bool Declines;
    } cases[] = {{2, true}, {1, false}, {3, false}, {4, false}};
    for (const auto& c : cases) {
        auto* window =
            new TFileRequestWindow(FSession.get(), *Request(9, QStringLiteral("carol")), c.Mode);
        const QPointer<TFileRequestWindow> alive(window);
        window->show();
        EXPECT_EQ(window->OkButton()->isEnabled(), c.Declines) << c.Mode;
        window->CancelButton()->click();
        const QList<QByteArray> replies = Received(c.Declines);
        EXPECT_EQ(replies.size(), c.Declines ? 1 : 0) << c.Mode;
        if (c.Declines) {
            EXPECT_TRUE(replies.first().startsWith("BRV_FILEREQUESTREPLY"));
        }
        DeliverPosted();
        EXPECT_TRUE(alive.isNull()) << c.Mode;
    }
}

TEST_F(RequestWindowTest, ClosingAWaitingRequestRefusesIt) {
    const struct {
        const char* Name;
        std::function<void(QWidget*)> Close;
    } cases[] = {
        {"Esc", [](QWidget* window) { QTest::keyClick(window, Qt::Key_Escape); }},
        {"title-bar button", [](QWidget* window) { window->close(); }},
    };
    for (const auto& c : cases) {
        auto* window =
            new TFileRequestWindow(FSession.get(), *Request(9, QStringLiteral("carol")), 2);
        const QPointer<TFileRequestWindow> alive(window);
        window->show();
        c.Close(window);
        const QList<QByteArray> replies = Received();
        ASSERT_EQ(replies.size(), 1) << c.Name;
        EXPECT_TRUE(replies.first().startsWith("BRV_FILEREQUESTREPLY")) << c.Name;
        DeliverPosted();
        EXPECT_TRUE(alive.isNull()) << c.Name;
    }

    // While the files are received, closing only sends the window to the background.
    auto* window = new TFileRequestWindow(FSession.get(), *Request(9, QStringLiteral("carol")), 2);
    const QPointer<TFileRequestWindow> alive(window);
    window->show();
    window->OkButton()->click();
    EXPECT_EQ(Received().size(), 2);
    for (const auto& c : cases) {
        window->show();
        c.Close(window);
        DeliverPosted();
        ASSERT_FALSE(alive.isNull()) << c.Name;
        EXPECT_FALSE(window->isVisible()) << c.Name;
        EXPECT_EQ(window->State(), 2) << c.Name;
    }
    EXPECT_TRUE(Received(false).isEmpty());
    delete window;
}

TEST_F(RequestWindowTest, AWithdrawalAfterAcceptingEndsTheWindowAsCanceled) {
    auto* window = new TFileRequestWindow(FSession.get(), *Request(9, QStringLiteral("carol")), 2);
    const QPointer<TFileRequestWindow> alive(window);
    window->show();
    window->OkButton()->click();
    ASSERT_EQ(window->State(), 2);
    window->OkButton()->click(); // "Hide"
    ASSERT_FALSE(window->isVisible());

    // The sender's withdrawal names the accepted request, as its dialog handle.
    auto cancellation = Request(9, QStringLiteral("carol"));
    cancellation->DialogHandle = static_cast<qint32>(window->AcceptedHandle());
    TWindowMessage canceled(WM_BRV_FILEREQUESTCANCELED, 0, 0, std::move(cancellation));
    FSession->Dispatch(canceled);
    EXPECT_EQ(window->State(), 1);
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(window->OkButton()->isEnabled());
    EXPECT_TRUE(window->CancelButton()->isEnabled());
    EXPECT_EQ(window->Text(),
              QStringLiteral("carol has canceled the request. Click Cancel to close."));
    window->CancelButton()->click();
    DeliverPosted();
    EXPECT_TRUE(alive.isNull());
}

// A withdrawal sent before the receiver's window handle reached the sender names no window:
// the main window finds the request window by the request, accepted or not.
TEST_F(RequestWindowTest, AWithdrawalWithoutAWindowHandleFindsTheAcceptedWindow) {
    AppTray()->SetSession(FSession.get());
    TFileRequestWindow* window =
        AppTray()->ShowFileRequest(*Request(7, QStringLiteral("carol")), 2);
    window->OkButton()->click();
    ASSERT_EQ(window->State(), 2);
    EXPECT_EQ(AppTray()->RequestWindowFor(*Request(7, QStringLiteral("carol"))), window);
    EXPECT_EQ(AppTray()->RequestWindowFor(*Request(8, QStringLiteral("carol"))), nullptr);
    window->RequestCanceled();
    EXPECT_EQ(window->State(), 1);
    EXPECT_TRUE(window->CancelButton()->isEnabled());
    // A terminated transfer has nothing left to cancel.
    window->TransferTerminated();
    window->RequestCanceled();
    EXPECT_EQ(window->State(), 3);
    EXPECT_TRUE(window->Text().contains(QStringLiteral("has terminated the file transport")));
}

TEST_F(TrayTest, CancellationsReachTheOpenRequestWindow) {
    ServerQueue()->AddFileRequest(Request(5, QStringLiteral("carol")));
    AppTray()->IconDblClick();
    ASSERT_EQ(RequestWindows().size(), 1);
    TFileRequestWindow* window = RequestWindows().first();
    auto cancellation = Request(5, QStringLiteral("carol"));
    TWindowMessage canceled(WM_BRV_FILEREQUESTCANCELED, 0, 0, std::move(cancellation));
    FForm->Session()->Dispatch(canceled);
    EXPECT_EQ(window->State(), 1);
    EXPECT_FALSE(window->OkButton()->isEnabled());
    EXPECT_EQ(window->Text(),
              QStringLiteral("carol(CAROL) has canceled the request. Click Cancel to close."));

    // A cancellation of a request that neither waits nor has a window opens one that says so.
    TWindowMessage other(WM_BRV_FILEREQUESTCANCELED, 0, 0, Request(6, QStringLiteral("dave")));
    FForm->Session()->Dispatch(other);
    ASSERT_EQ(RequestWindows().size(), 2);
    EXPECT_EQ(ServerQueue()->Count(), 0);

    // So does a terminated transfer whose request window is gone.
    auto batch = Message(QStringLiteral("erin"));
    batch->Handle = 12345;
    TWindowMessage aborted(WM_BRV_FILETRANSFERABORTED, 0, 0, std::move(batch));
    FForm->Session()->Dispatch(aborted);
    ASSERT_EQ(RequestWindows().size(), 3);
    bool terminated = false;
    for (TFileRequestWindow* shown : RequestWindows())
        terminated |=
            shown->Text().startsWith(QStringLiteral("erin(PC) has terminated the file transport"));
    EXPECT_TRUE(terminated);
}

} // namespace
