#include "cli/CliHostUnit.h"

#include "env/ParamsUnit.h"
#include "net/CommLocalUnit.h"
#include "platform/WindowMessages.h"
#include "session/RtfTextUnit.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <atomic>
#include <cstdio>

namespace {

QString StateName(int state) {
    switch (state) {
    case osBusy:
        return QStringLiteral("busy");
    case osAway:
        return QStringLiteral("away");
    default:
        return QStringLiteral("online");
    }
}

int StateOfName(const QString& name) {
    if (name.compare(QLatin1String("busy"), Qt::CaseInsensitive) == 0 || name == QLatin1String("1"))
        return osBusy;
    if (name.compare(QLatin1String("away"), Qt::CaseInsensitive) == 0 || name == QLatin1String("2"))
        return osAway;
    return osOnline;
}

QString MessageName(int message) {
    switch (message) {
    case WM_BRV_LOGON:
        return QStringLiteral("logon");
    case WM_BRV_LOGONREPLY:
        return QStringLiteral("logon-reply");
    case WM_BRV_ONLINESTATE:
        return QStringLiteral("state");
    case WM_BRV_NICKNAME:
        return QStringLiteral("nickname");
    default:
        return QStringLiteral("logoff");
    }
}

} // namespace

TCliHost::TCliHost(TCliOptions options, QObject* parent)
    : QObject(parent), FOptions(options), FSession(*this) {
    SetMainWindowTarget(this);
    ApplicationParams()->Bool(bpAutoFileTrans) = FOptions.AutoAccept;
}

TCliHost::~TCliHost() {
    if (MainWindowTarget() == this)
        SetMainWindowTarget(nullptr);
}

void TCliHost::Print(const QJsonObject& object) {
    const QByteArray line = QJsonDocument(object).toJson(QJsonDocument::Compact);
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

QJsonObject TCliHost::UserJson(const TUserEntry& user) {
    return {{QStringLiteral("nickname"), user.Nickname},
            {QStringLiteral("computer"), user.ComputerName},
            {QStringLiteral("address"), user.IPAddress},
            {QStringLiteral("state"), StateName(user.OnlineState)},
            {QStringLiteral("version"), user.Version},
            {QStringLiteral("id"), user.UserId},
            {QStringLiteral("responding"), user.Responding}};
}

QJsonObject TCliHost::DataJson(const TBroadcastData& data) {
    return {{QStringLiteral("nickname"), data.Nickname},
            {QStringLiteral("computer"), data.ComputerName},
            {QStringLiteral("address"), data.IPAddress},
            {QStringLiteral("langid"), data.LangId},
            {QStringLiteral("id"), data.UserId},
            {QStringLiteral("summary"), data.Summary},
            {QStringLiteral("time"), data.ReceivedAt.toString(Qt::ISODate)}};
}

void TCliHost::Logon() {
    FLoggedOn = true;
    FSession.Start();
}

void TCliHost::Logoff() {
    if (!FLoggedOn)
        return;
    FLoggedOn = false;
    FSession.ShutDown();
}

void TCliHost::SetState(int state) {
    FSession.SwitchOnlineState(state);
}

void TCliHost::SetNickname(const QString& nickname) {
    FSession.ChangeNickname(nickname);
}

void TCliHost::customEvent(QEvent* event) {
    FSession.Dispatch(*static_cast<TWindowMessage*>(event));
    // Whatever record was not taken over is released with the message.
}

// --- what the session reports ---------------------------------------------------------------

void TCliHost::ReceiverStarted(bool ok) {
    // The bring-up starts every peer Online; the state asked for applies from here on, so that
    // the logon already announces it.
    CommLocal()->SetOnlineState(FOptions.InitialState);
    Print({{QStringLiteral("event"), QStringLiteral("listening")},
           {QStringLiteral("ok"), ok},
           {QStringLiteral("port"), ApplicationParams()->Int(ipListeningPort)}});
}

void TCliHost::NetworkReady() {
    Print({{QStringLiteral("event"), QStringLiteral("network-ready")}});
}

void TCliHost::PresenceChanged(int message, const TPresenceResult& result) {
    QJsonObject line = UserJson(result.User);
    line.insert(QStringLiteral("event"), result.Removed ? QStringLiteral("offline")
                                         : result.Added ? QStringLiteral("online")
                                                        : QStringLiteral("changed"));
    line.insert(QStringLiteral("command"), MessageName(message));
    Print(line);
}

void TCliHost::LivenessChanged(const TUserEntry& user) {
    QJsonObject line = UserJson(user);
    line.insert(QStringLiteral("event"), QStringLiteral("liveness"));
    Print(line);
}

void TCliHost::PrintError(const QString& text) {
    Print({{QStringLiteral("event"), QStringLiteral("error")}, {QStringLiteral("text"), text}});
}

void TCliHost::ShowError(const QString& text) {
    PrintError(text);
}

void TCliHost::ShowBroadcast(const TBroadcastData& data) {
    QJsonObject line = DataJson(data);
    line.insert(QStringLiteral("event"), QStringLiteral("broadcast"));
    line.insert(QStringLiteral("text"), RtfToPlainText(data.Content));
    Print(line);
}

void TCliHost::ShowMessage(const TBroadcastData& data, bool refusal) {
    QJsonObject line = DataJson(data);
    line.insert(QStringLiteral("event"),
                refusal ? QStringLiteral("refusal") : QStringLiteral("message"));
    line.insert(QStringLiteral("text"),
                refusal ? data.Content.trimmed()
                        : RtfToPlainText(PeerText(data.LangId, data.ContentBytes)));
    Print(line);
}

void TCliHost::MessageRefused(const TBroadcastData& data) {
    QJsonObject line = DataJson(data);
    line.insert(QStringLiteral("event"), QStringLiteral("message-refused"));
    Print(line);
}

void TCliHost::ShowFileRequest(std::unique_ptr<TOnlineNotify> request) {
    Print({{QStringLiteral("event"), QStringLiteral("file-request")},
           {QStringLiteral("nickname"), request->Nickname},
           {QStringLiteral("computer"), request->ComputerName},
           {QStringLiteral("address"), request->IPAddress},
           {QStringLiteral("accepted"), FOptions.AcceptRequests}});
    if (FOptions.AcceptRequests)
        FSession.AcceptFileRequest(*request);
    else
        FSession.DeclineFileRequest(*request, QString());
}

void TCliHost::PrintBatch(const QString& event, const TBroadcastData& batch) {
    QJsonObject line = DataJson(batch);
    line.insert(QStringLiteral("event"), event);
    QJsonArray names;
    for (const QString& name : batch.Content.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
        names.append(name);
    line.insert(QStringLiteral("names"), names);
    if (!batch.ErrorText.isEmpty())
        line.insert(QStringLiteral("error"), batch.ErrorText);
    Print(line);
}

void TCliHost::ShowReceivedFiles(const TBroadcastData& batch) {
    PrintBatch(QStringLiteral("files"), batch);
}

void TCliHost::FileTransferAborted(const TBroadcastData& batch) {
    PrintBatch(QStringLiteral("files-aborted"), batch);
}

void TCliHost::FileRequestCanceled(const TOnlineNotify& cancellation, bool) {
    Print({{QStringLiteral("event"), QStringLiteral("file-request-canceled")},
           {QStringLiteral("nickname"), cancellation.Nickname},
           {QStringLiteral("computer"), cancellation.ComputerName}});
}

// --- the user's commands --------------------------------------------------------------------

bool TCliHost::SendMessageTo(const QStringList& peers, const QString& text,
                             const QByteArray& rtfBody) {
    TRecipients recipients;
    for (const QString& peer : peers)
        recipients.push_back(FSession.RecipientOf(peer));
    const QByteArray body = rtfBody.isEmpty() ? PlainTextToRtf(text) : rtfBody;
    const QString plain = text.isEmpty() ? RtfToPlainText(QString::fromLatin1(rtfBody)) : text;
    FSession.SendMessage(recipients, ApplicationParams()->Bool(bpOnlyUserNickname),
                         TPeerSession::SummaryOf(plain), body);
    bool all = true;
    for (const TRecipient& recipient : recipients) {
        const bool ok = recipient[rfStatus] == QLatin1String("OK");
        all = all && ok;
        Print({{QStringLiteral("event"), QStringLiteral("sent")},
               {QStringLiteral("to"), recipient[rfIPAddress].isEmpty() ? recipient[rfComputerName]
                                                                       : recipient[rfIPAddress]},
               {QStringLiteral("ok"), ok}});
    }
    return all;
}

bool TCliHost::Broadcast(const QString& text) {
    return FSession.SendBroadcast(TPeerSession::SummaryOf(text), text, PlainTextToRtf(text));
}

void TCliHost::SendFilesTo(const QString& peer, const QStringList& files,
                           std::function<void(bool)> done) {
    const TCliOptions options = FOptions;
    auto stop = std::make_shared<std::atomic<bool>>(false);
    TSendFilesObserver observer;
    observer.StopRequested = stop.get();
    observer.FileBegin = [stop, options](int index, qint64 size) {
        if (options.CancelAfterFiles >= 0 && index + 1 >= options.CancelAfterFiles)
            stop->store(true);
        if (!options.Quiet)
            std::fprintf(stderr, "file %d: %lld bytes\n", index + 1, static_cast<long long>(size));
    };
    observer.FileWork = [options](qint64 written) {
        if (!options.Quiet)
            std::fprintf(stderr, "\r%lld bytes", static_cast<long long>(written));
    };
    FSession.SendFiles(
        FSession.RecipientOf(peer), files, observer,
        [](const TFileBatchOutcome& answer) {
            Print({{QStringLiteral("event"), QStringLiteral("file-reply")},
                   {QStringLiteral("accepted"), answer.Accepted},
                   {QStringLiteral("nickname"), answer.Nickname},
                   {QStringLiteral("computer"), answer.ComputerName},
                   {QStringLiteral("reason"), answer.Reason}});
        },
        [done, stop](const TFileBatchOutcome& outcome) {
            if (outcome.Accepted)
                Print({{QStringLiteral("event"), QStringLiteral("files-sent")},
                       {QStringLiteral("ok"), outcome.Sent},
                       {QStringLiteral("sent"), QJsonArray::fromStringList(outcome.SentPaths)}});
            done(outcome.Accepted && outcome.Sent);
        });
}

void TCliHost::PrintPeers() const {
    for (const TUserEntry& user : FSession.Users().Users()) {
        QJsonObject line = UserJson(user);
        line.insert(QStringLiteral("event"), QStringLiteral("peer"));
        Print(line);
    }
}

void TCliHost::RunCommand(const QString& line) {
    const QString command = line.section(QLatin1Char(' '), 0, 0).trimmed();
    const QString rest = line.section(QLatin1Char(' '), 1).trimmed();
    if (command == QLatin1String("send")) {
        const QStringList peers =
            rest.section(QLatin1Char(' '), 0, 0).split(QLatin1Char(','), Qt::SkipEmptyParts);
        SendMessageTo(
            peers,
            rest.section(QLatin1Char(' '), 1).replace(QLatin1String("\\n"), QLatin1String("\n")),
            {});
    } else if (command == QLatin1String("broadcast")) {
        Broadcast(QString(rest).replace(QLatin1String("\\n"), QLatin1String("\n")));
    } else if (command == QLatin1String("state")) {
        SetState(StateOfName(rest));
    } else if (command == QLatin1String("nick")) {
        SetNickname(rest);
    } else if (command == QLatin1String("send-files")) {
        const QStringList words = rest.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (words.size() >= 2)
            SendFilesTo(words[0], words.mid(1), [](bool) {});
    } else if (command == QLatin1String("peers")) {
        PrintPeers();
    } else if (command == QLatin1String("quit")) {
        Q_EMIT QuitRequested();
    } else if (!command.isEmpty()) {
        Print({{QStringLiteral("event"), QStringLiteral("error")},
               {QStringLiteral("text"), QStringLiteral("unknown command: %1").arg(command)}});
    }
}
