// brevio-cli: a headless Brevio peer for scripts and tests.
#include "chatlog/ChatLogUnit.h"
#include "cli/CliHostUnit.h"
#include "cli/UpdateCommands.h"
#include "env/ParamsUnit.h"
#include "env/UILangUnit.h"
#include "net/CommClientUnit.h"
#include "net/CommConstsUnit.h"
#include "net/CommLocalUnit.h"
#include "net/CommServerUnit.h"
#include "net/NeighbourhoodUnit.h"
#include "session/UserGroupUnit.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QHostAddress>
#include <QJsonArray>
#include <QScopeGuard>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <memory>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const char* const usage = R"(Usage: brevio-cli COMMAND [options]

A headless Brevio peer. Every arrival is printed as one JSON line on standard output.

Commands:
  listen       log on, stay online and answer as Brevio does until "quit", SIGINT or SIGTERM
               (each logs off); reads commands from standard input while it is open
               (send PEER[,PEER] TEXT | broadcast TEXT | send-files PEER FILE... | state STATE |
                nick NAME | peers | quit)
  peers        log on, wait, print the online list and log off
  send         send a message to one or more peers (by address or computer name)
  broadcast    send a broadcast message
  send-files   offer files to a peer and send them when it accepts
  console      send a console message to computers or users through the messenger service
               (--mailslot: written to their messenger mailslot)
  log list     print the rows of a chat log category (--type, --key, --computer, --ip, --after)
  log export   write a chat log category to a file (--type, --key, --file)
  keygen NAME  make a key pair for signing updates: NAME.key (the secret key, owner-only) and
               NAME.pub (the public key in base64, the value of UpdatePublisherKey)
  update publish FILE...
               make the release in --folder (default: the current folder) an update of version
               --version for the versions --from (comma-separated): writes its Update.ini and
               its manifest Update.manifest, signed with --key NAME.key (Update.manifest.sig)
  update check ask the LAN for newer versions and print each offer (--timeout, default 3 s)
  neighbourhood
               list the network neighbourhood: each workgroup and each of its computers with its
               IPv4 address (--source avahi,smb; --timeout in seconds; --smb-url)
  update fetch PEER
               fetch PEER's update into UPDATE/ and verify it against its signed manifest;
               --install then starts the updater (--timeout, default 60 s)

Run "brevio-cli COMMAND --help" for the options of a command.
)";

int signalPipe[2] = {-1, -1};

// Every workgroup of every source, then every computer of each, as JSON lines; a source that
// cannot be asked prints its message. Ends when every source has answered every question.
int RunNeighbourhood(const QCommandLineParser& parser) {
    int timeoutSeconds = 5;
    if (parser.isSet(QStringLiteral("timeout"))) {
        bool ok = false;
        timeoutSeconds = parser.value(QStringLiteral("timeout")).toInt(&ok);
        if (!ok || timeoutSeconds <= 0) {
            std::fprintf(stderr, "brevio-cli neighbourhood: invalid timeout: %s\n",
                         qPrintable(parser.value(QStringLiteral("timeout"))));
            return 2;
        }
    }
    const QStringList names =
        parser.value(QStringLiteral("source")).isEmpty()
            ? QStringList{QStringLiteral("avahi"), QStringLiteral("smb")}
            : parser.value(QStringLiteral("source")).split(QLatin1Char(','), Qt::SkipEmptyParts);
    std::vector<std::unique_ptr<INetworkSource>> sources;
    for (const QString& name : names) {
        if (name == QLatin1String("avahi")) {
            sources.push_back(Neighbourhood::CreateAvahiSource(timeoutSeconds * 1000));
        } else if (name == QLatin1String("smb")) {
            sources.push_back(Neighbourhood::CreateSmbSource(
                timeoutSeconds * 1000, parser.value(QStringLiteral("smb-url"))));
        } else {
            std::fprintf(stderr, "brevio-cli neighbourhood: unknown source: %s\n",
                         qPrintable(name));
            return 2;
        }
    }
    TNeighbourhood neighbourhood(std::move(sources));
    int waiting = 0;
    const auto answered = [&waiting] {
        if (--waiting == 0)
            QCoreApplication::exit(0);
    };
    const auto printMessage = [&neighbourhood](int source, const QString& message) {
        if (!message.isEmpty())
            TCliHost::Print({{QStringLiteral("event"), QStringLiteral("message")},
                             {QStringLiteral("source"), neighbourhood.SourceName(source)},
                             {QStringLiteral("text"), message}});
    };
    QHash<quint64, QString> groupOf;
    QObject::connect(&neighbourhood, &TNeighbourhood::GroupsLoaded, &neighbourhood,
                     [&](int source, quint64, const QStringList& groups, const QString& message) {
                         printMessage(source, message);
                         for (const QString& group : groups) {
                             TCliHost::Print(
                                 {{QStringLiteral("event"), QStringLiteral("group")},
                                  {QStringLiteral("source"), neighbourhood.SourceName(source)},
                                  {QStringLiteral("group"), group}});
                             ++waiting;
                             groupOf.insert(neighbourhood.RequestComputers(source, group), group);
                         }
                         answered();
                     });
    QObject::connect(&neighbourhood, &TNeighbourhood::ComputersLoaded, &neighbourhood,
                     [&](int source, quint64 request, const TNetworkComputers& computers,
                         const QString& message) {
                         printMessage(source, message);
                         for (const TNetworkComputer& computer : computers)
                             TCliHost::Print(
                                 {{QStringLiteral("event"), QStringLiteral("computer")},
                                  {QStringLiteral("source"), neighbourhood.SourceName(source)},
                                  {QStringLiteral("group"), groupOf.value(request)},
                                  {QStringLiteral("name"), computer.Name},
                                  {QStringLiteral("address"), computer.Address}});
                         answered();
                     });
    for (int source = 0; source < neighbourhood.SourceCount(); ++source) {
        ++waiting;
        neighbourhood.RequestGroups(source);
    }
    if (waiting == 0)
        return 0;
    return QCoreApplication::exec();
}

void OnSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
}

void AddCommonOptions(QCommandLineParser& parser) {
    parser.addHelpOption();
    parser.addOptions({
        {QStringLiteral("nickname"), QStringLiteral("Nickname to announce."),
         QStringLiteral("name")},
        {QStringLiteral("state"), QStringLiteral("online, busy or away."), QStringLiteral("state")},
        {QStringLiteral("auto-reply"),
         QStringLiteral("Auto-reply text while busy or away (switches it on)."),
         QStringLiteral("text")},
        {QStringLiteral("no-auto-reply"), QStringLiteral("Switch the auto-reply off.")},
        {QStringLiteral("port"), QStringLiteral("Port for datagrams and streams (default 7709)."),
         QStringLiteral("port")},
        {QStringLiteral("group"), QStringLiteral("Multicast group (default 234.0.0.1)."),
         QStringLiteral("address")},
        {QStringLiteral("broadcast-list"),
         QStringLiteral(
             "Use UDP broadcast instead of multicast, to these addresses: comma-separated, "
             "each \"+\" (used) or \"-\" (listed only) and an address."),
         QStringLiteral("list")},
        {QStringLiteral("auto-accept"), QStringLiteral("Accept every file batch without asking.")},
        {QStringLiteral("accept"),
         QStringLiteral("Accept file requests as a user would (otherwise decline).")},
        {QStringLiteral("wait"), QStringLiteral("Seconds to stay before leaving."),
         QStringLiteral("seconds")},
        {QStringLiteral("cancel-after"),
         QStringLiteral("send-files: cancel after this many files."), QStringLiteral("count")},
        {QStringLiteral("quiet"), QStringLiteral("No progress on standard error.")},
    });
    // "listen" prints the peers' arrivals and departures always, "peers" only when asked.
    parser.addOption({QStringLiteral("verbose"),
                      QStringLiteral("peers: also print arrivals, departures and changes.")});
}

int StateOf(const QString& name) {
    if (name == QLatin1String("busy"))
        return osBusy;
    if (name == QLatin1String("away"))
        return osAway;
    return osOnline;
}

// "+" (used) or "-" (listed only) and an address: datagrams go to addresses only, a name there
// would reach nobody.
bool IsBroadcastListEntry(const QString& entry) {
    return (entry.startsWith(QLatin1Char('+')) || entry.startsWith(QLatin1Char('-'))) &&
           IsIPv4Address(entry.mid(1));
}

// Applies the options to the settings of this run (nothing is saved).
bool ApplyOptions(const QCommandLineParser& parser, TCliOptions& options) {
    TApplicationParams* params = ApplicationParams();
    if (parser.isSet(QStringLiteral("nickname")))
        params->Str(spNickname) = parser.value(QStringLiteral("nickname"))
                                      .remove(QLatin1Char('\t'))
                                      .remove(QLatin1Char(','));
    if (parser.isSet(QStringLiteral("port"))) {
        bool ok = false;
        const int port = parser.value(QStringLiteral("port")).toInt(&ok);
        if (!ok || port <= 0 || port > 65535) {
            std::fprintf(stderr, "brevio-cli: invalid port: %s\n",
                         qPrintable(parser.value(QStringLiteral("port"))));
            return false;
        }
        params->Int(ipListeningPort) = port;
    }
    if (parser.isSet(QStringLiteral("group"))) {
        const QString group = parser.value(QStringLiteral("group"));
        if (!IsIPv4Address(group) || !QHostAddress(group).isMulticast()) {
            std::fprintf(stderr,
                         "brevio-cli: invalid multicast group: %s (an IPv4 multicast "
                         "address is needed)\n",
                         qPrintable(group));
            return false;
        }
        params->Str(spMulticastGroup) = group;
    }
    if (parser.isSet(QStringLiteral("broadcast-list"))) {
        const QStringList entries =
            parser.value(QStringLiteral("broadcast-list")).split(QLatin1Char(','));
        for (const QString& entry : entries)
            if (!IsBroadcastListEntry(entry)) {
                std::fprintf(stderr,
                             "brevio-cli: invalid broadcast list entry: \"%s\" (\"+\" or "
                             "\"-\" and an IPv4 address are needed)\n",
                             qPrintable(entry));
                return false;
            }
        params->Bool(bpUseUDPIPMulticast) = false;
        params->Str(spUDPBroadcastIPList) = entries.join(QLatin1Char('\t'));
    }
    if (parser.isSet(QStringLiteral("auto-reply"))) {
        params->Bool(bpState_Busy_AutoReply) = true;
        params->Bool(bpState_Away_AutoReply) = true;
        params->Str(spState_Busy_AutoReplyContent) =
            parser.value(QStringLiteral("auto-reply")).remove(QLatin1Char('\t'));
        params->Str(spState_Away_AutoReplyContent) = params->Str(spState_Busy_AutoReplyContent);
    }
    if (parser.isSet(QStringLiteral("no-auto-reply"))) {
        params->Bool(bpState_Busy_AutoReply) = false;
        params->Bool(bpState_Away_AutoReply) = false;
    }
    options.AutoAccept = parser.isSet(QStringLiteral("auto-accept"));
    options.AcceptRequests = parser.isSet(QStringLiteral("accept"));
    options.Quiet = parser.isSet(QStringLiteral("quiet"));
    options.InitialState = StateOf(parser.value(QStringLiteral("state")));
    if (parser.isSet(QStringLiteral("cancel-after")))
        options.CancelAfterFiles = parser.value(QStringLiteral("cancel-after")).toInt();
    return true;
}

// Reads command lines from standard input as they arrive, on the main thread, and hands them
// over. The end of the input ends only the reading: the peer stays online (started in the
// background, from a service or with its input at /dev/null) until "quit", SIGINT or SIGTERM.
// The reader belongs to the host, so no line can reach a host that has already gone.
void ReadCommands(TCliHost* host) {
    auto* notifier = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, host);
    auto pending = std::make_shared<QByteArray>();
    QObject::connect(notifier, &QSocketNotifier::activated, host, [host, notifier, pending] {
        char buffer[4096];
        const ssize_t count = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (count < 0 && (errno == EINTR || errno == EAGAIN))
            return;
        if (count <= 0) {
            notifier->setEnabled(false);
            if (!pending->isEmpty())
                host->RunCommand(QString::fromLocal8Bit(*pending));
            pending->clear();
            return;
        }
        pending->append(buffer, count);
        for (qsizetype end = pending->indexOf('\n'); end >= 0; end = pending->indexOf('\n')) {
            const QByteArray line = pending->left(end);
            pending->remove(0, end + 1);
            host->RunCommand(QString::fromLocal8Bit(line));
        }
    });
}

bool LogTypeOf(const QString& name, TLogType& type) {
    static const QStringList names = {QStringLiteral("relation"), QStringLiteral("single"),
                                      QStringLiteral("broadcast"), QStringLiteral("group"),
                                      QStringLiteral("file")};
    const int index = names.indexOf(name.isEmpty() ? QStringLiteral("single") : name.toLower());
    if (index < 0)
        return false;
    type = static_cast<TLogType>(index);
    return true;
}

// "log list" and "log export".
int RunLogCommand(const QCommandLineParser& parser) {
    const QString action = parser.positionalArguments().value(0);
    TLogType type = ltSingle;
    if ((action != QLatin1String("list") && action != QLatin1String("export")) ||
        !LogTypeOf(parser.value(QStringLiteral("type")), type)) {
        std::fprintf(stderr, "brevio-cli log: use \"log list\" or \"log export\" with --type "
                             "relation|single|broadcast|group|file\n");
        return 2;
    }
    const bool byNickname = !parser.isSet(QStringLiteral("computer"));
    const QString key =
        byNickname ? parser.value(QStringLiteral("key")) : parser.value(QStringLiteral("computer"));
    if (!QFileInfo::exists(ChatLog()->GetDatabaseFileName())) {
        std::fprintf(stderr, "brevio-cli log: there is no chat log yet (%s)\n",
                     qPrintable(ChatLog()->GetDatabaseFileName()));
        return 1;
    }
    // The first reading checks the log: a damaged one is put aside and said so here.
    QObject::connect(ChatLog(), &TChatLog::Error, [](const QString& text) {
        std::fprintf(stderr, "brevio-cli log: %s\n", qPrintable(text));
    });
    const auto reported = [] { QCoreApplication::sendPostedEvents(ChatLog()); };
    if (action == QLatin1String("export")) {
        const QString file = parser.value(QStringLiteral("file"));
        if (file.isEmpty()) {
            std::fprintf(stderr, "brevio-cli log export: --file is required\n");
            return 2;
        }
        const bool exported = ChatLog()->ExportLog(nullptr, byNickname, type, file, key);
        reported();
        return exported ? 0 : 1;
    }
    TLogItemList items;
    const bool listed =
        ChatLog()->LoadLogList(nullptr, byNickname, items, parser.value(QStringLiteral("ip")), key,
                               type, parser.value(QStringLiteral("after")).toInt());
    reported();
    if (!listed)
        return 1;
    for (int i = 0; i < items.Count(); ++i)
        TCliHost::Print({{QStringLiteral("event"), QStringLiteral("log")},
                         {QStringLiteral("id"), items.Record(i)->ID},
                         {QStringLiteral("sent"), items.Record(i)->SentOut},
                         {QStringLiteral("text"), items.Text(i)}});
    return 0;
}

// "console": one line per recipient with its status (empty when the message went out).
int RunConsoleCommand(const QCommandLineParser& parser) {
    QList<TConsigneeDetail> recipients;
    for (const QString& name :
         parser.value(QStringLiteral("to")).split(QLatin1Char(','), Qt::SkipEmptyParts))
        recipients.append({name.trimmed(), QString()});
    if (recipients.isEmpty() || !parser.isSet(QStringLiteral("text"))) {
        std::fprintf(stderr, "brevio-cli console: --to and --text are required\n");
        return 2;
    }
    const QString sender = parser.value(QStringLiteral("from"));
    const QString text = parser.value(QStringLiteral("text"));
    QStringList errors;
    if (parser.isSet(QStringLiteral("mailslot")))
        CommClient()->SendConsoleMessagesMailslot(recipients, sender, text);
    else
        errors = CommClient()->SendConsoleMessages(recipients, sender, text);
    for (const QString& error : errors) {
        TCliHost::PrintError(error);
        std::fprintf(stderr, "brevio-cli console: %s\n", qPrintable(error));
    }
    bool allSent = errors.isEmpty();
    for (const TConsigneeDetail& recipient : recipients) {
        TCliHost::Print({{QStringLiteral("event"), QStringLiteral("console")},
                         {QStringLiteral("recipient"), recipient.Name},
                         {QStringLiteral("status"), recipient.Status}});
        // The reasons above need not name the recipient (an unknown name is "an invalid
        // parameter" to the messenger service).
        if (!recipient.Status.isEmpty())
            std::fprintf(stderr, "brevio-cli console: not sent to %s\n",
                         qPrintable(recipient.Name));
        allSent = allSent && recipient.Status.isEmpty();
    }
    return allSent ? 0 : 1;
}

} // namespace

int main(int argc, char* argv[]) {
    // A core application is enough: message bodies are read and written as text documents
    // without a layout, and pictures are decoded by the image readers, neither of which needs
    // a platform plugin or a display.
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("brevio-cli"));
    QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() < 2 || arguments[1] == QLatin1String("--help") ||
        arguments[1] == QLatin1String("-h")) {
        std::fputs(usage, arguments.size() < 2 ? stderr : stdout);
        return arguments.size() < 2 ? 2 : 0;
    }
    const QString command = arguments.takeAt(1);
    static const QStringList commands = {
        QStringLiteral("listen"),       QStringLiteral("peers"),      QStringLiteral("send"),
        QStringLiteral("broadcast"),    QStringLiteral("send-files"), QStringLiteral("log"),
        QStringLiteral("console"),      QStringLiteral("keygen"),     QStringLiteral("update"),
        QStringLiteral("neighbourhood")};
    if (!commands.contains(command)) {
        std::fprintf(stderr, "brevio-cli: unknown command \"%s\"\n\n%s", qPrintable(command),
                     usage);
        return 2;
    }

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("brevio-cli %1").arg(command));
    AddCommonOptions(parser);
    if (command == QLatin1String("send")) {
        parser.addOptions(
            {{QStringLiteral("to"), QStringLiteral("Recipients, comma-separated."),
              QStringLiteral("peers")},
             {QStringLiteral("text"), QStringLiteral("Plain text of the message."),
              QStringLiteral("text")},
             {QStringLiteral("rtf"), QStringLiteral("File with the RTF body of the message."),
              QStringLiteral("file")},
             {QStringLiteral("picture"),
              QStringLiteral("Picture file to add after the text (repeatable)."),
              QStringLiteral("file")}});
    } else if (command == QLatin1String("listen")) {
        parser.addOption({QStringLiteral("save-pictures"),
                          QStringLiteral("Save the pictures of received messages in this folder "
                                         "(made when missing)."),
                          QStringLiteral("folder")});
    } else if (command == QLatin1String("console")) {
        parser.addOptions(
            {{QStringLiteral("to"), QStringLiteral("Recipients, comma-separated."),
              QStringLiteral("names")},
             {QStringLiteral("text"), QStringLiteral("The message."), QStringLiteral("text")},
             {QStringLiteral("from"),
              QStringLiteral("Sender name (default: the logged-on user or the computer name)."),
              QStringLiteral("name")},
             {QStringLiteral("mailslot"),
              QStringLiteral("Write to the recipients' messenger mailslot.")}});
    } else if (command == QLatin1String("broadcast")) {
        parser.addOption({QStringLiteral("text"), QStringLiteral("Plain text of the broadcast."),
                          QStringLiteral("text")});
    } else if (command == QLatin1String("log")) {
        parser.addOptions(
            {{QStringLiteral("type"),
              QStringLiteral("relation, single, broadcast, group or file (default single)."),
              QStringLiteral("type")},
             {QStringLiteral("key"), QStringLiteral("relation: the peer's nickname."),
              QStringLiteral("nickname")},
             {QStringLiteral("computer"),
              QStringLiteral("relation: the peer's computer name (with --ip)."),
              QStringLiteral("name")},
             {QStringLiteral("ip"), QStringLiteral("relation: the peer's address."),
              QStringLiteral("address")},
             {QStringLiteral("after"), QStringLiteral("list: only rows with a greater ID."),
              QStringLiteral("id")},
             {QStringLiteral("file"), QStringLiteral("export: the file to write."),
              QStringLiteral("file")}});
        parser.addPositionalArgument(QStringLiteral("action"), QStringLiteral("list or export"),
                                     QStringLiteral("list|export"));
    } else if (command == QLatin1String("keygen")) {
        parser.addPositionalArgument(QStringLiteral("name"),
                                     QStringLiteral("NAME.key and NAME.pub are written."),
                                     QStringLiteral("NAME"));
    } else if (command == QLatin1String("update")) {
        parser.addOptions(
            {{QStringLiteral("timeout"),
              QStringLiteral("Seconds to wait (check: default 3; fetch: default 60)."),
              QStringLiteral("seconds")},
             {QStringLiteral("install"),
              QStringLiteral("fetch: start the updater once the files are verified.")},
             {QStringLiteral("key"), QStringLiteral("publish: the secret key file (keygen)."),
              QStringLiteral("file")},
             {QStringLiteral("version"), QStringLiteral("publish: the version of the release."),
              QStringLiteral("version")},
             {QStringLiteral("from"),
              QStringLiteral("publish: the versions it updates, comma-separated."),
              QStringLiteral("versions")},
             {QStringLiteral("folder"),
              QStringLiteral("publish: the release's folder, as it will be served (default: "
                             "the current folder); the files are named relative to it."),
              QStringLiteral("folder")}});
        parser.addPositionalArgument(QStringLiteral("action"),
                                     QStringLiteral("check, fetch or publish"),
                                     QStringLiteral("check|fetch PEER|publish FILE..."));
    } else if (command == QLatin1String("neighbourhood")) {
        parser.addOptions(
            {{QStringLiteral("source"),
              QStringLiteral("Sources to ask, comma-separated: avahi, smb (default both)."),
              QStringLiteral("list")},
             {QStringLiteral("timeout"),
              QStringLiteral("Seconds each source may take for one listing (default 5)."),
              QStringLiteral("seconds")},
             {QStringLiteral("smb-url"),
              QStringLiteral("Where SMB browsing starts (default smb://)."),
              QStringLiteral("url")}});
    } else if (command == QLatin1String("send-files")) {
        parser.addOption(
            {QStringLiteral("to"), QStringLiteral("The receiving peer."), QStringLiteral("peer")});
        parser.addOption({QStringLiteral("timeout"),
                          QStringLiteral("Seconds to wait for the peer's answer (default 60)."),
                          QStringLiteral("seconds")});
        parser.addPositionalArgument(QStringLiteral("files"), QStringLiteral("Files to send."),
                                     QStringLiteral("FILE..."));
    }
    parser.process(arguments);

    UserInterfaceLang();
    if (command == QLatin1String("log"))
        return RunLogCommand(parser);
    if (command == QLatin1String("console"))
        return RunConsoleCommand(parser);
    if (command == QLatin1String("keygen"))
        return RunKeygen(parser);
    if (command == QLatin1String("neighbourhood"))
        return RunNeighbourhood(parser);
    const QString updateAction = parser.positionalArguments().value(0);
    if (command == QLatin1String("update") && updateAction == QLatin1String("publish"))
        return RunUpdatePublish(parser);
    int updateTimeout = updateAction == QLatin1String("fetch") ? 60 : 3;
    if (command == QLatin1String("update")) {
        const int peers = updateAction == QLatin1String("fetch") ? 1 : 0;
        if ((updateAction != QLatin1String("check") && updateAction != QLatin1String("fetch")) ||
            parser.positionalArguments().size() != 1 + peers) {
            std::fprintf(stderr, "brevio-cli update: use \"update check\", \"update fetch "
                                 "PEER\" or \"update publish FILE...\"\n");
            return 2;
        }
        if (parser.isSet(QStringLiteral("timeout"))) {
            bool ok = false;
            updateTimeout = parser.value(QStringLiteral("timeout")).toInt(&ok);
            if (!ok || updateTimeout <= 0) {
                std::fprintf(stderr, "brevio-cli update: invalid timeout: %s\n",
                             qPrintable(parser.value(QStringLiteral("timeout"))));
                return 2;
            }
        }
    }
    ChatLog()->CheckDatabase();
    // Every way out ends the chat log first: its threads must not outlive the program's statics.
    const auto releaseChatLog = qScopeGuard([] { ReleaseChatLog(); });
    TCliOptions options;
    if (!ApplyOptions(parser, options))
        return 2;
    if (command == QLatin1String("listen"))
        options.PicturesFolder = parser.value(QStringLiteral("save-pictures"));
    if (command == QLatin1String("peers") || command == QLatin1String("update"))
        options.PrintPresence = parser.isSet(QStringLiteral("verbose"));
    options.ErrorsToStderr = command != QLatin1String("listen");
    if (command == QLatin1String("send-files") && parser.isSet(QStringLiteral("timeout"))) {
        bool ok = false;
        options.AnswerTimeoutSeconds = parser.value(QStringLiteral("timeout")).toInt(&ok);
        if (!ok || options.AnswerTimeoutSeconds <= 0) {
            std::fprintf(stderr, "brevio-cli send-files: invalid timeout: %s\n",
                         qPrintable(parser.value(QStringLiteral("timeout"))));
            return 2;
        }
    }
    TCliHost host(options);
    CommLocal()->SetOnlineState(StateOf(parser.value(QStringLiteral("state"))));

    // SIGINT and SIGTERM end the peer the orderly way: log-off to every listed user.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) == 0) {
        auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &host);
        QObject::connect(notifier, &QSocketNotifier::activated, &host,
                         [&host] { Q_EMIT host.QuitRequested(); });
        std::signal(SIGINT, OnSignal);
        std::signal(SIGTERM, OnSignal);
    }
    int exitCode = 0;
    QObject::connect(&host, &TCliHost::QuitRequested, &application, [&host] {
        host.Logoff();
        QCoreApplication::exit(0);
    });
    const int waitSeconds = parser.value(QStringLiteral("wait")).toInt();

    if (command == QLatin1String("listen")) {
        host.Logon();
        ReadCommands(&host);
        if (waitSeconds > 0)
            QTimer::singleShot(waitSeconds * 1000, &host, [&host] { Q_EMIT host.QuitRequested(); });
        exitCode = QCoreApplication::exec();
    } else if (command == QLatin1String("peers")) {
        host.Logon();
        QTimer::singleShot(std::max(1, waitSeconds > 0 ? waitSeconds : 3) * 1000, &host, [&host] {
            host.PrintPeers();
            Q_EMIT host.QuitRequested();
        });
        exitCode = QCoreApplication::exec();
    } else if (command == QLatin1String("send")) {
        const QStringList peers =
            parser.value(QStringLiteral("to")).split(QLatin1Char(','), Qt::SkipEmptyParts);
        QByteArray rtf;
        if (parser.isSet(QStringLiteral("rtf"))) {
            QFile file(parser.value(QStringLiteral("rtf")));
            if (!file.open(QIODevice::ReadOnly)) {
                std::fprintf(stderr, "brevio-cli: cannot read %s\n", qPrintable(file.fileName()));
                return 1;
            }
            rtf = file.readAll();
        }
        const QStringList pictures = parser.values(QStringLiteral("picture"));
        if (peers.isEmpty() ||
            (rtf.isEmpty() && !parser.isSet(QStringLiteral("text")) && pictures.isEmpty())) {
            std::fprintf(stderr,
                         "brevio-cli send: --to and --text, --rtf or --picture are required\n");
            return 2;
        }
        TOutgoingBody body;
        QString composeError;
        if (!ComposeBody(parser.value(QStringLiteral("text")), rtf, pictures, body, composeError)) {
            std::fprintf(stderr, "brevio-cli send: %s\n", qPrintable(composeError));
            return 1;
        }
        // Listen while waiting, so that automatic refusals are heard.
        for (const QString& error : CommServer()->Start())
            TCliHost::PrintError(error);
        exitCode = host.SendMessageTo(peers, body) ? 0 : 1;
        QTimer::singleShot(std::max(0, waitSeconds) * 1000, &application,
                           [] { QCoreApplication::exit(); });
        QCoreApplication::exec();
        CommServer()->Stop();
    } else if (command == QLatin1String("update")) {
        if (updateAction == QLatin1String("check"))
            exitCode = RunUpdateCheck(updateTimeout);
        else
            exitCode = RunUpdateFetch(host, parser.positionalArguments().value(1), updateTimeout,
                                      parser.isSet(QStringLiteral("install")));
    } else if (command == QLatin1String("broadcast")) {
        if (!parser.isSet(QStringLiteral("text"))) {
            std::fprintf(stderr, "brevio-cli broadcast: --text is required\n");
            return 2;
        }
        exitCode = host.Broadcast(parser.value(QStringLiteral("text"))) ? 0 : 1;
    } else {
        const QString peer = parser.value(QStringLiteral("to"));
        if (peer.isEmpty() || parser.positionalArguments().isEmpty()) {
            std::fprintf(stderr,
                         "brevio-cli send-files: --to and at least one file are required\n");
            return 2;
        }
        for (const QString& error : CommServer()->Start())
            TCliHost::PrintError(error);
        const QStringList files = parser.positionalArguments();
        host.IntroduceToPeer(peer, [&host, &exitCode, peer, files] {
            host.SendFilesTo(peer, files, [&exitCode](bool ok) {
                exitCode = ok ? 0 : 1;
                // The end can come before the event loop runs (a file that does not exist).
                QTimer::singleShot(0, [] { QCoreApplication::exit(); });
            });
        });
        QCoreApplication::exec();
        host.LogOffFromPeer();
        CommServer()->Stop();
    }
    ReleaseUserGroup();
    ReleaseCommServer();
    ChatLog()->Flush();
    ReleaseChatLog();
    return exitCode;
}
