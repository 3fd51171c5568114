// The network neighbourhood's core: names from the network made safe to show, the sources when
// their service is missing or silent, and the workers that keep them off the asking thread.
#include "net/NeighbourhoodUnit.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>

namespace {

struct TNameCase {
    const char* What;
    QString Raw;
    QString Shown;
};

TEST(NeighbourhoodTest, NamesFromTheNetworkAreShownSafely) {
    const QString longName(300, QLatin1Char('a'));
    const TNameCase cases[] = {
        {"plain", QStringLiteral("PC07"), QStringLiteral("PC07")},
        {"unicode kept", QStringLiteral("电脑-1"), QStringLiteral("电脑-1")},
        {"escape sequence", QStringLiteral("evil\x1b[31mred"), QStringLiteral("evil\\x1b[31mred")},
        {"line breaks", QStringLiteral("a\r\nb"), QStringLiteral("a\\x0d\\x0ab")},
        {"DEL and C1", QStringLiteral("x\x7f\u0085y"), QStringLiteral("x\\x7f\\x85y")},
        {"direction override", QStringLiteral("abc\u202Etxt.exe"),
         QStringLiteral("abc\\u202etxt.exe")},
        {"spaces around", QStringLiteral("  host  "), QStringLiteral("host")},
        {"empty", QString(), QString()},
        {"only spaces", QStringLiteral("   "), QString()},
        {"long", longName, QString(254, QLatin1Char('a')) + QChar(0x2026)},
    };
    for (const TNameCase& c : cases)
        EXPECT_EQ(Neighbourhood::SanitizeName(c.Raw), c.Shown) << c.What;
}

TEST(NeighbourhoodTest, LongNamesAreCutWithoutSplittingACharacter) {
    // 254 letters, then characters outside the basic plane (two UTF-16 units each).
    QString raw(253, QLatin1Char('a'));
    for (int i = 0; i < 30; ++i)
        raw.append(QString::fromUcs4(U"\U0001F600"));
    const QString shown = Neighbourhood::SanitizeName(raw);
    EXPECT_LE(shown.size(), Neighbourhood::MaxNameLength);
    EXPECT_TRUE(shown.endsWith(QChar(0x2026)));
    EXPECT_FALSE(shown.at(shown.size() - 2).isHighSurrogate());
    // 300 raw bytes of UTF-8 with control characters come out bounded too.
    const QByteArray bytes(300, '\x01');
    const QString fromBytes = Neighbourhood::SanitizeName(bytes.constData());
    EXPECT_EQ(fromBytes.size(), Neighbourhood::MaxNameLength);
    EXPECT_TRUE(fromBytes.startsWith(QStringLiteral("\\x01\\x01")));
}

TEST(NeighbourhoodTest, AddressesAreIPv4Only) {
    EXPECT_EQ(Neighbourhood::ResolveIPv4(QStringLiteral("127.0.0.9"), 1000),
              QStringLiteral("127.0.0.9"));
    EXPECT_EQ(Neighbourhood::ResolveIPv4(QStringLiteral("localhost"), 3000),
              QStringLiteral("127.0.0.1"));
    EXPECT_EQ(Neighbourhood::ResolveIPv4(QStringLiteral("::1"), 1000), QString());
    EXPECT_EQ(Neighbourhood::ResolveIPv4(QString(), 1000), QString());
}

TEST(NeighbourhoodTest, WithoutTheAvahiDaemonTheSourceSaysSoAndListsNothing) {
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/brevio-test-bus");
    auto source = Neighbourhood::CreateAvahiSource(2000);
    QString message;
    EXPECT_TRUE(source->ListGroups(message).isEmpty());
    EXPECT_FALSE(message.isEmpty());
    message.clear();
    EXPECT_TRUE(source->ListComputers(QStringLiteral("local"), message).isEmpty());
    EXPECT_FALSE(message.isEmpty());
    qunsetenv("DBUS_SYSTEM_BUS_ADDRESS");
}

// A TCP port that takes connections (the kernel completes them) and never says a word.
struct TSilentServer {
    QTcpServer Server;
    TSilentServer() { EXPECT_TRUE(Server.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0)); }
    int Port() const { return Server.serverPort(); }
    QString Url() const { return QStringLiteral("smb://127.0.0.1"); }
};

TEST(NeighbourhoodTest, AnSmbServerThatNeverAnswersEndsInAMessage) {
    TSilentServer silent;
    auto source = Neighbourhood::CreateSmbSource(1500, silent.Url(), silent.Port());
    QString message;
    EXPECT_TRUE(source->ListGroups(message).isEmpty());
    EXPECT_FALSE(message.isEmpty());
}

TEST(NeighbourhoodTest, AListFileServesItsGroupsAndComputers) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("computers.txt"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("# the lab\n"
               "LAB\tPC01\t127.0.0.21\n"
               "LAB\tLOCAL\tlocalhost\n"
               "\n"
               "LAB\t\x01\x1b\t127.0.0.22\n"
               "OFFICE\tPC09\t127.0.0.29\n"
               "OFFICE\t   \t127.0.0.30\n"
               "broken line\n");
    file.close();
    auto source = Neighbourhood::CreateListSource(path, 2000);
    QString message;
    EXPECT_EQ(source->ListGroups(message), (QStringList{"LAB", "OFFICE"}));
    EXPECT_EQ(source->ListComputers(QStringLiteral("LAB"), message),
              (TNetworkComputers{
                  {"PC01", "127.0.0.21"}, {"LOCAL", "127.0.0.1"}, {"\\x01\\x1b", "127.0.0.22"}}));
    EXPECT_EQ(source->ListComputers(QStringLiteral("OFFICE"), message),
              (TNetworkComputers{{"PC09", "127.0.0.29"}}));
    EXPECT_TRUE(message.isEmpty());

    auto missing = Neighbourhood::CreateListSource(dir.filePath(QStringLiteral("none")), 1000);
    EXPECT_TRUE(missing->ListGroups(message).isEmpty());
    EXPECT_FALSE(message.isEmpty());
}

// However many workgroups and computers a source names, a listing hands on a bounded number and
// says that the rest were left out.
TEST(NeighbourhoodTest, ListingsAreCutToTheirBoundsAndSaySo) {
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("computers.txt")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    for (int i = 0; i < Neighbourhood::MaxComputers + 5; ++i)
        file.write(QStringLiteral("BIG\tPC%1\t127.0.0.1\n").arg(i).toUtf8());
    for (int i = 0; i < Neighbourhood::MaxGroups + 5; ++i)
        file.write(QStringLiteral("G%1\tPC\t127.0.0.1\n").arg(i).toUtf8());
    file.close();
    TNetworkSourceWorker worker(Neighbourhood::CreateListSource(file.fileName(), 1000));
    QSignalSpy groups(&worker, &TNetworkSourceWorker::GroupsLoaded);
    QSignalSpy computers(&worker, &TNetworkSourceWorker::ComputersLoaded);
    worker.LoadGroups(1);
    worker.LoadComputers(2, QStringLiteral("BIG"));
    worker.LoadComputers(3, QStringLiteral("G7"));
    ASSERT_EQ(groups.size(), 1);
    EXPECT_EQ(groups[0][1].toStringList().size(), Neighbourhood::MaxGroups);
    EXPECT_EQ(groups[0][2].toString(), QStringLiteral("Only the first 256 workgroups are shown"));
    ASSERT_EQ(computers.size(), 2);
    EXPECT_EQ(computers[0][1].value<TNetworkComputers>().size(), Neighbourhood::MaxComputers);
    EXPECT_EQ(computers[0][2].toString(),
              QStringLiteral("Only the first 1024 computers of a workgroup are shown"));
    EXPECT_EQ(computers[1][1].value<TNetworkComputers>().size(), 1);
    EXPECT_EQ(computers[1][2].toString(), QString());
}

// A list file naming one computer, PC01 in LAB; empty when it cannot be written.
QString WriteOneComputerList(const QTemporaryDir& dir) {
    QFile file(dir.filePath(QStringLiteral("computers.txt")));
    if (!file.open(QIODevice::WriteOnly) || file.write("LAB\tPC01\t127.0.0.21\n") < 0)
        return QString();
    return file.fileName();
}

TEST(NeighbourhoodTest, ASourcesThreadStartsWithItsFirstQuestion) {
    QTemporaryDir dir;
    const QString listFile = WriteOneComputerList(dir);
    ASSERT_FALSE(listFile.isEmpty());
    std::vector<std::unique_ptr<INetworkSource>> sources;
    sources.push_back(Neighbourhood::CreateListSource(listFile, 1000));
    sources.push_back(Neighbourhood::CreateListSource(listFile, 1000));
    TNeighbourhood neighbourhood(std::move(sources));
    const auto running = [&neighbourhood] {
        int count = 0;
        for (const QThread* thread : neighbourhood.findChildren<QThread*>())
            count += thread->isRunning() ? 1 : 0;
        return count;
    };
    EXPECT_EQ(neighbourhood.findChildren<QThread*>().size(), 2);
    EXPECT_EQ(running(), 0);
    QSignalSpy groups(&neighbourhood, &TNeighbourhood::GroupsLoaded);
    neighbourhood.RequestGroups(1);
    ASSERT_TRUE(groups.wait(10000));
    EXPECT_EQ(groups[0][0].toInt(), 1);
    EXPECT_EQ(running(), 1);
}

TEST(NeighbourhoodTest, SourcesAnswerFromTheirOwnThreadsAndASilentOneHoldsUpNoOther) {
    auto silent = std::make_unique<TSilentServer>();
    QTemporaryDir dir;
    const QString listFile = WriteOneComputerList(dir);
    ASSERT_FALSE(listFile.isEmpty());
    std::vector<std::unique_ptr<INetworkSource>> sources;
    // Far longer than the test waits: the list must answer while SMB still waits.
    sources.push_back(Neighbourhood::CreateSmbSource(60000, silent->Url(), silent->Port()));
    sources.push_back(Neighbourhood::CreateListSource(listFile, 1000));
    QElapsedTimer clock;
    clock.start();
    {
        TNeighbourhood neighbourhood(std::move(sources));
        QSignalSpy groups(&neighbourhood, &TNeighbourhood::GroupsLoaded);
        neighbourhood.RequestGroups(0);
        const quint64 request = neighbourhood.RequestGroups(1);
        ASSERT_TRUE(groups.wait(10000));
        ASSERT_EQ(groups.size(), 1);
        EXPECT_EQ(groups[0][0].toInt(), 1);
        EXPECT_EQ(groups[0][1].value<quint64>(), request);
        EXPECT_EQ(groups[0][2].toStringList(), QStringList{QStringLiteral("LAB")});
        EXPECT_EQ(neighbourhood.SourceName(0), QStringLiteral("SMB"));
        // Ending while SMB still waits does not wait out SMB's time.
    }
    EXPECT_LT(clock.elapsed(), 30000);
    // Once the server goes, SMB's call fails and a worker left inside it ends and frees itself.
    silent.reset();
    EXPECT_TRUE(QTest::qWaitFor([] { return TNeighbourhood::AbandonedWorkers() == 0; }, 20000));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace
