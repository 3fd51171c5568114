// Feeds arbitrary bytes to the datagram reader as one datagram from 10.0.0.9. The posted
// messages go to a main window that drops them; a version check window, a requesting dialog and
// an accepted request window, both talking to 10.0.0.9, are open, so that the commands addressed
// to them get past their gates. Their handles are random: the text "%DIALOG%" in an input stands
// for the requesting dialog's handle and "%WINDOW%" for the request window's.
//
// Some datagrams are answered on the spot (signal checks, update transfers, file-request
// replies). So that a long run never sends anything onto a real network, the process moves
// into a network namespace of its own when it may (root, or unprivileged user namespaces): there
// only a loopback that is down exists and every send fails at once, as the reader expects of an
// unreachable peer.
#include "env/ParamsUnit.h"
#include "net/CommServerUnit.h"
#include "platform/HandleRegistry.h"
#include "platform/WindowClassRegistry.h"
#include "platform/WindowMessages.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <sched.h>

namespace {

void LeaveTheNetwork() {
    if (::unshare(CLONE_NEWNET) == 0 || ::unshare(CLONE_NEWUSER | CLONE_NEWNET) == 0)
        return;
    std::fprintf(stderr, "datagram fuzz: no network namespace of its own; replies may leave the "
                         "machine towards 10.0.0.9\n");
}

struct TFuzzHost {
    TFuzzHost() {
        LeaveTheNetwork();
        static int argc = 1;
        static char name[] = "datagram_fuzz";
        static char* argv[] = {name, nullptr};
        application = std::make_unique<QCoreApplication>(argc, argv);
        qputenv("BREVIO_HOME", home.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toUtf8());
        qputenv("BREVIO_COMPUTERNAME", "FUZZHOST");
        // Simplified Chinese with the conversion table: datagrams from traditional Chinese
        // senders go through the GB2312/Big5 conversion.
        qputenv("BREVIO_LANGID", "2052");
        QFile::copy(QStringLiteral(BREVIO_SOURCE_DIR "/resources/GB_BIG5.ini"),
                    home.filePath(QStringLiteral("GB_BIG5.ini")));
        ApplicationParams();
        dialogHandle = QByteArray::number(
            HandleRegistry::Register(&requestDialog, HandleRegistry::hkFileRequestWindow));
        HandleRegistry::SetPeer(&requestDialog, QStringLiteral("10.0.0.9"));
        windowHandle = QByteArray::number(
            HandleRegistry::Register(&requestWindow, HandleRegistry::hkFileReceiveWindow));
        HandleRegistry::SetPeer(&requestWindow, QStringLiteral("10.0.0.9"));
        WindowClassRegistry::Register(QStringLiteral("BRV_CHECKUPDATE_CLASS"), &checkWindow, {});
        SetMainWindowTarget(&mainWindow);
    }

    QTemporaryDir home;
    std::unique_ptr<QCoreApplication> application;
    QObject mainWindow; // a plain object: its customEvent drops every message
    QObject checkWindow;
    QObject requestDialog;
    QObject requestWindow;
    QByteArray dialogHandle;
    QByteArray windowHandle;
};

TFuzzHost* host = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static TFuzzHost instance;
    host = &instance;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!host)
        LLVMFuzzerInitialize(nullptr, nullptr);
    QByteArray datagram(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    datagram.replace("%DIALOG%", host->dialogHandle).replace("%WINDOW%", host->windowHandle);
    TCommServer::UDPRead(datagram, QStringLiteral("10.0.0.9"));
    // The posted records die with their messages.
    QCoreApplication::sendPostedEvents();
    return 0;
}
