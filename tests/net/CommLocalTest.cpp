#include "net/CommLocalUnit.h"

#include "net/CommClientUnit.h"

#include "env/ParamsUnit.h"
#include "env/UtilsUnit.h"
#include "tests/TestSupport.h"

namespace {

class CommLocalTest : public TFreshInstallation {
protected:
    void TearDown() override {
        ReleaseCommLocal();
        TFreshInstallation::TearDown();
    }
};

TEST_F(CommLocalTest, AutoReplyFollowsTheStateAndItsSwitch) {
    TApplicationParams* params = ApplicationParams();
    params->Bool(bpState_Busy_AutoReply) = false;
    params->Bool(bpState_Away_AutoReply) = true;
    const struct {
        int State;
        bool Enabled;
        const char* Text;
    } cases[] = {
        {osOnline, false, ""},
        {osBusy, false, "[Auto-reply Message]: Sorry, I'm busy now."},
        {osAway, true, "[Auto-reply Message]: Sorry, I'm not at my desk."},
    };
    for (const auto& c : cases) {
        CommLocal()->SetOnlineState(c.State);
        QString text = QStringLiteral("old");
        EXPECT_EQ(CommLocal()->AutoReplyText(text), c.Enabled) << c.State;
        EXPECT_EQ(text, QString::fromLatin1(c.Text));
    }
}

TEST_F(CommLocalTest, MatchInterfaceFindsTheSharedSubnet) {
    const struct {
        QStringList Peer, Local;
        bool Match;
        const char* Address;
    } cases[] = {
        {{QStringLiteral("10.0.0.5=255.0.0.0"), QStringLiteral("192.168.1.7=255.255.255.0")},
         {QStringLiteral("192.168.1.20=255.255.255.0")},
         true,
         "192.168.1.7"},
        {{QStringLiteral("10.0.0.5=255.0.0.0")},
         {QStringLiteral("192.168.1.20=255.255.255.0")},
         false,
         ""},
        {{QStringLiteral("junk=255.0.0.0")},
         {QStringLiteral("0.0.0.1=0.0.0.0")},
         false,
         ""}, // network 0 never matches
        {{QStringLiteral("172.16.5.1=255.255.0.0")},
         {QStringLiteral("172.16.9.9=255.255.0.0")},
         true,
         "172.16.5.1"},
    };
    for (const auto& c : cases) {
        QString address = QStringLiteral("stale");
        EXPECT_EQ(TCommLocal::MatchInterfaces(c.Peer, c.Local, address), c.Match);
        EXPECT_EQ(address, QString::fromLatin1(c.Address));
    }
}

TEST_F(CommLocalTest, DottedAddressesAreReadStrictly) {
    const struct {
        const char* Text;
        bool Valid;
    } cases[] = {
        {"192.168.1.7", true}, {"0.0.0.0", true},     {"255.255.255.255", true},
        {"256.1.1.1", false},  {"01.2.3.4", false},   {"1.2.3", false},
        {"1.2.3.4.", false},   {"1.2.3.4\n", false},  {" 1.2.3.4", false},
        {"1..3.4", false},     {"1.2.3.1234", false}, {"", false},
        {"a.b.c.d", false},    {"10.0.0.250", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsIPv4Address(QString::fromLatin1(c.Text)), c.Valid) << c.Text;
    EXPECT_EQ(ParseIPv4Address(u"10.1.2.3"), 0x0A010203u);
}

TEST_F(CommLocalTest, BroadcastListTakesOnlyEnabledEntries) {
    EXPECT_EQ(TCommLocal::EnabledBroadcastAddresses(QStringLiteral("+192.168.1.255\t-10.0.0.255")),
              QStringList{QStringLiteral("192.168.1.255")});
    EXPECT_EQ(TCommLocal::EnabledBroadcastAddresses(QStringLiteral("+255.255.255.255")),
              QStringList{QStringLiteral("255.255.255.255")});
    EXPECT_TRUE(TCommLocal::EnabledBroadcastAddresses(QStringLiteral("-1.2.3.4\t+\t")).isEmpty());
}

TEST_F(CommLocalTest, UpdateFileListComesFromTheSectionOfTheVersionPair) {
    const QString own = Utilities()->VersionText();
    WriteFile(QStringLiteral("Update.ini"),
              QStringLiteral("[%1_0.9.0.0]\nf1=Brevio\nf2=sub\\lib.so\n[%1_0.8.0.0]\n")
                  .arg(own)
                  .toUtf8());
    EXPECT_EQ(CommLocal()->GetUpdateFileList(QStringLiteral("0.9.0.0")),
              QStringLiteral("Brevio\r\nsub\\lib.so\r\nUpdate.ini\r\n"));
    EXPECT_TRUE(CommLocal()->GetUpdateFileList(QStringLiteral("0.8.0.0")).isEmpty()); // no lines
    EXPECT_TRUE(CommLocal()->GetUpdateFileList(QStringLiteral("0.7.0.0")).isEmpty()); // no section
}

// What the own code page (CP1252 here) cannot hold is not sent at all, rather than with "?" in
// its place: each recipient's status says why, and so does each error line, naming it.
TEST_F(CommLocalTest, ConsoleMessagesTheCodePageCannotHoldAreNotSent) {
    const QString textReason =
        QStringLiteral("Not sent: the text has characters that code page CP1252 cannot hold.");
    const QString nameReason = QStringLiteral(
        "Not sent: the sender or recipient name has characters that code page CP1252 cannot hold.");
    QList<TConsigneeDetail> recipients{{QStringLiteral("PC1"), QStringLiteral("old status")},
                                       {QStringLiteral("PC2"), QString()}};
    EXPECT_EQ(CommClient()->SendConsoleMessages(recipients, QString(), QStringLiteral("hi 你好")),
              (QStringList{"PC1: " + textReason, "PC2: " + textReason}));
    EXPECT_EQ(recipients[0].Status, textReason);
    EXPECT_EQ(recipients[1].Status, textReason);

    QList<TConsigneeDetail> named{{QStringLiteral("PC1"), QString()},
                                  {QStringLiteral("电脑"), QString()}};
    EXPECT_EQ(
        CommClient()->SendConsoleMessages(named, QStringLiteral("张三"), QStringLiteral("hi")),
        (QStringList{"PC1: " + nameReason, QString::fromUtf8("电脑: ") + nameReason}));
    EXPECT_EQ(named[1].Status, nameReason);

    EXPECT_EQ(ConsoleMessages::ResultText(ConsoleMessages::crUserNotFound, QStringLiteral("PC"),
                                          QStringLiteral("bob")),
              QStringLiteral("The user name: bob could not be found."));
    EXPECT_EQ(ConsoleMessages::ResultText(12345, QStringLiteral("PC"), QStringLiteral("bob")),
              QStringLiteral("Can not send console message to: PC"));
    EXPECT_EQ(ConsoleMessages::FailureStatus(ConsoleMessages::crNetworkFailure,
                                             QStringLiteral("PC"), QString()),
              QStringLiteral("Error occurred."));
}

} // namespace
