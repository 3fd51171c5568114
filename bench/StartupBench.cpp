// Start-up time and idle memory of the main program against a minimal Qt Widgets program that
// shows one empty window (bench_startup_baseline), started alternately in the same run. A second
// baseline (bench_startup_textbaseline) is a main window with a menu bar, one line of text and
// one UDP socket: what any messenger window needs at least, fonts and the network library among
// it, which the empty window never loads.
//
// Each program runs on a private Xvfb display. The time to visible is from just before the
// process is started until the X server reports the first top-level window of the display
// mapped (MapNotify on the root window); the idle memory is VmRSS five seconds later, when the
// work a start puts off until the window is up has run too. Each program is started once
// unmeasured (page cache, first-run files), then `runs` times; the medians and the two ratios
// (program / baseline) are printed.
//
// The main program starts its network at once, so the benchmark runs in a network namespace
// of its own whose loopback carries the multicast group: nothing leaves the machine (it needs
// root; it exits with 77 when it cannot make its namespace or start Xvfb). The program runs
// with a fresh program folder whose resource folders link to those of the build.
//
// Usage: bench_startup [runs]   (default 15)

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

#include <poll.h>
#include <sched.h>
#include <unistd.h>

namespace {

constexpr int SkipCode = 77;
constexpr int MapTimeoutMs = 20000;
constexpr int IdleMs = 5000;

struct TSample {
    double Seconds = 0;
    double ResidentMiB = 0;
};

double ResidentMiBOf(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

class TDisplay {
public:
    ~TDisplay() {
        if (FConnection)
            xcb_disconnect(FConnection);
        if (FServer.state() != QProcess::NotRunning) {
            FServer.terminate();
            FServer.waitForFinished(3000);
        }
    }

    bool Start() {
        for (int number = 90 + static_cast<int>(getpid() % 50); number < 190; ++number) {
            if (QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number)) ||
                QFileInfo::exists(QStringLiteral("/tmp/.X%1-lock").arg(number)))
                continue;
            FName = QStringLiteral(":%1").arg(number);
            FServer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            FServer.setStandardOutputFile(QProcess::nullDevice());
            FServer.start(QStringLiteral("Xvfb"),
                          {FName, QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                           QStringLiteral("-screen"), QStringLiteral("0"),
                           QStringLiteral("1280x1024x24")});
            if (!FServer.waitForStarted(5000))
                return false;
            for (int waited = 0; waited < 10000; waited += 50) {
                FConnection = xcb_connect(FName.toLatin1().constData(), nullptr);
                if (!xcb_connection_has_error(FConnection))
                    break;
                xcb_disconnect(FConnection);
                FConnection = nullptr;
                QThread::msleep(50);
            }
            if (!FConnection)
                return false;
            const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(FConnection)).data;
            FRoot = screen->root;
            const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
            xcb_change_window_attributes(FConnection, FRoot, XCB_CW_EVENT_MASK, &mask);
            xcb_flush(FConnection);
            return true;
        }
        return false;
    }

    const QString& Name() const { return FName; }

    // Waits for a top-level window (not a popup) to be mapped; false on time-out.
    bool WaitForMappedWindow(int timeoutMs) {
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < timeoutMs) {
            while (xcb_generic_event_t* event = xcb_poll_for_event(FConnection)) {
                bool mapped = false;
                if ((event->response_type & 0x7F) == XCB_MAP_NOTIFY) {
                    const auto* map = reinterpret_cast<xcb_map_notify_event_t*>(event);
                    mapped = map->event == FRoot && !map->override_redirect;
                }
                std::free(event);
                if (mapped)
                    return true;
            }
            pollfd descriptor{xcb_get_file_descriptor(FConnection), POLLIN, 0};
            ::poll(&descriptor, 1, 20);
        }
        return false;
    }

    // Forgets the events of earlier runs.
    void Drain() {
        std::free(xcb_get_input_focus_reply(FConnection, xcb_get_input_focus(FConnection),
                                            nullptr)); // a round trip: earlier events are in
        while (xcb_generic_event_t* event = xcb_poll_for_event(FConnection))
            std::free(event);
    }

private:
    QProcess FServer;
    QString FName;
    xcb_connection_t* FConnection = nullptr;
    xcb_window_t FRoot = 0;
};

std::optional<TSample> RunOnce(TDisplay& display, const QString& program,
                               const QProcessEnvironment& environment) {
    display.Drain();
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer clock;
    clock.start();
    process.start(program, {});
    if (!process.waitForStarted(5000))
        return std::nullopt;
    const bool mapped = display.WaitForMappedWindow(MapTimeoutMs);
    TSample sample;
    sample.Seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    QThread::msleep(IdleMs);
    sample.ResidentMiB = ResidentMiBOf(process.processId());
    process.terminate();
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished(3000);
    }
    if (!mapped)
        return std::nullopt;
    return sample;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    const QString folder = QCoreApplication::applicationDirPath();
    const QString brevio = folder + QStringLiteral("/Brevio");
    const QString baseline = folder + QStringLiteral("/bench_startup_baseline");
    const QString textBaseline = folder + QStringLiteral("/bench_startup_textbaseline");
    if (!QFileInfo::exists(brevio) || !QFileInfo::exists(baseline) ||
        !QFileInfo::exists(textBaseline)) {
        std::fprintf(stderr,
                     "bench_startup: Brevio, bench_startup_baseline and "
                     "bench_startup_textbaseline must be in %s\n",
                     qPrintable(folder));
        return 1;
    }
    if (::unshare(CLONE_NEWNET) != 0 ||
        std::system("ip link set lo up && ip route add 224.0.0.0/4 dev lo && "
                    "ip route add 255.255.255.255/32 dev lo") != 0) {
        std::fprintf(stderr, "bench_startup: needs root for a network namespace\n");
        return SkipCode;
    }
    TDisplay display;
    if (!display.Start()) {
        std::fprintf(stderr, "bench_startup: cannot start Xvfb\n");
        return SkipCode;
    }

    // A program folder of its own: the build's resource folders, no settings yet.
    QTemporaryDir home;
    for (const QFileInfo& entry : QDir(folder).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot))
        QFile::link(entry.absoluteFilePath(), home.filePath(entry.fileName()));
    for (const QString& file : {QStringLiteral("GB_BIG5.ini")})
        QFile::link(folder + QLatin1Char('/') + file, home.filePath(file));

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display.Name());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("BREVIO_HOME"), home.path());
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));

    constexpr int ProgramCount = 3;
    std::vector<double> times[ProgramCount], memory[ProgramCount];
    const QString programs[ProgramCount] = {baseline, textBaseline, brevio};
    for (int run = -1; run < runs; ++run) { // run -1 warms up, unmeasured
        for (int which = 0; which < ProgramCount; ++which) {
            const auto sample = RunOnce(display, programs[which], environment);
            if (!sample) {
                std::fprintf(stderr, "bench_startup: %s showed no window\n",
                             qPrintable(programs[which]));
                return 1;
            }
            if (run >= 0) {
                times[which].push_back(sample->Seconds);
                memory[which].push_back(sample->ResidentMiB);
            }
        }
    }
    const double baseTime = Median(times[0]), textTime = Median(times[1]);
    const double brevioTime = Median(times[2]);
    const double baseMemory = Median(memory[0]), textMemory = Median(memory[1]);
    const double brevioMemory = Median(memory[2]);
    std::printf("start-up to visible window, median of %d runs under Xvfb:\n", runs);
    std::printf("  baseline (empty Qt window)        %7.3f s   resident %6.1f MiB\n", baseTime,
                baseMemory);
    std::printf("  text baseline (menu, label, UDP)  %7.3f s   resident %6.1f MiB\n", textTime,
                textMemory);
    std::printf("  Brevio main window                %7.3f s   resident %6.1f MiB\n", brevioTime,
                brevioMemory);
    std::printf("time ratio     %.2f (goal <= 1.5)\n", brevioTime / baseTime);
    std::printf("memory ratio   %.2f (goal <= 1.3)\n", brevioMemory / baseMemory);
    std::printf("against the text baseline: time ratio %.2f, memory ratio %.2f "
                "(the text baseline itself: %.2f, %.2f)\n",
                brevioTime / textTime, brevioMemory / textMemory, textTime / baseTime,
                textMemory / baseMemory);
    return 0;
}
