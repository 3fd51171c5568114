#include "tests/net/TransferStreamTestSupport.h"

#include "net/ReceivedBodyUnit.h"
#include "platform/SocketEnd.h"

#include <poll.h>
#include <sys/socket.h>

namespace {

// --- Messages ---------------------------------------------------------------------------------

TEST_F(TransferStreamTest, MessageIsPostedWithItsSummaryLinesAndRawBody) {
    struct TCase {
        QByteArray Version;
        QByteArray IdField;
        QString UserId;
    };
    for (const TCase& c :
         {TCase{"2", "ID-7", QStringLiteral("ID-7")}, TCase{"1", "ignored", QString()}}) {
        Main.Posted.clear();
        const QByteArray body = "{\\rtf1 Hello\tthere}";
        Receive(Line("BRV_MESSAGE\t" + c.Version + "\t1033\tBob\tPC-BOB\t" + c.IdField +
                     "\t_NULL_\t_NULL_\t_NULL_\t_NULL_\tfirst line\tsecond\tline") +
                Block(body));
        ASSERT_EQ(Main.Messages(), std::vector<int>{WM_BRV_MESSAGE}) << c.Version.constData();
        const auto* data = Main.Record<TBroadcastData>(0);
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(data->Nickname, QStringLiteral("Bob"));
        EXPECT_EQ(data->ComputerName, QStringLiteral("PC-BOB"));
        EXPECT_EQ(data->UserId, c.UserId);
        EXPECT_EQ(data->LangId, 1033);
        EXPECT_EQ(data->IPAddress, QStringLiteral("192.168.1.9"));
        EXPECT_EQ(data->Summary, QStringLiteral("first line\r\nsecond\r\nline"));
        EXPECT_EQ(data->ContentBytes, body);
        EXPECT_TRUE(data->Content.isEmpty()); // the reader makes the text when it is shown
        EXPECT_NE(data->BodyShare, nullptr);
        EXPECT_TRUE(data->ReceivedAt.isValid());
    }
}

TEST_F(TransferStreamTest, BodiesWaitForTheirPlaceInTheMemoryBudget) {
    TBodyBudget& budget = BodyBudget();
    const qint64 capacity = budget.Capacity();
    budget.SetCapacity(1024 * 1024);
    const QByteArray body(700 * 1024, 'x');
    const QByteArray stream =
        Line("BRV_MESSAGE\t2\t1033\tBob\tPC-BOB\tID\t_NULL_\t_NULL_\t_NULL_\t_NULL_\tbig") +
        Block(body);
    // A first body holds its share while the window has not taken it.
    Receive(stream);
    ASSERT_EQ(Main.Messages(), std::vector<int>{WM_BRV_MESSAGE});
    EXPECT_EQ(budget.InUse(), body.size());
    // A large body is written to its file by the connection, for the case that it waits.
    const auto* first = Main.Record<TBroadcastData>(0);
    ASSERT_NE(first->KeptBody, nullptr);
    const QString keptFile = first->KeptBody->FileName();
    EXPECT_TRUE(keptFile.startsWith(TKeptBody::Folder()));
    EXPECT_EQ(first->KeptBody->Read(), first->ContentBytes);

    // A second does not fit: its connection waits, reading nothing of the body, until the
    // first is done with.
    std::atomic<bool> received{false};
    std::unique_ptr<QThread> second(QThread::create([&] {
        QByteArray bytes = stream;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        TransferStream::ExecuteConnection(buffer, QStringLiteral("192.168.1.10"));
        received = true;
    }));
    second->start();
    EXPECT_FALSE(second->wait(3 * TBodyBudget::WaitSliceMs));
    EXPECT_FALSE(received);
    EXPECT_EQ(budget.InUse(), body.size());
    Main.Posted.clear();
    EXPECT_FALSE(QFile::exists(keptFile));
    ASSERT_TRUE(second->wait(5000));
    EXPECT_TRUE(received);
    Deliver();
    ASSERT_EQ(Main.Messages(), std::vector<int>{WM_BRV_MESSAGE});
    EXPECT_EQ(Main.Record<TBroadcastData>(0)->ContentBytes, body);
    Main.Posted.clear();
    EXPECT_EQ(budget.InUse(), 0);

    // A budget that can never hold the body refuses it at once: nothing is posted.
    budget.SetCapacity(body.size() - 1);
    Receive(stream);
    EXPECT_TRUE(Main.Posted.empty());
    budget.SetCapacity(capacity);
}

TEST(BodyBudgetTest, AWaitEndsAtItsTimeWhenTheStreamIsToStopOrWhenRoomIsMade) {
    TBodyBudget budget(100);
    TBodyBudget::TShare held = budget.Reserve(80, 0);
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(budget.Reserve(30, 50), nullptr);
    EXPECT_EQ(budget.Reserve(101, 0), nullptr); // never fits
    // A stream told to stop gives up at once, however long it was to wait (a budget that
    // ignored it would hold this test for ten minutes).
    EXPECT_EQ(budget.Reserve(30, 600000, [] { return true; }), nullptr);
    // Room made by another thread ends the wait.
    std::unique_ptr<QThread> releaser(QThread::create([&held] {
        QThread::msleep(100);
        held.reset();
    }));
    releaser->start();
    EXPECT_NE(budget.Reserve(100, 600000), nullptr);
    releaser->wait();
    EXPECT_EQ(budget.InUse(), 0);
}

TEST_F(TransferStreamTest, MessageToThreeRecipientsGoesOnPastAnUnreachableOne) {
    TLoopbackReceiver receiver;
    ApplicationParams()->Int(ipListeningPort) = receiver.Port;
    TRecipients recipients = {
        {QStringLiteral("Bob"), QStringLiteral("PC-BOB"), QStringLiteral("127.0.0.1"), {}, {}},
        // Nothing listens on 127.0.0.2: the connection is refused.
        {QStringLiteral("Carl"), QStringLiteral("PC-CARL"), QStringLiteral("127.0.0.2"), {}, {}},
        {QString(), QStringLiteral("PC-DORA"), QStringLiteral("127.0.0.1"), {}, {}},
    };
    QStringList errors;
    EXPECT_TRUE(CommClient()->SendMessage(false, QStringLiteral("Hi\r\nthere"), recipients,
                                          "{\\rtf1 Hi}", errors));
    receiver.WaitForConnections(2);
    Deliver();

    EXPECT_EQ(recipients[0][rfStatus], QStringLiteral("OK"));
    EXPECT_EQ(recipients[1][rfStatus], QString());
    EXPECT_EQ(recipients[2][rfStatus], QStringLiteral("OK"));
    EXPECT_EQ(errors,
              QStringList{QStringLiteral("Error occurred when send message to Carl(PC-CARL).")});
    EXPECT_TRUE(Boxes->Shown.isEmpty()); // the caller shows them
    ASSERT_EQ(Main.Messages(), (std::vector<int>{WM_BRV_MESSAGE, WM_BRV_MESSAGE}));
    EXPECT_EQ(Main.Record<TBroadcastData>(1)->Summary, QStringLiteral("Hi\r\nthere"));
    EXPECT_EQ(Main.Record<TBroadcastData>(1)->ContentBytes, QByteArray("{\\rtf1 Hi}"));
}

// --- Malformed streams ------------------------------------------------------------------------

TEST_F(TransferStreamTest, MalformedStreamsPostNothingAndLeaveNoPartialFiles) {
    struct TCase {
        const char* What;
        QByteArray Stream;
    };
    const QByteArray messageHead =
        Line("BRV_MESSAGE\t2\t1033\tBob\tPC-BOB\tID\t_NULL_\t_NULL_\t_NULL_\t_NULL_\tsum");
    const TCase cases[] = {
        {"no TAB", Line("BRV_MESSAGE") + Block("x")},
        {"non-numeric version",
         Line("BRV_MESSAGE\tv2\t1033\tBob\tPC\tID\t_NULL_\t_NULL_\t_NULL_\t_NULL_\ts") +
             Block("x")},
        {"non-numeric language",
         Line("BRV_MESSAGE\t2\tzh\tBob\tPC\tID\t_NULL_\t_NULL_\t_NULL_\t_NULL_\ts") + Block("x")},
        {"message without body", messageHead},
        {"truncated message body", messageHead + Block("abc", 10)},
        {"negative message length", messageHead + Block("abc", -5)},
        {"absurd message length", messageHead + Block("abc", 0x7FFFFFFF)},
        {"non-numeric handle", Line("BRV_FILE\t2\t1033\tAnna\tPC-ANNA\tH1\t_NULL_") +
                                   FileEntry("a.txt", "data") + Line("SENDINGFILE_END")},
        {"over-long first line", QByteArray(TransferStream::MaxLineLength + 10, 'A') + "\r\n"},
        {"empty connection", QByteArray()},
    };
    for (const TCase& c : cases) {
        QDir(Arrived()).removeRecursively();
        Receive(c.Stream);
        EXPECT_TRUE(Main.Posted.empty()) << c.What;
        EXPECT_EQ(FilesBelow(Arrived()), QStringList()) << c.What;
        Main.Posted.clear();
    }
}

TEST_F(TransferStreamTest, ABatchThatBreaksOffKeepsTheCompleteFilesAndSaysSo) {
    struct TCase {
        const char* What;
        QByteArray Rest; // after one complete file
    };
    const TCase cases[] = {
        {"2 GiB announced, 10 bytes sent",
         Line("big.bin") + Line("SENDINGFILE_START") + Block("0123456789", 0x7FFFFFFF)},
        {"truncated file block", Line("b.txt") + Line("SENDINGFILE_START") + Block("abc", 100)},
        {"negative file length", Line("b.txt") + Line("SENDINGFILE_START") + Block("", -1)},
        {"no end marker", Line("b.txt") + Line("SENDINGFILE_READERROR")},
        {"over-long name line", Line(QByteArray(TransferStream::MaxLineLength + 1, 'n'))},
        {"over-long line without LF", QByteArray(3 * TransferStream::MaxLineLength, 'n')},
    };
    const QString expectedError =
        QStringLiteral("The file transfer from Anna(PC-ANNA) broke off before it was complete.");
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        QDir(Arrived()).removeRecursively();
        Main.Posted.clear();
        Receive(FileHead() + FileEntry("a.txt", "complete") + c.Rest);
        ASSERT_EQ(Main.Messages(), std::vector<int>{WM_BRV_FILESRECEIVED});
        const auto* batch = Main.Record<TBroadcastData>(0);
        EXPECT_EQ(batch->Content, QStringLiteral("a.txt"));
        EXPECT_EQ(batch->ErrorText, expectedError);
        EXPECT_EQ(FilesBelow(Arrived()), QStringList{QStringLiteral("From_Anna(PC-ANNA)/a.txt")});
    }
    // With nothing complete, the batch ends as terminated, with the reason.
    QDir(Arrived()).removeRecursively();
    Main.Posted.clear();
    Receive(FileHead() + Line("a.txt") + Line("SENDINGFILE_START") + Block("abc", 100));
    ASSERT_EQ(Main.Messages(), std::vector<int>{WM_BRV_FILETRANSFERABORTED});
    EXPECT_EQ(Main.Record<TBroadcastData>(0)->ErrorText, expectedError);
    EXPECT_EQ(FilesBelow(Arrived()), QStringList());
}

TEST_F(TransferStreamTest, StreamReaderTakesLinesAndBlocksWithinTheirLimits) {
    QByteArray bytes =
        Line("short") + "bare\n" + Block("tiny") + Block("0123456789") + Block("", -1);
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    TransferStream::TStreamReader reader(buffer);
    EXPECT_EQ(reader.ReadLine(), QByteArray("short"));
    EXPECT_EQ(reader.ReadLine(), QByteArray("bare"));
    EXPECT_EQ(reader.ReadBlock(), QByteArray("tiny"));
    EXPECT_THROW(reader.ReadBlock(5), TransferStream::EStreamError);
}

// --- File batches -----------------------------------------------------------------------------

// An accepted request takes one batch, from the sender that asked.
TEST_F(TransferStreamTest, BatchIsStoredOnlyWhenAccepted) {
    const QString sender = QStringLiteral("192.168.1.9");
    QObject acceptedWindow, waitingWindow, otherKind;
    const auto accepted =
        qint32(HandleRegistry::Register(&acceptedWindow, HandleRegistry::hkFileReceiveWindow));
    HandleRegistry::SetState(&acceptedWindow, 1);
    HandleRegistry::SetPeer(&acceptedWindow, sender);
    const auto waiting =
        qint32(HandleRegistry::Register(&waitingWindow, HandleRegistry::hkFileReceiveWindow));
    HandleRegistry::SetPeer(&waitingWindow, sender);
    const auto wrongKind =
        qint32(HandleRegistry::Register(&otherKind, HandleRegistry::hkFileWindow));
    HandleRegistry::SetState(&otherKind, 1);
    HandleRegistry::SetPeer(&otherKind, sender);

    const struct {
        const char* What;
        bool AutoAccept;
        qint32 Handle;
        QString Peer;
        bool Stored;
    } cases[] = {
        {"automatic acceptance", true, 0, sender, true},
        {"accepted, from another host", false, accepted, QStringLiteral("192.168.1.66"), false},
        {"accepted", false, accepted, sender, true},
        {"accepted, a second batch", false, accepted, sender, false},
        {"no request", false, 0, sender, false},
        {"not accepted yet", false, waiting, sender, false},
        {"another kind of window", false, wrongKind, sender, false},
        {"no such window", false, 987654, sender, false},
    };
    for (const auto& c : cases) {
        ApplicationParams()->Bool(bpAutoFileTrans) = c.AutoAccept;
        QDir(Arrived()).removeRecursively();
        Main.Posted.clear();
        Receive(FileHead(c.Handle) + FileEntry("a.txt", "alpha") + Line("SENDINGFILE_END"), c.Peer);
        EXPECT_EQ(FilesBelow(Arrived()),
                  c.Stored ? QStringList{QStringLiteral("From_Anna(PC-ANNA)/a.txt")}
                           : QStringList())
            << c.What;
        EXPECT_EQ(Main.Messages(),
                  c.Stored ? std::vector<int>{WM_BRV_FILESRECEIVED} : std::vector<int>{})
            << c.What;
        if (c.Stored) {
            EXPECT_EQ(Main.Record<TBroadcastData>(0)->Handle, c.Handle) << c.What;
        }
    }
}

// Request windows have random handles: a sender that counts from 1 finds no accepted one.
TEST_F(TransferStreamTest, BatchNamingAGuessedSmallHandleIsRefused) {
    ApplicationParams()->Bool(bpAutoFileTrans) = false;
    std::vector<std::unique_ptr<QObject>> windows;
    for (int i = 0; i < 8; ++i) {
        windows.push_back(std::make_unique<QObject>());
        HandleRegistry::Register(windows.back().get(), HandleRegistry::hkFileReceiveWindow);
        HandleRegistry::SetState(windows.back().get(), 1);
    }
    for (qint32 guess = 1; guess <= 4096; ++guess)
        Receive(FileHead(guess) + FileEntry("a.txt", "alpha") + Line("SENDINGFILE_END"));
    EXPECT_EQ(FilesBelow(Arrived()), QStringList());
    EXPECT_EQ(Main.Messages(), std::vector<int>{});
}

TEST_F(TransferStreamTest, AnnouncedNamesAreMadeSafeAndNumberedWhenTaken) {
    struct TCase {
        QByteArray Announced;
        QString Listed; // empty: skipped
    };
    const TCase cases[] = {
        {"report.txt", QStringLiteral("report.txt")},
        {"report.txt", QStringLiteral("report(1).txt")},
        {"..\\..\\report.txt", QStringLiteral("report(2).txt")},
        {"README", QStringLiteral("README")},
        {"README", QStringLiteral("(1)README")},
        {"C:archive.tar.gz", QStringLiteral("archive.tar.gz")},
        {"/etc/passwd", QStringLiteral("passwd")},
        {"a/b/..", QString()},
        {".", QString()},
        {"dir\\", QString()},
        {"\tDocs.zip", QStringLiteral("\tDocs.zip")},
        // Longer than a file name may be: shortened, the extension kept, room for a number.
        {QByteArray(300, 'n') + ".txt", QString(241, QLatin1Char('n')) + QStringLiteral(".txt")},
        {QByteArray(300, 'n') + ".txt", QString(241, QLatin1Char('n')) + QStringLiteral("(1).txt")},
    };
    QByteArray stream = FileHead();
    QStringList listed;
    for (const TCase& c : cases) {
        stream += FileEntry(c.Announced, c.Announced);
        if (!c.Listed.isEmpty())
            listed.append(c.Listed);
    }
    // The file after the skipped ones proves that their blocks were read past.
    stream += FileEntry("last.bin", "end") + Line("SENDINGFILE_END");
    listed.append(QStringLiteral("last.bin"));
    Receive(stream);

    ASSERT_EQ(Main.Messages(), std::vector<int>{WM_BRV_FILESRECEIVED});
    const auto* batch = Main.Record<TBroadcastData>(0);
    EXPECT_EQ(batch->Content, listed.join(QStringLiteral("\r\n")));
    EXPECT_EQ(batch->Nickname, QStringLiteral("Anna"));
    EXPECT_EQ(batch->ComputerName, QStringLiteral("PC-ANNA"));
    QFile second(Batch() + QStringLiteral("report(1).txt"));
    ASSERT_TRUE(second.open(QIODevice::ReadOnly));
    EXPECT_EQ(second.readAll(), QByteArray("report.txt"));
    EXPECT_EQ(FilesBelow(Arrived()).size(), listed.size());
}

TEST_F(TransferStreamTest, TenThousandFilesArriveInOneBatch) {
    QByteArray stream = FileHead();
    QStringList names;
    for (int i = 0; i < 10000; ++i) {
        const QByteArray name = "f" + QByteArray::number(i) + ".txt";
        stream += FileEntry(name, QByteArray::number(i));
        names.append(QString::fromLatin1(name));
    }
    // Two more of an existing name are numbered past it.
    stream += FileEntry("f7.txt", "again") + FileEntry("f7.txt", "and again");
    names << QStringLiteral("f7(1).txt") << QStringLiteral("f7(2).txt");
    Receive(stream + Line("SENDINGFILE_END"));
    ASSERT_EQ(Main.Messages(), std::vector<int>{WM_BRV_FILESRECEIVED});
    EXPECT_EQ(Main.Record<TBroadcastData>(0)->Content, names.join(QStringLiteral("\r\n")));
    EXPECT_EQ(QDir(Arrived() + QStringLiteral("From_Anna(PC-ANNA)")).entryList(QDir::Files).size(),
              10002);
}

TEST_F(TransferStreamTest, BatchFolderNameHasNoPathCharacters) {
    EXPECT_EQ(ReceivedFiles::BatchFolder(QStringLiteral("/in/"),
                                         QStringLiteral("a/b\\c:d*e?f\"g<h>i|j"),
                                         QStringLiteral("..")),
              QStringLiteral("/in/From_a_b_c_d_e_f_g_h_i_j(..)/"));
    Receive(Line("BRV_FILE\t2\t1033\t../../x\tPC/1\t0\t_NULL_") + FileEntry("f", "1") +
            Line("SENDINGFILE_END"));
    EXPECT_EQ(FilesBelow(Arrived()), QStringList{QStringLiteral("From_.._.._x(PC_1)/f")});
}

TEST_F(TransferStreamTest, RepeatedNamesAreNumberedPastTheTakenOnes) {
    QDir().mkpath(Batch());
    for (const char* taken : {"report.txt", "report(1).txt", "report(3).txt", "report(03).txt",
                              "xreport(2).txt", "README", "(1)README"})
        QFile(Batch() + QLatin1String(taken)).open(QIODevice::WriteOnly);
    QByteArray stream = FileHead();
    const int count = 200;
    for (int i = 0; i < count; ++i)
        stream += FileEntry("report.txt", QByteArray::number(i));
    stream += FileEntry("README", "r") + Line("SENDINGFILE_END");
    Receive(stream);

    ASSERT_EQ(Main.Messages(), std::vector<int>{WM_BRV_FILESRECEIVED});
    const QStringList listed =
        Main.Record<TBroadcastData>(0)->Content.split(QStringLiteral("\r\n"));
    ASSERT_EQ(listed.size(), count + 1);
    // The first free numbers: 2, then 4, 5, ... (1 and 3 are taken).
    EXPECT_EQ(listed[0], QStringLiteral("report(2).txt"));
    EXPECT_EQ(listed[1], QStringLiteral("report(4).txt"));
    EXPECT_EQ(listed[count - 1], QStringLiteral("report(%1).txt").arg(count + 2));
    EXPECT_EQ(listed[count], QStringLiteral("(2)README"));
    QFile last(Batch() + listed[count - 1]);
    ASSERT_TRUE(last.open(QIODevice::ReadOnly));
    EXPECT_EQ(last.readAll(), QByteArray::number(count - 1));
    EXPECT_EQ(ReceivedFiles::NumberOf(QStringLiteral("a(12).b.txt"), QStringLiteral("a.b.txt")), 0);
    EXPECT_EQ(ReceivedFiles::NumberOf(QStringLiteral("a.b(12).txt"), QStringLiteral("a.b.txt")),
              12);
}

// Files that do not fit (a file-size limit stands in for a full disk) are left out cleanly: the
// partial file is removed, the others are kept and listed, and the user learns which are missing.
TEST_F(TransferStreamTest, FilesThatDoNotFitAreReportedAndTheOthersKept) {
    constexpr rlim_t Limit = 64 * 1024;
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    if (old.rlim_cur != RLIM_INFINITY && old.rlim_cur < 4 * Limit)
        GTEST_SKIP() << "a file-size limit is set already";
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN); // writes fail instead of killing us
    const rlimit small{Limit, old.rlim_max};
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    Receive(FileHead() + FileEntry("a.txt", QByteArray(1000, 'a')) +
            FileEntry("big.bin", QByteArray(4 * Limit, 'b')) + FileEntry("c.txt", "c") +
            Line("SENDINGFILE_END"));
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(FilesBelow(Arrived()), (QStringList{QStringLiteral("From_Anna(PC-ANNA)/a.txt"),
                                                  QStringLiteral("From_Anna(PC-ANNA)/c.txt")}));
    ASSERT_EQ(Main.Messages(), std::vector<int>{WM_BRV_FILESRECEIVED});
    const auto* batch = Main.Record<TBroadcastData>(0);
    EXPECT_EQ(batch->Content, QStringLiteral("a.txt\r\nc.txt"));
    EXPECT_TRUE(
        batch->ErrorText.startsWith(QStringLiteral("Can not save the received file big.bin. ")))
        << batch->ErrorText.toStdString();
    EXPECT_FALSE(batch->ErrorText.contains(QLatin1Char('\n')));
}

// Sends `head` at once and then, when `trickle`, one byte every 20 ms; stops when told to, when
// the receiver closes, or after 20 s (then RanOut is true).
class TSlowSender {
public:
    TSlowSender(quint16 port, QByteArray head, bool trickle) {
        FThread.reset(QThread::create([this, port, head, trickle] {
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, port);
            if (!socket.waitForConnected(5000))
                return;
            socket.write(head);
            socket.waitForBytesWritten(1000);
            QElapsedTimer timer;
            timer.start();
            while (!FStop && timer.elapsed() < 20000 &&
                   socket.state() == QAbstractSocket::ConnectedState) {
                if (trickle) {
                    socket.write("x", 1);
                    socket.waitForBytesWritten(1000);
                }
                socket.waitForReadyRead(20); // notices the receiver closing
            }
            FRanOut = timer.elapsed() >= 20000;
        }));
        FThread->start();
    }
    ~TSlowSender() {
        FStop = true;
        FThread->wait();
    }
    bool RanOut() const { return FRanOut; }

private:
    std::unique_ptr<QThread> FThread;
    std::atomic<bool> FStop{false};
    std::atomic<bool> FRanOut{false};
};

TEST_F(TransferStreamTest, SlowConnectionsAreGivenUpAtTheirDeadline) {
    TransferStream::TConnectionLimits limits;
    limits.FirstLineMs = 200;
    limits.BaseMs = 300;
    const QByteArray messageHead =
        Line("BRV_MESSAGE\t2\t1033\tBob\tPC-BOB\tID\t_NULL_\t_NULL_\t_NULL_\t_NULL_\tsum");
    const struct {
        const char* What;
        QByteArray Head;
        bool Trickle;
    } cases[] = {
        {"no first line", QByteArray(), false},
        {"first line without its end", "BRV_MESSAGE\t2", true},
        {"body trickling in", messageHead + Block("", 1000), true},
    };
    for (const auto& c : cases) {
        QTcpServer server;
        ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
        TSlowSender sender(server.serverPort(), c.Head, c.Trickle);
        ASSERT_TRUE(server.waitForNewConnection(5000));
        std::unique_ptr<QTcpSocket> socket(server.nextPendingConnection());
        TransferStream::ExecuteConnection(*socket, QStringLiteral("127.0.0.1"), limits);
        // Given up while the sender was still at it (the idle time-out never struck: bytes kept
        // coming, or the first-line deadline is far shorter).
        EXPECT_FALSE(sender.RanOut()) << c.What;
        Deliver();
        EXPECT_TRUE(Main.Posted.empty()) << c.What;
    }
}

// A sending run from this process to the loopback receiver.
class TransferStreamSendTest : public TransferStreamTest {
protected:
    void SetUp() override {
        TransferStreamTest::SetUp();
        Receiver = std::make_unique<TLoopbackReceiver>();
        ApplicationParams()->Int(ipListeningPort) = Receiver->Port;
        ASSERT_TRUE(Source.isValid());
    }
    void TearDown() override {
        Receiver.reset();
        TransferStreamTest::TearDown();
    }
    TSendFileEntry Entry(const QString& name, const QByteArray& bytes, bool zipped = false) {
        QFile file(Source.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return TSendFileEntry{file.fileName(), zipped, false, {}};
    }
    bool Send(QList<TSendFileEntry>& entries, const TSendFilesObserver& observer = {}) {
        Errors.clear();
        const bool result = CommClient()->SendFiles(entries, observer, 0, QStringLiteral("Anna"),
                                                    QStringLiteral("PC-ANNA"),
                                                    QStringLiteral("127.0.0.1"), false, Errors);
        Receiver->WaitForConnections(1);
        Deliver();
        return result;
    }
    static std::vector<bool> SentMarks(const QList<TSendFileEntry>& entries) {
        std::vector<bool> marks;
        for (const TSendFileEntry& entry : entries)
            marks.push_back(entry.Sent);
        return marks;
    }

    std::unique_ptr<TLoopbackReceiver> Receiver;
    QTemporaryDir Source;
    QStringList Errors; // of the last Send
};

TEST_F(TransferStreamSendTest, UnreadableFileIsSkippedAndTheOthersArrive) {
    QList<TSendFileEntry> entries = {
        Entry(QStringLiteral("one.txt"), "1"),
        TSendFileEntry{Source.filePath(QStringLiteral("missing.txt")), false, false, {}},
        Entry(QStringLiteral("three.txt"), QByteArray(300000, 'x'))};
    std::vector<std::pair<int, qint64>> begun;
    qint64 lastWork = 0;
    TSendFilesObserver observer;
    observer.FileBegin = [&begun](int index, qint64 size) { begun.emplace_back(index, size); };
    observer.FileWork = [&lastWork](qint64 written) { lastWork = written; };

    EXPECT_TRUE(Send(entries, observer));
    EXPECT_EQ(SentMarks(entries), (std::vector<bool>{true, false, true}));
    EXPECT_EQ(begun, (std::vector<std::pair<int, qint64>>{{0, 1}, {2, 300000}}));
    EXPECT_EQ(lastWork, 300000);
    ASSERT_EQ(Errors.size(), 1);
    EXPECT_TRUE(Errors[0].contains(QStringLiteral("missing.txt")));
    ASSERT_EQ(Main.Messages(), std::vector<int>{WM_BRV_FILESRECEIVED});
    EXPECT_EQ(Main.Record<TBroadcastData>(0)->Content, QStringLiteral("one.txt\r\nthree.txt"));
    EXPECT_EQ(Main.Record<TBroadcastData>(0)->IPAddress, QStringLiteral("127.0.0.1"));
    QFile third(OwnBatch() + QStringLiteral("three.txt"));
    ASSERT_TRUE(third.open(QIODevice::ReadOnly));
    EXPECT_EQ(third.readAll(), QByteArray(300000, 'x'));
}

TEST_F(TransferStreamSendTest, ZippedFolderKeepsItsTabInTheList) {
    QList<TSendFileEntry> entries = {Entry(QStringLiteral("Docs.zip"), "PK\x03\x04", true)};
    EXPECT_TRUE(Send(entries));
    ASSERT_EQ(Main.Messages(), std::vector<int>{WM_BRV_FILESRECEIVED});
    EXPECT_EQ(Main.Record<TBroadcastData>(0)->Content, QStringLiteral("\tDocs.zip"));
    EXPECT_EQ(FilesBelow(Arrived()), QStringList{QStringLiteral("From_Anna(TESTHOST)/Docs.zip")});
}

TEST_F(TransferStreamSendTest, NamesWithTabsOrLineBreaksStayOneNameLine) {
    QList<TSendFileEntry> entries = {
        Entry(QStringLiteral("tab\there.txt"), "1"), Entry(QStringLiteral("lf\nhere.txt"), "2"),
        Entry(QStringLiteral("cr\rhere.txt"), "3"), Entry(QStringLiteral("last.txt"), "4")};
    EXPECT_TRUE(Send(entries));
    ASSERT_EQ(Main.Messages(), std::vector<int>{WM_BRV_FILESRECEIVED});
    EXPECT_EQ(Main.Record<TBroadcastData>(0)->Content,
              QStringLiteral("tab_here.txt\r\nlf_here.txt\r\ncr_here.txt\r\nlast.txt"));
    EXPECT_EQ(ReadFile(QStringLiteral("Files/From_Anna(TESTHOST)/lf_here.txt")), QByteArray("2"));
    EXPECT_EQ(StreamSender::NameLine(QStringLiteral("a\tb"), true), QByteArray("\ta_b"));
}

TEST_F(TransferStreamSendTest, BatchOfOnlyUnreadableFilesStillEnds) {
    QList<TSendFileEntry> entries = {
        TSendFileEntry{Source.filePath(QStringLiteral("gone1.txt")), false, false, {}},
        TSendFileEntry{Source.filePath(QStringLiteral("gone2.txt")), false, false, {}}};
    EXPECT_FALSE(Send(entries));
    EXPECT_EQ(Errors.size(), 2);
    // The receiver heard the end of the batch instead of waiting for its time-out.
    ASSERT_EQ(Main.Messages(), std::vector<int>{WM_BRV_FILESRECEIVED});
    EXPECT_EQ(Main.Record<TBroadcastData>(0)->Content, QString());
}

TEST_F(TransferStreamSendTest, StoppedRunLeavesNothingAndShowsTheAbort) {
    for (const int stopAfter : {0, 2}) {
        QDir(Arrived()).removeRecursively();
        Main.Posted.clear();
        QList<TSendFileEntry> entries = {Entry(QStringLiteral("a.txt"), "a"),
                                         Entry(QStringLiteral("b.txt"), "b"),
                                         Entry(QStringLiteral("c.txt"), "c")};
        std::atomic<bool> stop{stopAfter == 0};
        int finished = 0;
        TSendFilesObserver observer;
        observer.StopRequested = &stop;
        observer.FileWork = [&](qint64) {
            if (++finished == stopAfter)
                stop = true;
        };
        Receiver = std::make_unique<TLoopbackReceiver>();
        ApplicationParams()->Int(ipListeningPort) = Receiver->Port;

        EXPECT_FALSE(Send(entries, observer)) << stopAfter;
        EXPECT_EQ(SentMarks(entries), (std::vector<bool>{false, false, false})) << stopAfter;
        EXPECT_EQ(FilesBelow(Arrived()), QStringList()) << stopAfter;
        ASSERT_EQ(Main.Messages(), std::vector<int>{WM_BRV_FILETRANSFERABORTED}) << stopAfter;
        EXPECT_EQ(Main.Record<TBroadcastData>(0)->Content, QString());
        EXPECT_TRUE(Errors.isEmpty());
    }
}

// A receiver of one connection that breaks the rules: it reads `resetAfter` bytes and resets the
// connection, or (resetAfter < 0) reads the whole stream and never closes until it goes.
class TFaultyReceiver {
public:
    explicit TFaultyReceiver(qint64 resetAfter) {
        std::atomic<int> port{0};
        FThread.reset(QThread::create([this, resetAfter, &port] {
            QTcpServer server;
            port = server.listen(QHostAddress::LocalHost, 0) ? server.serverPort() : -1;
            if (port < 0 || !server.waitForNewConnection(10000))
                return;
            std::unique_ptr<QTcpSocket> socket(server.nextPendingConnection());
            // Read beside Qt, which would close the connection in order at the sender's end.
            const int fd = static_cast<int>(socket->socketDescriptor());
            qint64 read = 0;
            char buffer[4096];
            while (!FStop && (resetAfter < 0 || read < resetAfter)) {
                pollfd waiting{fd, POLLIN, 0};
                if (::poll(&waiting, 1, 20) <= 0)
                    continue;
                const qint64 wanted = resetAfter < 0
                                          ? qint64(sizeof buffer)
                                          : std::min<qint64>(sizeof buffer, resetAfter - read);
                const ssize_t got = ::recv(fd, buffer, static_cast<size_t>(wanted), 0);
                if (got <= 0)
                    break; // the sender's end of the stream: hold the connection
                read += got;
            }
            if (resetAfter >= 0) {
                SocketEnd::ResetOnClose(fd);
                socket->abort();
            }
            while (!FStop)
                QThread::msleep(10);
        }));
        FThread->start();
        while (port == 0)
            QThread::msleep(1);
        Port = port;
    }
    ~TFaultyReceiver() {
        FStop = true;
        FThread->wait();
    }

    int Port = 0;

private:
    std::unique_ptr<QThread> FThread;
    std::atomic<bool> FStop{false};
};

// A stream counts as delivered only once its receiver closed it in order: a receiver that resets
// it halfway or never closes it leaves a message unmarked and a batch unsent, with the recipient
// named.
TEST_F(TransferStreamSendTest, AStreamWhoseReceiverDidNotCloseInOrderIsNotDelivered) {
    CommClient()->SetStreamEndTimeout(500);
    const QByteArray body(200000, 'x');
    for (const qint64 resetAfter : {qint64(100000), qint64(-1)}) {
        {
            TFaultyReceiver receiver(resetAfter);
            ApplicationParams()->Int(ipListeningPort) = receiver.Port;
            TRecipients recipients = {{QStringLiteral("Bob"),
                                       QStringLiteral("PC-BOB"),
                                       QStringLiteral("127.0.0.1"),
                                       {},
                                       {}}};
            QStringList errors;
            EXPECT_FALSE(
                CommClient()->SendMessage(false, QStringLiteral("Hi"), recipients, body, errors))
                << resetAfter;
            EXPECT_EQ(recipients[0][rfStatus], QString()) << resetAfter;
            EXPECT_EQ(errors, QStringList{QStringLiteral(
                                  "Error occurred when send message to Bob(PC-BOB).")})
                << resetAfter;
        }
        TFaultyReceiver receiver(resetAfter);
        ApplicationParams()->Int(ipListeningPort) = receiver.Port;
        QList<TSendFileEntry> entries = {Entry(QStringLiteral("big.bin"), body)};
        Errors.clear();
        EXPECT_FALSE(CommClient()->SendFiles(entries, {}, 0, QStringLiteral("Anna"),
                                             QStringLiteral("PC-ANNA"), QStringLiteral("127.0.0.1"),
                                             false, Errors))
            << resetAfter;
        EXPECT_FALSE(entries[0].Sent) << resetAfter;
        EXPECT_EQ(Errors.value(Errors.size() - 1),
                  QStringLiteral("Anna(PC-ANNA) did not confirm that the files arrived."))
            << resetAfter;
    }
    CommClient()->SetStreamEndTimeout(TransferStream::IdleTimeoutMs);
}

TEST_F(TransferStreamSendTest, UnreachableReceiverIsReported) {
    ApplicationParams()->Int(ipListeningPort) = Receiver->Port;
    QList<TSendFileEntry> entries = {Entry(QStringLiteral("a.txt"), "a")};
    EXPECT_FALSE(CommClient()->SendFiles(entries, {}, 0, QString(), QStringLiteral("PC-GONE"),
                                         QStringLiteral("127.0.0.2"), false, Errors));
    EXPECT_EQ(Errors, QStringList{QStringLiteral("Can not connect to PC-GONE.")});
    EXPECT_TRUE(Boxes->Shown.isEmpty());
    EXPECT_FALSE(entries[0].Sent);
}

} // namespace
