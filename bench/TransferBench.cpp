// Throughput of a file batch (SendFiles -> ExecuteConnection) against a plain TCP copy of the
// same bytes over the same path, measured in the same run.
//
//   bench_transfer [--size-mib N] [--runs N] [--address A] [--port P] [--role both|serve|send]
//
// "both" (the default) runs the receivers and the sender in this process on the address
// (127.0.0.1 by default). Across two hosts or network namespaces start "--role serve --address
// <own address> --port P" on the receiving side and "--role send --address <that address>
// --port P" on the sending side: the batch receiver listens on P, the plain copy on P + 1.
// Both are timed on the sending side, from connecting until the connection is closed.
#include "env/ParamsUnit.h"
#include "net/CommClientUnit.h"
#include "net/TransferStreamUnit.h"
#include "platform/WindowMessages.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr qint64 Chunk = 64 * 1024;

struct TOptions {
    qint64 SizeMiB = 1024;
    int Runs = 3;
    QString Address = QStringLiteral("127.0.0.1");
    quint16 Port = 0;
    QString Role = QStringLiteral("both");
};

// Drops every posted message and its record.
class TSink : public QObject {
public:
    bool event(QEvent* e) override {
        return dynamic_cast<TWindowMessage*>(e) ? true : QObject::event(e);
    }
};

// Listens on a thread of its own and hands every connection to `handle`.
class TListener {
public:
    template <typename THandle> TListener(const QString& address, quint16 port, THandle handle) {
        std::atomic<int> bound{0};
        FThread.reset(QThread::create([this, address, port, handle, &bound] {
            QTcpServer server;
            if (!server.listen(QHostAddress(address), port)) {
                std::fprintf(stderr, "cannot listen on %s:%u: %s\n", qPrintable(address), port,
                             qPrintable(server.errorString()));
                bound = -1;
                return;
            }
            bound = server.serverPort();
            while (!FStop) {
                if (!server.hasPendingConnections() && !server.waitForNewConnection(100))
                    continue;
                std::unique_ptr<QTcpSocket> socket(server.nextPendingConnection());
                handle(*socket);
            }
        }));
        FThread->start();
        while (bound == 0)
            QThread::msleep(1);
        Port = bound > 0 ? quint16(bound) : 0;
    }
    ~TListener() {
        FStop = true;
        FThread->wait();
    }
    quint16 Port = 0;

private:
    std::unique_ptr<QThread> FThread;
    std::atomic<bool> FStop{false};
};

// The plain copy's receiving end: every byte into a file, as the batch receiver does.
void ReceiveRaw(QTcpSocket& socket, const QString& target) {
    QFile file(target);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    std::vector<char> buffer(Chunk);
    for (;;) {
        if (socket.bytesAvailable() <= 0 && !socket.waitForReadyRead(30000) &&
            socket.bytesAvailable() <= 0)
            break;
        const qint64 got = socket.read(buffer.data(), Chunk);
        if (got < 0)
            break;
        file.write(buffer.data(), got);
    }
    file.close();
    QFile::remove(target);
}

void ReceiveBatch(QTcpSocket& socket) {
    TransferStream::ExecuteConnection(socket, socket.peerAddress().toString());
    socket.close(); // the sender's run ends with this close
    QDir(ApplicationParams()->Str(spArrivedFilesFolder)).removeRecursively();
}

// The plain copy's sending end; seconds from connecting until closed.
double SendRaw(const QString& path, const QString& address, quint16 port) {
    QElapsedTimer timer;
    timer.start();
    QTcpSocket socket;
    socket.connectToHost(QHostAddress(address), port);
    if (!socket.waitForConnected(10000))
        return -1;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    std::vector<char> buffer(Chunk);
    qint64 got;
    while ((got = file.read(buffer.data(), Chunk)) > 0) {
        socket.write(buffer.data(), got);
        while (socket.bytesToWrite() > 4 * Chunk)
            if (!socket.waitForBytesWritten(30000))
                return -1;
    }
    while (socket.bytesToWrite() > 0)
        if (!socket.waitForBytesWritten(30000))
            return -1;
    socket.disconnectFromHost();
    if (socket.state() != QAbstractSocket::UnconnectedState)
        socket.waitForDisconnected(30000);
    return timer.nsecsElapsed() / 1e9;
}

double SendBatch(const QString& path, const QString& address, quint16 port) {
    ApplicationParams()->Int(ipListeningPort) = port;
    QList<TSendFileEntry> entries = {TSendFileEntry{path, false, false, {}}};
    QElapsedTimer timer;
    timer.start();
    QStringList errors;
    const bool sent = CommClient()->SendFiles(entries, {}, 0, QStringLiteral("Bench"),
                                              QStringLiteral("BENCH"), address, false, errors);
    for (const QString& error : std::as_const(errors))
        std::fprintf(stderr, "%s\n", qPrintable(error));
    return sent ? timer.nsecsElapsed() / 1e9 : -1;
}

QString MakeSource(const QString& folder, qint64 sizeMiB) {
    const QString path = folder + QStringLiteral("/source.bin");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QString();
    std::vector<quint32> block(Chunk / 4);
    QRandomGenerator generator(7);
    for (qint64 i = 0; i < sizeMiB * 16; ++i) {
        generator.fillRange(block.data(), block.size());
        file.write(reinterpret_cast<const char*>(block.data()), Chunk);
    }
    return path;
}

bool ParseOptions(const QStringList& arguments, TOptions& options) {
    for (int i = 1; i + 1 < arguments.size(); i += 2) {
        const QString& key = arguments[i];
        const QString& value = arguments[i + 1];
        if (key == QLatin1String("--size-mib"))
            options.SizeMiB = value.toLongLong();
        else if (key == QLatin1String("--runs"))
            options.Runs = value.toInt();
        else if (key == QLatin1String("--address"))
            options.Address = value;
        else if (key == QLatin1String("--port"))
            options.Port = quint16(value.toUInt());
        else if (key == QLatin1String("--role"))
            options.Role = value;
        else
            return false;
    }
    return (arguments.size() % 2) == 1 && options.SizeMiB > 0 && options.SizeMiB < 2048 &&
           options.Runs > 0;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    TOptions options;
    if (!ParseOptions(application.arguments(), options)) {
        std::fprintf(stderr, "usage: bench_transfer [--size-mib N<2048] [--runs N] [--address A] "
                             "[--port P] [--role both|serve|send]\n");
        return 2;
    }
    QTemporaryDir home;
    qputenv("BREVIO_HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toUtf8());
    ApplicationParams()->Bool(bpAutoFileTrans) = true;
    TSink sink;
    SetMainWindowTarget(&sink);

    std::unique_ptr<TListener> batchListener, rawListener;
    quint16 batchPort = options.Port, rawPort = options.Port ? quint16(options.Port + 1) : 0;
    if (options.Role != QLatin1String("send")) {
        batchListener = std::make_unique<TListener>(options.Address, batchPort, ReceiveBatch);
        const QString rawTarget = home.path() + QStringLiteral("/raw.bin");
        rawListener =
            std::make_unique<TListener>(options.Address, rawPort, [rawTarget](QTcpSocket& socket) {
                ReceiveRaw(socket, rawTarget);
            });
        if (!batchListener->Port || !rawListener->Port)
            return 1;
        batchPort = batchListener->Port;
        rawPort = rawListener->Port;
    }
    if (options.Role == QLatin1String("serve")) {
        std::printf("serving: batches on %s:%u, plain copy on %s:%u\n", qPrintable(options.Address),
                    batchPort, qPrintable(options.Address), rawPort);
        std::fflush(stdout);
        return application.exec();
    }

    const QString source = MakeSource(home.path(), options.SizeMiB);
    if (source.isEmpty())
        return 1;
    std::vector<double> raw, batch;
    for (int run = 0; run < options.Runs; ++run) {
        // Alternating the order keeps the cleanup of the previous run off one side only.
        if (run % 2 == 0) {
            raw.push_back(SendRaw(source, options.Address, rawPort));
            batch.push_back(SendBatch(source, options.Address, batchPort));
        } else {
            batch.push_back(SendBatch(source, options.Address, batchPort));
            raw.push_back(SendRaw(source, options.Address, rawPort));
        }
        if (raw.back() <= 0 || batch.back() <= 0) {
            std::fprintf(stderr, "run %d failed\n", run + 1);
            return 1;
        }
        std::printf("run %d: plain copy %.3f s, batch %.3f s\n", run + 1, raw.back(), batch.back());
    }
    std::sort(raw.begin(), raw.end());
    std::sort(batch.begin(), batch.end());
    const double mib = double(options.SizeMiB);
    const double rawRate = mib / raw[raw.size() / 2];
    const double batchRate = mib / batch[batch.size() / 2];
    std::printf("%lld MiB to %s, median of %d runs: plain copy %.0f MiB/s, batch %.0f MiB/s, "
                "ratio batch/plain %.2f\n",
                static_cast<long long>(options.SizeMiB), qPrintable(options.Address), options.Runs,
                rawRate, batchRate, batchRate / rawRate);
    return 0;
}
