// The receiver's listeners: how they start, and what they let a peer take.

#include "net/CommServerUnit.h"

#include "env/ParamsUnit.h"
#include "net/TransferStreamUnit.h"
#include "tests/TestSupport.h"

#include <QTcpSocket>
#include <QThread>
#include <QUdpSocket>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <sched.h>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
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

// Connects from `from` to the server; the socket once connected.
std::unique_ptr<QTcpSocket> ConnectFrom(const QString& from, quint16 port) {
    auto socket = std::make_unique<QTcpSocket>();
    socket->bind(QHostAddress(from), 0);
    socket->connectToHost(QHostAddress::LocalHost, port);
    EXPECT_TRUE(socket->waitForConnected(5000)) << from.toStdString();
    return socket;
}

// A connection the server closed at once (it reads nothing from us: we send nothing).
bool ClosedByTheServer(QTcpSocket& socket) {
    return socket.state() == QAbstractSocket::UnconnectedState || socket.waitForDisconnected(5000);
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
    EXPECT_TRUE(ClosedByTheServer(*third));
    // One host holding its share does not shut another out...
    auto other = ConnectFrom(QStringLiteral("127.0.0.2"), port);
    // ... until all together hold the total.
    auto beyond = ConnectFrom(QStringLiteral("127.0.0.3"), port);
    EXPECT_TRUE(ClosedByTheServer(*beyond));
    for (QTcpSocket* held : {first.get(), second.get(), other.get()})
        EXPECT_EQ(held->state(), QAbstractSocket::ConnectedState);

    // A connection that ends frees its place.
    first->abort();
    std::unique_ptr<QTcpSocket> again;
    for (int attempt = 0; attempt < 100; ++attempt) {
        again = ConnectFrom(QStringLiteral("127.0.0.1"), port);
        if (!again->waitForDisconnected(100))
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
        allHeld = std::none_of(held.begin(), held.end(),
                               [](const auto& socket) { return socket->waitForDisconnected(100); });
    }
    EXPECT_TRUE(allHeld);
    server.Stop();
}

} // namespace
