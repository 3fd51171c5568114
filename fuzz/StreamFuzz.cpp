// Feeds arbitrary bytes to the receiving end of the TCP stream as one connection, in a program
// folder of its own with automatic acceptance of file batches and an open version check window
// that awaits the stream's peer, so that every kind of stream gets past its gate.
#include "env/ParamsUnit.h"
#include "net/CommLocalUnit.h"
#include "net/TransferStreamUnit.h"
#include "platform/WindowClassRegistry.h"
#include "platform/WindowMessages.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

struct TFuzzHost {
    TFuzzHost() {
        static int argc = 1;
        static char name[] = "stream_fuzz";
        static char* argv[] = {name, nullptr};
        application = std::make_unique<QCoreApplication>(argc, argv);
        qputenv("BREVIO_HOME", home.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toUtf8());
        qputenv("BREVIO_COMPUTERNAME", "FUZZHOST");
        ApplicationParams()->Bool(bpAutoFileTrans) = true;
        SetMainWindowTarget(&mainWindow);
        WindowClassRegistry::Register(QStringLiteral("BRV_CHECKUPDATE_CLASS"), &checkWindow, {});
    }

    QTemporaryDir home;
    std::unique_ptr<QCoreApplication> application;
    QObject mainWindow;
    QObject checkWindow;
};

TFuzzHost& Host() {
    static TFuzzHost host;
    return host;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TFuzzHost& host = Host();
    QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QBuffer connection(&bytes);
    connection.open(QIODevice::ReadOnly);
    // Every input may be an update stream: a request takes only one.
    CommLocal()->ExpectUpdateStream(QStringLiteral("192.168.7.7"));
    TransferStream::ExecuteConnection(connection, QStringLiteral("192.168.7.7"));
    // Posted records die with their messages; stored files are cleared so that the folder
    // does not grow over a long run.
    QCoreApplication::sendPostedEvents();
    QDir(ApplicationParams()->Str(spArrivedFilesFolder)).removeRecursively();
    QDir(host.home.path() + QStringLiteral("/UPDATE")).removeRecursively();
    return 0;
}
