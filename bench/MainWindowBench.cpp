// Cost of a presence event in the main window: 500 peers with ids of their own log on
// (BRV_LOGON) and then change their state (BRV_ONLINESTATE). Each datagram is read by the
// datagram reader, which posts it to the main window as the receiver does; the window (shown,
// offscreen) takes it in its customEvent: the online list model update, the group caption and
// the view's repaint request. The baseline is the same datagrams read, posted, delivered and
// applied to a plain TPresenceList, measured in the same run. Also the window's resident memory
// with the 500 users listed against the memory before they arrived.
//
// Only posted events are delivered (no timers run), so the window never starts its receiver.
// The window answers each logon with a logon reply to the peer's address: the benchmark runs in
// a network namespace of its own (it needs root) whose loopback carries those addresses, so
// that nothing leaves the machine. The list is emptied before the window closes.
//
// Usage: bench_mainwindow [rounds]   (exits with 77 when it cannot make its namespace)

#include "main/MainUnit.h"
#include "main/OnlineItemDelegate.h"
#include "main/OnlineListView.h"
#include "session/OnlineListUnit.h"

#include "env/ParamsUnit.h"
#include "net/CommConstsUnit.h"
#include "net/CommServerUnit.h"
#include "net/PresenceUnit.h"
#include "platform/WindowMessages.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include <sched.h>

namespace {

using TClock = std::chrono::steady_clock;
constexpr int PeerCount = 500;

// Stands in for the main window in the baseline: applies every presence message to its list.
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

QString Source(int n) {
    return QStringLiteral("198.18.%1.%2").arg(n / 250).arg(n % 250 + 1);
}

QString Id(int n) {
    return QStringLiteral("%1-%2-5E-00-CA-FE")
        .arg(n / 256, 2, 16, QLatin1Char('0'))
        .arg(n % 256, 2, 16, QLatin1Char('0'))
        .toUpper();
}

// Peer n's logon (an interface list on no network of this machine: its address is the source)
// or its state change.
QByteArray PresenceDatagram(int n, bool logon) {
    TDatagramBuilder builder(logon ? BrvCommand::Logon : BrvCommand::OnlineState);
    builder.Add(ProtocolVersion).Add(1033);
    if (logon)
        builder.Add(QStringLiteral("172.20.%1.%2=255.255.0.0\r\n").arg(n / 250).arg(n % 250 + 1));
    return builder.Add(logon ? osOnline : (n % 2 ? osBusy : osAway))
        .Add(QStringLiteral("user%1").arg(n, 4, 10, QLatin1Char('0')))
        .Add(QStringLiteral("PC%1").arg(n, 4, 10, QLatin1Char('0')))
        .Add(QStringLiteral("1.0.0.%1").arg(n % 7))
        .Add(Id(n))
        .Add(QByteArray())
        .Placeholders(2)
        .Bytes();
}

double MedianOf(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Nanoseconds per event of `work` over `count` events.
double NanosecondsPerEvent(int count, const std::function<void()>& work) {
    const auto start = TClock::now();
    work();
    return std::chrono::duration<double, std::nano>(TClock::now() - start).count() / count;
}

long ResidentKilobytes() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}

int UsersListed(const TOnlineListModel& list) {
    int users = 0;
    for (int i = 0; i < list.NodeCount(); ++i)
        users += list.IsUser(list.NodeAt(i)) ? 1 : 0;
    return users;
}

} // namespace

int main(int argc, char* argv[]) {
    if (::unshare(CLONE_NEWNET) != 0 ||
        std::system("ip link set lo up && ip route add 198.18.0.0/15 dev lo") != 0) {
        std::fprintf(stderr, "bench_mainwindow: needs root for a network namespace of its own\n");
        return 77;
    }
    QTemporaryDir home;
    qputenv("BREVIO_HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toUtf8());
    qputenv("BREVIO_COMPUTERNAME", "BENCHHOST");
    qputenv("BREVIO_LANGID", "1033");
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const int rounds = argc > 1 ? std::max(3, std::atoi(argv[1])) : 21;

    TApplicationParams* params = ApplicationParams();
    params->Bool(bpPlaySound) = false;
    params->Bool(bpUseNotificationWindow) = false;
    std::vector<QByteArray> logons;
    std::vector<QByteArray> states;
    for (int n = 0; n < PeerCount; ++n) {
        logons.push_back(PresenceDatagram(n, true));
        states.push_back(PresenceDatagram(n, false));
    }
    auto form = std::make_unique<TMainForm>();
    form->resize(300, 700);
    form->show();
    QCoreApplication::sendPostedEvents();
    form->grab();
    const long rssBefore = ResidentKilobytes();

    TOnlineListModel& list = *form->OnlineList();
    TListHost host;
    std::vector<double> windowLogon, windowState, windowAll, plainLogon, plainState, plainAll;
    long rssListed = 0;
    for (int round = 0; round < rounds; ++round) {
        form->Session()->RefreshList();
        SetMainWindowTarget(form.get());
        const auto deliver = [&](const std::vector<QByteArray>& datagrams) {
            for (int n = 0; n < PeerCount; ++n) {
                TCommServer::UDPRead(datagrams[n], Source(n));
                QCoreApplication::sendPostedEvents(form.get());
            }
        };
        const double logon = NanosecondsPerEvent(PeerCount, [&] { deliver(logons); });
        const double state = NanosecondsPerEvent(PeerCount, [&] { deliver(states); });
        if (UsersListed(list) != PeerCount) {
            std::fprintf(stderr, "round %d: %d users listed, expected %d\n", round,
                         UsersListed(list), PeerCount);
            return 1;
        }
        if (round == 0) {
            QCoreApplication::sendPostedEvents(); // the view lays out and paints the 500 rows
            form->grab();
            rssListed = ResidentKilobytes();
        }
        windowLogon.push_back(logon);
        windowState.push_back(state);
        windowAll.push_back((logon + state) / 2);

        host.Users.Clear();
        host.Applied = 0;
        SetMainWindowTarget(&host);
        const auto apply = [&](const std::vector<QByteArray>& datagrams) {
            for (int n = 0; n < PeerCount; ++n) {
                TCommServer::UDPRead(datagrams[n], Source(n));
                QCoreApplication::sendPostedEvents(&host);
            }
        };
        const double plainLogonNs = NanosecondsPerEvent(PeerCount, [&] { apply(logons); });
        const double plainStateNs = NanosecondsPerEvent(PeerCount, [&] { apply(states); });
        if (host.Applied != 2 * PeerCount || host.Users.Users().size() != PeerCount) {
            std::fprintf(stderr, "round %d: baseline applied %d\n", round, host.Applied);
            return 1;
        }
        plainLogon.push_back(plainLogonNs);
        plainState.push_back(plainStateNs);
        plainAll.push_back((plainLogonNs + plainStateNs) / 2);
    }
    SetMainWindowTarget(form.get());
    form->Session()->RefreshList(); // the closing window's log-off goes to nobody
    form.reset();

    std::printf("presence events: %d peers log on, then change state; %d rounds\n", PeerCount,
                rounds);
    const auto row = [](const char* what, double window, double plain) {
        std::printf("%-22s main window %10.1f ns/event   plain list %8.1f ns/event   ratio %.1f\n",
                    what, window, plain, window / plain);
    };
    row("logon (list grows):", MedianOf(windowLogon), MedianOf(plainLogon));
    row("state change:", MedianOf(windowState), MedianOf(plainState));
    row("all events:", MedianOf(windowAll), MedianOf(plainAll));
    std::printf("resident memory: %ld KiB before the users, %ld KiB with %d listed "
                "(+%ld KiB, %.1f KiB per user, ratio %.3f)\n",
                rssBefore, rssListed, PeerCount, rssListed - rssBefore,
                double(rssListed - rssBefore) / PeerCount, double(rssListed) / double(rssBefore));
    return 0;
}
