#include "net/PresenceUnit.h"

#include "env/ParamsUnit.h"
#include "tests/TestSupport.h"

namespace {

class PresenceTest : public TFreshInstallation {
protected:
    void SetUp() override {
        TFreshInstallation::SetUp();
        ApplicationParams()->Str(spBRVId) = QStringLiteral("OWN");
        FNow = QDateTime(QDate(2026, 12, 15), QTime(9, 0, 0));
    }
    static TOnlineNotify Notify(const QString& id, const QString& computer, const QString& address,
                                const QString& version = QStringLiteral("1.0.0.0")) {
        TOnlineNotify notify;
        notify.UserId = id;
        notify.ComputerName = computer;
        notify.IPAddress = address;
        notify.Nickname = computer.toLower();
        notify.Version = version;
        return notify;
    }
    QDateTime FNow;
    TPresenceList FList{[this] { return FNow; }};
};

TEST_F(PresenceTest, EachCommandAddsUpdatesOrRemovesAsItShould) {
    const struct {
        int Message;
        bool Added, Announce, Reply;
    } firstContact[] = {
        {WM_BRV_LOGON, true, true, true},
        {WM_BRV_LOGONREPLY, true, false, false}, // silently
        {WM_BRV_ONLINESTATE, true, true, false}, // announced but not answered
        {WM_BRV_NICKNAME, true, true, false},
    };
    for (const auto& c : firstContact) {
        FList.Clear();
        const TPresenceResult result =
            FList.Apply(c.Message, Notify(QStringLiteral("A"), QStringLiteral("PCA"),
                                          QStringLiteral("10.0.0.1")));
        EXPECT_EQ(result.Added, c.Added) << c.Message;
        EXPECT_EQ(result.Announce, c.Announce) << c.Message;
        EXPECT_EQ(result.ReplyLogon, c.Reply) << c.Message;
        EXPECT_EQ(FList.Users().size(), 1);
    }
    // A log-off of an unknown user does nothing; of a known one removes it.
    EXPECT_FALSE(FList
                     .Apply(WM_BRV_LOGOFF, Notify(QStringLiteral("B"), QStringLiteral("PCB"),
                                                  QStringLiteral("10.0.0.2")))
                     .Removed);
    EXPECT_TRUE(FList
                    .Apply(WM_BRV_LOGOFF, Notify(QStringLiteral("a"), QStringLiteral("X"),
                                                 QStringLiteral("1.1.1.1")))
                    .Removed);
    EXPECT_TRUE(FList.Users().isEmpty());
}

// Each user keeps the capabilities of its latest presence datagram: a peer that logs on again
// without them (an older installation under the same id) loses them.
TEST_F(PresenceTest, EachUserKeepsTheCapabilitiesItLastAnnounced) {
    TOnlineNotify capable =
        Notify(QStringLiteral("A"), QStringLiteral("PCA"), QStringLiteral("10.0.0.1"));
    capable.Capabilities = pcLargeFiles;
    const TOnlineNotify plain =
        Notify(QStringLiteral("B"), QStringLiteral("PCB"), QStringLiteral("10.0.0.2"));
    FList.Apply(WM_BRV_LOGON, capable);
    FList.Apply(WM_BRV_LOGONREPLY, plain);
    ASSERT_EQ(FList.Users().size(), 2);
    EXPECT_EQ(FList.Users()[0].Capabilities, quint32(pcLargeFiles));
    EXPECT_EQ(FList.Users()[1].Capabilities, 0u);

    const struct {
        int Message;
        quint32 Announced;
    } steps[] = {{WM_BRV_ONLINESTATE, pcLargeFiles},
                 {WM_BRV_LOGON, 0},
                 {WM_BRV_NICKNAME, pcLargeFiles},
                 {WM_BRV_LOGONREPLY, 0}};
    for (const auto& step : steps) {
        TOnlineNotify again = capable;
        again.Capabilities = step.Announced;
        FList.Apply(step.Message, again);
        EXPECT_EQ(FList.Users()[0].Capabilities, step.Announced) << step.Message;
        EXPECT_EQ(FList.Users()[1].Capabilities, 0u) << step.Message;
    }
}

TEST_F(PresenceTest, IdentityByIdElseByComputerAndAddress) {
    FList.Apply(WM_BRV_LOGON,
                Notify(QStringLiteral("A"), QStringLiteral("PC1"), QStringLiteral("10.0.0.1")));
    // Two installations on one computer are two users.
    FList.Apply(WM_BRV_LOGON,
                Notify(QStringLiteral("B"), QStringLiteral("PC1"), QStringLiteral("10.0.0.1")));
    EXPECT_EQ(FList.Users().size(), 2);
    // An older peer without id is known by computer name and address together.
    FList.Apply(WM_BRV_LOGON,
                Notify(QString(), QStringLiteral("OLD"), QStringLiteral("10.0.0.3"), QString()));
    EXPECT_FALSE(FList
                     .Apply(WM_BRV_NICKNAME,
                            Notify(QString(), QStringLiteral("old"), QStringLiteral("10.0.0.3")))
                     .Added);
    EXPECT_TRUE(FList
                    .Apply(WM_BRV_NICKNAME,
                           Notify(QString(), QStringLiteral("OLD"), QStringLiteral("10.0.0.4")))
                    .Added);
    // A known user's address follows the notification.
    TOnlineNotify moved =
        Notify(QStringLiteral("a"), QStringLiteral("PC1"), QStringLiteral("10.9.9.9"));
    moved.OnlineState = osBusy;
    const TPresenceResult result = FList.Apply(WM_BRV_ONLINESTATE, moved);
    EXPECT_TRUE(result.Changed);
    EXPECT_EQ(FList.Users()[0].IPAddress, QStringLiteral("10.9.9.9"));
    EXPECT_EQ(FList.Users()[0].OnlineState, osBusy);
}

TEST_F(PresenceTest, UsersAreFoundAtTheirRowsAfterOthersLeave) {
    const QString ids[] = {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")};
    for (const QString& id : ids)
        FList.Apply(WM_BRV_LOGON,
                    Notify(id, QStringLiteral("PC") + id, QStringLiteral("10.0.0.1")));
    // An older peer without id on the same computer and address as C, listed after it.
    FList.Apply(WM_BRV_LOGON,
                Notify(QString(), QStringLiteral("PCC"), QStringLiteral("10.0.0.1"), QString()));
    ASSERT_EQ(FList.Users().size(), 4);
    EXPECT_TRUE(FList
                    .Apply(WM_BRV_LOGOFF, Notify(QStringLiteral("b"), QStringLiteral("PCB"),
                                                 QStringLiteral("10.0.0.1")))
                    .Removed);
    EXPECT_EQ(FList.SignalReply(QStringLiteral("c")), 1);
    // C matches by id (row 1) and the older peer by computer and address (row 2): the last wins.
    EXPECT_EQ(FList.IndexOf(
                  Notify(QStringLiteral("C"), QStringLiteral("pcc"), QStringLiteral("10.0.0.1"))),
              2);
    EXPECT_EQ(FList.IndexOf(
                  Notify(QStringLiteral("C"), QStringLiteral("PCC"), QStringLiteral("10.0.0.2"))),
              1);
    EXPECT_EQ(FList.SignalReply(QStringLiteral("B")), -1);
}

TEST_F(PresenceTest, TheOwnLogonIsListedButNotAnswered) {
    EXPECT_FALSE(FList
                     .Apply(WM_BRV_LOGON, Notify(QStringLiteral("own"), QStringLiteral("TESTHOST"),
                                                 QStringLiteral("10.0.0.5")))
                     .ReplyLogon);
    EXPECT_FALSE(FList
                     .Apply(WM_BRV_LOGON, Notify(QString(), QStringLiteral("testhost"),
                                                 QStringLiteral("10.0.0.5"), QString()))
                     .ReplyLogon);
    EXPECT_EQ(FList.Users().size(), 2);
}

TEST_F(PresenceTest, AHostCannotListMoreUsersThanTheBoundsAllow) {
    const auto logon = [this](int id, const QString& address) {
        return FList.Apply(WM_BRV_LOGON, Notify(QStringLiteral("ID%1").arg(id),
                                                QStringLiteral("PC%1").arg(id), address));
    };
    // One address: fresh ids are listed up to the bound, the rest refused and never answered.
    const QString flooder = QStringLiteral("10.0.0.66");
    for (int id = 0; id < TPresenceList::MaxUsersPerAddress; ++id)
        ASSERT_TRUE(logon(id, flooder).Added);
    const TPresenceResult refused = logon(1000, flooder);
    EXPECT_TRUE(refused.Refused);
    EXPECT_FALSE(refused.Added || refused.ReplyLogon);
    EXPECT_EQ(refused.Index, -1);
    EXPECT_EQ(refused.User.UserId, QStringLiteral("ID1000"));
    EXPECT_EQ(FList.Users().size(), TPresenceList::MaxUsersPerAddress);
    // A listed user still changes; a log-off gives its place back, as does a move away.
    EXPECT_TRUE(logon(3, flooder).Changed);
    EXPECT_TRUE(FList.Apply(WM_BRV_LOGOFF, Notify(QStringLiteral("ID3"), {}, flooder)).Removed);
    EXPECT_TRUE(logon(1000, flooder).Added);
    EXPECT_TRUE(logon(4, QStringLiteral("10.0.1.4")).Changed);
    EXPECT_TRUE(logon(1001, flooder.toUpper()).Added);
    EXPECT_TRUE(logon(1002, flooder).Refused);
    // The own entry always has its place.
    EXPECT_TRUE(
        FList
            .Apply(WM_BRV_LOGON, Notify(QStringLiteral("OWN"), QStringLiteral("TESTHOST"), flooder))
            .Added);

    // In all: addresses of their own each, up to the list's bound.
    FList.Clear();
    for (int id = 0; id < TPresenceList::MaxUsers; ++id)
        ASSERT_TRUE(logon(id, QStringLiteral("10.1.%1.%2").arg(id / 250).arg(id % 250)).Added);
    EXPECT_TRUE(logon(TPresenceList::MaxUsers, QStringLiteral("10.2.0.1")).Refused);
    EXPECT_EQ(FList.Users().size(), TPresenceList::MaxUsers);
}

TEST_F(PresenceTest, LivenessMarksSilentUsersAfterFiveWholeMinutes) {
    FList.Apply(WM_BRV_LOGON, Notify(QStringLiteral("own"), QStringLiteral("TESTHOST"),
                                     QStringLiteral("10.0.0.5")));
    FList.Apply(WM_BRV_LOGON,
                Notify(QStringLiteral("A"), QStringLiteral("PCA"), QStringLiteral("10.0.0.1")));
    FList.Apply(WM_BRV_LOGON,
                Notify(QString(), QStringLiteral("OLD"), QStringLiteral("10.0.0.3"), QString()));

    FNow = FNow.addSecs(4 * 60 + 59);
    TPresenceList::TLivenessPass pass = FList.LivenessPass();
    // Scanned from the last entry; the own entry is never probed.
    EXPECT_EQ(pass.Addresses,
              (QStringList{QStringLiteral("10.0.0.3"), QStringLiteral("10.0.0.1")}));
    EXPECT_TRUE(pass.ChangedIndexes.isEmpty());

    FNow = FNow.addSecs(1); // five whole minutes
    pass = FList.LivenessPass();
    EXPECT_EQ(pass.ChangedIndexes, QList<int>{1});
    EXPECT_FALSE(FList.Users()[1].Responding);
    EXPECT_TRUE(FList.Users()[2].Responding); // no version: never marked

    // A signal reply makes it respond again at the next pass.
    EXPECT_EQ(FList.SignalReply(QStringLiteral("a")), 1);
    EXPECT_EQ(FList.SignalReply(QString()), -1);
    pass = FList.LivenessPass();
    EXPECT_EQ(pass.ChangedIndexes, QList<int>{1});
    EXPECT_TRUE(FList.Users()[1].Responding);
}

TEST_F(PresenceTest, NothingToProbeWhenAloneOnline) {
    FList.Apply(WM_BRV_LOGON, Notify(QStringLiteral("own"), QStringLiteral("TESTHOST"),
                                     QStringLiteral("10.0.0.5")));
    EXPECT_TRUE(FList.LivenessPass().Addresses.isEmpty());
}

} // namespace
