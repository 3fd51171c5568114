// The receiver's listeners: how they start, and what they let a peer take.

#include "net/CommServerUnit.h"

#include "env/ParamsUnit.h"
#include "net/TransferStreamUnit.h"
#include "tests/TestSupport.h"

#include <QTcpSocket>
#include <QUdpSocket>

#include <cerrno>
#include <memory>
#include <sched.h>
#include <thread>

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

} // namespace
