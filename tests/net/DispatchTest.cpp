#include "net/CommClientUnit.h"
#include "net/CommLocalUnit.h"
#include "net/CommServerUnit.h"
#include "net/ReceivedBodyUnit.h"
#include "net/TransferStreamUnit.h"

#include "env/ParamsUnit.h"
#include "env/UtilsUnit.h"
#include "platform/HandleRegistry.h"
#include "tests/TestSupport.h"
#include "tests/net/NetTestSupport.h"

#include <QNetworkProxy>
#include <QTcpServer>
#include <QThread>
#include <QUdpSocket>

namespace {

class DispatchTest : public TFreshInstallation {
protected:
    void SetUp() override {
        TFreshInstallation::SetUp();
        ApplicationParams()->Str(spBRVId) = QStringLiteral("OWN-ID");
        ApplicationParams()->Bool(bpAutoFileTrans) = false;
        CommLocal()->SetOnlineState(osOnline);
        CommLocal()->SetLocalInterfaces({QStringLiteral("192.168.1.20=255.255.255.0")});
    }
    void TearDown() override {
        ReleaseCommLocal();
        TFreshInstallation::TearDown();
    }
    static QByteArray Datagram(const QList<QByteArray>& fields) {
        QByteArray bytes;
        for (const QByteArray& field : fields)
            bytes += (bytes.isEmpty() ? QByteArray() : QByteArray("\t")) + field;
        return bytes;
    }
    TMessageSink FSink;
};

TEST_F(DispatchTest, MalformedDatagramsHaveNoEffect) {
    const QByteArray cases[] = {
        "",
        "BRV_LOGON",                                                       // no TAB
        "BRV_LOGON\tx\t2052\t\t0\tbob\tPC\t1.0.0.0\tID\t\t_NULL_\t_NULL_", // version not a number
        "BRV_UNKNOWN\t2\tsomething",                                       // unknown command
        "BRV_FILEREQUEST\t2\t2052\tnot-a-handle\t0\tbob\tPC\tID",          // unreadable handle
        "BRV_FILEREQUESTREPLY\t2\t2052\t\t+\tbob\tPC",                     // empty handle
        "BRV_FILEREQUESTCANCELED\t2\t2052\t5\tx\t0\tbob\tPC\tID", // unreadable dialog handle
        "BRV_CHECKNETWORKSTATE\t2\tOTHER-ID", // another installation's self-test
        "BRV_REPLYCHECKNEWVERSION\t2\t2052\tbob\tPC\t9.9.9.9\t_NULL_\t_NULL_\t_NULL_\t_NULL_\t_"
        "NULL_\tUpdate.ini",
        "BRV_FILEREQUESTDIALOGHANDLE\t2\t12345\t7", // no such requesting dialog
        "BRV_LOGOFF\t2\t2052\t0\tme\tTESTHOST\t1.0.0.0\town-id\t\t_NULL_\t_NULL_", // own log-off
        "BRV_LOGON\t2\t2052\t\t0\tbob\t\t1.0.0.0\tID\t\t_NULL_\t_NULL_", // no computer name
        "BRV_LOGON\t1\t2052\t\t0\tbob",                                  // no computer name
        "\t\t\t\t",
    };
    for (const QByteArray& datagram : cases) {
        TCommServer::UDPRead(datagram, QStringLiteral("192.168.1.9"));
        EXPECT_TRUE(FSink.Deliver().empty()) << datagram.constData();
        FSink.Received.clear();
    }
}

TEST_F(DispatchTest, PresenceCommandsPostTheirMessages) {
    const struct {
        const char* Command;
        int Message;
    } cases[] = {
        {"BRV_LOGONREPLY", WM_BRV_LOGONREPLY},
        {"BRV_ONLINESTATE", WM_BRV_ONLINESTATE},
        {"brv_nickname", WM_BRV_NICKNAME}, // commands compare without case
        {"BRV_LOGOFF", WM_BRV_LOGOFF},
    };
    for (const auto& c : cases) {
        TCommServer::UDPRead(Datagram({c.Command, "2", "1033", "2", "bob", "PC7", "1.2.3.4", "ID7",
                                       "", "_NULL_", "_NULL_"}),
                             QStringLiteral("192.168.1.9"));
        auto* notify = FSink.Only<TOnlineNotify>(c.Message);
        ASSERT_NE(notify, nullptr) << c.Command;
        EXPECT_EQ(notify->OnlineState, 2);
        EXPECT_EQ(notify->Nickname, QStringLiteral("bob"));
        EXPECT_EQ(notify->ComputerName, QStringLiteral("PC7"));
        EXPECT_EQ(notify->Version, QStringLiteral("1.2.3.4"));
        EXPECT_EQ(notify->UserId, QStringLiteral("ID7"));
        EXPECT_EQ(notify->IPAddress, QStringLiteral("192.168.1.9"));
        FSink.Received.clear();
    }
}

// The reserved field of every presence command carries the capabilities: known tokens after
// "caps:", anything else ignored, so that a peer without them (and any other use of the field)
// reads as having none.
TEST_F(DispatchTest, PresenceCommandsReadTheCapabilitiesOfTheReservedField) {
    const QByteArray manyTokens = "caps:" + QByteArray("x,").repeated(PeerCapabilities::MaxTokens);
    const struct {
        QByteArray Reserved;
        quint32 Capabilities;
    } fields[] = {
        {"", 0},
        {"caps:large", pcLargeFiles},
        {"caps:resume,large,future", pcLargeFiles | pcResume},
        {"caps:resume", pcResume},
        {"caps:larger", 0},
        {"large", 0},
        {"caps:", 0},
        {"CAPS:large", 0},
        {manyTokens + "large", 0}, // past the tokens looked at
    };
    for (const char* command : {"BRV_LOGONREPLY", "BRV_ONLINESTATE", "BRV_NICKNAME"}) {
        for (const auto& f : fields) {
            TCommServer::UDPRead(Datagram({command, "2", "1033", "0", "bob", "PC7", "1.2.3.4",
                                           "ID7", f.Reserved, "_NULL_", "_NULL_"}),
                                 QStringLiteral("192.168.1.9"));
            std::vector<TMessageSink::TReceived>& received = FSink.Deliver();
            ASSERT_EQ(received.size(), 1u) << command << f.Reserved.constData();
            auto* notify = dynamic_cast<TOnlineNotify*>(received[0].Record.get());
            ASSERT_NE(notify, nullptr);
            EXPECT_EQ(notify->Capabilities, f.Capabilities) << command << f.Reserved.constData();
            FSink.Received.clear();
        }
    }
    TCommServer::UDPRead(Datagram({"BRV_LOGON", "2", "1033", "", "0", "bob", "PC7", "1.2.3.4",
                                   "ID7", "caps:large", "_NULL_", "_NULL_"}),
                         QStringLiteral("192.168.1.9"));
    auto* logon = FSink.Only<TOnlineNotify>(WM_BRV_LOGON);
    ASSERT_NE(logon, nullptr);
    EXPECT_EQ(logon->Capabilities, quint32(pcLargeFiles));
    EXPECT_EQ(PeerCapabilities::Parse(PeerCapabilities::Announcement()),
              quint32(pcLargeFiles | pcResume));
}

TEST_F(DispatchTest, PresenceBurstsCollapseAndTheQueueIsBounded) {
    const auto state = [this](const QByteArray& id, const QByteArray& value) {
        TCommServer::UDPRead(Datagram({"BRV_ONLINESTATE", "2", "2052", value, "bob", "PC",
                                       "1.0.0.0", id, "", "_NULL_", "_NULL_"}),
                             QStringLiteral("192.168.1.9"));
    };
    // Three states of one user while the window thread is busy: one message, the latest state.
    state("ID", "1");
    state("ID", "2");
    state("id", "0");
    state("OTHER", "1");
    EXPECT_EQ(PresenceQueue().Waiting(), 2);
    std::vector<TMessageSink::TReceived>& received = FSink.Deliver();
    ASSERT_EQ(received.size(), 2u);
    auto* latest = dynamic_cast<TOnlineNotify*>(received[0].Record.get());
    ASSERT_NE(latest, nullptr);
    EXPECT_EQ(latest->OnlineState, 0);
    EXPECT_EQ(PresenceQueue().Waiting(), 0);
    received.clear();

    // A flood of fresh ids: at most MaxWaiting wait, the rest are dropped.
    const quint64 droppedBefore = PresenceQueue().Dropped();
    for (int id = 0; id < TPresenceQueue::MaxWaiting + 10; ++id)
        state("FRESH" + QByteArray::number(id), "0");
    EXPECT_EQ(PresenceQueue().Waiting(), TPresenceQueue::MaxWaiting);
    EXPECT_EQ(PresenceQueue().Dropped() - droppedBefore, 10u);
    EXPECT_EQ(FSink.Deliver().size(), size_t(TPresenceQueue::MaxWaiting));
    received.clear();
    EXPECT_EQ(PresenceQueue().Waiting(), 0);

    // A message that is never delivered gives its place back.
    state("LOST", "1");
    SetMainWindowTarget(nullptr);
    QCoreApplication::removePostedEvents(&FSink);
    SetMainWindowTarget(&FSink);
    EXPECT_EQ(PresenceQueue().Waiting(), 0);
    state("LOST", "2");
    EXPECT_EQ(FSink.Deliver().size(), 1u);
}

TEST_F(DispatchTest, BroadcastsPastTheBodyBudgetAreDropped) {
    const QByteArray broadcast = Datagram({"BRV_BROADCAST", "2", "2052", "bob", "PC", "ID", "",
                                           "_NULL_", "_NULL_", "_NULL_", "hi", "hello all"});
    TBodyBudget& budget = BodyBudget();
    const qint64 capacity = budget.Capacity();
    budget.SetCapacity(5 * 3 * broadcast.size());
    for (int n = 0; n < 8; ++n)
        TCommServer::UDPRead(broadcast, QStringLiteral("192.168.1.9"));
    EXPECT_EQ(FSink.Deliver().size(), 5u);
    // Once the window is done with them, there is room again.
    FSink.Received.clear();
    EXPECT_EQ(budget.InUse(), 0);
    TCommServer::UDPRead(broadcast, QStringLiteral("192.168.1.9"));
    EXPECT_EQ(FSink.Deliver().size(), 1u);
    FSink.Received.clear();
    budget.SetCapacity(capacity);
}

TEST_F(DispatchTest, LogonTakesTheAddressOnASharedSubnetAndOlderPeersHaveNoId) {
    TCommServer::UDPRead(
        Datagram({"BRV_LOGON", "2", "2052", "10.0.0.5=255.0.0.0\r\n192.168.1.7=255.255.255.0\r\n",
                  "x", "bob", "PC", "1.0.0.1", "ID", "", "_NULL_", "_NULL_"}),
        QStringLiteral("10.0.0.5"));
    auto* notify = FSink.Only<TOnlineNotify>(WM_BRV_LOGON);
    ASSERT_NE(notify, nullptr);
    EXPECT_EQ(notify->IPAddress, QStringLiteral("192.168.1.7"));
    EXPECT_EQ(notify->OnlineState, 0); // unreadable state reads as Online
    FSink.Received.clear();

    TCommServer::UDPRead(
        Datagram({"BRV_LOGON", "1", "2052", "172.16.0.1=255.255.0.0\r\n", "1", "old", "OLDPC"}),
        QStringLiteral("172.16.0.1"));
    notify = FSink.Only<TOnlineNotify>(WM_BRV_LOGON);
    ASSERT_NE(notify, nullptr);
    EXPECT_EQ(notify->IPAddress, QStringLiteral("172.16.0.1")); // no shared subnet: the source
    EXPECT_TRUE(notify->Version.isEmpty());
    EXPECT_TRUE(notify->UserId.isEmpty());
    FSink.Received.clear();

    // A version-1 log-off of this computer is its own and is dropped.
    TCommServer::UDPRead(Datagram({"BRV_LOGOFF", "1", "2052", "0", "me", "testhost"}),
                         QStringLiteral("10.1.1.1"));
    EXPECT_TRUE(FSink.Deliver().empty());
}

TEST_F(DispatchTest, BroadcastBodyKeepsItsTabsAndRefusalSplitsItsSummary) {
    TCommServer::UDPRead(Datagram({"BRV_BROADCAST", "2", "1033", "bob", "PC", "_NULL_", "_NULL_",
                                   "_NULL_", "_NULL_", "_NULL_", "Hello", "body\twith\ttabs"}),
                         QStringLiteral("192.168.1.9"));
    auto* data = FSink.Only<TBroadcastData>(WM_BRV_BROADCAST);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->Summary, QStringLiteral("Hello"));
    EXPECT_EQ(data->ContentBytes, QByteArray("body\twith\ttabs"));
    EXPECT_TRUE(data->ReceivedAt.isValid());
    FSink.Received.clear();

    TCommServer::UDPRead(
        Datagram({"BRV_REFUSE", "2", "1033", "bob", "PC", "_NULL_", "_NULL_", "_NULL_", "_NULL_",
                  "_NULL_", "[Auto-reply Message]: line one\r\nline two"}),
        QStringLiteral("192.168.1.9"));
    FSink.Deliver();
    ASSERT_EQ(FSink.Received.size(), 1u);
    EXPECT_EQ(FSink.Received[0].Message, WM_BRV_MESSAGE);
    EXPECT_EQ(FSink.Received[0].WParam, 1);
    auto* refusal = dynamic_cast<TBroadcastData*>(FSink.Received[0].Record.get());
    ASSERT_NE(refusal, nullptr);
    EXPECT_EQ(refusal->Summary, QStringLiteral("[Auto-reply Message]: line one\r\n"));
    EXPECT_EQ(refusal->Content, QStringLiteral("[Auto-reply Message]: line one\r\nline two\r\n"));
}

TEST_F(DispatchTest, SelfTestAndSignalReplies) {
    TCommServer::UDPRead("BRV_CHECKNETWORKSTATE\t2\town-id", QStringLiteral("10.0.0.1"));
    EXPECT_NE(FSink.Deliver().size(), 0u);
    EXPECT_EQ(FSink.Received[0].Message, WM_BRV_NETWORKREADY);
    FSink.Received.clear();
    TCommServer::UDPRead("BRV_CHECKSIGNALREPLY\t2\tPEER-ID", QStringLiteral("10.0.0.1"));
    auto* notify = FSink.Only<TOnlineNotify>(WM_BRV_CHECKSIGNALREPLY);
    ASSERT_NE(notify, nullptr);
    EXPECT_EQ(notify->UserId, QStringLiteral("PEER-ID"));
    EXPECT_TRUE(notify->Nickname.isEmpty());
}

// A UDP socket on loopback that collects what the code under test answers.
class TAnswerCatcher {
public:
    TAnswerCatcher() {
        FSocket.bind(QHostAddress::LocalHost, 0);
        ApplicationParams()->Int(ipListeningPort) = FSocket.localPort();
    }
    QByteArray Next() {
        if (!FSocket.hasPendingDatagrams() && !FSocket.waitForReadyRead(2000))
            return QByteArray();
        QByteArray datagram(static_cast<int>(FSocket.pendingDatagramSize()), Qt::Uninitialized);
        FSocket.readDatagram(datagram.data(), datagram.size());
        return datagram;
    }

private:
    QUdpSocket FSocket;
};

TEST_F(DispatchTest, FileRequestsAreAnsweredOnTheSpotOrPosted) {
    TAnswerCatcher answers;
    const QByteArray request =
        Datagram({"BRV_FILEREQUEST", "2", "1033", "77", "0", "bob", "PC", "ID"});

    ApplicationParams()->Bool(bpAutoFileTrans) = true;
    TCommServer::UDPRead(request, QStringLiteral("127.0.0.1"));
    EXPECT_TRUE(FSink.Deliver().empty());
    EXPECT_TRUE(answers.Next().startsWith("BRV_FILEREQUESTREPLY\t2\t1033\t77\t+\t"));

    ApplicationParams()->Bool(bpAutoFileTrans) = false;
    CommLocal()->SetOnlineState(osBusy);
    TCommServer::UDPRead(request, QStringLiteral("127.0.0.1"));
    EXPECT_TRUE(FSink.Deliver().empty());
    const QByteArray refusal = answers.Next();
    EXPECT_TRUE(refusal.startsWith("BRV_FILEREQUESTREPLY\t2\t1033\t77\t-\t"))
        << refusal.constData();
    EXPECT_TRUE(refusal.endsWith("\t[Auto-reply Message]: Sorry, I'm busy now."))
        << refusal.constData();

    CommLocal()->SetOnlineState(osOnline);
    TCommServer::UDPRead(request, QStringLiteral("127.0.0.1"));
    auto* notify = FSink.Only<TOnlineNotify>(WM_BRV_FILEREQUEST);
    ASSERT_NE(notify, nullptr);
    EXPECT_EQ(notify->Handle, 77);
    EXPECT_EQ(notify->UserId, QStringLiteral("ID"));
    FSink.Received.clear();

    // While requests are refused automatically, their cancellations are dropped too.
    const QByteArray cancellation =
        Datagram({"BRV_FILEREQUESTCANCELED", "2", "1033", "77", "0", "0", "bob", "PC", "ID"});
    CommLocal()->SetOnlineState(osBusy);
    TCommServer::UDPRead(cancellation, QStringLiteral("127.0.0.1"));
    EXPECT_TRUE(FSink.Deliver().empty());
    CommLocal()->SetOnlineState(osOnline);
    TCommServer::UDPRead(cancellation, QStringLiteral("127.0.0.1"));
    EXPECT_NE(FSink.Only<TOnlineNotify>(WM_BRV_FILEREQUESTCANCELED), nullptr);
}

// Only the peer a request went to (or came from) may answer, report its window or cancel: the
// same datagrams from a third host are dropped, and nothing is posted.
TEST_F(DispatchTest, FileRequestDatagramsCountOnlyFromThePeerOfTheRequest) {
    const QString peer = QStringLiteral("127.0.0.2");
    TMessageSink dialog; // a requesting dialog that asked `peer`
    SetMainWindowTarget(&FSink);
    const QByteArray asking =
        QByteArray::number(HandleRegistry::Register(&dialog, HandleRegistry::hkFileRequestWindow));
    HandleRegistry::SetPeer(&dialog, peer);
    QObject accepted; // the request window of an accepted request from `peer`
    const QByteArray window = QByteArray::number(
        HandleRegistry::Register(&accepted, HandleRegistry::hkFileReceiveWindow));
    HandleRegistry::SetPeer(&accepted, peer);
    TCommServer::UDPRead(Datagram({"BRV_FILEREQUEST", "2", "1033", "3131", "0", "bob", "PC", "ID"}),
                         peer);
    ASSERT_NE(FSink.Only<TOnlineNotify>(WM_BRV_FILEREQUEST), nullptr);
    FSink.Received.clear();

    const QByteArray reply = Datagram({"BRV_FILEREQUESTREPLY", "2", "1033", asking, "+", "bob",
                                       "PC", "_NULL_", "_NULL_", "_NULL_", "_NULL_", "_NULL_", ""});
    const QByteArray dialogHandle = Datagram({"BRV_FILEREQUESTDIALOGHANDLE", "2", asking, "4242"});
    const QByteArray canceledQueued =
        Datagram({"BRV_FILEREQUESTCANCELED", "2", "1033", "3131", "0", "0", "bob", "PC", "ID"});
    const QByteArray canceledWindow =
        Datagram({"BRV_FILEREQUESTCANCELED", "2", "1033", "3131", window, "0", "bob", "PC", "ID"});
    const QByteArray canceledUnasked =
        Datagram({"BRV_FILEREQUESTCANCELED", "2", "1033", "3132", "0", "0", "bob", "PC", "ID"});
    const struct {
        QByteArray Datagram;
        const char* Source;
        int Main;   // the message the main window gets; 0: none
        int Dialog; // the message the requesting dialog gets; 0: none
    } cases[] = {
        {reply, "127.0.0.3", 0, 0},
        {reply, "127.0.0.2", WM_BRV_FILEREQUESTREPLY, 0},
        {dialogHandle, "127.0.0.3", 0, 0},
        {dialogHandle, "127.0.0.2", 0, WM_BRV_FILEREQUESTDIALOGHANDLE},
        {canceledQueued, "127.0.0.3", 0, 0},
        {canceledQueued, "127.0.0.2", WM_BRV_FILEREQUESTCANCELED, 0},
        {canceledWindow, "127.0.0.3", 0, 0},
        {canceledWindow, "127.0.0.2", WM_BRV_FILEREQUESTCANCELED, 0},
        {canceledUnasked, "127.0.0.2", 0, 0},
    };
    for (const auto& c : cases) {
        TCommServer::UDPRead(c.Datagram, QString::fromLatin1(c.Source));
        const auto& main = FSink.Deliver();
        const auto& toDialog = dialog.Deliver();
        EXPECT_EQ(main.size(), c.Main ? 1u : 0u) << c.Datagram.constData() << " " << c.Source;
        EXPECT_EQ(toDialog.size(), c.Dialog ? 1u : 0u) << c.Datagram.constData();
        if (c.Main && main.size() == 1) {
            EXPECT_EQ(main[0].Message, c.Main);
        }
        if (c.Dialog && toDialog.size() == 1) {
            EXPECT_EQ(toDialog[0].Message, c.Dialog);
        }
        FSink.Received.clear();
        dialog.Received.clear();
    }
}

// A cancellation without a request window counts for the latest requests only: the record of
// who asked does not grow with every request datagram.
TEST_F(DispatchTest, RequestsRememberedForCancellationAreBounded) {
    const auto request = [](int handle) {
        return "BRV_FILEREQUEST\t2\t1033\t" + QByteArray::number(handle) + "\t0\tbob\tPC\tID";
    };
    const auto cancellation = [](int handle) {
        return "BRV_FILEREQUESTCANCELED\t2\t1033\t" + QByteArray::number(handle) +
               "\t0\t0\tbob\tPC\tID";
    };
    const QString peer = QStringLiteral("127.0.0.4");
    for (int handle = 1; handle <= TCommServer::AskedRequestsKept + 1; ++handle)
        TCommServer::UDPRead(request(handle), peer);
    FSink.Deliver();
    FSink.Received.clear();
    TCommServer::UDPRead(cancellation(1), peer); // pushed out by the later ones
    EXPECT_TRUE(FSink.Deliver().empty());
    TCommServer::UDPRead(cancellation(2), peer);
    TCommServer::UDPRead(cancellation(TCommServer::AskedRequestsKept + 1), peer);
    EXPECT_EQ(FSink.Deliver().size(), 2u);
}

TEST_F(DispatchTest, DialogHandleReachesOnlyALiveRequestingDialog) {
    TMessageSink dialog;
    SetMainWindowTarget(&FSink);
    const quint32 handle = HandleRegistry::Register(&dialog, HandleRegistry::hkFileRequestWindow);
    HandleRegistry::SetPeer(&dialog, QStringLiteral("10.0.0.1"));
    TCommServer::UDPRead(
        Datagram({"BRV_FILEREQUESTDIALOGHANDLE", "2", QByteArray::number(handle), "4242"}),
        QStringLiteral("10.0.0.1"));
    auto* notify = dialog.Only<TDialogHandleNotify>(WM_BRV_FILEREQUESTDIALOGHANDLE);
    ASSERT_NE(notify, nullptr);
    EXPECT_EQ(notify->DialogHandle, 4242);
    // A handle of another kind of window is not a requesting dialog.
    QObject other;
    const quint32 otherHandle = HandleRegistry::Register(&other, HandleRegistry::hkMessageWindow);
    HandleRegistry::SetPeer(&other, QStringLiteral("10.0.0.1"));
    TCommServer::UDPRead(
        Datagram({"BRV_FILEREQUESTDIALOGHANDLE", "2", QByteArray::number(otherHandle), "1"}),
        QStringLiteral("10.0.0.1"));
    EXPECT_TRUE(FSink.Deliver().empty());
}

TEST_F(DispatchTest, CheckSignalIsAnsweredWithTheOwnId) {
    TAnswerCatcher answers;
    TCommServer::UDPRead("BRV_CHECKSIGNAL\t2\tASKER", QStringLiteral("127.0.0.1"));
    EXPECT_EQ(answers.Next(), QByteArray("BRV_CHECKSIGNALREPLY\t2\tOWN-ID"));
}

TEST_F(DispatchTest, BuiltDatagramsFollowTheCommandTable) {
    ApplicationParams()->Str(spNickname) = QStringLiteral("b,o\tb");
    CommLocal()->SetOnlineState(osAway);
    EXPECT_EQ(
        TCommClient::PresenceDatagram(BrvCommand::OnlineState),
        QStringLiteral(
            "BRV_ONLINESTATE\t2\t1033\t2\tbob\tTESTHOST\t%1\tOWN-ID\tcaps:large,resume\t_NULL_\t_"
            "NULL_")
            .arg(Utilities()->VersionText())
            .toLatin1());
    EXPECT_EQ(TCommClient::LogonDatagram({QStringLiteral("10.0.0.2=255.0.0.0")}),
              QStringLiteral("BRV_LOGON\t2\t1033\t10.0.0.2=255.0.0.0\r\n\t2\tbob\tTESTHOST\t%"
                             "1\tOWN-ID\tcaps:large,resume\t_NULL_\t_NULL_")
                  .arg(Utilities()->VersionText())
                  .toLatin1());
    EXPECT_EQ(TCommClient::MessageFirstLine(QStringLiteral("line 1\r\nline 2")),
              QByteArray("BRV_MESSAGE\t2\t1033\tbob\tTESTHOST\tOWN-ID\t_NULL_\t_NULL_\t_NULL_\t_"
                         "NULL_\tline 1\tline 2"));
    EXPECT_EQ(TCommClient::CheckNetworkStateDatagram(),
              QByteArray("BRV_CHECKNETWORKSTATE\t2\tOWN-ID"));
}

// Every command the client builds, against the bytes the command table gives (own values:
// language 1033, state Away, nickname "bob", computer TESTHOST, id OWN-ID).
TEST_F(DispatchTest, EveryBuiltCommandHasItsFieldsInTableOrder) {
    ApplicationParams()->Str(spNickname) = QStringLiteral("bob");
    CommLocal()->SetOnlineState(osAway);
    const QByteArray version = Utilities()->VersionText().toLatin1();
    const struct {
        const char* What;
        QByteArray Built;
        QByteArray Expected;
    } cases[] = {
        {"broadcast", TCommClient::BroadcastDatagram(QStringLiteral("Sum\tmary"), "body\twith tab"),
         "BRV_BROADCAST\t2\t1033\tbob\tTESTHOST\t_NULL_\t_NULL_\t_NULL_\t_NULL_\t_NULL_\tSummary\t"
         "body\twith tab"},
        {"refuse", TCommClient::RefuseDatagram(QStringLiteral("[Auto-reply Message]: out\r\nback")),
         "BRV_REFUSE\t2\t1033\tbob\tTESTHOST\t_NULL_\t_NULL_\t_NULL_\t_NULL_\t_NULL_\t"
         "[Auto-reply Message]: out\r\nback"},
        {"file request", TCommClient::FileRequestDatagram(77),
         "BRV_FILEREQUEST\t2\t1033\t77\t2\tbob\tTESTHOST\tOWN-ID\t_NULL_\t_NULL_\t_NULL_\t_NULL_"},
        {"accepting reply", TCommClient::FileRequestReplyDatagram(77, true, QString()),
         "BRV_FILEREQUESTREPLY\t2\t1033\t77\t+\tbob\tTESTHOST\t_NULL_\t_NULL_\t_NULL_\t_NULL_\t_"
         "NULL_\t"},
        {"refusing reply", TCommClient::FileRequestReplyDatagram(-3, false, QStringLiteral("a\tb")),
         "BRV_FILEREQUESTREPLY\t2\t1033\t-3\t-\tbob\tTESTHOST\t_NULL_\t_NULL_\t_NULL_\t_NULL_\t_"
         "NULL_\ta\tb"},
        {"dialog handle", TCommClient::FileRequestDialogHandleDatagram(77, 55),
         "BRV_FILEREQUESTDIALOGHANDLE\t2\t77\t55\t_NULL_\t_NULL_\t_NULL_\t_NULL_\t_NULL_"},
        // The requesting handle (77) comes before the receiver's dialog handle (55).
        {"canceled", TCommClient::FileRequestCanceledDatagram(55, 77),
         "BRV_FILEREQUESTCANCELED\t2\t1033\t77\t55\t2\tbob\tTESTHOST\tOWN-ID\t_NULL_\t_NULL_\t_"
         "NULL_\t_NULL_"},
        {"check new version", TCommClient::CheckNewVersionDatagram(),
         "BRV_CHECKNEWVERSION\t2\tTESTHOST\t" + version +
             "\tOWN-ID\t_NULL_\t_NULL_\t_NULL_\t_NULL_"},
        {"version offer",
         TCommClient::ReplyCheckNewVersionDatagram(QStringLiteral("a.dll\r\nUpdate.ini\r\n")),
         "BRV_REPLYCHECKNEWVERSION\t2\t1033\tbob\tTESTHOST\t" + version +
             "\t_NULL_\t_NULL_\t_NULL_\t_NULL_\t_NULL_\ta.dll\r\nUpdate.ini\r\n"},
        {"transfer request",
         TCommClient::UpdateFilesTransferRequestDatagram(QStringLiteral("a.dll\r\nUpdate.ini\r\n")),
         "BRV_UPDATEFILESTRANSFERREQUEST\t2\tTESTHOST\t_NULL_\t_NULL_\t_NULL_\t_NULL_\t_NULL_\t"
         "a.dll\r\nUpdate.ini\r\n"},
        {"signal check", TCommClient::CheckSignalDatagram(), "BRV_CHECKSIGNAL\t2\tOWN-ID"},
        {"signal reply", TCommClient::CheckSignalReplyDatagram(),
         "BRV_CHECKSIGNALREPLY\t2\tOWN-ID"},
        {"file stream", TransferStream::FileFirstLine(55),
         "BRV_FILE\t2\t1033\tbob\tTESTHOST\t55\t_NULL_\t_NULL_\t_NULL_\t_NULL_\t_NULL_"},
        {"update stream", TransferStream::UpdateFirstLine(),
         "BRV_TRANSUPDATEFILE\t2\t_NULL_\t_NULL_\t_NULL_\t_NULL_\t_NULL_"},
        // Every line break of a summary (CR LF, a lone LF or CR) keeps the line one line.
        {"message stream", TCommClient::MessageFirstLine(QStringLiteral("a\r\nb\nc\rd")),
         "BRV_MESSAGE\t2\t1033\tbob\tTESTHOST\tOWN-ID\t_NULL_\t_NULL_\t_NULL_\t_NULL_\ta\tb\tc\td"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.Built, c.Expected) << c.What;

    // The send operations hand their arguments to the builders in the right places.
    TAnswerCatcher answers;
    CommClient()->SendFileRequestCanceled(QStringLiteral("PC"), QStringLiteral("127.0.0.1"), 55,
                                          77);
    EXPECT_EQ(answers.Next(), TCommClient::FileRequestCanceledDatagram(55, 77));
    CommClient()->SendFileRequestDialogHandle(QStringLiteral("PC"), QStringLiteral("127.0.0.1"), 77,
                                              55);
    EXPECT_EQ(answers.Next(), TCommClient::FileRequestDialogHandleDatagram(77, 55));
    CommClient()->SendFileRequestReply(QStringLiteral("PC"), QStringLiteral("127.0.0.1"), 77, true,
                                       true, QStringLiteral("x"));
    EXPECT_EQ(answers.Next(),
              TCommClient::FileRequestReplyDatagram(77, false, QStringLiteral("x")));
}

TEST_F(DispatchTest, UpdateTransferRequestIsPostedNotServedOnTheListener) {
    // A peer listening where the transfer would go: nothing may connect to it.
    QTcpServer peer;
    ASSERT_TRUE(peer.listen(QHostAddress::LocalHost, 0));
    ApplicationParams()->Int(ipListeningPort) = peer.serverPort();
    WriteFile(QStringLiteral("Update.ini"), "[x]\nA=a.dll\n");
    WriteFile(QStringLiteral("a.dll"), "lib");
    TCommServer::UDPRead(
        Datagram({"BRV_UPDATEFILESTRANSFERREQUEST", "2", "ASKER", "_NULL_", "_NULL_", "_NULL_",
                  "_NULL_", "_NULL_", "a.dll\r\nUpdate.ini\r\n"}),
        QStringLiteral("127.0.0.1"));
    EXPECT_FALSE(peer.waitForNewConnection(200));
    auto* request = FSink.Only<TUpdateFilesRequest>(WM_BRV_UPDATEFILESREQUESTED);
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(request->ComputerName, QStringLiteral("ASKER"));
    EXPECT_EQ(request->Address, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(request->FileList, QStringLiteral("a.dll\r\nUpdate.ini\r\n"));
}

TEST_F(DispatchTest, GroupSendsFollowTheBroadcastList) {
    // Multicast off: only the "+" entries of the list are sent to.
    TAnswerCatcher answers;
    ApplicationParams()->Bool(bpUseUDPIPMulticast) = false;
    ApplicationParams()->Str(spUDPBroadcastIPList) = QStringLiteral("-127.0.0.2\t+127.0.0.1");
    TCommClient::SendToGroup("BRV_LOGON\t2\tx");
    EXPECT_EQ(answers.Next(), QByteArray("BRV_LOGON\t2\tx"));
    EXPECT_TRUE(answers.Next().isEmpty());
    ApplicationParams()->Bool(bpUseUDPIPMulticast) = true;
    ApplicationParams()->Str(spMulticastGroup) = QStringLiteral("10.1.1.1");
    EXPECT_THROW(TCommClient::SendToGroup("x\t2"), ENetworkError);
}

// Counts the proxy lookups of the application (a real Qt hook; it answers "no proxy").
class TProxyLookups : public QNetworkProxyFactory {
public:
    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery&) override {
        ++Count;
        return {QNetworkProxy(QNetworkProxy::NoProxy)};
    }
    int Count = 0;
};

TEST_F(DispatchTest, DatagramsAreSentWithoutProxyLookups) {
    // Peers are on the LAN: each datagram going through the system proxy configuration cost
    // more than the send itself in a burst of logon replies.
    TAnswerCatcher answers;
    auto* lookups = new TProxyLookups;
    QNetworkProxyFactory::setApplicationProxyFactory(lookups); // owned by Qt from here on
    CommClient()->SendPresence(BrvCommand::LogonReply, QStringLiteral("127.0.0.1"));
    EXPECT_TRUE(answers.Next().startsWith("BRV_LOGONREPLY\t"));
    ApplicationParams()->Bool(bpUseUDPIPMulticast) = false;
    ApplicationParams()->Str(spUDPBroadcastIPList) = QStringLiteral("+127.0.0.1");
    TCommClient::SendToGroup("BRV_LOGON\t2\tx");
    EXPECT_EQ(answers.Next(), QByteArray("BRV_LOGON\t2\tx"));
    EXPECT_EQ(lookups->Count, 0);
    QNetworkProxyFactory::setApplicationProxyFactory(nullptr);
}

TEST_F(DispatchTest, UnicastFallsBackToTheComputerName) {
    EXPECT_EQ(TCommClient::HostAddressOf(QStringLiteral("10.1.2.3")), QStringLiteral("10.1.2.3"));
    EXPECT_EQ(TCommClient::HostAddressOf(QStringLiteral("localhost")), QStringLiteral("127.0.0.1"));
    EXPECT_THROW(TCommClient::HostAddressOf(QStringLiteral("no-such-computer.invalid")),
                 ENetworkError);
}

TEST_F(DispatchTest, TheListenerDropsOverlongDatagrams) {
    ApplicationParams()->Int(ipListeningPort) = 0;
    // No group to join: nothing of this test leaves the machine.
    ApplicationParams()->Str(spMulticastGroup) = QStringLiteral("127.0.0.1");
    TCommServer server;
    ASSERT_EQ(server.Start(), QStringList());
    QUdpSocket sender;
    const quint16 port = server.UdpPort();
    const QByteArray tooLong = "BRV_CHECKSIGNALREPLY\t2\t" + QByteArray(4096, 'x');
    const QByteArray fits = "BRV_CHECKSIGNALREPLY\t2\t" + QByteArray(4096 - 23, 'y');
    ASSERT_EQ(fits.size(), 4096);
    sender.writeDatagram(tooLong, QHostAddress::LocalHost, port);
    sender.writeDatagram(fits, QHostAddress::LocalHost, port);
    for (int i = 0; i < 100 && FSink.Received.empty(); ++i) {
        QThread::msleep(20);
        FSink.Deliver();
    }
    server.Stop();
    FSink.Deliver();
    ASSERT_EQ(FSink.Received.size(), 1u);
    auto* notify = dynamic_cast<TOnlineNotify*>(FSink.Received[0].Record.get());
    ASSERT_NE(notify, nullptr);
    EXPECT_EQ(notify->UserId.size(), 4096 - 23);
}

} // namespace
