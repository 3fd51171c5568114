// Cost of taking in a logon: 1,000 distinct BRV_LOGON datagrams (other ids, nicknames and
// interface lists) read by the datagram reader, which posts each to the main window, and the
// posted messages delivered and applied to an online list as the host does. The baseline is a
// plain QByteArray split of the same datagrams at TAB, measured in the same run. Each round
// starts with an empty list, so that the k-th logon of a round finds k users listed.
//
// Usage: bench_logon [rounds]
// Prints the median cost per datagram of both over the rounds and their ratio.

#include "env/ParamsUnit.h"
#include "net/CommConstsUnit.h"
#include "net/CommLocalUnit.h"
#include "net/CommServerUnit.h"
#include "net/PresenceUnit.h"
#include "platform/WindowMessages.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

namespace {

using TClock = std::chrono::steady_clock;
constexpr int DatagramCount = 1000;

// Stands in for the main window: applies every presence message to its list.
class TListHost : public QObject {
public:
    TPresenceList Users;
    int Applied = 0;

protected:
    void customEvent(QEvent* event) override {
        auto* message = static_cast<TWindowMessage*>(event);
        if (auto notify = message->TakeRecord<TOnlineNotify>()) {
            Users.Apply(message->Message(), *notify);
            ++Applied;
        }
    }
};

// Logon number `n`: its own id and nickname, one to three interfaces, of which the last is on
// a network of this machine for two thirds of the senders.
QByteArray LogonDatagram(int n) {
    QString interfaces;
    const int extra = n % 3;
    for (int i = 0; i < extra; ++i)
        interfaces += QStringLiteral("172.%1.%2.%3=255.255.0.0\r\n")
                          .arg(16 + i)
                          .arg(n % 256)
                          .arg(n / 256 + 1);
    if (n % 3 != 0)
        interfaces += QStringLiteral("192.168.%1.%2=255.255.0.0\r\n").arg(n / 250).arg(n % 250 + 1);
    else
        interfaces += QStringLiteral("10.%1.%2.7=255.255.255.0\r\n").arg(n / 256).arg(n % 256);
    return TDatagramBuilder(BrvCommand::Logon)
        .Add(ProtocolVersion)
        .Add(1033)
        .Add(interfaces)
        .Add(n % 3)
        .Add(QStringLiteral("user%1").arg(n, 4, 10, QLatin1Char('0')))
        .Add(QStringLiteral("PC%1").arg(n, 4, 10, QLatin1Char('0')))
        .Add(QStringLiteral("1.0.0.%1").arg(n % 7))
        .Add(QStringLiteral("%1-%2-5E-00-CA-FE")
                 .arg(n / 256, 2, 16, QLatin1Char('0'))
                 .arg(n % 256, 2, 16, QLatin1Char('0'))
                 .toUpper())
        .Add(QByteArray())
        .Placeholders(2)
        .Bytes();
}

double MedianOf(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Nanoseconds per datagram of one round of `work` over all datagrams.
double NanosecondsPerDatagram(const std::function<void()>& work) {
    const auto start = TClock::now();
    work();
    return std::chrono::duration<double, std::nano>(TClock::now() - start).count() / DatagramCount;
}

} // namespace

int main(int argc, char* argv[]) {
    QTemporaryDir home;
    qputenv("BREVIO_HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toUtf8());
    qputenv("BREVIO_COMPUTERNAME", "BENCHHOST");
    qputenv("BREVIO_LANGID", "1033");
    QCoreApplication application(argc, argv);
    const int rounds = argc > 1 ? std::max(3, std::atoi(argv[1])) : 41;

    ApplicationParams();
    CommLocal()->SetLocalInterfaces(
        {QStringLiteral("192.168.3.20=255.255.0.0"), QStringLiteral("10.200.0.1=255.255.0.0")});
    TListHost host;
    SetMainWindowTarget(&host);

    std::vector<QByteArray> datagrams;
    for (int n = 0; n < DatagramCount; ++n)
        datagrams.push_back(LogonDatagram(n));
    const QString source = QStringLiteral("192.168.200.9");

    std::vector<double> core;
    std::vector<double> split;
    qsizetype fields = 0;
    for (int round = 0; round < rounds; ++round) {
        host.Users.Clear();
        host.Applied = 0;
        core.push_back(NanosecondsPerDatagram([&] {
            for (const QByteArray& datagram : datagrams) {
                TCommServer::UDPRead(datagram, source);
                // Delivered as the host's event loop does it: all posted events at once. (Asking
                // for one receiver's events leaves the delivered entries in the thread's queue,
                // so that every later call walks all the earlier posts again.)
                QCoreApplication::sendPostedEvents();
            }
        }));
        if (host.Applied != DatagramCount || host.Users.Users().size() != DatagramCount) {
            std::fprintf(stderr, "round %d: %d applied, %lld listed, expected %d\n", round,
                         host.Applied, static_cast<long long>(host.Users.Users().size()),
                         DatagramCount);
            return 1;
        }
        split.push_back(NanosecondsPerDatagram([&] {
            for (const QByteArray& datagram : datagrams)
                fields += datagram.split('\t').size();
        }));
    }
    SetMainWindowTarget(nullptr);

    const double coreMedian = MedianOf(core);
    const double splitMedian = MedianOf(split);
    std::printf("logon datagrams: %d distinct, %d rounds (%lld fields split)\n", DatagramCount,
                rounds, static_cast<long long>(fields));
    std::printf("core (read, post, deliver, apply to the list): %10.1f ns per datagram (median)\n",
                coreMedian);
    std::printf("baseline (QByteArray::split at TAB):           %10.1f ns per datagram (median)\n",
                splitMedian);
    std::printf("ratio core / baseline: %.1f\n", coreMedian / splitMedian);
    return 0;
}
