#include "chatlog/ChatLogUnit.h"
#include "env/AppImagesUnit.h"
#include "env/ParamsUnit.h"
#include "env/UILangUnit.h"
#include "env/UtilsUiUnit.h"
#include "env/UtilsUnit.h"
#include "main/MainUnit.h"
#include "main/ProgramStyle.h"
#include "main/StallProbeUnit.h"
#include "messaging/ConsoleUnit.h"
#include "net/CommServerUnit.h"
#include "platform/Environment.h"
#include "platform/SingleInstance.h"
#include "platform/WindowMessages.h"
#include "session/UserGroupUnit.h"

#include <QApplication>
#include <QSessionManager>
#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int signalPipe[2] = {-1, -1};

void OnSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
}

// SIGTERM and SIGINT end the program the way Exit does.
void EndOnSignals(TMainForm& mainForm) {
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0)
        return;
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &mainForm);
    QObject::connect(notifier, &QSocketNotifier::activated, &mainForm,
                     [&mainForm] { mainForm.ExitApplicationExecute(); });
    std::signal(SIGTERM, OnSignal);
    std::signal(SIGINT, OnSignal);
}

} // namespace

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(TUtilities::ApplicationTitle);
    QApplication::setApplicationDisplayName(TUtilities::ApplicationTitle);
    // The window may live in the tray; the program ends by Exit, not by its last window.
    QApplication::setQuitOnLastWindowClosed(false);

    TSingleInstance instance;
    if (instance.AnotherInstanceRuns(Platform::UserDataFolder()))
        return 0;

    QApplication::setStyle(new TProgramStyle);
    UtilsUi::InstallWindowServices();
    QApplication::setWindowIcon(AppImages()->Icon(QStringLiteral("U_MAINGROUP_ONLINEUSER")));
    ApplicationParams();
    UserInterfaceLang();

    const QStringList arguments = QApplication::arguments();
    const bool startMinimized =
        arguments.size() > 1 && arguments[1].toLower() == QLatin1String("-min");
    int exitCode = 0;
    {
        TMainForm mainForm(startMinimized);
        QObject::connect(&instance, &TSingleInstance::ActivationRequested, &mainForm,
                         [&mainForm] { PostWindowMessage(&mainForm, WM_BRV_SHOWMAINWINDOW); });
        // The end of the desktop session ends the program the orderly way.
        QObject::connect(&application, &QGuiApplication::commitDataRequest, &mainForm,
                         [&mainForm](QSessionManager&) { mainForm.ShutDown(); });
        EndOnSignals(mainForm);
        mainForm.ShowAtStart();
        // Only when a benchmark asks for it: how long the window thread stalls.
        const auto stallProbe = TStallProbe::StartFromEnvironment();
        exitCode = QApplication::exec();
    }
    // A console send still running uses the network services released below.
    TConsoleForm::WaitForSends();
    ReleaseUserGroup();
    ReleaseCommServer();
    ReleaseChatLog();
    ReleaseUserInterfaceLang();
    ReleaseApplicationParams();
    return exitCode;
}
