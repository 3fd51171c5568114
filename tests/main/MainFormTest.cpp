#include "main/MainUnit.h"

#include "env/OptionUnit.h"

#include "main/HelpUnit.h"
#include "main/MainMenuUnit.h"
#include "main/NavBarUnit.h"
#include "main/NetworkTreeUnit.h"
#include "main/OnlineListView.h"
#include "main/TrayIconUnit.h"
#include "messaging/BRVRichEdit.h"
#include "messaging/ConsoleUnit.h"
#include "messaging/LogManageUnit.h"
#include "messaging/NewMsgUnit.h"
#include "net/CommServerUnit.h"
#include "net/ServerQueueUnit.h"
#include "session/OnlineListUnit.h"
#include "session/UserGroupUnit.h"
#include "transfer/FileUnit.h"

#include "env/ParamsUnit.h"
#include "env/UILangUnit.h"
#include "platform/IniFile.h"
#include "platform/WindowClassRegistry.h"
#include "platform/WindowMessages.h"
#include "tests/ModalDialogs.h"
#include "tests/TestSupport.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDesktopServices>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QNetworkDatagram>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QTextEdit>
#include <QToolButton>
#include <QUdpSocket>
#include <QUrl>

namespace {

class MainFormTest : public TFreshInstallation {
protected:
    void SetUp() override {
        TFreshInstallation::SetUp();
        ReleaseUserGroup();
    }
    void TearDown() override {
        ReleaseUserGroup();
        TRecordingMessageBoxes::Uninstall();
        TFreshInstallation::TearDown();
    }
    QStringList MenuTitles(const TMainForm& form) const {
        return {form.MainMenu()->miMainFile->title(), form.MainMenu()->miMainView->title()};
    }
    // The bring-up of the window keeps its datagrams on this machine: no group to join, and
    // no port that the network self-test could be sent to.
    static void KeepOffTheNetwork() {
        ApplicationParams()->Int(ipListeningPort) = 0;
        ApplicationParams()->Str(spMulticastGroup) = QStringLiteral("127.0.0.1");
    }
    static TNetworkBringUp* BringUp(const TMainForm& form) { return &form.Session()->BringUp(); }
    static void ListUser(TMainForm& form, const QString& nickname, const QString& id) {
        TOnlineNotify notify;
        notify.Nickname = nickname;
        notify.ComputerName = nickname.toUpper();
        notify.IPAddress = QStringLiteral("127.0.0.1");
        notify.UserId = id;
        notify.Version = QStringLiteral("1.0.0.0");
        TWindowMessage listed(WM_BRV_LOGONREPLY, 0, 0, std::make_unique<TOnlineNotify>(notify));
        form.Session()->Dispatch(listed);
    }
    static QModelIndex FirstUser(const TMainForm& form) {
        const TOnlineListModel* list = form.OnlineList();
        for (int i = 0; i < list->NodeCount(); ++i)
            if (list->IsUser(list->NodeAt(i)))
                return list->NodeAt(i);
        return {};
    }
    static QAction* Action(const TMainForm& form, const char* name) {
        return form.findChild<QAction*>(QString::fromLatin1(name));
    }
};

// Stands in for the desktop's file manager: the folders it is asked to open.
class TOpenedFolders : public QObject {
    Q_OBJECT
public:
    TOpenedFolders() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "Open"); }
    ~TOpenedFolders() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
    QList<QUrl> Urls;
public Q_SLOTS:
    void Open(const QUrl& url) { Urls.append(url); }
};

TEST_F(MainFormTest, CaptionIsTitleAndNickname) {
    TMainForm form;
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Brevio - TESTHOST"));
    ApplicationParams()->SetNickname(QStringLiteral("Alice"));
    form.UpdateTitle();
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Brevio - Alice"));
    EXPECT_EQ(WindowClassRegistry::Find(QStringLiteral("brevio window class")), &form);
    EXPECT_EQ(MainWindowTarget(), &form);
}

TEST_F(MainFormTest, ADroppedLanguageFileAppearsAndApplies) {
    WriteFile(QStringLiteral("Languages/English.lng"), "[Info]\nLanguage=English\n");
    WriteFile(QStringLiteral("Languages/Deutsch.lng"),
              "[Info]\nLanguage=Deutsch\n[String]\n&File=&Datei\n&view=&Ansicht\n");
    TMainForm form;
    const QList<QAction*> items = form.LanguagesMenu()->actions();
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0]->text(), QStringLiteral("Deutsch"));
    EXPECT_TRUE(items[1]->isChecked()); // English is in use
    EXPECT_EQ(MenuTitles(form).mid(0, 2),
              (QStringList{QStringLiteral("&File"), QStringLiteral("&View")}));

    items[0]->trigger();
    EXPECT_EQ(MenuTitles(form).mid(0, 2),
              (QStringList{QStringLiteral("&Datei"), QStringLiteral("&Ansicht")}));
    EXPECT_TRUE(items[0]->isChecked());
    EXPECT_FALSE(items[1]->isChecked());
    EXPECT_EQ(TIniFile(Home() + QStringLiteral("Config.ini"))
                  .ReadString(TApplicationParams::SectionName,
                              QStringLiteral("UserInterfaceLanguageInUse"), {}),
              QStringLiteral("Deutsch"));

    items[1]->trigger();
    EXPECT_EQ(MenuTitles(form)[0], QStringLiteral("&File"));
}

TEST_F(MainFormTest, CloseMinimisesWhileExitEndsForGood) {
    TMainForm form;
    form.show();
    form.close(); // the close button keeps the program running (here: no tray, so minimised)
    EXPECT_TRUE(form.isMinimized() || !form.isVisible());
    EXPECT_FALSE(QFile::exists(Home() + QStringLiteral("Config.ini")) &&
                 ReadFile(QStringLiteral("Config.ini")).contains("MainFormLeft"));
    form.ExitApplicationExecute();
    EXPECT_TRUE(ReadFile(QStringLiteral("Config.ini")).contains("MainFormLeft"));
}

TEST_F(MainFormTest, ClosingStoresTheNormalBoundsEvenWhenMaximised) {
    {
        TMainForm form;
        form.show();
        form.setGeometry(100, 120, 320, 480);
        form.showMaximized();
        form.ExitApplicationExecute();
    }
    ReleaseSingletons();
    const TApplicationParams* params = ApplicationParams();
    EXPECT_TRUE(params->Bool(bpMainFormMaximized));
    EXPECT_EQ(params->Int(ipActiveGroupIndex), 0);
    EXPECT_EQ(params->Int(ipMaxVisibleGroups), 1);
    EXPECT_EQ(params->Int(ipMainFormWidth), 320);
    EXPECT_EQ(params->Int(ipMainFormHeight), 480);
}

TEST_F(MainFormTest, WhatsThisTextsComeFromTheTopicFile) {
    WriteFile(QStringLiteral("Help/Content.txt"),
              ".topic 10001\nFirst line\nsecond line\n\n.topic 10002\nOther\n.topic 0\nnever\n");
    const auto topics = WhatsThisHelp::ReadTopics(Home() + QStringLiteral("Help/Content.txt"));
    EXPECT_EQ(topics.value(10001), QStringLiteral("First line\nsecond line"));
    EXPECT_EQ(topics.value(10002), QStringLiteral("Other"));
    EXPECT_FALSE(topics.contains(0));
    QWidget root;
    auto* withTopic = new QWidget(&root);
    withTopic->setProperty(WhatsThisHelp::ContextProperty, 10002);
    auto* without = new QWidget(&root);
    without->setProperty(WhatsThisHelp::ContextProperty, 777);
    WhatsThisHelp::Apply(&root);
    EXPECT_EQ(withTopic->whatsThis(), QStringLiteral("Other"));
    EXPECT_TRUE(without->whatsThis().isEmpty());
}

TEST_F(MainFormTest, EveryOptionsControlWithAHelpContextHasAShippedTopic) {
    const auto topics =
        WhatsThisHelp::ReadTopics(QStringLiteral(BREVIO_SOURCE_DIR "/resources/Help/Content.txt"));
    TOptionForm form({});
    QList<int> contexts;
    for (const QWidget* control : form.findChildren<QWidget*>()) {
        const int context = control->property(WhatsThisHelp::ContextProperty).toInt();
        if (context == 0)
            continue;
        contexts << context;
        EXPECT_FALSE(topics.value(context).isEmpty())
            << context << " " << qPrintable(control->objectName());
    }
    // The controls btnEnter (10007) to cbUseHintwindow (10036).
    EXPECT_EQ(contexts.size(), 28);
}

TEST_F(MainFormTest, StartingInTheTrayKeepsTheWindowOutOfSightAfterTheBringUp) {
    TRecordingMessageBoxes::Install();
    const struct {
        bool MinArgument;
        bool MinimizeAfterStart;
    } cases[] = {{false, false}, {true, false}, {false, true}};
    for (const auto& c : cases) {
        KeepOffTheNetwork();
        ApplicationParams()->Bool(bpMinimizeAfterStart) = c.MinimizeAfterStart;
        {
            TMainForm form(c.MinArgument);
            QSignalSpy started(BringUp(form), &TNetworkBringUp::ReceiverStarted);
            form.ShowAtStart();
            ASSERT_TRUE(started.wait(5000));
            QTest::qWait(20);
            const bool inSight = form.isVisible() && !form.isMinimized();
            EXPECT_EQ(inSight, !c.MinArgument && !c.MinimizeAfterStart)
                << c.MinArgument << c.MinimizeAfterStart;
            // Without a tray to hide into, out of sight means minimised.
            if (!inSight && !form.HasTray()) {
                EXPECT_TRUE(form.isMinimized());
            }
        }
        ReleaseSingletons();
    }
}

TEST_F(MainFormTest, GroupItemsAreTranslatedBeforeTheirDotsAreAdded) {
    WriteFile(QStringLiteral("Languages/Test.lng"),
              "[Info]\nLanguage=Test\n[String]\nAdd New Group=Neue Gruppe\n"
              "Rename Group=Gruppe umbenennen\n");
    ASSERT_TRUE(UserInterfaceLang()->SetLanguage(QStringLiteral("Test")));
    TMainForm form;
    EXPECT_EQ(form.OnlineListView()->MenuAction(QStringLiteral("miOnlineAddGroup"))->text(),
              QStringLiteral("Neue Gruppe..."));
    EXPECT_EQ(form.OnlineListView()->MenuAction(QStringLiteral("miOnlineRenameGroup"))->text(),
              QStringLiteral("Gruppe umbenennen..."));
}

TEST_F(MainFormTest, RefreshRebuildsTheListAndSendsTheLogonWithLivenessAndButtonPaused) {
    TRecordingMessageBoxes::Install();
    QUdpSocket peer;
    ASSERT_TRUE(peer.bind(QHostAddress::LocalHost, 0));
    KeepOffTheNetwork();
    // The logon goes to the broadcast list, which holds only this machine.
    ApplicationParams()->Bool(bpUseUDPIPMulticast) = false;
    ApplicationParams()->Str(spUDPBroadcastIPList) = QStringLiteral("+127.0.0.1");
    ApplicationParams()->Int(ipListeningPort) = peer.localPort();
    // What the button and the liveness timer were while users were removed (declared before
    // the window, whose closing removes users too).
    QList<bool> buttonEnabledWhileRemoving;
    QList<bool> livenessWhileRemoving;
    TMainForm form;
    TNetworkBringUp* bringUp = BringUp(form);
    // Not the receiver nor the self-test in this test: their timer waits an hour.
    bringUp->SetIntervals(3600000, 3600000, 60000);
    QAction* refreshButton = Action(form, "tbtnRefresh");
    ASSERT_NE(refreshButton, nullptr);
    TOnlineListModel* list = form.OnlineList();

    // Before the network is ready a refresh starts no liveness pass.
    form.MainMenu()->miMainRefreshList->trigger();
    EXPECT_FALSE(bringUp->IsLivenessRunning());
    bringUp->NetworkReady(); // sends the first logon
    ASSERT_TRUE(peer.waitForReadyRead(5000));
    while (peer.hasPendingDatagrams())
        peer.receiveDatagram();
    ASSERT_TRUE(bringUp->IsLivenessRunning());

    // While the users are removed the button is off and no liveness pass can run.
    QObject::connect(list, &QAbstractItemModel::rowsRemoved, &form, [&] {
        buttonEnabledWhileRemoving.append(refreshButton->isEnabled());
        livenessWhileRemoving.append(bringUp->IsLivenessRunning());
    });
    const struct {
        QAction* Item;
        bool SendFails;
    } commands[] = {
        {refreshButton, false},
        {form.MainMenu()->miMainRefreshList, false},
        {form.OnlineListView()->MenuAction(QStringLiteral("miOnlineRefresh")), true},
    };
    for (const auto& command : commands) {
        ListUser(form, QStringLiteral("alice"), QStringLiteral("ID-A"));
        const QModelIndex user = FirstUser(form);
        ASSERT_TRUE(user.isValid());
        form.OnlineListView()->setCurrentIndex(user);
        buttonEnabledWhileRemoving.clear();
        livenessWhileRemoving.clear();
        // Port 0: the logon cannot be sent, and that changes nothing.
        ApplicationParams()->Int(ipListeningPort) = command.SendFails ? 0 : peer.localPort();

        command.Item->trigger();
        ASSERT_FALSE(buttonEnabledWhileRemoving.isEmpty());
        EXPECT_FALSE(buttonEnabledWhileRemoving.contains(true));
        EXPECT_FALSE(livenessWhileRemoving.contains(true));
        EXPECT_FALSE(FirstUser(form).isValid());
        EXPECT_EQ(list->rowCount(), 1); // the default group
        EXPECT_EQ(form.OnlineListView()->SelectedNode(), list->DefaultGroup());
        EXPECT_TRUE(refreshButton->isEnabled());
        EXPECT_TRUE(bringUp->IsLivenessRunning());
        if (!command.SendFails) {
            ASSERT_TRUE(peer.waitForReadyRead(5000));
            EXPECT_TRUE(peer.receiveDatagram().data().startsWith(BrvCommand::Logon));
        }
    }
}

TEST_F(MainFormTest, OnlineCommandsAreAvailableWithAUserSelectedAndChecked) {
    TMainForm form;
    ListUser(form, QStringLiteral("alice"), QStringLiteral("ID-A"));
    TOnlineListView* view = form.OnlineListView();
    view->setCurrentIndex(FirstUser(form));
    form.OnlineList()->CheckOnlineUsers(ccCheckAll);
    view->PreparePopupMenu();
    for (const char* name : {"tbtnSendMessage", "tbtnSendChecked", "tbtnSendFile"}) {
        QAction* button = Action(form, name);
        ASSERT_NE(button, nullptr) << name;
        EXPECT_TRUE(button->isEnabled()) << name;
    }
    for (const char* name :
         {"miOnlineRefresh", "miOnlineCheckAll", "miOnlineAddGroup", "miOnlineSendMessageSelected",
          "miOnlineSendMessageChecked", "miOnlineSendFileSelected", "miOnlineShowFloatingWindow"})
        EXPECT_TRUE(view->MenuAction(QLatin1String(name))->isEnabled()) << name;
    EXPECT_TRUE(form.MainMenu()->miMainBroadcast->isEnabled());
    EXPECT_TRUE(form.MainMenu()->miMainManage->isEnabled());
    EXPECT_TRUE(Action(form, "tbtnRefresh")->isEnabled());
}

TEST_F(MainFormTest, AComputerChosenInTheNetworkPanelGetsAMessageWindowAddressedToIt) {
    KeepOffTheNetwork();
    QTemporaryDir dir;
    QFile list(dir.filePath(QStringLiteral("computers.txt")));
    ASSERT_TRUE(list.open(QIODevice::WriteOnly));
    list.write("LAB\tPC01\t127.0.0.21\nLAB\tNOWHERE\tno address\n");
    list.close();
    const QByteArray sources = qgetenv("BREVIO_NETWORK_SOURCES");
    qputenv("BREVIO_NETWORK_SOURCES", "list:" + list.fileName().toUtf8());
    TMainForm form;
    qputenv("BREVIO_NETWORK_SOURCES", sources);
    // The network self-test, which fails here, would add its error box to the ones counted.
    BringUp(form)->SetIntervals(3600000, 3600000, 3600000);
    TNetworkTree* tree = form.NetworkTree();
    const auto loaded = [tree](QTreeWidgetItem* node) {
        return QTest::qWaitFor([tree, node] { return !tree->IsLoading(node); }, 10000);
    };
    // The network is first asked when its panel is first shown; "Refresh Windows Network"
    // belongs to the panel.
    form.show();
    EXPECT_EQ(tree->Root(), nullptr);
    TMainMenu* menu = form.MainMenu();
    EXPECT_FALSE(menu->miMainRefreshNetwork->isEnabled());
    form.findChild<TNavBar*>()->SetActiveGroupIndex(1);
    EXPECT_TRUE(menu->miMainRefreshNetwork->isEnabled());
    ASSERT_NE(tree->Root(), nullptr);
    ASSERT_TRUE(loaded(tree->Root()));
    ASSERT_EQ(tree->Root()->childCount(), 1);
    menu->miMainRefreshNetwork->trigger();
    ASSERT_TRUE(tree->IsLoading(tree->Root()));
    ASSERT_TRUE(loaded(tree->Root()));

    QTreeWidgetItem* lab = tree->Root()->child(0);
    tree->expandItem(lab);
    ASSERT_TRUE(loaded(lab));
    ASSERT_EQ(lab->childCount(), 2);
    tree->setCurrentItem(lab->child(1));
    QTest::keyClick(tree, Qt::Key_Return);
    TNewMsgForm* opened = nullptr;
    for (QWidget* window : QApplication::topLevelWidgets())
        if (auto* message = qobject_cast<TNewMsgForm*>(window))
            opened = message;
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(opened->Recipients(),
              (TRecipients{{QString(), QStringLiteral("PC01"), QStringLiteral("127.0.0.21"),
                            QString(), QString()}}));
    opened->close();

    // The tray's send submenus list the computers ahead of the users.
    auto* trayMenu = form.findChild<TTrayIconMenu*>();
    ASSERT_NE(trayMenu, nullptr);
    ListUser(form, QStringLiteral("alice"), QStringLiteral("ID-A"));
    trayMenu->BuildTraySendMenu(trayMenu->miTrayIconMenuSendMessage);
    const QList<QAction*> items = trayMenu->miTrayIconMenuSendMessage->actions();
    ASSERT_EQ(items.size(), 4);
    EXPECT_EQ(items[0]->text(), QStringLiteral("NOWHERE"));
    EXPECT_EQ(items[1]->data().toString(), QStringLiteral("\tPC01\t127.0.0.21\t"));
    EXPECT_TRUE(items[2]->isSeparator());
    Q_EMIT trayMenu->miTrayIconMenuSendMessage->triggered(items[1]);
    opened = nullptr;
    for (QWidget* window : QApplication::topLevelWidgets())
        if (auto* message = qobject_cast<TNewMsgForm*>(window); message && message->isVisible())
            opened = message;
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(opened->Recipients(),
              (TRecipients{{QString(), QStringLiteral("PC01"), QStringLiteral("127.0.0.21"),
                            QString(), QString()}}));
    opened->close();

    // A file window's "Change From Network..." chooses among the same computers.
    TRecordingMessageBoxes* boxes = TRecordingMessageBoxes::Install();
    QPointer<TFileForm> files(TFileForm::ShowFileForm(
        form.Session(), true, false, true,
        {{QStringLiteral("bob"), QStringLiteral("PC2"), QStringLiteral("127.0.0.9"), QString(),
          QStringLiteral("BOBID")}}));
    ASSERT_TRUE(files);
    QAction* fromNetwork = files->findChild<QAction*>(QStringLiteral("miFromNetwork"));
    ASSERT_TRUE(fromNetwork->isEnabled());
    const auto choose = [&](const QString& shown) {
        WhenModalIsUp([shown](QWidget* modal) {
            auto* dialog = qobject_cast<TComputerChooserDialog*>(modal);
            ASSERT_NE(dialog, nullptr);
            const QList<QListWidgetItem*> found =
                dialog->Computers()->findItems(shown, Qt::MatchExactly);
            ASSERT_EQ(found.size(), 1) << shown.toStdString();
            dialog->Computers()->setCurrentItem(found[0]);
            ClickButton(dialog, QStringLiteral("OK"));
        });
        fromNetwork->trigger();
    };
    // Unresolved: the receiver stays, the user is told.
    choose(QStringLiteral("NOWHERE [Unknown IP]"));
    EXPECT_EQ(files->ReceiverName(), QStringLiteral("bob"));
    QStringList shownTexts;
    for (const auto& box : boxes->Shown)
        shownTexts.append(box.Text);
    ASSERT_EQ(boxes->Shown.size(), 1) << shownTexts.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(boxes->Shown[0].Text, QStringLiteral("Error to get NOWHERE's IP address."));
    choose(QStringLiteral("PC01 [127.0.0.21]"));
    EXPECT_EQ(files->ReceiverName(), QStringLiteral("PC01"));
    files->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // "Send Console Message to Selected..." opens a console window for the computer, whose
    // "&Add..." offers the computers found.
    tree->setCurrentItem(lab->child(1));
    tree->pmNetworkPopup();
    QAction* console = tree->findChild<QAction*>(QStringLiteral("miSendCMessageSelected"));
    ASSERT_TRUE(console->isEnabled());
    console->trigger();
    QPointer<TConsoleForm> consoleForm;
    for (QWidget* window : QApplication::topLevelWidgets())
        if (auto* found = qobject_cast<TConsoleForm*>(window); found && found->isVisible())
            consoleForm = found;
    ASSERT_TRUE(consoleForm);
    ASSERT_EQ(consoleForm->Recipients().size(), 1);
    EXPECT_EQ(consoleForm->Recipients()[0].Name, QStringLiteral("PC01"));
    WhenModalIsUp([](QWidget* modal) {
        auto* dialog = qobject_cast<TChooseComputerDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        auto* computers = dialog->findChild<QListWidget*>(QStringLiteral("lbComputers"));
        ASSERT_EQ(computers->count(), 2);
        computers->setCurrentItem(
            computers->findItems(QStringLiteral("NOWHERE"), Qt::MatchExactly).value(0));
        EXPECT_EQ(dialog->ComputerName(), QStringLiteral("NOWHERE"));
        ClickButton(dialog, QStringLiteral("OK"));
    });
    consoleForm->btnAddStationClick();
    ASSERT_EQ(consoleForm->Recipients().size(), 2);
    EXPECT_EQ(consoleForm->Recipients()[1].Name, QStringLiteral("NOWHERE"));
    delete consoleForm;
}

// The file window's "Change From Network..." and the console window's "&Add..." list the
// neighbourhood even when the Network panel was never opened: it loads while they show it.
TEST_F(MainFormTest, TheComputerChoosersLoadTheNetworkThePanelNeverLoaded) {
    KeepOffTheNetwork();
    QTemporaryDir dir;
    QFile list(dir.filePath(QStringLiteral("computers.txt")));
    ASSERT_TRUE(list.open(QIODevice::WriteOnly));
    list.write("LAB\tAnna's Laptop\t127.0.0.22\nOFFICE\tPC09\t127.0.0.29\n");
    list.close();
    const QByteArray sources = qgetenv("BREVIO_NETWORK_SOURCES");
    qputenv("BREVIO_NETWORK_SOURCES", "list:" + list.fileName().toUtf8());
    TMainForm form;
    qputenv("BREVIO_NETWORK_SOURCES", sources);
    BringUp(form)->SetIntervals(3600000, 3600000, 3600000);
    ASSERT_EQ(form.NetworkTree()->Root(), nullptr);
    // Waits in the dialog until both workgroups' computers are listed and nothing loads.
    const auto listed = [](QWidget* dialog) {
        auto* loading = dialog->findChild<QLabel*>(QStringLiteral("lblLoading"));
        auto* computers = dialog->findChild<QListWidget*>(QStringLiteral("lbComputers"));
        return loading && computers &&
               QTest::qWaitFor(
                   [loading, computers] { return computers->count() == 2 && loading->isHidden(); },
                   10000);
    };

    QPointer<TFileForm> files(TFileForm::ShowFileForm(
        form.Session(), true, false, true,
        {{QStringLiteral("bob"), QStringLiteral("PC2"), QStringLiteral("127.0.0.9"), QString(),
          QStringLiteral("BOBID")}}));
    ASSERT_TRUE(files);
    WhenModalIsUp([listed](QWidget* modal) {
        auto* dialog = qobject_cast<TComputerChooserDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        EXPECT_FALSE(dialog->LoadingLabel()->isHidden());
        if (!listed(dialog)) {
            ADD_FAILURE() << "the computers were not listed";
            dialog->reject();
            return;
        }
        dialog->Computers()->setCurrentItem(dialog->Computers()->item(0));
        ClickButton(dialog, QStringLiteral("OK"));
    });
    files->findChild<QAction*>(QStringLiteral("miFromNetwork"))->trigger();
    EXPECT_EQ(files->ReceiverName(), QStringLiteral("Anna's Laptop"));
    delete files;

    QPointer<TConsoleForm> console = ShowConsoleForm(QString());
    WhenModalIsUp([listed](QWidget* modal) {
        auto* dialog = qobject_cast<TChooseComputerDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        if (!listed(dialog)) {
            ADD_FAILURE() << "the computers were not listed";
            dialog->reject();
            return;
        }
        auto* computers = dialog->findChild<QListWidget*>(QStringLiteral("lbComputers"));
        computers->setCurrentItem(computers->item(0));
        EXPECT_EQ(dialog->ComputerName(), QStringLiteral("Anna's Laptop"));
        ClickButton(dialog, QStringLiteral("OK"));
    });
    console->btnAddStationClick();
    ASSERT_EQ(console->Recipients().size(), 1);
    EXPECT_EQ(console->Recipients()[0].Name, QStringLiteral("Anna's Laptop"));
    delete console;
    // The panel shows what was loaded, its workgroups shut.
    ASSERT_NE(form.NetworkTree()->Root(), nullptr);
    EXPECT_EQ(form.NetworkTree()->Computers().size(), 2);
    EXPECT_FALSE(form.NetworkTree()->Root()->child(0)->isExpanded());
}

TEST_F(MainFormTest, ReceivedMessagesGoToTheChatWindowElseWaitOrPopUp) {
    KeepOffTheNetwork();
    ReleaseServerQueue();
    ApplicationParams()->Bool(bpPlaySound) = false;
    TMainForm form;
    const auto post = [&form](const QByteArray& rtf) {
        auto data = std::make_unique<TBroadcastData>();
        data->Nickname = QStringLiteral("bob");
        data->ComputerName = QStringLiteral("PC2");
        data->IPAddress = QStringLiteral("127.0.0.1");
        data->UserId = QStringLiteral("BOBID");
        data->LangId = 1033;
        data->ContentBytes = rtf;
        data->ReceivedAt = QDateTime::currentDateTime();
        TWindowMessage message(WM_BRV_MESSAGE, 0, 0, std::move(data));
        form.Session()->Dispatch(message);
    };
    const TRecipients bob = {{QStringLiteral("bob"), QStringLiteral("PC2"),
                              QStringLiteral("127.0.0.1"), QString(), QStringLiteral("BOBID")}};

    // No window, no pop-up: the message waits.
    ApplicationParams()->Bool(bpAutoPopupForm) = false;
    post("{\\rtf1 waits}");
    EXPECT_EQ(ServerQueue()->Count(), 1);

    // A chat window with the sender takes it.
    ApplicationParams()->Bool(bpChatMode) = true;
    QPointer<TNewMsgForm> chat =
        TNewMsgForm::ShowMessageForm(form.Session(), true, false, true, bob);
    ASSERT_FALSE(chat.isNull());
    post("{\\rtf1 in the chat}");
    EXPECT_EQ(ServerQueue()->Count(), 1);
    EXPECT_TRUE(chat->Conversation()->toPlainText().contains(QStringLiteral("in the chat")));
    chat->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // With pop-ups a window opens for it at once.
    ApplicationParams()->Bool(bpAutoPopupForm) = true;
    ApplicationParams()->Bool(bpChatMode) = false;
    post("{\\rtf1 pops up}");
    EXPECT_EQ(ServerQueue()->Count(), 1);
    TNewMsgForm* popped = nullptr;
    for (QWidget* window : QApplication::topLevelWidgets())
        if (auto* message = qobject_cast<TNewMsgForm*>(window))
            popped = message;
    ASSERT_NE(popped, nullptr);
    EXPECT_EQ(popped->Input()->toPlainText(), QStringLiteral("pops up"));
    popped->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ReleaseServerQueue();
}

TEST_F(MainFormTest, FileWindowsOpenForDroppedFilesReceivedBatchesAndManaging) {
    KeepOffTheNetwork();
    ReleaseServerQueue();
    ApplicationParams()->Bool(bpPlaySound) = false;
    ApplicationParams()->Bool(bpAllowMultiForm) = false;
    TMainForm form;
    const auto windows = [](TFileForm::TMode mode) {
        QList<TFileForm*> found;
        for (QWidget* window : QApplication::topLevelWidgets())
            if (auto* file = qobject_cast<TFileForm*>(window);
                file && file->isVisible() && file->Mode() == mode)
                found << file;
        return found;
    };
    const TRecipients bob = {{QStringLiteral("bob"), QStringLiteral("PC2"),
                              QStringLiteral("127.0.0.1"), QString(), QStringLiteral("BOBID")}};

    // Files dropped on a message window are offered to its recipient.
    WriteFile(QStringLiteral("report.txt"), "report");
    auto dropped = std::make_unique<TDroppedFiles>();
    dropped->Recipients = bob;
    dropped->Paths = Home() + QStringLiteral("report.txt");
    SendWindowMessage(&form, WM_BRV_SENDFILESTORECIPIENT, 0, 0, std::move(dropped));
    ASSERT_EQ(windows(TFileForm::fmSend).size(), 1);
    EXPECT_EQ(windows(TFileForm::fmSend)[0]->FileList()->Count(), 1);

    // A waiting batch opens in the received-files window.
    auto batch = std::make_unique<TBroadcastData>();
    batch->Nickname = QStringLiteral("bob");
    batch->ComputerName = QStringLiteral("PC2");
    batch->IPAddress = QStringLiteral("127.0.0.1");
    batch->Content = QStringLiteral("report.txt");
    ServerQueue()->AddFiles(std::move(batch));
    EXPECT_TRUE(AppTray()->OpenEvent(0));
    EXPECT_EQ(ServerQueue()->Count(), 0);
    ASSERT_EQ(windows(TFileForm::fmReceived).size(), 1);
    EXPECT_EQ(windows(TFileForm::fmReceived)[0]->windowTitle(), QStringLiteral("File(s) from bob"));

    // One manage window: the command raises it the second time.
    form.MainMenu()->miMainManage->trigger();
    form.MainMenu()->miMainManage->trigger();
    EXPECT_EQ(windows(TFileForm::fmManage).size(), 1);
    for (TFileForm::TMode mode : {TFileForm::fmSend, TFileForm::fmReceived, TFileForm::fmManage})
        for (TFileForm* file : windows(mode))
            file->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ReleaseServerQueue();
}

TEST_F(MainFormTest, ExploreFolderOpensTheReceivedFilesFolderMakingItWhenMissing) {
    TRecordingMessageBoxes* boxes = TRecordingMessageBoxes::Install();
    TOpenedFolders desktop;
    TMainForm form;
    const QString folder = Home() + QStringLiteral("Arrived files/");
    ApplicationParams()->Str(spArrivedFilesFolder) = folder;
    form.MainMenu()->miMainCallExplorer->trigger();
    EXPECT_TRUE(QDir(folder).exists());
    EXPECT_EQ(desktop.Urls, QList<QUrl>{QUrl::fromLocalFile(folder)});
    EXPECT_TRUE(boxes->Shown.isEmpty());

    // A folder that cannot be made: an error box, nothing opened.
    WriteFile(QStringLiteral("blocker"), "a file, not a folder");
    ApplicationParams()->Str(spArrivedFilesFolder) = Home() + QStringLiteral("blocker/Files/");
    form.MainMenu()->miMainCallExplorer->trigger();
    EXPECT_EQ(desktop.Urls.size(), 1);
    ASSERT_EQ(boxes->Shown.size(), 1);
    EXPECT_EQ(boxes->Shown[0].Kind, int(mbError));
    EXPECT_TRUE(boxes->Shown[0].Text.startsWith(QStringLiteral("Unable to create the folder")));
}

TEST_F(MainFormTest, OverflowMenuChangesAreStoredWithTheWindowSettings) {
    {
        TMainForm form;
        TNavBar* navBar = form.findChild<TNavBar*>();
        ASSERT_NE(navBar, nullptr);
        EXPECT_EQ(navBar->VisibleGroupCount(), 1);
        navBar->MoreButtonsItem()->trigger();
        form.ExitApplicationExecute();
    }
    ReleaseSingletons();
    EXPECT_EQ(ApplicationParams()->Int(ipMaxVisibleGroups), 2);
    {
        TMainForm form;
        TNavBar* navBar = form.findChild<TNavBar*>();
        EXPECT_EQ(navBar->VisibleGroupCount(), 2);
        navBar->FewerButtonsItem()->trigger();
        navBar->FewerButtonsItem()->trigger();
        form.ExitApplicationExecute();
    }
    ReleaseSingletons();
    EXPECT_EQ(ApplicationParams()->Int(ipMaxVisibleGroups), 0);
}

TEST_F(MainFormTest, OptionsOpenModallyFromBothMenusAndOkAppliesAlwaysOnTop) {
    TRecordingMessageBoxes::Install();
    KeepOffTheNetwork();
    TMainForm form;
    // The receiver does not start in this test, and the transport settings that the window
    // takes as they are change nothing that would start it.
    BringUp(form)->SetIntervals(3600000, 3600000, 3600000);
    ApplicationParams()->Int(ipListeningPort) = 47709;
    ApplicationParams()->Str(spMulticastGroup) = QStringLiteral("234.0.0.1");
    ASSERT_TRUE(form.MainMenu()->miMainSettings->isEnabled());
    const struct {
        const char* Name;
        QAction* Item;
        bool Ok;
    } cases[] = {
        {"main menu, Cancel", form.MainMenu()->miMainSettings, false},
        {"tray menu, OK", form.findChild<QAction*>(QStringLiteral("miTrayIconMenuSettings")), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        ASSERT_NE(c.Item, nullptr);
        bool opened = false;
        WhenModalIsUp(
            [&](QWidget* modal) {
                auto* options = qobject_cast<TOptionForm*>(modal);
                ASSERT_NE(options, nullptr);
                opened = true;
                options->cbMainAlwaysOnTop->setChecked(true);
                options->cbPlaySound->setChecked(false);
                (c.Ok ? options->btnEnter : options->btnCancel)->click();
            },
            &form);
        c.Item->trigger();
        EXPECT_TRUE(opened);
        EXPECT_EQ(form.MainMenu()->miMainAOT->isChecked(), c.Ok);
        EXPECT_EQ(form.MainMenu()->miMainPlaySound->isChecked(), !c.Ok);
        EXPECT_EQ(bool(form.windowFlags() & Qt::WindowStaysOnTopHint), c.Ok);
    }
    EXPECT_EQ(CommServer()->UdpPort(), 0);
}

TEST_F(MainFormTest, LogManagementOpensOnceFromEveryOpener) {
    TRecordingMessageBoxes::Install();
    KeepOffTheNetwork();
    TMainForm form;
    BringUp(form)->SetIntervals(3600000, 3600000, 3600000);
    const auto logWindows = [] {
        QList<TLogManage*> found;
        for (QWidget* window : QApplication::topLevelWidgets())
            if (auto* log = qobject_cast<TLogManage*>(window); log && !log->isHidden())
                found.append(log);
        return found;
    };
    ASSERT_TRUE(form.MainMenu()->miLogManage->isEnabled());
    form.MainMenu()->miLogManage->trigger();
    ASSERT_EQ(logWindows().size(), 1);
    TLogManage* opened = logWindows().first();
    // It searches with the main window's index.
    EXPECT_TRUE(opened->SearchBox()->isEnabled());

    const TRecipient bob = {QStringLiteral("Bob"), QStringLiteral("PC-BOB"),
                            QStringLiteral("127.0.0.1"), QString(), QStringLiteral("BOBID")};
    auto* message = TNewMsgForm::ShowMessageForm(form.Session(), true, false, true, {bob});
    ASSERT_NE(message, nullptr);
    auto* messageOpener = message->findChild<QToolButton*>(QStringLiteral("tbLogManage"));
    ASSERT_NE(messageOpener, nullptr);
    ASSERT_TRUE(messageOpener->isEnabled());
    messageOpener->click();
    TFileForm* file = TFileForm::ShowFileForm(form.Session(), false, true, false, {});
    ASSERT_NE(file, nullptr);
    QAction* fileOpener = file->findChild<QAction*>(QStringLiteral("tbtnLogManage"));
    ASSERT_NE(fileOpener, nullptr);
    ASSERT_TRUE(fileOpener->isEnabled());
    fileOpener->trigger();
    QAction* trayOpener = Action(form, "miTrayIconMenuLogManagement");
    ASSERT_NE(trayOpener, nullptr);
    trayOpener->trigger();
    EXPECT_EQ(logWindows(), QList<TLogManage*>{opened});

    for (QWidget* window : {static_cast<QWidget*>(opened), static_cast<QWidget*>(message),
                            static_cast<QWidget*>(file)})
        window->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

#include "MainFormTest.moc"
