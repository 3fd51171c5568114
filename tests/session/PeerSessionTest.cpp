#include "session/FileRequestUnit.h"
#include "session/PeerSessionUnit.h"

#include "env/ParamsUnit.h"
#include "net/CommLocalUnit.h"
#include "net/CommServerUnit.h"
#include "net/ReceivedBodyUnit.h"
#include "net/ServerQueueUnit.h"
#include "platform/HandleRegistry.h"
#include "platform/WindowMessages.h"
#include "tests/chatlog/ChatLogTestSupport.h"
#include "tests/session/SessionWindow.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QPointer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>
#include <QUdpSocket>

#include <zip.h>

namespace {

// A face that records what the session reports; `AtOnce` decides whether items are shown as
// they come (the headless peer) or wait in the pending-event queue (the window).
class TRecordingFace : public IPeerFace {
public:
    bool ShowsItemsAtOnce() const override { return AtOnce; }
    bool ShowInChatWindow(const QString& peerKey, const TBroadcastData& data) override {
        if (peerKey.compare(ChatPeer, Qt::CaseInsensitive) != 0)
            return false;
        InChat << data.Summary;
        return true;
    }
    void ShowBroadcast(const TBroadcastData& data) override { Shown << data.Content; }
    void ShowMessage(const TBroadcastData& data, bool) override { Shown << data.Summary; }
    void ShowFileRequest(std::unique_ptr<TOnlineNotify> request) override {
        Requests.push_back(std::move(request));
    }
    void ShowReceivedFiles(const TBroadcastData& batch) override { Shown << batch.Content; }
    void MessageRefused(const TBroadcastData& data) override { Refused << data.Summary; }
    void FileRequestCanceled(const TOnlineNotify&, bool queued) override { Canceled << queued; }
    void ShowError(const QString& text) override { Errors << text; }
    void Notice(const QString& text) override { Notices << text; }

    bool AtOnce = false;
    QString ChatPeer; // the key of the open chat window, if any
    QStringList InChat;
    QStringList Shown;
    QStringList Refused;
    QList<bool> Canceled;
    QStringList Errors;
    QStringList Notices;
    std::vector<std::unique_ptr<TOnlineNotify>> Requests;
};

class PeerSessionTest : public TChatLogTest {
protected:
    void SetUp() override {
        TChatLogTest::SetUp();
        ReleaseServerQueue();
        ReleaseCommLocal();
        CreateDatabase();
        // Every peer of these tests is on loopback, at this socket.
        ASSERT_TRUE(FPeer.bind(QHostAddress::AnyIPv4, 0));
        ApplicationParams()->Int(ipListeningPort) = FPeer.localPort();
        ApplicationParams()->Bool(bpPlaySound) = false;
        FSession = std::make_unique<TPeerSession>(FFace);
    }
    void TearDown() override {
        FSession.reset();
        ReleaseServerQueue();
        ReleaseCommLocal();
        TChatLogTest::TearDown();
    }

    template <typename T> void Post(int message, std::unique_ptr<T> record, qintptr wParam = 0) {
        TWindowMessage event(message, wParam, 0, std::move(record));
        EXPECT_TRUE(FSession->Dispatch(event));
    }
    static std::unique_ptr<TBroadcastData> Message(const QString& summary) {
        auto data = std::make_unique<TBroadcastData>();
        data->Nickname = QStringLiteral("bob");
        data->ComputerName = QStringLiteral("PC2");
        data->IPAddress = QStringLiteral("127.0.0.2");
        data->LangId = 1033;
        data->Summary = summary;
        data->ContentBytes = "{\\rtf1 " + summary.toLatin1() + "}";
        data->Content = QString::fromLatin1(data->ContentBytes);
        data->ReceivedAt = FixedTime();
        return data;
    }
    static std::unique_ptr<TOnlineNotify> Request(qint32 handle) {
        auto request = std::make_unique<TOnlineNotify>();
        request->Nickname = QStringLiteral("bob");
        request->ComputerName = QStringLiteral("PC2");
        request->IPAddress = QStringLiteral("127.0.0.2");
        request->UserId = QStringLiteral("BOBID");
        request->Handle = handle;
        return request;
    }
    QList<QByteArray> Received(bool expectAny = true) {
        return ReceivedDatagrams(FPeer, expectAny);
    }
    int Logged(const QString& table) {
        ChatLog()->Flush();
        return CountOf(table);
    }

    QUdpSocket FPeer;
    TRecordingFace FFace;
    std::unique_ptr<TPeerSession> FSession;
};

TEST_F(PeerSessionTest, ReceivedItemsAreLoggedThenShownOrQueued) {
    // The window: messages and broadcasts wait in the queue.
    Post(WM_BRV_MESSAGE, Message(QStringLiteral("hello")));
    Post(WM_BRV_BROADCAST, Message(QStringLiteral("to all")));
    EXPECT_EQ(Logged(QStringLiteral("Message")), 1);
    EXPECT_EQ(Logged(QStringLiteral("Broadcast")), 1);
    EXPECT_EQ(ServerQueue()->Count(), 2);
    EXPECT_TRUE(FFace.Shown.isEmpty());

    // The headless peer: shown as they come, logged all the same, nothing queued.
    FFace.AtOnce = true;
    Post(WM_BRV_MESSAGE, Message(QStringLiteral("again")));
    Post(WM_BRV_BROADCAST, Message(QStringLiteral("once more")));
    EXPECT_EQ(Logged(QStringLiteral("Message")), 2);
    EXPECT_EQ(Logged(QStringLiteral("Broadcast")), 2);
    EXPECT_EQ(ServerQueue()->Count(), 2);
    EXPECT_EQ(FFace.Shown.first(), QStringLiteral("again"));
    EXPECT_TRUE(FFace.Shown.last().contains(QStringLiteral("once more")));
}

TEST_F(PeerSessionTest, AnOpenChatWindowTakesItsPeersMessagesBeforeTheQueue) {
    FFace.ChatPeer = QStringLiteral("PC2BOBID");
    auto fromBob = Message(QStringLiteral("to the chat"));
    fromBob->UserId = QStringLiteral("BOBID");
    Post(WM_BRV_MESSAGE, std::move(fromBob));
    // Another peer (same computer name, no id) still waits in the queue.
    Post(WM_BRV_MESSAGE, Message(QStringLiteral("queued")));
    EXPECT_EQ(FFace.InChat, QStringList{QStringLiteral("to the chat")});
    EXPECT_EQ(Logged(QStringLiteral("Message")), 2);
    ASSERT_EQ(ServerQueue()->Count(), 1);
    EXPECT_EQ(ServerQueue()->Entry(0).Data()->Summary, QStringLiteral("queued"));
    EXPECT_TRUE(FFace.Shown.isEmpty());
}

TEST_F(PeerSessionTest, ALogonFloodIsListedWithinBoundsAndNoticedOnceASecond) {
    ApplicationParams()->Bool(bpUseNotificationWindow) = true;
    const int flood = 100;
    for (int id = 0; id < flood; ++id) {
        auto logon = Request(0);
        logon->UserId = QStringLiteral("FRESH%1").arg(id);
        logon->ComputerName = QStringLiteral("PC%1").arg(id);
        Post(WM_BRV_LOGON, std::move(logon));
    }
    EXPECT_EQ(FSession->Users().Users().size(), TPresenceList::MaxUsersPerAddress);
    // Only the listed newcomers are answered.
    EXPECT_EQ(Received().size(), TPresenceList::MaxUsersPerAddress);
    // The first notice at once; the rest of the second's burst in one line per kind.
    EXPECT_EQ(FFace.Notices, QStringList{QStringLiteral("bob Online")});
    ASSERT_TRUE(QTest::qWaitFor([this] { return FFace.Notices.size() == 3; }));
    EXPECT_EQ(FFace.Notices[1],
              QStringLiteral("%1 users came online").arg(TPresenceList::MaxUsersPerAddress - 1));
    EXPECT_EQ(FFace.Notices[2],
              QStringLiteral("%1 users were not listed: the list takes at most %2 users from one "
                             "address and %3 in all.")
                  .arg(flood - TPresenceList::MaxUsersPerAddress)
                  .arg(TPresenceList::MaxUsersPerAddress)
                  .arg(TPresenceList::MaxUsers));
}

TEST_F(PeerSessionTest, AWaitingLargeBodyLivesInAFileAndGivesItsMemoryBack) {
    auto big = Message(QStringLiteral("big"));
    big->ContentBytes = "{\\rtf1 " + QByteArray(TKeptBody::InMemoryBytes, 'x') + "}";
    const QByteArray body = big->ContentBytes;
    big->BodyShare = BodyBudget().Reserve(body.size(), 0);
    ASSERT_NE(big->BodyShare, nullptr);
    Post(WM_BRV_MESSAGE, std::move(big));
    EXPECT_EQ(Logged(QStringLiteral("Message")), 1);
    ASSERT_EQ(ServerQueue()->Count(), 1);
    const TBroadcastData* waiting = ServerQueue()->Entry(0).Data();
    EXPECT_TRUE(waiting->ContentBytes.isEmpty());
    EXPECT_TRUE(QTest::qWaitFor([] { return BodyBudget().InUse() == 0; }));
    ASSERT_NE(waiting->KeptBody, nullptr);
    EXPECT_EQ(waiting->KeptBody->Read(), body);
    const QString file = waiting->KeptBody->FileName();
    EXPECT_TRUE(file.startsWith(TKeptBody::Folder()));
    ServerQueue()->RemoveEntry(0);
    EXPECT_FALSE(QFile::exists(file));

    // A small body stays in memory, outside the budget of bodies being received.
    auto small = Message(QStringLiteral("small"));
    small->BodyShare = BodyBudget().Reserve(small->ContentBytes.size(), 0);
    Post(WM_BRV_MESSAGE, std::move(small));
    EXPECT_EQ(ServerQueue()->Entry(0).Data()->KeptBody, nullptr);
    EXPECT_FALSE(ServerQueue()->Entry(0).Data()->ContentBytes.isEmpty());
    // The log's thread holds the body's share until it is done with the row.
    ChatLog()->Flush();
    EXPECT_TRUE(QTest::qWaitFor([] { return BodyBudget().InUse() == 0; }));
}

TEST_F(PeerSessionTest, TheQueueTakesABoundedNumberOfItemsFromOneAddress) {
    for (int n = 0; n < TServerQueue::MaxEntriesPerAddress; ++n)
        Post(WM_BRV_MESSAGE, Message(QStringLiteral("m%1").arg(n)));
    ASSERT_EQ(ServerQueue()->Count(), TServerQueue::MaxEntriesPerAddress);
    EXPECT_TRUE(FFace.Notices.isEmpty());
    // Past the bound: logged all the same, not queued, and the user hears of it.
    Post(WM_BRV_MESSAGE, Message(QStringLiteral("one more")));
    Post(WM_BRV_BROADCAST, Message(QStringLiteral("to all")));
    EXPECT_EQ(ServerQueue()->Count(), TServerQueue::MaxEntriesPerAddress);
    EXPECT_EQ(Logged(QStringLiteral("Message")), TServerQueue::MaxEntriesPerAddress + 1);
    EXPECT_EQ(Logged(QStringLiteral("Broadcast")), 1);
    ASSERT_EQ(FFace.Notices.size(), 1);
    EXPECT_TRUE(FFace.Notices[0].startsWith(QStringLiteral("An item from bob was not added")))
        << qPrintable(FFace.Notices[0]);
    // A file request past the bound is declined, so that its sender does not wait for ever.
    Post(WM_BRV_FILEREQUEST, Request(7));
    const QList<QByteArray> replies = Received();
    ASSERT_EQ(replies.size(), 1);
    EXPECT_TRUE(replies[0].startsWith("BRV_FILEREQUESTREPLY")) << replies[0].constData();
    // Another address still has its place.
    auto other = Message(QStringLiteral("from carol"));
    other->IPAddress = QStringLiteral("127.0.0.3");
    Post(WM_BRV_MESSAGE, std::move(other));
    EXPECT_EQ(ServerQueue()->Count(), TServerQueue::MaxEntriesPerAddress + 1);
}

TEST_F(PeerSessionTest, ChatLogFailuresReachTheFace) {
    WriteFile(QStringLiteral("ChatDB/chatlog.db"), QByteArray(4096, 'x'));
    Post(WM_BRV_MESSAGE, Message(QStringLiteral("hello")));
    EXPECT_EQ(Logged(QStringLiteral("Message")), 1);
    QCoreApplication::sendPostedEvents(ChatLog());
    ASSERT_EQ(FFace.Errors.size(), 1);
    EXPECT_TRUE(FFace.Errors[0].startsWith(QStringLiteral("The chat log database was damaged.")))
        << qPrintable(FFace.Errors[0]);
}

TEST_F(PeerSessionTest, BusyOrAwayWithAutoReplyRefusesAndKeepsNothing) {
    ApplicationParams()->Bool(bpState_Away_AutoReply) = true;
    ApplicationParams()->Str(spState_Away_AutoReplyContent) = QStringLiteral("Out for lunch.");
    CommLocal()->SetOnlineState(osAway);
    Post(WM_BRV_MESSAGE, Message(QStringLiteral("are you there")));
    const QList<QByteArray> replies = Received();
    ASSERT_EQ(replies.size(), 1);
    EXPECT_TRUE(replies.first().contains("BRV_REFUSE"));
    EXPECT_TRUE(replies.first().contains("Out for lunch."));
    EXPECT_EQ(FFace.Refused, QStringList{QStringLiteral("are you there")});
    EXPECT_EQ(Logged(QStringLiteral("Message")), 0);
    EXPECT_EQ(ServerQueue()->Count(), 0);

    // A refusal that comes back is never answered with one: it is logged and delivered.
    Post(WM_BRV_MESSAGE, Message(QStringLiteral("[Auto-reply Message]: busy")), 1);
    EXPECT_TRUE(Received(false).isEmpty());
    EXPECT_EQ(Logged(QStringLiteral("Message")), 1);
    EXPECT_EQ(ServerQueue()->Count(), 1);
}

TEST_F(PeerSessionTest, FileRequestsWaitAndTheirCancellationMarksThem) {
    Post(WM_BRV_FILEREQUEST, Request(77));
    ASSERT_EQ(ServerQueue()->Count(), 1);
    EXPECT_EQ(ServerQueue()->Entry(0).Kind, qkFileRequest);
    auto cancellation = Request(77);
    cancellation->DialogHandle = 0; // no request window was opened
    Post(WM_BRV_FILEREQUESTCANCELED, std::move(cancellation));
    EXPECT_EQ(FFace.Canceled, QList<bool>{true});
    EXPECT_EQ(ServerQueue()->Entry(0).Kind, qkCanceledRequest);
}

TEST_F(PeerSessionTest, OnlyTheAskedPeerAnswersAFileRequest) {
    TSessionWindow window(*FSession);
    TRecipient recipient{QStringLiteral("bob"), QStringLiteral("PC2"), QStringLiteral("127.0.0.2"),
                         QString(), QStringLiteral("BOBID")};
    QStringList answers;
    QTemporaryFile offered;
    ASSERT_TRUE(offered.open());
    TOutgoingFiles* batch =
        FSession->SendFiles(recipient, TPeerSession::FileEntries({offered.fileName()}));
    ASSERT_NE(batch, nullptr);
    QObject::connect(batch, &TOutgoingFiles::Answered,
                     [&](const TFileBatchOutcome& outcome) { answers << outcome.Reason; });
    const QList<QByteArray> sent = Received();
    ASSERT_EQ(sent.size(), 1);
    const QByteArray handle = sent[0].split('\t').value(3);
    ASSERT_TRUE(sent[0].startsWith("BRV_FILEREQUEST\t")) << sent[0].constData();
    const auto refusal = [&](const QByteArray& reason) {
        return "BRV_FILEREQUESTREPLY\t2\t1033\t" + handle +
               "\t-\tbob\tPC2\t_NULL_\t_NULL_\t_NULL_\t_NULL_\t_NULL_\t" + reason;
    };
    TCommServer::UDPRead(refusal("third host"), QStringLiteral("127.0.0.3"));
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(answers.isEmpty());
    TCommServer::UDPRead(refusal("asked peer"), QStringLiteral("127.0.0.2"));
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(answers, QStringList{QStringLiteral("asked peer")});
}

// A recipient known only by a name that does not resolve is reported, not thrown at the face.
TEST_F(PeerSessionTest, FilesToAnUnknownHostEndWithAnError) {
    TRecipient recipient{QStringLiteral("bob"), QStringLiteral("NOSUCHHOST.invalid"), QString(),
                         QString(), QString()};
    QTemporaryFile offered;
    ASSERT_TRUE(offered.open());
    // The name is looked up off the window thread: the batch is asking meanwhile, and ends with
    // the error once the lookup has failed.
    QPointer<TOutgoingFiles> batch =
        FSession->SendFiles(recipient, TPeerSession::FileEntries({offered.fileName()}));
    ASSERT_NE(batch, nullptr);
    EXPECT_EQ(batch->Stage(), TOutgoingFiles::osAsking);
    QSignalSpy finished(batch.data(), &TOutgoingFiles::Finished);
    ASSERT_TRUE(finished.wait(30000));
    EXPECT_EQ(FFace.Errors.join(QLatin1Char('|')).toStdString(), "Can not connect to bob.");
    EXPECT_TRUE(Received(false).isEmpty());
    // An address needs no lookup: it is asked at once.
    recipient[rfIPAddress] = QStringLiteral("127.0.0.2");
    QPointer<TOutgoingFiles> direct =
        FSession->SendFiles(recipient, TPeerSession::FileEntries({offered.fileName()}));
    ASSERT_NE(direct, nullptr);
    const QList<QByteArray> requests = Received();
    ASSERT_EQ(requests.size(), 1);
    EXPECT_TRUE(requests[0].startsWith("BRV_FILEREQUEST")) << requests[0].constData();
}

// A file of 2 GiB or more (sparse here) is offered only to a peer whose latest presence
// datagram announced large files; to any other it is refused, named, before anything is asked.
TEST_F(PeerSessionTest, FilesOf2GiBOrMoreAreOfferedOnlyToAPeerThatAnnouncedLargeFiles) {
    QTemporaryDir source;
    QFile huge(source.filePath(QStringLiteral("huge.bin")));
    ASSERT_TRUE(huge.open(QIODevice::WriteOnly) && huge.resize(qint64(5) << 30));
    huge.close();
    for (const quint32 announced : {quint32(pcLargeFiles), 0u}) {
        FFace.Errors.clear();
        auto logon = Request(0);
        logon->Capabilities = announced;
        Post(WM_BRV_LOGON, std::move(logon));
        Received(); // the logon reply
        const TRecipient bob = FSession->RecipientOf(QStringLiteral("127.0.0.2"));
        EXPECT_EQ(FSession->CapabilitiesOf(bob), announced);

        QPointer<TOutgoingFiles> batch =
            FSession->SendFiles(bob, TPeerSession::FileEntries({huge.fileName()}));
        if (announced) {
            ASSERT_NE(batch, nullptr);
            const QList<QByteArray> requests = Received();
            ASSERT_EQ(requests.size(), 1);
            EXPECT_TRUE(requests[0].startsWith("BRV_FILEREQUEST\t")) << requests[0].constData();
            batch->Cancel();
            Received(); // the withdrawal
        } else {
            EXPECT_EQ(batch, nullptr);
            EXPECT_EQ(FFace.Errors,
                      QStringList{QStringLiteral("The file %1 is too large to send (2 GB or more).")
                                      .arg(huge.fileName())});
            EXPECT_TRUE(Received(false).isEmpty());
        }
    }
}

// A batch that broke off waits for its receiver: the receiver's next logon within the wait runs
// the resend once; another user's does not, an expired wait runs its expiry, and a watch whose
// owner is gone runs nothing.
TEST_F(PeerSessionTest, ABrokenOffBatchIsResentOnceWhenItsReceiverLogsOnAgain) {
    TRecipient bob = FSession->RecipientOf(QStringLiteral("127.0.0.2"));
    bob[rfUserId] = QStringLiteral("BOBID");
    int resent = 0;
    int expired = 0;
    QObject owner;
    TReturnWatch& watch = FSession->ReturnWatch();
    watch.Watch(
        bob, &owner, [&resent] { ++resent; }, [&expired] { ++expired; });
    auto carol = Request(0);
    carol->ComputerName = QStringLiteral("PC3");
    carol->IPAddress = QStringLiteral("127.0.0.3");
    carol->UserId = QStringLiteral("CAROLID");
    Post(WM_BRV_LOGON, std::move(carol));
    EXPECT_EQ(resent, 0);
    for (int logon = 0; logon < 2; ++logon)
        Post(WM_BRV_LOGON, Request(0));
    EXPECT_EQ(resent, 1);
    EXPECT_EQ(watch.Count(), 0);

    watch.SetWaitMs(20);
    watch.Watch(
        bob, &owner, [&resent] { ++resent; }, [&expired] { ++expired; });
    {
        QObject gone;
        watch.Watch(
            bob, &gone, [&resent] { ++resent; }, [&expired] { ++expired; });
    }
    ASSERT_TRUE(QTest::qWaitFor([&watch] { return watch.Count() == 0; }, 5000));
    EXPECT_EQ(expired, 1);
    watch.Watch(bob, new QObject(&owner), [&resent] { ++resent; });
    qDeleteAll(owner.children());
    Post(WM_BRV_LOGON, Request(0));
    EXPECT_EQ(resent, 1);
    EXPECT_EQ(expired, 1);
}

TEST_F(PeerSessionTest, AnAcceptedRequestNamesTheBatchUntilItEnds) {
    FFace.AtOnce = true;
    Post(WM_BRV_FILEREQUEST, Request(42));
    ASSERT_EQ(FFace.Requests.size(), 1u);
    FSession->AcceptFileRequest(*FFace.Requests.front());
    // The sender hears of the request window, then the acceptance.
    const QList<QByteArray> replies = Received();
    ASSERT_FALSE(replies.isEmpty());
    EXPECT_TRUE(replies.first().startsWith("BRV_FILEREQUESTDIALOGHANDLE"));
    auto* window = FSession->findChild<TAcceptedRequest*>();
    ASSERT_NE(window, nullptr);
    const QPointer<TAcceptedRequest> alive(window);
    EXPECT_EQ(HandleRegistry::StateOf(window->Handle(), HandleRegistry::hkFileReceiveWindow), 1);
    // Its cancellation is taken from the requester's address only.
    EXPECT_TRUE(HandleRegistry::IsPeerOf(window->Handle(), HandleRegistry::hkFileReceiveWindow,
                                         QStringLiteral("127.0.0.2")));

    // The batch ends: its zipped folder is unpacked (off this thread), then it is logged as
    // received files, shown, and the request window closes.
    QTemporaryDir arrived;
    ApplicationParams()->Str(spArrivedFilesFolder) = arrived.path() + QLatin1Char('/');
    const QString folder = arrived.path() + QStringLiteral("/From_bob(PC2)/");
    ASSERT_TRUE(QDir().mkpath(folder));
    int error = 0;
    zip_t* zip = zip_open(QFile::encodeName(folder + QStringLiteral("photos.zip")).constData(),
                          ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_TRUE(zip);
    static const char picture[] = "GIF89a";
    zip_file_add(zip, "beach.gif", zip_source_buffer(zip, picture, sizeof picture, 0), 0);
    ASSERT_EQ(zip_close(zip), 0);
    auto batch = Message(QStringLiteral("batch"));
    batch->Handle = static_cast<qint32>(window->Handle());
    batch->Content = QStringLiteral("report.txt\r\n\tphotos.zip");
    Post(WM_BRV_FILESRECEIVED, std::move(batch));
    const QDeadlineTimer deadline(10000);
    while (FFace.Shown.isEmpty() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(FFace.Shown, QStringList{QStringLiteral("report.txt\r\nphotos")});
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("photos/beach.gif")));
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("photos.zip")));
    ChatLog()->Flush();
    const auto rows = Rows(QStringLiteral("SELECT ID FROM File"));
    ASSERT_EQ(rows.size(), 1);
    const QString content =
        ChatLog()->GetContentFileName(ltFile, rows.first().first().toLongLong());
    const QByteArray logged =
        ReadFile(QStringLiteral("ChatDB/Content/") + QFileInfo(content).fileName());
    EXPECT_TRUE(logged.startsWith("<Saved In Folder>" + QFile::encodeName(folder)));
    EXPECT_TRUE(logged.endsWith("\r\n<File>report.txt\r\n<Folder>photos"));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(alive.isNull());
}

// A port nobody on this machine listens on now.
quint16 FreePort() {
    QTcpServer probe;
    EXPECT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    return probe.serverPort();
}

bool Accepts(quint16 port) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    return socket.waitForConnected(3000);
}

TEST_F(PeerSessionTest, ARestartedReceiverListensOnTheNewPort) {
    // The self-test of the bring-up stays on this machine.
    ApplicationParams()->Str(spMulticastGroup) = QStringLiteral("127.0.0.1");
    const quint16 oldPort = FreePort();
    ApplicationParams()->Int(ipListeningPort) = oldPort;
    FSession->RestartReceiver(); // not started yet: nothing listens
    EXPECT_EQ(CommServer()->TcpPort(), 0);
    FSession->BringUp().SetIntervals(0, 60000, 60000);
    bool started = false;
    QObject::connect(&FSession->BringUp(), &TNetworkBringUp::ReceiverStarted, FSession.get(),
                     [&started] { started = true; });
    FSession->Start();
    const QDeadlineTimer deadline(5000);
    while (!started && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_TRUE(started);
    ASSERT_TRUE(Accepts(oldPort));

    const quint16 newPort = FreePort();
    ApplicationParams()->Int(ipListeningPort) = newPort;
    FSession->RestartReceiver();
    EXPECT_EQ(CommServer()->TcpPort(), newPort);
    EXPECT_EQ(CommServer()->UdpPort(), newPort);
    EXPECT_TRUE(Accepts(newPort));
    EXPECT_FALSE(Accepts(oldPort));
}

TEST_F(PeerSessionTest, ABroadcastGoesOutAsItsPlainTextInTheOwnCodePage) {
    // A broadcast list of one address: the peer socket of these tests.
    ApplicationParams()->Bool(bpUseUDPIPMulticast) = false;
    ApplicationParams()->Str(spUDPBroadcastIPList) = QStringLiteral("+127.0.0.1");
    const QString text = QStringLiteral("Caf\u00e9 {\\b not bold}\nsecond\nthird");
    ASSERT_TRUE(FSession->SendBroadcast(TPeerSession::SummaryOf(text), text));
    const QList<QByteArray> datagrams = Received();
    ASSERT_EQ(datagrams.size(), 1);
    EXPECT_TRUE(datagrams[0].startsWith("BRV_BROADCAST\t")) << datagrams[0].constData();
    // Summary and body, each in the own code page (1252 here) with CR LF line ends.
    EXPECT_TRUE(datagrams[0].endsWith("\tCaf\xe9 {\\b not bold}\r\nsecond"
                                      "\tCaf\xe9 {\\b not bold}\r\nsecond\r\nthird"))
        << datagrams[0].constData();
    EXPECT_EQ(Logged(QStringLiteral("Broadcast")), 1);
}

TEST_F(PeerSessionTest, AReceivedBroadcastIsItsPlainTextWithLineBreaks) {
    FFace.AtOnce = true;
    auto data = Message(QStringLiteral("to all"));
    data->ContentBytes = "first\r\nCaf\xe9 {\\b x}\rlast";
    Post(WM_BRV_BROADCAST, std::move(data));
    EXPECT_EQ(FFace.Shown, QStringList{QStringLiteral("first\nCaf\u00e9 {\\b x}\nlast")});
}

// Messages from this process to its own receiver, through the session as the headless peer and
// the message windows send them: each one marked "OK" has arrived, and so have all of them, in
// the order they were sent, also when they come one right after another or all at once.
class PeerSessionDeliveryTest : public PeerSessionTest {
protected:
    void SetUp() override {
        PeerSessionTest::SetUp();
        ApplicationParams()->Str(spMulticastGroup) = QStringLiteral("127.0.0.1");
        ApplicationParams()->Int(ipListeningPort) = FreePort();
        ASSERT_EQ(CommServer()->Start(), QStringList());
        FWindow = std::make_unique<TSessionWindow>(*FSession);
        FFace.AtOnce = true;
    }
    void TearDown() override {
        CommServer()->Stop();
        FWindow.reset();
        PeerSessionTest::TearDown();
    }
    static QString Text(int n) { return QStringLiteral("message %1").arg(n); }
    static QByteArray Body(int n) { return "{\\rtf1 " + Text(n).toLatin1() + "}"; }
    TRecipients Recipients() const { return {FSession->RecipientOf(QStringLiteral("127.0.0.1"))}; }
    // The summaries shown once `count` have arrived (or a generous time has passed).
    QStringList Arrived(int count) {
        const QDeadlineTimer deadline(60000);
        while (FFace.Shown.size() < count && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 200); // none beyond them
        return FFace.Shown;
    }
    static QStringList Texts(int count) {
        QStringList texts;
        for (int n = 0; n < count; ++n)
            texts << Text(n);
        return texts;
    }

    std::unique_ptr<TSessionWindow> FWindow;
};

TEST_F(PeerSessionDeliveryTest, MessagesSentOneAfterAnotherAllArriveInOrder) {
    for (const int count : {500, 2000}) {
        FFace.Shown.clear();
        QStringList marked;
        for (int n = 0; n < count; ++n) {
            TRecipients recipients = Recipients();
            FSession->SendMessage(recipients, false, Text(n), Body(n));
            if (recipients[0][rfStatus] == QLatin1String("OK"))
                marked << Text(n);
        }
        EXPECT_EQ(marked, Texts(count)) << count;
        EXPECT_EQ(Arrived(count), Texts(count)) << count;
        EXPECT_TRUE(FFace.Errors.isEmpty()) << FFace.Errors.value(0).toStdString();
    }
}

TEST_F(PeerSessionDeliveryTest, MessagesHandedOverAllAtOnceWaitTheirTurnAndArriveInOrder) {
    const int count = 300;
    QObject window;
    int finished = 0;
    int reached = 0;
    for (int n = 0; n < count; ++n)
        FSession->SendMessageInBackground(Recipients(), false, Text(n), Body(n), &window,
                                          [&](const TRecipients&, bool ok) {
                                              ++finished;
                                              reached += ok ? 1 : 0;
                                          });
    const QDeadlineTimer deadline(60000);
    while (finished < count && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(reached, count);
    EXPECT_EQ(Arrived(count), Texts(count));
    EXPECT_TRUE(FFace.Errors.isEmpty()) << FFace.Errors.value(0).toStdString();
}

TEST_F(PeerSessionTest, LeavingForAnotherNetworkLogsOffAtTheListedPeers) {
    Post(WM_BRV_LOGON, Request(0));
    ASSERT_EQ(Received().size(), 1); // the logon reply
    FSession->LogOffBeforeNetworkChange();
    const QList<QByteArray> datagrams = Received();
    ASSERT_EQ(datagrams.size(), 1);
    EXPECT_TRUE(datagrams[0].startsWith("BRV_LOGOFF\t")) << datagrams[0].constData();
}

} // namespace
