// The receiver's listeners: how they start, and what they let a peer take.

#include "net/CommServerUnit.h"

#include "env/ParamsUnit.h"
#include "net/CommLocalUnit.h"
#include "net/TransferStreamUnit.h"
#include "platform/SocketEnd.h"
#include "platform/WindowClassRegistry.h"
#include "tests/TestSupport.h"
#include "tests/net/NetTestSupport.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QTcpSocket>
#include <QThread>
#include <QUdpSocket>
#include <QtEndian>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <memory>
#include <sched.h>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class ServerTest : public TFreshInstallation {
protected:
    void SetUp() override {
        TFreshInstallation::SetUp();
        ApplicationParams()->Int(ipListeningPort) = 0;
        // No group to join: nothing of these tests leaves the machine.
        ApplicationParams()->Str(spMulticastGroup) = QStringLiteral("127.0.0.1");
    }
};

const QString StartError =
    QStringLiteral("Error occured when starting UDP/TCP listening service.\r\n");

TEST_F(ServerTest, UdpStartFailureLeavesTheTcpServerRunning) {
    QUdpSocket holder; // takes the UDP port without sharing it
    ASSERT_TRUE(
        holder.bind(QHostAddress(QHostAddress::AnyIPv4), 0, QAbstractSocket::DontShareAddress));
    ApplicationParams()->Int(ipListeningPort) = holder.localPort();
    TCommServer server;
    const QStringList errors = server.Start();
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].startsWith(StartError)) << errors[0].toStdString();
    ASSERT_EQ(server.TcpPort(), holder.localPort());
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, server.TcpPort());
    EXPECT_TRUE(client.waitForConnected(5000));
    server.Stop();
}

// In a network namespace of its own with no interface up, no interface can join the group.
TEST_F(ServerTest, MulticastGroupThatNoInterfaceJoinsIsReported) {
    ApplicationParams()->Str(spMulticastGroup) = QStringLiteral("234.0.0.1");
    QStringList errors;
    bool isolated = false;
    // The listeners' threads are started from this thread and inherit its namespace.
    std::thread([&] {
        if (unshare(CLONE_NEWNET) != 0)
            return;
        isolated = true;
        TCommServer server;
        errors = server.Start();
        server.Stop();
    }).join();
    if (!isolated)
        GTEST_SKIP() << "no network namespace of our own (needs root): " << std::strerror(errno);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].startsWith(StartError + QStringLiteral("Can not join the multicast "
                                                                 "group 234.0.0.1.")))
        << errors[0].toStdString();
}

// Connects from `from` to the server; the socket, connected unless the server turned it away.
std::unique_ptr<QTcpSocket> ConnectFrom(const QString& from, quint16 port) {
    auto socket = std::make_unique<QTcpSocket>();
    socket->bind(QHostAddress(from), 0);
    socket->connectToHost(QHostAddress::LocalHost, port);
    socket->waitForConnected(5000);
    return socket;
}

// A connection the server reset at once. The reset may come before this end saw the connection
// made: to a server that listens on loopback nothing else fails a connection.
bool ResetByTheServer(QTcpSocket& socket) {
    return socket.state() != QAbstractSocket::ConnectedState ||
           SocketEnd::WaitForPeerEnd(socket.socketDescriptor(), 5000, 0) ==
               SocketEnd::TPeerEnd::Reset;
}

// A connection the server holds (it waits for our first line: we send nothing).
bool HeldByTheServer(QTcpSocket& socket, int forMs = 100) {
    return socket.state() == QAbstractSocket::ConnectedState &&
           SocketEnd::WaitForPeerEnd(socket.socketDescriptor(), forMs, 0) ==
               SocketEnd::TPeerEnd::TimedOut;
}

TEST_F(ServerTest, ConnectionsBeyondTheLimitsAreClosedAtOnce) {
    TCommServer server;
    TransferStream::TConnectionLimits limits;
    limits.PerAddress = 2;
    limits.Total = 3;
    limits.FirstLineMs = 60000; // the held connections stay while the test runs
    server.SetConnectionLimits(limits);
    ASSERT_EQ(server.Start(), QStringList());
    const quint16 port = server.TcpPort();

    auto first = ConnectFrom(QStringLiteral("127.0.0.1"), port);
    auto second = ConnectFrom(QStringLiteral("127.0.0.1"), port);
    auto third = ConnectFrom(QStringLiteral("127.0.0.1"), port);
    EXPECT_TRUE(ResetByTheServer(*third));
    // One host holding its share does not shut another out...
    auto other = ConnectFrom(QStringLiteral("127.0.0.2"), port);
    // ... until all together hold the total.
    auto beyond = ConnectFrom(QStringLiteral("127.0.0.3"), port);
    EXPECT_TRUE(ResetByTheServer(*beyond));
    for (QTcpSocket* held : {first.get(), second.get(), other.get()})
        EXPECT_TRUE(HeldByTheServer(*held));

    // A connection that ends frees its place.
    first->abort();
    std::unique_ptr<QTcpSocket> again;
    for (int attempt = 0; attempt < 100; ++attempt) {
        again = ConnectFrom(QStringLiteral("127.0.0.1"), port);
        if (HeldByTheServer(*again))
            break;
    }
    EXPECT_EQ(again->state(), QAbstractSocket::ConnectedState);
    server.Stop();
}

// Connections that come and go as fast as the host can make them (their descriptors reused at
// once) leave no place taken: afterwards an address holds its whole share again.
TEST_F(ServerTest, ConnectionsThatEndGiveTheirPlaceBackHoweverFastTheyCome) {
    TCommServer server;
    TransferStream::TConnectionLimits limits;
    limits.PerAddress = 4;
    limits.Total = 8;
    limits.FirstLineMs = 60000;
    server.SetConnectionLimits(limits);
    ASSERT_EQ(server.Start(), QStringList());
    const quint16 port = server.TcpPort();

    const auto churn = [port] {
        for (int i = 0; i < 400; ++i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_port = htons(port);
            to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof(to));
            ::close(fd);
        }
    };
    std::vector<std::thread> clients;
    for (int i = 0; i < 4; ++i)
        clients.emplace_back(churn);
    for (std::thread& client : clients)
        client.join();

    // The server's threads finish their connections; then four held ones all stay.
    bool allHeld = false;
    for (int attempt = 0; attempt < 100 && !allHeld; ++attempt) {
        QThread::msleep(100); // the connections of the attempt before are let go
        std::vector<std::unique_ptr<QTcpSocket>> held;
        for (int i = 0; i < limits.PerAddress; ++i)
            held.push_back(ConnectFrom(QStringLiteral("127.0.0.1"), port));
        allHeld = std::all_of(held.begin(), held.end(),
                              [](const auto& socket) { return HeldByTheServer(*socket); });
    }
    EXPECT_TRUE(allHeld);
    server.Stop();
}

// How the server ends a connection that sent `bytes` and half-closed.
SocketEnd::TPeerEnd EndAfter(const QByteArray& bytes, quint16 port) {
    auto socket = ConnectFrom(QStringLiteral("127.0.0.1"), port);
    EXPECT_EQ(socket->state(), QAbstractSocket::ConnectedState);
    socket->write(bytes);
    EXPECT_TRUE(socket->waitForBytesWritten(5000));
    EXPECT_TRUE(SocketEnd::ShutdownWrite(socket->socketDescriptor()));
    return SocketEnd::WaitForPeerEnd(socket->socketDescriptor(), 10000, 0);
}

// A stream read to its end is closed in order, which tells its sender that it arrived; one that
// breaks off is reset, so that its sender cannot take it for delivered.
TEST_F(ServerTest, AStreamReadToItsEndIsClosedInOrderAndABrokenOneReset) {
    TMessageSink window;
    TCommServer server;
    ASSERT_EQ(server.Start(), QStringList());
    const QByteArray head =
        "BRV_MESSAGE\t2\t1033\tBob\tPC-BOB\tID\t_NULL_\t_NULL_\t_NULL_\t_NULL_\thi\r\n";
    const auto block = [](const QByteArray& bytes, qint32 length) {
        char prefix[4];
        qToBigEndian<qint32>(length, prefix);
        return QByteArray(prefix, 4) + bytes;
    };
    const struct {
        const char* What;
        QByteArray Stream;
        SocketEnd::TPeerEnd End;
    } cases[] = {
        {"whole message", head + block("{\\rtf1 hi}", 10), SocketEnd::TPeerEnd::Orderly},
        {"half a body", head + block("{\\rtf1", 10), SocketEnd::TPeerEnd::Reset},
        {"half a first line", "BRV_MESSAGE\t2\t1033", SocketEnd::TPeerEnd::Reset},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EndAfter(c.Stream, server.TcpPort()), c.End) << c.What;
    server.Stop();
    ASSERT_EQ(window.Deliver().size(), 1u);
    EXPECT_EQ(window.Received[0].Message, WM_BRV_MESSAGE);
}

// The cap holds for connections open at once: the ninth from one address is turned away with a
// reset, never read in part and closed as if it had arrived.
TEST_F(ServerTest, TheNinthConnectionFromOneAddressIsReset) {
    TCommServer server;
    TransferStream::TConnectionLimits limits;
    ASSERT_EQ(limits.PerAddress, 8);
    limits.FirstLineMs = 60000; // the held connections stay while the test runs
    server.SetConnectionLimits(limits);
    ASSERT_EQ(server.Start(), QStringList());
    std::vector<std::unique_ptr<QTcpSocket>> held;
    for (int i = 0; i < limits.PerAddress; ++i)
        held.push_back(ConnectFrom(QStringLiteral("127.0.0.1"), server.TcpPort()));
    auto ninth = ConnectFrom(QStringLiteral("127.0.0.1"), server.TcpPort());
    EXPECT_TRUE(ResetByTheServer(*ninth));
    for (const auto& socket : held)
        EXPECT_TRUE(HeldByTheServer(*socket, 50));
    server.Stop();
}

// Polls `done` until it holds or five seconds have passed; whether it holds.
template <typename TDone> bool Eventually(TDone done) {
    const QDeadlineTimer deadline(5000);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(10);
    }
    return true;
}

// A pipe in the file system that nobody reads until a given time (or until the reader goes),
// so that whoever writes more than it holds waits as on a slow disk. Then it is read to its end.
class TLatePipe {
public:
    TLatePipe(const QString& path, int readAfterMs)
        : FPath(QFile::encodeName(path)), FReadAt(readAfterMs) {
        if (::mkfifo(FPath.constData(), 0600) == 0)
            FPipe = ::open(FPath.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (FPipe >= 0)
            FSize = ::fcntl(FPipe, F_SETPIPE_SZ, 4096);
    }
    // Reads what is left, so that no writer waits for it any longer.
    ~TLatePipe() {
        if (FPipe < 0)
            return;
        FReadNow = true;
        if (!FReader.joinable())
            StartClock();
        FReader.join();
        ::close(FPipe);
    }
    bool IsOpen() const { return FPipe >= 0 && FSize > 0; }
    // Whether a writer waits for room.
    bool Full() const {
        int queued = 0;
        return ::ioctl(FPipe, FIONREAD, &queued) == 0 && queued == FSize;
    }
    // From now on the time runs.
    void StartClock() {
        FReader = std::thread([this] {
            while (!FReadNow && !FReadAt.hasExpired())
                QThread::msleep(10);
            FRead = true;
            ::fcntl(FPipe, F_SETFL, 0); // reads wait now, until the writer closes the pipe
            char buffer[4096];
            while (::read(FPipe, buffer, sizeof buffer) > 0) {
            }
        });
    }
    bool Read() const { return FRead; }

private:
    QByteArray FPath;
    int FPipe = -1;
    int FSize = 0;
    QDeadlineTimer FReadAt;
    std::atomic<bool> FReadNow{false};
    std::atomic<bool> FRead{false};
    std::thread FReader;
};

// A connection's thread that is still writing when the receiver stops (a slow disk; here the
// first file of an update stream goes into a pipe that nobody reads for seven seconds, longer than
// any wait of Stop) is told to stop at its next buffer, and nothing it uses goes before it has
// ended: Stop keeps the window thread only briefly, a restart goes ahead beside it, and the
// receiver's end waits for it.
TEST_F(ServerTest, AConnectionStillWritingWhenStoppedEndsBeforeWhatItUsesGoes) {
    TMessageSink checkWindow;
    WindowClassRegistry::Register(QStringLiteral("BRV_CHECKUPDATE_CLASS"), &checkWindow, {});
    CommLocal()->ExpectUpdateStream(QStringLiteral("127.0.0.1"));
    const QString updateFolder = Home() + QStringLiteral("UPDATE/");
    ASSERT_TRUE(QDir().mkpath(updateFolder));

    auto server = std::make_unique<TCommServer>();
    ASSERT_EQ(server->Start(), QStringList());
    TLatePipe slowFile(updateFolder + QStringLiteral("slow.bin"), 7000); // goes before the server
    ASSERT_TRUE(slowFile.IsOpen());
    QTcpSocket peer;
    peer.connectToHost(QHostAddress::LocalHost, server->TcpPort());
    ASSERT_TRUE(peer.waitForConnected(5000));
    const auto block = [](const QByteArray& bytes) {
        char length[4];
        qToBigEndian<qint32>(static_cast<qint32>(bytes.size()), length);
        return QByteArray(length, 4) + bytes;
    };
    peer.write(TransferStream::UpdateFirstLine() + "\r\nslow.bin\r\n" +
               block(QByteArray(TransferStream::BufferSize, 'x')) + "after.bin\r\n" +
               block("after") + "SENDINGFILE_END\r\n");
    // The whole stream is with the receiver, whose thread waits to write the rest of the piece.
    ASSERT_TRUE(Eventually([&] {
        peer.waitForBytesWritten(10);
        int unsent = -1;
        return peer.bytesToWrite() == 0 &&
               ::ioctl(peer.socketDescriptor(), SIOCOUTQ, &unsent) == 0 && unsent == 0 &&
               slowFile.Full();
    }));

    slowFile.StartClock();
    QElapsedTimer stopping;
    stopping.start();
    server->Stop();
    EXPECT_LT(stopping.elapsed(), 4000);
    EXPECT_FALSE(slowFile.Read());
    EXPECT_EQ(server->Start(), QStringList()); // as after a change of port
    server.reset();
    EXPECT_TRUE(slowFile.Read());

    // The thread had ended: it had said that the transfer broke off, and stored nothing more.
    const std::vector<TMessageSink::TReceived>& posted = checkWindow.Deliver();
    WindowClassRegistry::Unregister(QStringLiteral("BRV_CHECKUPDATE_CLASS"));
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].Message, WM_BRV_UPDATEFILESDONE);
    const auto* done = dynamic_cast<const TUpdateFilesDone*>(posted[0].Record.get());
    ASSERT_NE(done, nullptr);
    EXPECT_TRUE(done->BrokenOff);
    EXPECT_EQ(FilesBelow(updateFolder), QStringList());
}

} // namespace
