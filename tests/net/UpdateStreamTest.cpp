#include "tests/net/TransferStreamTestSupport.h"

namespace {

// --- Update files -----------------------------------------------------------------------------

class TransferStreamUpdateTest : public TransferStreamTest {
protected:
    void SetUp() override {
        TransferStreamTest::SetUp();
        WindowClassRegistry::Register(QStringLiteral("BRV_CHECKUPDATE_CLASS"), &CheckWindow, {});
        Request = CommLocal()->ExpectUpdateStream(QStringLiteral("127.0.0.1"));
    }
    void TearDown() override {
        WindowClassRegistry::Unregister(QStringLiteral("BRV_CHECKUPDATE_CLASS"));
        TransferStreamTest::TearDown();
    }
    QString UpdateFolder() const { return Home() + QStringLiteral("UPDATE/"); }

    TMessageRecorder CheckWindow;
    quint64 Request = 0; // the request awaiting a stream from 127.0.0.1
};

TEST_F(TransferStreamUpdateTest, RequestedFilesArriveInTheUpdateFolder) {
    WriteFile(QStringLiteral("Update.ini"),
              "[1.0.0.2_1.0.0.1]\nA=Brevio.bin\nB=sub\\lib.dll\n[other]\nC=Help\\Help.html\n");
    WriteFile(QStringLiteral("Brevio.bin"), "program");
    WriteFile(QStringLiteral("sub/lib.dll"), "library");
    WriteFile(QStringLiteral("Help/Help.html"), "help");
    TLoopbackReceiver receiver;
    ApplicationParams()->Int(ipListeningPort) = receiver.Port;

    // Config.ini exists but no section lists it; Gone.bin is listed nowhere and missing.
    CommClient()->TransUpdateFiles(
        QStringLiteral("PC"), QStringLiteral("127.0.0.1"),
        QStringLiteral("Brevio.bin\r\nsub\\lib.dll\r\nConfig.ini\r\n"
                       "Help\\Help.html\r\nGone.bin\r\n..\\Brevio.bin\r\n"
                       "Update.ini\r\n"));
    receiver.WaitForConnections(1);
    Deliver();

    EXPECT_EQ(FilesBelow(UpdateFolder()),
              (QStringList{QStringLiteral("Brevio.bin"), QStringLiteral("Help/Help.html"),
                           QStringLiteral("Update.ini"), QStringLiteral("sub/lib.dll")}));
    EXPECT_EQ(ReadFile(QStringLiteral("UPDATE/sub/lib.dll")), QByteArray("library"));
    ASSERT_EQ(
        CheckWindow.Messages(),
        (std::vector<int>{WM_BRV_UPDATEFILESTORED, WM_BRV_UPDATEFILESTORED, WM_BRV_UPDATEFILESTORED,
                          WM_BRV_UPDATEFILESTORED, WM_BRV_UPDATEFILESDONE}));
    EXPECT_EQ(CheckWindow.Record<TUpdateFileNotify>(1)->FileName, QStringLiteral("sub\\lib.dll"));
    EXPECT_EQ(CheckWindow.Record<TUpdateFileNotify>(1)->Request, Request);
    EXPECT_EQ(CheckWindow.Record<TUpdateFilesDone>(4)->Count, 4);
    EXPECT_EQ(CheckWindow.Record<TUpdateFilesDone>(4)->Request, Request);
    EXPECT_FALSE(CheckWindow.Record<TUpdateFilesDone>(4)->BrokenOff);
    EXPECT_TRUE(Main.Posted.empty());
}

TEST_F(TransferStreamUpdateTest, NothingIsRequestedThatUpdateIniDoesNotList) {
    WriteFile(QStringLiteral("Update.ini"), "[1.0.0.2_1.0.0.1]\nA=Brevio.bin\n");
    WriteFile(QStringLiteral("ChatDB/chatlog.db"), "private");
    TLoopbackReceiver receiver;
    ApplicationParams()->Int(ipListeningPort) = receiver.Port;
    CommClient()->TransUpdateFiles(QStringLiteral("PC"), QStringLiteral("127.0.0.1"),
                                   QStringLiteral("Config.ini\r\nChatDB\\chatlog.db\r\n"));
    receiver.WaitForConnections(1);
    Deliver();
    EXPECT_EQ(FilesBelow(UpdateFolder()), QStringList());
    ASSERT_EQ(CheckWindow.Messages(), std::vector<int>{WM_BRV_UPDATEFILESDONE});
    EXPECT_EQ(CheckWindow.Record<TUpdateFilesDone>(0)->Count, 0);
}

TEST_F(TransferStreamUpdateTest, ForeignOrEscapingUpdateStreamsStoreNothing) {
    struct TCase {
        const char* What;
        QString Peer;
        QByteArray Name;
        bool WindowOpen;
        std::vector<int> Posted;
    };
    const TCase cases[] = {
        {"another peer", QStringLiteral("127.0.0.5"), "a.dll", true, {}},
        {"no check window", QStringLiteral("127.0.0.1"), "a.dll", false, {}},
        // A name outside the update folder breaks the transfer off.
        {"parent component", QStringLiteral("127.0.0.1"), "..\\x", true, {WM_BRV_UPDATEFILESDONE}},
        {"inner parent component",
         QStringLiteral("127.0.0.1"),
         "sub\\..\\..\\x",
         true,
         {WM_BRV_UPDATEFILESDONE}},
        {"absolute name",
         QStringLiteral("127.0.0.1"),
         "/etc/passwd",
         true,
         {WM_BRV_UPDATEFILESDONE}},
        {"drive name", QStringLiteral("127.0.0.1"), "C:\\x.dll", true, {WM_BRV_UPDATEFILESDONE}},
        {"mapped address of the peer",
         QStringLiteral("::ffff:127.0.0.1"),
         "a.dll",
         true,
         {WM_BRV_UPDATEFILESTORED, WM_BRV_UPDATEFILESDONE}},
    };
    for (const TCase& c : cases) {
        CheckWindow.Posted.clear();
        QDir(UpdateFolder()).removeRecursively();
        Request = CommLocal()->ExpectUpdateStream(QStringLiteral("127.0.0.1"));
        if (!c.WindowOpen)
            WindowClassRegistry::Unregister(QStringLiteral("BRV_CHECKUPDATE_CLASS"));
        Receive(UpdateHead + Line(c.Name) + Block("payload") + Line("sendingfile_end"), c.Peer);
        if (!c.WindowOpen)
            WindowClassRegistry::Register(QStringLiteral("BRV_CHECKUPDATE_CLASS"), &CheckWindow,
                                          {});
        EXPECT_EQ(CheckWindow.Messages(), c.Posted) << c.What;
        const bool stored = c.Posted.size() == 2;
        EXPECT_EQ(FilesBelow(UpdateFolder()).size(), stored ? 1 : 0) << c.What;
        if (!c.Posted.empty()) {
            EXPECT_EQ(CheckWindow.Record<TUpdateFilesDone>(c.Posted.size() - 1)->BrokenOff, !stored)
                << c.What;
        }
        EXPECT_FALSE(QFile::exists(Home() + QStringLiteral("x"))) << c.What;
        EXPECT_FALSE(QFile::exists(QStringLiteral("/x.dll"))) << c.What;
    }
}

// A request takes one stream: a second one from the same peer, whether it comes while the first
// is open or after it ended, writes nothing; so does any stream once the request was ended.
TEST_F(TransferStreamUpdateTest, ARequestTakesOnlyTheFirstStreamOfItsPeer) {
    const QString peer = QStringLiteral("127.0.0.1");
    Receive(UpdateHead + Line("a.dll") + Block("first") + Line("sendingfile_end"), peer);
    ASSERT_EQ(CheckWindow.Messages(),
              (std::vector<int>{WM_BRV_UPDATEFILESTORED, WM_BRV_UPDATEFILESDONE}));
    EXPECT_TRUE(CommLocal()->IsCurrentUpdateRequest(Request));

    CheckWindow.Posted.clear();
    Receive(UpdateHead + Line("a.dll") + Block("second") + Line("b.dll") + Block("b") +
                Line("sendingfile_end"),
            peer);
    EXPECT_EQ(CheckWindow.Messages(), std::vector<int>());
    EXPECT_EQ(FilesBelow(UpdateFolder()), QStringList{QStringLiteral("a.dll")});
    EXPECT_EQ(ReadFile(QStringLiteral("UPDATE/a.dll")), QByteArray("first"));

    const quint64 next = CommLocal()->ExpectUpdateStream(peer);
    EXPECT_FALSE(CommLocal()->IsCurrentUpdateRequest(Request));
    CommLocal()->EndUpdateRequest(next);
    Receive(UpdateHead + Line("c.dll") + Block("c") + Line("sendingfile_end"), peer);
    EXPECT_EQ(CheckWindow.Messages(), std::vector<int>());
    EXPECT_FALSE(QFile::exists(UpdateFolder() + QStringLiteral("c.dll")));
}

TEST_F(TransferStreamUpdateTest, BrokenUpdateBlockLeavesNoPartialFileAndEndsBrokenOff) {
    Receive(UpdateHead + Line("ok.dll") + Block("fine") + Line("sub\\cut.dll") + Block("abc", 9999),
            QStringLiteral("127.0.0.1"));
    EXPECT_EQ(FilesBelow(UpdateFolder()), QStringList{QStringLiteral("ok.dll")});
    ASSERT_EQ(CheckWindow.Messages(),
              (std::vector<int>{WM_BRV_UPDATEFILESTORED, WM_BRV_UPDATEFILESDONE}));
    EXPECT_EQ(CheckWindow.Record<TUpdateFilesDone>(1)->Count, 1);
    EXPECT_TRUE(CheckWindow.Record<TUpdateFilesDone>(1)->BrokenOff);
}

TEST_F(TransferStreamUpdateTest, AStreamPastTheUpdatesFileBoundIsBrokenOff) {
    QByteArray stream = UpdateHead;
    for (int n = 0; n <= TransferStream::MaxUpdateFiles; ++n)
        stream += Line("f" + QByteArray::number(n)) + Block("x");
    Receive(stream + Line(BrvMarker::End), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(FilesBelow(UpdateFolder()).size(), TransferStream::MaxUpdateFiles);
    ASSERT_FALSE(CheckWindow.Posted.empty());
    const auto* done = CheckWindow.Record<TUpdateFilesDone>(CheckWindow.Posted.size() - 1);
    ASSERT_NE(done, nullptr);
    EXPECT_EQ(done->Count, TransferStream::MaxUpdateFiles);
    EXPECT_TRUE(done->BrokenOff);
}

TEST_F(TransferStreamUpdateTest, ServingRunsOnItsOwnThreadOneTransferPerAsker) {
    WriteFile(QStringLiteral("Update.ini"), "[1.0.0.2_1.0.0.1]\nA=big.bin\n");
    // Far more than the socket buffers take: the transfer waits for the peer to read.
    const QByteArray big(32 * 1024 * 1024, 'b');
    WriteFile(QStringLiteral("big.bin"), big);
    QTcpServer peer;
    ASSERT_TRUE(peer.listen(QHostAddress::LocalHost, 0));
    ApplicationParams()->Int(ipListeningPort) = peer.serverPort();
    const QString files = QStringLiteral("big.bin\r\nUpdate.ini\r\n");
    TUpdateFilesRequest request;
    request.ComputerName = QStringLiteral("PC");
    request.Address = QStringLiteral("127.0.0.1");
    request.FileList = files;
    TUpdateServer server;

    // Only a listed user is served.
    EXPECT_FALSE(server.ServeListed(request, {QStringLiteral("10.0.0.7")}));
    EXPECT_FALSE(server.Busy(request.Address));
    // Nobody reads at the peer yet, so a transfer on this thread could not have returned.
    EXPECT_TRUE(server.ServeListed(request, {QStringLiteral("10.0.0.7"), request.Address}));
    EXPECT_TRUE(server.Busy(request.Address));
    EXPECT_FALSE(server.Serve(QStringLiteral("PC"), request.Address, files)); // dropped

    for (int transfer = 0; transfer < 2; ++transfer) {
        ASSERT_TRUE(peer.waitForNewConnection(10000)) << transfer;
        std::unique_ptr<QTcpSocket> socket(peer.nextPendingConnection());
        TransferStream::ExecuteConnection(*socket, QStringLiteral("127.0.0.1"));
        socket.reset(); // closed once read, which ends the transfer at the sender
        QDeadlineTimer deadline(20000);
        while (server.Busy(request.Address) && !deadline.hasExpired())
            QThread::msleep(5);
        EXPECT_FALSE(server.Busy(request.Address));
        Deliver();
        ASSERT_EQ(CheckWindow.Messages(),
                  (std::vector<int>{WM_BRV_UPDATEFILESTORED, WM_BRV_UPDATEFILESTORED,
                                    WM_BRV_UPDATEFILESDONE}))
            << transfer;
        EXPECT_EQ(ReadFile(QStringLiteral("UPDATE/big.bin")), big);
        CheckWindow.Posted.clear();
        // Once the transfer is over, the asker may ask again.
        if (transfer == 0) {
            Request = CommLocal()->ExpectUpdateStream(request.Address);
            EXPECT_TRUE(server.Serve(QStringLiteral("PC"), request.Address, files));
        }
    }
    EXPECT_FALSE(peer.waitForNewConnection(100)); // the dropped request never connected
}

} // namespace
