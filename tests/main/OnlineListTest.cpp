#include "main/OnlineItemDelegate.h"
#include "main/OnlineListView.h"
#include "session/OnlineListUnit.h"
#include "session/PeerSessionUnit.h"
#include "session/UserGroupUnit.h"

#include "env/ParamsUnit.h"
#include "env/UILangUnit.h"
#include "platform/IniFile.h"
#include "platform/WindowMessages.h"
#include "tests/ModalDialogs.h"
#include "tests/TestSupport.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QUdpSocket>

#include <functional>

namespace {

// Types the text into the input dialog and presses OK (or Cancel).
void AnswerInput(const QString& text, bool ok = true) {
    WhenModalIsUp([text, ok](QWidget* dialog) {
        dialog->findChild<QLineEdit*>(QStringLiteral("InputTextEdit"))->setText(text);
        ClickButton(dialog, ok ? QStringLiteral("OK") : QStringLiteral("Cancel"));
    });
}

TOnlineNotify Notify(const QString& nickname, const QString& computer, const QString& address,
                     const QString& id, int state = osOnline,
                     const QString& version = QStringLiteral("1.0.0.0")) {
    TOnlineNotify notify;
    notify.Nickname = nickname;
    notify.ComputerName = computer;
    notify.IPAddress = address;
    notify.UserId = id;
    notify.OnlineState = state;
    notify.Version = version;
    return notify;
}

// A face that records what the session tells it.
class TRecordingFace : public IPeerFace {
public:
    void Notice(const QString& text) override { Notices.append(text); }
    void OwnEntryListed() override { ++OwnListed; }
    QStringList Notices;
    int OwnListed = 0;
};

class OnlineListTest : public TFreshInstallation {
protected:
    void SetUp() override {
        TFreshInstallation::SetUp();
        ReleaseUserGroup();
        FNow = QDateTime(QDate(2024, 5, 6), QTime(9, 0));
        // Logon replies and liveness probes go to this socket (every peer of the tests is on
        // loopback).
        ASSERT_TRUE(FPeers.bind(QHostAddress::AnyIPv4, 0));
        ApplicationParams()->Int(ipListeningPort) = FPeers.localPort();
    }
    void TearDown() override {
        FView.reset();
        FSession.reset();
        FModel = nullptr;
        ReleaseUserGroup();
        TRecordingMessageBoxes::Uninstall();
        TFreshInstallation::TearDown();
    }

    // A list with its view, the groups loaded as at start.
    void MakeList() {
        FSession = std::make_unique<TPeerSession>(FFace, [this] { return FNow; });
        FModel = &FSession->OnlineList();
        FView = std::make_unique<TOnlineListView>(FModel);
        FView->resize(300, 400);
        FView->LoadGroups(true);
    }
    QString Ini() const { return QString::fromUtf8(ReadFile(QStringLiteral("UserGroup.ini"))); }
    TIniFile IniFile() const { return TIniFile(Home() + QStringLiteral("UserGroup.ini")); }
    // The captions of the top-level nodes.
    QStringList Groups() const {
        QStringList names;
        for (int row = 0; row < FModel->rowCount(); ++row)
            names.append(FModel->index(row, 0).data().toString());
        return names;
    }
    // The nicknames of a group's users, in order.
    QStringList Users(int groupRow) const {
        QStringList names;
        const QModelIndex group = FModel->index(groupRow, 0);
        for (int row = 0; row < FModel->rowCount(group); ++row)
            names.append(FModel->NodeData(FModel->index(row, 0, group))->User.Nickname);
        return names;
    }
    QModelIndex User(const QString& nickname) const {
        for (int i = 0; i < FModel->NodeCount(); ++i) {
            const QModelIndex node = FModel->NodeAt(i);
            if (FModel->IsUser(node) && FModel->NodeData(node)->User.Nickname == nickname)
                return node;
        }
        return {};
    }
    QModelIndex Group(int row) const { return FModel->index(row, 0); }
    // A window message from the receiver, handled as the main window hands it on.
    void Presence(int message, const TOnlineNotify& notify) {
        TWindowMessage event(message, 0, 0, std::make_unique<TOnlineNotify>(notify));
        EXPECT_TRUE(FSession->Dispatch(event));
    }
    void Logon(const QString& nickname, const QString& computer, const QString& id) {
        Presence(WM_BRV_LOGONREPLY, Notify(nickname, computer, QStringLiteral("127.0.0.9"), id));
    }
    // The datagrams that reached the peers' socket; a short wait shows that none came.
    QList<QByteArray> Received(bool expectAny = true) {
        return ReceivedDatagrams(FPeers, expectAny);
    }

    QDateTime FNow;
    QUdpSocket FPeers;
    TRecordingFace FFace;
    std::unique_ptr<TPeerSession> FSession;
    TOnlineListModel* FModel = nullptr;
    std::unique_ptr<TOnlineListView> FView;
};

TEST_F(OnlineListTest, FirstUseCreatesTheThreeEmptySections) {
    UserGroup();
    const QString ini = Ini();
    EXPECT_TRUE(ini.contains(QStringLiteral("[Users]")));
    EXPECT_TRUE(ini.contains(QStringLiteral("[Groups]")));
    EXPECT_TRUE(ini.contains(QStringLiteral("[User Positions]")));
    EXPECT_FALSE(ini.contains(QStringLiteral("<_Default_>")));

    // An existing file is left as it is.
    ReleaseUserGroup();
    WriteFile(QStringLiteral("UserGroup.ini"), "[Groups]\nFriends=1\n");
    UserGroup();
    EXPECT_EQ(Ini(), QStringLiteral("[Groups]\nFriends=1\n"));
}

TEST_F(OnlineListTest, UserGroupOperationsKeepTheFile) {
    TUserGroup* groups = UserGroup();
    EXPECT_EQ(TUserGroup::UserKey(QStringLiteral("PC07"), QStringLiteral("A1B2")),
              QStringLiteral("PC07A1B2"));
    EXPECT_TRUE(groups->AddGroup(QStringLiteral("Friends")));
    EXPECT_FALSE(groups->AddGroup(QStringLiteral("FRIENDS")));
    EXPECT_EQ(IniFile().ReadInteger(QStringLiteral("Groups"), QStringLiteral("Friends"), 0), -1);
    EXPECT_EQ(groups->GetUserGroup(QStringLiteral("PC1")), QStringLiteral("Favorite Contacts"));
    EXPECT_EQ(groups->GetUserPosition(QStringLiteral("PC1")), -1);

    groups->SetGroupPosition(1, QStringLiteral("Friends"));
    groups->AddGroup(QStringLiteral("Team"));
    groups->SetUserGroup(QStringLiteral("PC1"), QStringLiteral("friends"));
    groups->SetUserGroup(QStringLiteral("PC2"), QStringLiteral("Friends"));
    groups->SetUserGroup(QStringLiteral("PC3"), QStringLiteral("Team"));
    EXPECT_FALSE(groups->RenameGroup(QStringLiteral("Friends"), QStringLiteral("team")));
    EXPECT_TRUE(groups->RenameGroup(QStringLiteral("Friends"), QStringLiteral("Mates")));
    QStringList lines;
    groups->ReadGroups(lines);
    EXPECT_EQ(lines, (QStringList{QStringLiteral("Team=-1"), QStringLiteral("Mates=1")}));
    EXPECT_EQ(groups->GetUserGroup(QStringLiteral("PC1")), QStringLiteral("Mates"));
    EXPECT_EQ(groups->GetUserGroup(QStringLiteral("PC2")), QStringLiteral("Mates"));
    EXPECT_EQ(groups->GetUserGroup(QStringLiteral("PC3")), QStringLiteral("Team"));

    groups->SaveUserPositions({QStringLiteral("PC2"), QStringLiteral("PC1")});
    EXPECT_EQ(groups->GetUserPosition(QStringLiteral("PC2")), 0);
    EXPECT_EQ(groups->GetUserPosition(QStringLiteral("PC1")), 1);
    groups->DeleteGroup(QStringLiteral("Team"));
    groups->ReadGroups(lines);
    EXPECT_EQ(lines, QStringList{QStringLiteral("Mates=1")});
}

TEST_F(OnlineListTest, KeysFromPeersCannotBreakTheGroupFile) {
    const struct {
        const char* Computer;
        const char* Id;
        const char* Key;
    } cases[] = {
        {"PC07", "A1B2", "PC07A1B2"}, {"PC1\r\n[Groups]\r\nEvil", "X", "PC1__[Groups]__EvilX"},
        {"[Groups]", "", "_Groups]"}, {";PC", "ID", "_PCID"},
        {"PC=1", "A=B", "PC_1A_B"},   {" PC9", "Z ", "PC9Z"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TUserGroup::UserKey(QString::fromUtf8(c.Computer), QString::fromUtf8(c.Id)),
                  QString::fromUtf8(c.Key))
            << c.Computer;

    MakeList();
    Logon(QStringLiteral("mallory"), QStringLiteral("PC1\r\n[Groups]\r\nEvil=1\r\n"),
          QStringLiteral("X"));
    UserGroup()->Flush();
    const TIniFile file = IniFile();
    EXPECT_EQ(file.ReadSections(), (QStringList{QStringLiteral("Users"), QStringLiteral("Groups"),
                                                QStringLiteral("User Positions")}));
    EXPECT_TRUE(file.ReadSection(QStringLiteral("Groups")).isEmpty());
    EXPECT_EQ(file.ReadSection(QStringLiteral("User Positions")),
              QStringList{QStringLiteral("PC1__[Groups]__Evil_1__X")});
}

TEST_F(OnlineListTest, GroupNamesThatWouldBreakTheFileAreRefused) {
    const struct {
        const char* Name;
        bool Valid;
    } cases[] = {
        {"Friends", true},   {"Team 2", true},     {"a]b;c[", true}, {"", false},
        {" Friends", false}, {"Friends\n", false}, {"A\rB", false},  {"A=B", false},
        {"[Groups]", false}, {";note", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TUserGroup::IsValidGroupName(QString::fromUtf8(c.Name)), c.Valid) << c.Name;

    TRecordingMessageBoxes* boxes = TRecordingMessageBoxes::Install();
    MakeList();
    AnswerInput(QStringLiteral("A=B"));
    FView->AddGroupExecute();
    ASSERT_EQ(boxes->Shown.size(), 1);
    EXPECT_EQ(boxes->Shown[0].Kind, int(mbError));
    EXPECT_EQ(boxes->Shown[0].Text,
              QStringLiteral("A group name cannot contain line breaks or equals signs, and cannot "
                             "begin with \"[\" or \";\"."));
    EXPECT_EQ(FModel->rowCount(), 1);
    // Blanks around a name are dropped rather than refused.
    AnswerInput(QStringLiteral("  Friends "));
    FView->AddGroupExecute();
    EXPECT_EQ(Groups()[1], QStringLiteral("Friends [0]"));
    FView->setCurrentIndex(Group(1));
    AnswerInput(QStringLiteral("[Groups]"));
    FView->RenameGroupExecute();
    EXPECT_EQ(boxes->Shown.size(), 2);
    EXPECT_EQ(Groups()[1], QStringLiteral("Friends [0]"));
    // The core refuses such names by itself too.
    EXPECT_FALSE(FModel->AddGroup(QStringLiteral("x\ny")).isValid());
    EXPECT_FALSE(FModel->RenameGroup(Group(1), QStringLiteral(";x")));
    EXPECT_EQ(IniFile().ReadSection(QStringLiteral("Groups")),
              QStringList{QStringLiteral("Friends")});
}

TEST_F(OnlineListTest, PositionsOfLogonsAreWrittenTogetherAndAtTheEnd) {
    MakeList();
    const QByteArray before = ReadFile(QStringLiteral("UserGroup.ini"));
    // From computers of their own: one address lists a bounded number of users.
    for (int n = 0; n < 20; ++n)
        Presence(WM_BRV_LOGONREPLY,
                 Notify(QStringLiteral("user%1").arg(n), QStringLiteral("PC%1").arg(n),
                        QStringLiteral("127.0.1.%1").arg(n), QStringLiteral("ID%1").arg(n)));
    // Twenty new positions, no write yet: they are held for the timer.
    EXPECT_EQ(ReadFile(QStringLiteral("UserGroup.ini")), before);
    EXPECT_TRUE(UserGroup()->HasPendingWrites());
    EXPECT_EQ(UserGroup()->GetUserPosition(QStringLiteral("PC19ID19")), 19);
    ASSERT_TRUE(QTest::qWaitFor([] { return !UserGroup()->HasPendingWrites(); }, 5000));
    EXPECT_EQ(IniFile().ReadSection(QStringLiteral("User Positions")).size(), 20);

    // What is still held when the session ends is written by its shut-down...
    Logon(QStringLiteral("late"), QStringLiteral("PC99"), QStringLiteral("ID99"));
    EXPECT_FALSE(
        IniFile().ValueExists(QStringLiteral("User Positions"), QStringLiteral("PC99ID99")));
    FSession->ShutDown();
    EXPECT_EQ(
        IniFile().ReadInteger(QStringLiteral("User Positions"), QStringLiteral("PC99ID99"), -1),
        20);
    // ...and by the release of the group file.
    UserGroup()->SetUserPosition(5, QStringLiteral("PCX"));
    ReleaseUserGroup();
    EXPECT_EQ(IniFile().ReadInteger(QStringLiteral("User Positions"), QStringLiteral("PCX"), -1),
              5);
}

TEST_F(OnlineListTest, LogonsStoreABoundedNumberOfPositions) {
    TUserGroup* groups = UserGroup();
    for (int n = 0; n < TUserGroup::MaxStoredPositions + 5; ++n)
        groups->SetUserPosition(n, QStringLiteral("PC%1").arg(n));
    groups->Flush();
    const QString section = QStringLiteral("User Positions");
    EXPECT_EQ(IniFile().ReadSection(section).size(), TUserGroup::MaxStoredPositions);
    EXPECT_EQ(groups->GetUserPosition(QStringLiteral("PC%1").arg(TUserGroup::MaxStoredPositions)),
              -1);
    // A stored user still moves; the user's own reordering is never bounded.
    groups->SetUserPosition(7, QStringLiteral("PC0"));
    EXPECT_EQ(groups->GetUserPosition(QStringLiteral("PC0")), 7);
    groups->SaveUserPositions({QStringLiteral("NEWCOMER")});
    EXPECT_EQ(groups->GetUserPosition(QStringLiteral("NEWCOMER")), 0);
}

TEST_F(OnlineListTest, GroupsComeBackInTheOrderOfTheirPositionsAsNumbers) {
    QByteArray groups = "[Groups]\n";
    // Written in a shuffled order; position 10 and 11 must follow 9.
    for (int position : {11, 3, 10, 1, 9, 2, 8, 4, 7, 5, 6})
        groups += "G" + QByteArray::number(position) + "=" + QByteArray::number(position) + "\n";
    WriteFile(QStringLiteral("UserGroup.ini"), groups);
    MakeList();
    QStringList expected{QStringLiteral("Favorite Contacts [0]")};
    for (int position = 1; position <= 11; ++position)
        expected.append(QStringLiteral("G%1 [0]").arg(position));
    EXPECT_EQ(Groups(), expected);
    const TUserNodeData* first = FModel->NodeData(Group(0));
    EXPECT_TRUE(first->IsDefaultGroup);
    EXPECT_EQ(FView->SelectedNode(), Group(0));
}

TEST_F(OnlineListTest, UsersLandInTheirStoredGroupAtTheirStoredPosition) {
    WriteFile(QStringLiteral("UserGroup.ini"),
              "[Groups]\nTeam=1\n[Users]\nPC1ID1=Team\nPC2ID2=team\nPC3ID3=Gone\n"
              "[User Positions]\nPC1ID1=1\nPC2ID2=0\n");
    MakeList();
    Logon(QStringLiteral("ann"), QStringLiteral("PC1"), QStringLiteral("ID1"));
    Logon(QStringLiteral("bob"), QStringLiteral("PC2"), QStringLiteral("ID2"));
    Logon(QStringLiteral("cat"), QStringLiteral("PC3"), QStringLiteral("ID3"));
    Logon(QStringLiteral("dan"), QStringLiteral("PC4"), QStringLiteral("ID4"));
    // bob (position 0) goes in front of ann (position 1); a group that no longer exists, or
    // none stored, means the default group.
    EXPECT_EQ(Users(1), (QStringList{QStringLiteral("bob"), QStringLiteral("ann")}));
    EXPECT_EQ(Users(0), (QStringList{QStringLiteral("cat"), QStringLiteral("dan")}));
    EXPECT_EQ(Groups(),
              (QStringList{QStringLiteral("Favorite Contacts [2]"), QStringLiteral("Team [2]")}));
    EXPECT_EQ(FModel->NodeData(User(QStringLiteral("cat")))->GroupName,
              QStringLiteral("Favorite Contacts"));
    EXPECT_TRUE(FModel->NodeData(User(QStringLiteral("cat")))->IsDefaultGroup);
    EXPECT_EQ(FModel->NodeData(User(QStringLiteral("bob")))->GroupName, QStringLiteral("Team"));
    // A user without a stored position gets its index stored.
    EXPECT_EQ(UserGroup()->GetUserPosition(QStringLiteral("PC4ID4")), 1);
}

TEST_F(OnlineListTest, PositionsChangedOnDiskPlaceTheNextUser) {
    WriteFile(QStringLiteral("UserGroup.ini"), "[User Positions]\nPC1A=0\nPC2B=2\n");
    MakeList();
    Logon(QStringLiteral("ann"), QStringLiteral("PC1"), QStringLiteral("A"));
    Logon(QStringLiteral("bob"), QStringLiteral("PC2"), QStringLiteral("B"));
    // Another hand moves ann behind cat while both are listed.
    WriteFile(QStringLiteral("UserGroup.ini"), "[User Positions]\nPC1A=15\nPC2B=2\nPC3C=3\n");
    Logon(QStringLiteral("cat"), QStringLiteral("PC3"), QStringLiteral("C"));
    // The first listed user stored after cat is ann (15): cat goes in front of her.
    EXPECT_EQ(Users(0),
              (QStringList{QStringLiteral("cat"), QStringLiteral("ann"), QStringLiteral("bob")}));
}

TEST_F(OnlineListTest, PresenceMessagesAddUpdateAndRemoveUsers) {
    MakeList();
    const QStringList& notices = FFace.Notices;
    ApplicationParams()->Bool(bpUseNotificationWindow) = true;
    ApplicationParams()->Bool(bpOnlyUserNickname) = false;

    // The own logon comes back: listed, no notice, no reply.
    const QString ownId = ApplicationParams()->Str(spBRVId);
    Presence(WM_BRV_LOGON, Notify(QStringLiteral("me"), QStringLiteral("TESTHOST"),
                                  QStringLiteral("127.0.0.1"), ownId));
    EXPECT_EQ(FFace.OwnListed, 1);
    EXPECT_TRUE(FModel->NodeData(User(QStringLiteral("me")))->IsSelf);
    EXPECT_TRUE(notices.isEmpty());
    EXPECT_TRUE(Received(false).isEmpty());

    // Another installation's logon: announced, and answered with a logon reply.
    Presence(WM_BRV_LOGON, Notify(QStringLiteral("bob"), QStringLiteral("PC2"),
                                  QStringLiteral("127.0.0.2"), QStringLiteral("B")));
    EXPECT_EQ(notices, QStringList{QStringLiteral("bob(PC2) Online")});
    const QList<QByteArray> replies = Received();
    ASSERT_EQ(replies.size(), 1);
    EXPECT_TRUE(replies.first().contains("BRV_LOGONREPLY"));
    // A logon reply of a newcomer is silent.
    Presence(WM_BRV_LOGONREPLY, Notify(QStringLiteral("cy"), QStringLiteral("PC3"),
                                       QStringLiteral("127.0.0.3"), QString()));
    EXPECT_EQ(notices.size(), 1);
    EXPECT_EQ(FModel->rowCount(Group(0)), 3);
    EXPECT_EQ(Groups().first(), QStringLiteral("Favorite Contacts [3]"));

    // Known id with a new address: updated in place.
    FNow = FNow.addSecs(30);
    Presence(WM_BRV_NICKNAME, Notify(QStringLiteral("bobby"), QStringLiteral("PC2"),
                                     QStringLiteral("127.0.0.22"), QStringLiteral("b")));
    EXPECT_EQ(FModel->rowCount(Group(0)), 3);
    const TUserNodeData* bob = FModel->NodeData(User(QStringLiteral("bobby")));
    ASSERT_NE(bob, nullptr);
    EXPECT_EQ(bob->User.IPAddress, QStringLiteral("127.0.0.22"));
    EXPECT_EQ(bob->User.LastSeen, FNow);
    // A peer without id at a new address is somebody else.
    Presence(WM_BRV_LOGONREPLY, Notify(QStringLiteral("cy"), QStringLiteral("pc3"),
                                       QStringLiteral("127.0.0.33"), QString()));
    EXPECT_EQ(FModel->rowCount(Group(0)), 4);
    EXPECT_EQ(FSession->Users().Addresses(),
              (QStringList{QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.22"),
                           QStringLiteral("127.0.0.3"), QStringLiteral("127.0.0.33")}));

    // Signal replies match by id only.
    FNow = FNow.addSecs(30);
    Presence(WM_BRV_CHECKSIGNALREPLY, Notify({}, {}, {}, QStringLiteral("B")));
    EXPECT_EQ(FModel->NodeData(User(QStringLiteral("bobby")))->User.LastSeen, FNow);

    // Log-off: removed with a notice; an unknown user changes nothing.
    Presence(WM_BRV_LOGOFF, Notify(QStringLiteral("bobby"), QStringLiteral("PC2"),
                                   QStringLiteral("127.0.0.22"), QStringLiteral("B")));
    EXPECT_FALSE(User(QStringLiteral("bobby")).isValid());
    // Within a second of bob's notice, so it comes with the burst's second.
    ASSERT_TRUE(QTest::qWaitFor([&] { return notices.size() == 2; }));
    EXPECT_EQ(notices.last(), QStringLiteral("bobby(PC2) Offline"));
    Presence(WM_BRV_LOGOFF, Notify(QStringLiteral("x"), QStringLiteral("PC9"),
                                   QStringLiteral("127.0.0.9"), QStringLiteral("X")));
    EXPECT_EQ(notices.size(), 2);
    EXPECT_EQ(Groups().first(), QStringLiteral("Favorite Contacts [3]"));

    // The list and the presence list stay one: "Refresh List" empties both and keeps the
    // groups; the users come back with their replies.
    FSession->RefreshList();
    EXPECT_EQ(FModel->rowCount(Group(0)), 0);
    EXPECT_TRUE(FSession->Users().Users().isEmpty());
    Logon(QStringLiteral("cy"), QStringLiteral("PC3"), QString());
    EXPECT_EQ(Users(0), QStringList{QStringLiteral("cy")});

    FModel->ClearOnlineList();
    EXPECT_EQ(FModel->rowCount(), 0);
}

TEST_F(OnlineListTest, ListedUserAnnouncingBusyChangesIconAndSuffix) {
    MakeList();
    for (int message : {WM_BRV_LOGON, WM_BRV_LOGONREPLY}) {
        Presence(WM_BRV_LOGONREPLY, Notify(QStringLiteral("ann"), QStringLiteral("PC1"),
                                           QStringLiteral("127.0.0.1"), QStringLiteral("A")));
        const TUserNodeData* ann = FModel->NodeData(User(QStringLiteral("ann")));
        EXPECT_EQ(TOnlineListModel::StateImageName(ann->User.OnlineState),
                  QStringLiteral("ONLINESTATE_PRESENT"));
        EXPECT_EQ(TOnlineItemDelegate::UserText(*ann), QStringLiteral("ann"));
        Presence(message, Notify(QStringLiteral("ann"), QStringLiteral("PC1"),
                                 QStringLiteral("127.0.0.1"), QStringLiteral("A"), osBusy));
        EXPECT_EQ(FModel->rowCount(Group(0)), 1);
        EXPECT_EQ(TOnlineListModel::StateImageName(ann->User.OnlineState),
                  QStringLiteral("ONLINESTATE_BUSY"));
        EXPECT_EQ(TOnlineItemDelegate::UserText(*ann), QStringLiteral("ann  <Busy>"));
    }
    Presence(WM_BRV_ONLINESTATE,
             Notify({}, QStringLiteral("PC1"), {}, QStringLiteral("A"), osAway));
    const TUserNodeData* ann = FModel->NodeData(User(QStringLiteral("ann")));
    EXPECT_EQ(TOnlineItemDelegate::UserText(*ann), QStringLiteral("ann  <Away>"));
    EXPECT_EQ(TOnlineListModel::StateImageName(7), QString());
}

TEST_F(OnlineListTest, AUserWithoutANicknameIsListedUnderItsComputerName) {
    MakeList();
    Presence(WM_BRV_LOGONREPLY, Notify(QStringLiteral(" "), QStringLiteral("PC1"),
                                       QStringLiteral("127.0.0.1"), QStringLiteral("A"), osBusy));
    const QModelIndex node = FModel->index(0, 0, Group(0));
    ASSERT_TRUE(FModel->IsUser(node));
    EXPECT_EQ(node.data().toString(), QStringLiteral("PC1"));
    EXPECT_EQ(TOnlineItemDelegate::UserText(*FModel->NodeData(node)),
              QStringLiteral("PC1  <Busy>"));
}

TEST_F(OnlineListTest, SecondTextFollowsTheShowOptionsAndTheLiveness) {
    TUserNodeData user;
    user.User.Nickname = QStringLiteral("ann");
    user.User.ComputerName = QStringLiteral("PC1");
    user.User.IPAddress = QStringLiteral("127.0.0.1");
    const struct {
        bool Computer;
        bool Address;
        bool Responding;
        const char* Text;
    } cases[] = {
        {false, false, true, ""},
        {true, false, true, "PC1"},
        {false, true, true, "127.0.0.1"},
        {true, true, true, "PC1  127.0.0.1"},
        {false, false, false, "No response within 5 minutes"},
        {true, true, false, "No response within 5 minutes"},
    };
    for (const auto& c : cases) {
        user.User.Responding = c.Responding;
        EXPECT_EQ(TOnlineItemDelegate::SecondText(user, c.Computer, c.Address),
                  QString::fromLatin1(c.Text));
    }

    // The liveness pass marks silent peers with a version, never older peers or the own entry.
    MakeList();
    QList<int> changed;
    Presence(WM_BRV_LOGONREPLY,
             Notify(QStringLiteral("me"), QStringLiteral("TESTHOST"), QStringLiteral("127.0.0.5"),
                    ApplicationParams()->Str(spBRVId)));
    Logon(QStringLiteral("ann"), QStringLiteral("PC1"), QStringLiteral("A"));
    Presence(WM_BRV_LOGONREPLY,
             Notify(QStringLiteral("old"), QStringLiteral("PC2"), QStringLiteral("127.0.0.2"),
                    QString(), osOnline, QString()));
    QSignalSpy changes(&FSession->BringUp(), &TNetworkBringUp::LivenessChanged);
    FNow = FNow.addSecs(4 * 60 + 59);
    FSession->BringUp().RunLivenessPass();
    EXPECT_TRUE(changes.isEmpty());
    FNow = FNow.addSecs(1);
    FSession->BringUp().RunLivenessPass();
    ASSERT_EQ(changes.size(), 1);
    const TUserNodeData* ann = FModel->NodeData(User(QStringLiteral("ann")));
    EXPECT_FALSE(ann->User.Responding);
    EXPECT_EQ(TOnlineItemDelegate::SecondText(*ann, false, false),
              QStringLiteral("No response within 5 minutes"));
    EXPECT_TRUE(FModel->NodeData(User(QStringLiteral("old")))->User.Responding);
    EXPECT_TRUE(FModel->NodeData(User(QStringLiteral("me")))->User.Responding);
    // Any sign of life makes it respond again.
    Logon(QStringLiteral("ann"), QStringLiteral("PC1"), QStringLiteral("A"));
    EXPECT_TRUE(ann->User.Responding);
}

TEST_F(OnlineListTest, CheckCommandsAndTheMenuThatFollowsThem) {
    MakeList();
    Logon(QStringLiteral("ann"), QStringLiteral("PC1"), QStringLiteral("A"));
    Logon(QStringLiteral("bob"), QStringLiteral("PC2"), QStringLiteral("B"));
    QMenu* menu = FView->PopupMenu();
    QAction* checked = FView->MenuAction(QStringLiteral("miOnlineSendMessageChecked"));
    EXPECT_EQ(checked->text(), QStringLiteral("Send Message to Checked..."));

    FModel->CheckOnlineUsers(ccCheckAll);
    FView->PreparePopupMenu();
    EXPECT_TRUE(checked->isEnabled());
    TRecipients recipients;
    ASSERT_TRUE(FModel->GetCheckedRecipients(recipients));
    ASSERT_EQ(recipients.size(), 2u); // last first
    EXPECT_EQ(recipients[0][rfNickname], QStringLiteral("bob"));
    EXPECT_EQ(recipients[0][rfComputerName], QStringLiteral("PC2"));
    EXPECT_EQ(recipients[0][rfIPAddress], QStringLiteral("127.0.0.9"));
    EXPECT_EQ(recipients[0][rfStatus], QString());
    EXPECT_EQ(recipients[0][rfUserId], QStringLiteral("B"));
    EXPECT_EQ(recipients[1][rfNickname], QStringLiteral("ann"));

    FModel->ToggleChecked(User(QStringLiteral("ann")));
    FModel->CheckOnlineUsers(ccInvert);
    FModel->GetCheckedRecipients(recipients);
    ASSERT_EQ(recipients.size(), 1u);
    EXPECT_EQ(recipients[0][rfNickname], QStringLiteral("ann"));

    FModel->CheckOnlineUsers(ccCheckNone);
    FView->PreparePopupMenu();
    EXPECT_FALSE(checked->isEnabled());
    int opened = 0;
    QObject::connect(FView.get(), &TOnlineListView::SendMessageRequested,
                     [&](int, const TRecipients&) { ++opened; });
    FView->SendMessageToChecked();
    EXPECT_EQ(opened, 0);

    // The menu's items by selection: the default group allows neither rename nor delete.
    FView->setCurrentIndex(Group(0));
    FView->PreparePopupMenu();
    EXPECT_FALSE(FView->MenuAction(QStringLiteral("miOnlineRenameGroup"))->isEnabled());
    EXPECT_FALSE(FView->MenuAction(QStringLiteral("miOnlineDeleteGroup"))->isEnabled());
    EXPECT_FALSE(FView->MenuAction(QStringLiteral("miOnlineSendMessageSelected"))->isEnabled());
    EXPECT_TRUE(FView->MenuAction(QStringLiteral("miOnlineAddGroup"))->isEnabled());
    FView->setCurrentIndex(User(QStringLiteral("bob")));
    FView->PreparePopupMenu();
    EXPECT_TRUE(FView->MenuAction(QStringLiteral("miOnlineSendMessageSelected"))->isEnabled());
    EXPECT_TRUE(FView->MenuAction(QStringLiteral("miOnlineSendFileSelected"))->isEnabled());
    // One group only: nothing to move to.
    EXPECT_FALSE(FView->MenuAction(QStringLiteral("miOnlineMoveToGroup"))->isEnabled());
    FView->SendMessageToSelected();
    EXPECT_EQ(opened, 1);
    EXPECT_NE(menu, nullptr);
}

TEST_F(OnlineListTest, MouseAndKeysOnTheList) {
    MakeList();
    Logon(QStringLiteral("ann"), QStringLiteral("PC1"), QStringLiteral("A"));
    FView->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(FView.get()));
    const QModelIndex group = Group(0);
    const QModelIndex ann = User(QStringLiteral("ann"));
    // The group's arrow strip starts 4 pixels in; clicking it expands.
    const QRect groupRow = FView->visualRect(group);
    QTest::mouseClick(FView->viewport(), Qt::LeftButton, {},
                      QPoint(groupRow.left() + 6, groupRow.center().y()));
    ASSERT_TRUE(FView->isExpanded(group));
    // A user's check box strip starts 7 pixels in; the nickname itself does not toggle.
    const QRect annRow = FView->visualRect(ann);
    QTest::mouseClick(FView->viewport(), Qt::LeftButton, {},
                      QPoint(annRow.left() + 9, annRow.center().y()));
    EXPECT_TRUE(FModel->NodeData(ann)->Checked);
    EXPECT_EQ(FView->SelectedNode(), QModelIndex(ann));
    QTest::mouseClick(FView->viewport(), Qt::LeftButton, {},
                      QPoint(annRow.left() + 60, annRow.center().y()));
    EXPECT_TRUE(FModel->NodeData(ann)->Checked);
    QTest::keyClick(FView.get(), Qt::Key_Space);
    EXPECT_FALSE(FModel->NodeData(ann)->Checked);

    TRecipients sent;
    int tag = 0;
    QObject::connect(FView.get(), &TOnlineListView::SendMessageRequested,
                     [&](int t, const TRecipients& r) {
                         tag = t;
                         sent = r;
                     });
    QTest::keyClick(FView.get(), Qt::Key_Return);
    EXPECT_EQ(tag, 1202);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0][rfNickname], QStringLiteral("ann"));

    // Hot tracking follows the pointer; the hit of the arrow collapses again.
    QTest::mouseMove(FView->viewport(), annRow.center());
    EXPECT_EQ(FModel->HotNode(), QModelIndex(ann));
    QTest::mouseClick(FView->viewport(), Qt::LeftButton, {},
                      QPoint(groupRow.left() + 6, groupRow.center().y()));
    EXPECT_FALSE(FView->isExpanded(group));
}

TEST_F(OnlineListTest, GroupCommandsChangeTreeAndFileAtOnce) {
    TRecordingMessageBoxes* boxes = TRecordingMessageBoxes::Install();
    MakeList();
    AnswerInput(QStringLiteral("Friends"));
    FView->AddGroupExecute();
    EXPECT_EQ(IniFile().ReadInteger(QStringLiteral("Groups"), QStringLiteral("Friends"), -5), 1);
    // An existing name (any case), a cancelled or a blank entry change nothing.
    AnswerInput(QStringLiteral("FRIENDS"));
    FView->AddGroupExecute();
    AnswerInput(QStringLiteral("Other"), false);
    FView->AddGroupExecute();
    AnswerInput(QStringLiteral("   "));
    FView->AddGroupExecute();
    EXPECT_EQ(Groups(), (QStringList{QStringLiteral("Favorite Contacts [0]"),
                                     QStringLiteral("Friends [0]")}));

    Logon(QStringLiteral("ann"), QStringLiteral("PC1"), QStringLiteral("A"));
    Logon(QStringLiteral("bob"), QStringLiteral("PC2"), QStringLiteral("B"));
    const int friends = FModel->AbsoluteIndex(Group(1));
    ASSERT_TRUE(FModel->MoveToGroup(User(QStringLiteral("ann")), friends));
    // "Move to Group" from the menu, the item tagged with the group's absolute index.
    FView->setCurrentIndex(User(QStringLiteral("bob")));
    FView->PreparePopupMenu();
    QAction* moveTo = FView->MenuAction(QStringLiteral("miOnlineMoveToGroup"));
    ASSERT_TRUE(moveTo->isEnabled());
    ASSERT_EQ(moveTo->menu()->actions().size(), 1);
    EXPECT_EQ(moveTo->menu()->actions()[0]->text(), QStringLiteral("Friends"));
    moveTo->menu()->actions()[0]->trigger();
    EXPECT_EQ(Users(1), (QStringList{QStringLiteral("bob"), QStringLiteral("ann")}));
    EXPECT_EQ(Groups(), (QStringList{QStringLiteral("Favorite Contacts [0]"),
                                     QStringLiteral("Friends [2]")}));
    EXPECT_EQ(IniFile().ReadString(QStringLiteral("Users"), QStringLiteral("PC2B"), {}),
              QStringLiteral("Friends"));
    EXPECT_EQ(IniFile().ReadInteger(QStringLiteral("User Positions"), QStringLiteral("PC2B"), 9),
              0);
    EXPECT_EQ(IniFile().ReadInteger(QStringLiteral("User Positions"), QStringLiteral("PC1A"), 9),
              1);

    // Rename: every member follows; their own group leaves the "Move to Group" list.
    FView->setCurrentIndex(Group(1));
    AnswerInput(QStringLiteral("Mates"));
    FView->RenameGroupExecute();
    EXPECT_EQ(Groups()[1], QStringLiteral("Mates [2]"));
    for (const char* nick : {"ann", "bob"})
        EXPECT_EQ(FModel->NodeData(User(QLatin1String(nick)))->GroupName, QStringLiteral("Mates"));
    EXPECT_EQ(IniFile().ReadString(QStringLiteral("Users"), QStringLiteral("PC1A"), {}),
              QStringLiteral("Mates"));
    EXPECT_EQ(IniFile().ReadInteger(QStringLiteral("Groups"), QStringLiteral("Mates"), -5), 1);
    EXPECT_FALSE(IniFile().ValueExists(QStringLiteral("Groups"), QStringLiteral("Friends")));
    FView->setCurrentIndex(User(QStringLiteral("ann")));
    FView->PreparePopupMenu();
    EXPECT_EQ(moveTo->menu()->actions()[0]->text(), QStringLiteral("Favorite Contacts"));

    // Delete: refused with the information box while the group has users.
    FView->setCurrentIndex(Group(1));
    FView->DeleteGroupExecute();
    ASSERT_EQ(boxes->Shown.size(), 1);
    EXPECT_EQ(boxes->Shown[0].Kind, int(mbInformation));
    EXPECT_EQ(boxes->Shown[0].Text,
              QStringLiteral("Please move all the group's users to other group and try again."));
    EXPECT_EQ(FModel->rowCount(), 2);
    for (const char* nick : {"ann", "bob"})
        FModel->MoveToGroup(User(QLatin1String(nick)), 0);
    EXPECT_EQ(IniFile().ReadString(QStringLiteral("Users"), QStringLiteral("PC1A"), {}),
              QStringLiteral("Favorite Contacts"));
    FView->setCurrentIndex(Group(1));
    FView->DeleteGroupExecute();
    EXPECT_EQ(FModel->rowCount(), 1);
    EXPECT_FALSE(IniFile().ValueExists(QStringLiteral("Groups"), QStringLiteral("Mates")));
    EXPECT_EQ(boxes->Shown.size(), 1);
}

TEST_F(OnlineListTest, DragRulesAndWhereTheNodesLand) {
    WriteFile(QStringLiteral("UserGroup.ini"),
              "[Groups]\nA=1\nB=2\nC=3\n[Users]\nPC1X1=A\nPC2X2=A\nPC3X3=B\nPC4X4=B\n");
    MakeList();
    for (const char* computer : {"PC1", "PC2", "PC3", "PC4"})
        Logon(QString::fromLatin1(computer).toLower(), QString::fromLatin1(computer),
              QStringLiteral("X") + QLatin1Char(computer[2]));
    const QModelIndex favorite = Group(0);
    const QModelIndex a = Group(1), b = Group(2), c = Group(3);
    const QModelIndex pc1 = User(QStringLiteral("pc1")), pc3 = User(QStringLiteral("pc3"));
    const struct {
        QModelIndex Dragged;
        QModelIndex Target;
        bool Allowed;
    } rules[] = {
        {favorite, a, false}, // the default group is never dragged
        {a, favorite, false}, // nor is a group dropped on it
        {pc1, a, false},      // a user on its own group
        {pc1, pc1, false},    // on itself
        {a, pc3, false},      // a group on a user
        {pc1, favorite, true}, {pc1, b, true}, {a, c, true}, {pc1, pc3, true},
    };
    for (const auto& rule : rules)
        EXPECT_EQ(FModel->CanDrop(rule.Dragged, rule.Target), rule.Allowed)
            << qPrintable(rule.Dragged.data().toString()) << " on "
            << qPrintable(rule.Target.data().toString());
    EXPECT_FALSE(FModel->Drop(a, favorite));

    // A user onto a user of another group lands right in front of it.
    const QPersistentModelIndex pc2 = User(QStringLiteral("pc2"));
    ASSERT_TRUE(FModel->Drop(pc2, User(QStringLiteral("pc4"))));
    EXPECT_EQ(Users(1), QStringList{QStringLiteral("pc1")});
    EXPECT_EQ(Users(2),
              (QStringList{QStringLiteral("pc3"), QStringLiteral("pc2"), QStringLiteral("pc4")}));
    EXPECT_EQ(FModel->NodeData(pc2)->GroupName, QStringLiteral("B"));
    EXPECT_EQ(Groups()[1], QStringLiteral("A [1]"));
    EXPECT_EQ(Groups()[2], QStringLiteral("B [3]"));
    TIniFile ini = IniFile();
    EXPECT_EQ(ini.ReadString(QStringLiteral("Users"), QStringLiteral("PC2X2"), {}),
              QStringLiteral("B"));
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("User Positions"), QStringLiteral("PC3X3"), 9), 0);
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("User Positions"), QStringLiteral("PC2X2"), 9), 1);
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("User Positions"), QStringLiteral("PC4X4"), 9), 2);
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("User Positions"), QStringLiteral("PC1X1"), 9), 0);

    // Inside one group: dropped on the next user, the two swap; else it goes in front.
    ASSERT_TRUE(FModel->Drop(pc2, User(QStringLiteral("pc4"))));
    EXPECT_EQ(Users(2),
              (QStringList{QStringLiteral("pc3"), QStringLiteral("pc4"), QStringLiteral("pc2")}));
    ASSERT_TRUE(FModel->Drop(pc2, User(QStringLiteral("pc3"))));
    EXPECT_EQ(Users(2),
              (QStringList{QStringLiteral("pc2"), QStringLiteral("pc3"), QStringLiteral("pc4")}));
    EXPECT_EQ(IniFile().ReadInteger(QStringLiteral("User Positions"), QStringLiteral("PC2X2"), 9),
              0);

    // A user on a group becomes its first user.
    ASSERT_TRUE(FModel->Drop(User(QStringLiteral("pc4")), favorite));
    EXPECT_EQ(Users(0), QStringList{QStringLiteral("pc4")});
    EXPECT_TRUE(FModel->NodeData(User(QStringLiteral("pc4")))->IsDefaultGroup);
    EXPECT_EQ(IniFile().ReadString(QStringLiteral("Users"), QStringLiteral("PC4X4"), {}),
              QStringLiteral("Favorite Contacts"));

    // Groups: C (empty, just after B's users) dropped on A goes in front of it; the empty
    // group just before its target swaps with it.
    ASSERT_TRUE(FModel->Drop(Group(3), Group(1)));
    EXPECT_EQ(Groups(),
              (QStringList{QStringLiteral("Favorite Contacts [1]"), QStringLiteral("C [0]"),
                           QStringLiteral("A [1]"), QStringLiteral("B [2]")}));
    ASSERT_TRUE(FModel->Drop(Group(1), Group(2)));
    EXPECT_EQ(Groups()[1], QStringLiteral("A [1]"));
    EXPECT_EQ(Groups()[2], QStringLiteral("C [0]"));
    QStringList lines;
    UserGroup()->ReadGroups(lines);
    EXPECT_EQ(lines,
              (QStringList{QStringLiteral("A=1"), QStringLiteral("B=2"), QStringLiteral("C=2")}));
}

TEST_F(OnlineListTest, LanguageChangeRenamesTheMenuAndTheDefaultGroup) {
    WriteFile(QStringLiteral("Languages/Test.lng"),
              "[Info]\nLanguage=Test\n[String]\nFavorite Contacts=Favoris\n"
              "Check All=Tout cocher\n");
    MakeList();
    Logon(QStringLiteral("ann"), QStringLiteral("PC1"), QStringLiteral("A"));
    ASSERT_TRUE(UserInterfaceLang()->SetLanguage(QStringLiteral("Test")));
    FView->ApplyLanguage();
    EXPECT_EQ(Groups().first(), QStringLiteral("Favoris [1]"));
    EXPECT_EQ(FModel->NodeData(User(QStringLiteral("ann")))->GroupName, QStringLiteral("Favoris"));
    EXPECT_EQ(FView->MenuAction(QStringLiteral("miOnlineCheckAll"))->text(),
              QStringLiteral("Tout cocher"));
}

} // namespace
