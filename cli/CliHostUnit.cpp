#include "cli/CliHostUnit.h"

#include "chatlog/ChatLogUnit.h"
#include "env/MsgLangUnit.h"
#include "env/ParamsUnit.h"
#include "env/UILangUnit.h"
#include "env/UtilsUnit.h"
#include "net/CommLocalUnit.h"
#include "net/CommServerUnit.h"
#include "net/ReceivedFileUnit.h"
#include "platform/AnsiCodec.h"
#include "platform/Environment.h"
#include "platform/HandleRegistry.h"
#include "platform/TextFormat.h"
#include "platform/WindowMessages.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QThread>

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

// A recipient named by address or computer name.
TRecipient RecipientOf(const QString& peer, const TPresenceList& users) {
    TRecipient recipient;
    for (const TUserEntry& user : users.Users()) {
        if (user.IPAddress == peer || user.ComputerName.compare(peer, Qt::CaseInsensitive) == 0) {
            recipient[rfNickname] = user.Nickname;
            recipient[rfComputerName] = user.ComputerName;
            recipient[rfIPAddress] = user.IPAddress;
            recipient[rfUserId] = user.UserId;
            return recipient;
        }
    }
    recipient[rfComputerName] = IsIPv4Address(peer) ? QString() : peer;
    recipient[rfIPAddress] = IsIPv4Address(peer) ? peer : QString();
    return recipient;
}

QString HexByte(unsigned char byte) {
    return QStringLiteral("\\'%1").arg(byte, 2, 16, QLatin1Char('0'));
}

} // namespace

QByteArray PlainTextToRtf(const QString& text) {
    const QByteArray codePage = TAnsiCodec::Local().Name();
    QString body;
    const QByteArray bytes = TAnsiCodec::Local().FromUnicode(
        QString(text).replace(QLatin1String("\r\n"), QLatin1String("\n")));
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\\' || c == '{' || c == '}')
            body += QStringLiteral("\\") + QLatin1Char(c);
        else if (c == '\n')
            body += QStringLiteral("\\par\r\n");
        else if (c == '\t')
            body += QStringLiteral("\\tab ");
        else if (byte >= 0x80)
            body += HexByte(byte);
        else
            body += QLatin1Char(c);
    }
    const QString head =
        QStringLiteral(
            "{\\rtf1\\ansi\\ansicpg%1\\deff0{\\fonttbl{\\f0\\fnil Sans;}}\r\n\\f0\\fs20 ")
            .arg(QString::fromLatin1(codePage.mid(2)));
    return (head + body + QStringLiteral("\\par\r\n}\r\n")).toLatin1();
}

QString RtfToPlainText(const QString& rtf) {
    if (!rtf.startsWith(QLatin1String("{\\rtf")))
        return rtf;
    QByteArray bytes; // the text in the local code page
    QList<bool> skipStack{false};
    int ucSkip = 0;
    for (int i = 0; i < rtf.size(); ++i) {
        const QChar c = rtf[i];
        if (c == QLatin1Char('{')) {
            skipStack.append(skipStack.last());
        } else if (c == QLatin1Char('}')) {
            if (skipStack.size() > 1)
                skipStack.removeLast();
        } else if (c == QLatin1Char('\\') && i + 1 < rtf.size()) {
            const QChar next = rtf[i + 1];
            if (next == QLatin1Char('\'') && i + 3 < rtf.size()) {
                if (!skipStack.last())
                    bytes.append(static_cast<char>(rtf.mid(i + 2, 2).toInt(nullptr, 16)));
                i += 3;
            } else if (!next.isLetter()) {
                if (next == QLatin1Char('*'))
                    skipStack.last() = true;
                else if (!skipStack.last() && next != QLatin1Char('\r') &&
                         next != QLatin1Char('\n'))
                    bytes.append(next.toLatin1());
                ++i;
            } else {
                int end = i + 1;
                while (end < rtf.size() && rtf[end].isLetter())
                    ++end;
                const QString word = rtf.mid(i + 1, end - i - 1);
                int numberEnd = end;
                if (numberEnd < rtf.size() &&
                    (rtf[numberEnd] == QLatin1Char('-') || rtf[numberEnd].isDigit()))
                    ++numberEnd;
                while (numberEnd < rtf.size() && rtf[numberEnd].isDigit())
                    ++numberEnd;
                const int number = rtf.mid(end, numberEnd - end).toInt();
                if (numberEnd < rtf.size() && rtf[numberEnd] == QLatin1Char(' '))
                    ++numberEnd;
                i = numberEnd - 1;
                static const QStringList destinations = {
                    QStringLiteral("fonttbl"),    QStringLiteral("colortbl"),
                    QStringLiteral("stylesheet"), QStringLiteral("info"),
                    QStringLiteral("pict"),       QStringLiteral("object"),
                    QStringLiteral("header"),     QStringLiteral("footer")};
                if (destinations.contains(word)) {
                    skipStack.last() = true;
                } else if (skipStack.last()) {
                    continue;
                } else if (word == QLatin1String("par") || word == QLatin1String("line")) {
                    bytes.append("\r\n");
                } else if (word == QLatin1String("tab")) {
                    bytes.append('\t');
                } else if (word == QLatin1String("uc")) {
                    ucSkip = number;
                } else if (word == QLatin1String("u")) {
                    bytes.append(TAnsiCodec::Local().FromUnicode(
                        QString(QChar(static_cast<ushort>(number)))));
                    i += ucSkip;
                }
            }
        } else if (!skipStack.last() && c != QLatin1Char('\r') && c != QLatin1Char('\n')) {
            bytes.append(TAnsiCodec::Local().FromUnicode(QString(c)));
        }
    }
    QString text = TAnsiCodec::Local().ToUnicode(bytes);
    while (text.endsWith(QLatin1String("\r\n")))
        text.chop(2);
    return text;
}

// --- file request sessions -----------------------------------------------------------------

TFileRequestSession::TFileRequestSession(QString peer, QStringList files, QObject* parent)
    : QObject(parent), FPeer(std::move(peer)), FFiles(std::move(files)) {
    FHandle = HandleRegistry::Register(this, HandleRegistry::hkFileRequestWindow);
}

void TFileRequestSession::customEvent(QEvent* event) {
    auto* message = static_cast<TWindowMessage*>(event);
    if (message->Message() == WM_BRV_FILEREQUESTDIALOGHANDLE) {
        if (auto notify = message->TakeRecord<TDialogHandleNotify>())
            ReceiverDialog = notify->DialogHandle;
    } else if (message->Message() == WM_BRV_FILEREPLYTODIALOG) {
        if (auto reply = message->TakeRecord<TBroadcastData>())
            Q_EMIT Answered(reply->Accepted, reply->Nickname, reply->ComputerName, reply->Content);
    }
}

TAcceptedRequest::TAcceptedRequest(QObject* parent) : QObject(parent) {
    FHandle = HandleRegistry::Register(this, HandleRegistry::hkFileReceiveWindow);
    HandleRegistry::SetState(this, 1); // the user accepted: the batch may be received
}

// --- the host ------------------------------------------------------------------------------

TCliHost::TCliHost(TCliOptions options, QObject* parent)
    : QObject(parent), FOptions(options), FBringUp(FUsers, this) {
    SetMainWindowTarget(this);
    ApplicationParams()->Bool(bpAutoFileTrans) = FOptions.AutoAccept;
    connect(&FBringUp, &TNetworkBringUp::ReceiverStarted, this, [this](bool ok) {
        // The bring-up starts every peer Online; the state asked for applies from here on, so
        // that the logon already announces it.
        CommLocal()->SetOnlineState(FOptions.InitialState);
        Print({{QStringLiteral("event"), QStringLiteral("listening")},
               {QStringLiteral("ok"), ok},
               {QStringLiteral("port"), ApplicationParams()->Int(ipListeningPort)}});
    });
    connect(&FBringUp, &TNetworkBringUp::LivenessChanged, this, [this](const QList<int>& rows) {
        for (int row : rows) {
            QJsonObject line = UserJson(FUsers.Users()[row]);
            line.insert(QStringLiteral("event"), QStringLiteral("liveness"));
            Print(line);
        }
    });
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
    FBringUp.Start();
}

void TCliHost::Logoff() {
    if (!FLoggedOn)
        return;
    FLoggedOn = false;
    for (const QString& address : FUsers.Addresses()) {
        try {
            CommClient()->SendPresence(BrvCommand::Logoff, address);
        } catch (const std::exception&) {
            break; // the remaining users are not sent to; the shutdown goes on
        }
    }
    CommServer()->Stop();
    FUsers.Clear();
}

void TCliHost::SetState(int state) {
    CommLocal()->SetOnlineState(state);
    for (const QString& address : FUsers.Addresses()) {
        try {
            CommClient()->SendPresence(BrvCommand::OnlineState, address);
        } catch (const std::exception&) {
        }
    }
}

void TCliHost::SetNickname(const QString& nickname) {
    if (!ApplicationParams()->SetNickname(nickname))
        return;
    for (const QString& address : FUsers.Addresses()) {
        try {
            CommClient()->SendPresence(BrvCommand::Nickname, address);
        } catch (const std::exception&) {
        }
    }
}

void TCliHost::customEvent(QEvent* event) {
    auto* message = static_cast<TWindowMessage*>(event);
    switch (message->Message()) {
    case WM_BRV_LOGON:
    case WM_BRV_LOGONREPLY:
    case WM_BRV_ONLINESTATE:
    case WM_BRV_NICKNAME:
    case WM_BRV_LOGOFF:
        OnPresence(message->Message(), message->TakeRecord<TOnlineNotify>());
        break;
    case WM_BRV_CHECKSIGNALREPLY:
        if (auto notify = message->TakeRecord<TOnlineNotify>())
            FUsers.SignalReply(notify->UserId);
        break;
    case WM_BRV_NETWORKREADY:
        if (!FBringUp.IsNetworkReady())
            Print({{QStringLiteral("event"), QStringLiteral("network-ready")}});
        FBringUp.NetworkReady();
        break;
    case WM_BRV_BROADCAST:
        if (auto data = message->TakeRecord<TBroadcastData>()) {
            QJsonObject line = DataJson(*data);
            line.insert(QStringLiteral("event"), QStringLiteral("broadcast"));
            ChatLog()->InsertLog(ltBroadcast, data->LangId, false, true, data->ReceivedAt,
                                 data->Nickname, data->ComputerName, data->IPAddress, data->Summary,
                                 TChatLog::TextOf(data->LangId, data->ContentBytes));
            line.insert(QStringLiteral("text"),
                        RtfToPlainText(PeerText(data->LangId, data->ContentBytes)));
            Print(line);
        }
        break;
    case WM_BRV_MESSAGE:
        OnMessage(message->WParam() == 1, message->TakeRecord<TBroadcastData>());
        break;
    case WM_BRV_FILESRECEIVED:
    case WM_BRV_FILETRANSFERABORTED:
        if (auto data = message->TakeRecord<TBroadcastData>()) {
            QJsonObject line = DataJson(*data);
            const bool received = message->Message() == WM_BRV_FILESRECEIVED;
            line.insert(QStringLiteral("event"),
                        received ? QStringLiteral("files") : QStringLiteral("files-aborted"));
            QJsonArray names;
            for (const QString& name :
                 data->Content.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
                names.append(name);
            line.insert(QStringLiteral("names"), names);
            Print(line);
            if (received)
                LogReceivedFiles(*data);
            // The request window of this batch has done its work.
            if (QObject* window = HandleRegistry::Lookup(static_cast<quint32>(data->Handle),
                                                         HandleRegistry::hkFileReceiveWindow))
                window->deleteLater();
        }
        break;
    case WM_BRV_FILEREQUEST:
        OnFileRequest(message->TakeRecord<TOnlineNotify>());
        break;
    case WM_BRV_FILEREQUESTREPLY:
        HandOverFileRequestReply(message->TakeRecord<TBroadcastData>());
        break;
    case WM_BRV_FILEREQUESTCANCELED:
        if (auto notify = message->TakeRecord<TOnlineNotify>()) {
            if (QObject* window = HandleRegistry::Lookup(static_cast<quint32>(notify->DialogHandle),
                                                         HandleRegistry::hkFileReceiveWindow))
                window->deleteLater();
            Print({{QStringLiteral("event"), QStringLiteral("file-request-canceled")},
                   {QStringLiteral("nickname"), notify->Nickname},
                   {QStringLiteral("computer"), notify->ComputerName}});
        }
        break;
    default:
        break;
    }
}

void TCliHost::OnPresence(int message, std::unique_ptr<TOnlineNotify> notify) {
    if (!notify)
        return;
    const TPresenceResult result = FUsers.Apply(message, *notify);
    if (result.Index < 0 && !result.Removed)
        return;
    QJsonObject line = UserJson(result.User);
    line.insert(QStringLiteral("event"), result.Removed ? QStringLiteral("offline")
                                         : result.Added ? QStringLiteral("online")
                                                        : QStringLiteral("changed"));
    line.insert(QStringLiteral("command"), MessageName(message));
    Print(line);
    if (result.ReplyLogon) {
        try {
            CommClient()->SendPresence(BrvCommand::LogonReply, notify->IPAddress);
        } catch (const std::exception&) {
        }
    }
}

void TCliHost::OnMessage(bool refusal, std::unique_ptr<TBroadcastData> data) {
    if (!data)
        return;
    QString autoReply;
    if (!refusal && CommLocal()->OnlineState() != osOnline &&
        CommLocal()->AutoReplyText(autoReply)) {
        try {
            CommClient()->SendRefuse(data->IPAddress);
        } catch (const std::exception&) {
        }
        QJsonObject line = DataJson(*data);
        line.insert(QStringLiteral("event"), QStringLiteral("message-refused"));
        Print(line);
        return;
    }
    // Stored as received: the bytes in the sender's code page, unconverted.
    const QString stored =
        refusal ? data->Content : TChatLog::TextOf(data->LangId, data->ContentBytes);
    ChatLog()->InsertLog(ltSingle, data->LangId, false, false, data->ReceivedAt, data->Nickname,
                         data->ComputerName, data->IPAddress, data->Summary, stored);
    QJsonObject line = DataJson(*data);
    line.insert(QStringLiteral("event"),
                refusal ? QStringLiteral("refusal") : QStringLiteral("message"));
    line.insert(QStringLiteral("text"),
                refusal ? data->Content.trimmed()
                        : RtfToPlainText(PeerText(data->LangId, data->ContentBytes)));
    Print(line);
}

void TCliHost::OnFileRequest(std::unique_ptr<TOnlineNotify> notify) {
    if (!notify)
        return;
    QJsonObject line{{QStringLiteral("event"), QStringLiteral("file-request")},
                     {QStringLiteral("nickname"), notify->Nickname},
                     {QStringLiteral("computer"), notify->ComputerName},
                     {QStringLiteral("address"), notify->IPAddress},
                     {QStringLiteral("accepted"), FOptions.AcceptRequests}};
    Print(line);
    try {
        if (FOptions.AcceptRequests) {
            auto* window = new TAcceptedRequest(this);
            CommClient()->SendFileRequestDialogHandle(notify->ComputerName, notify->IPAddress,
                                                      notify->Handle,
                                                      static_cast<qint32>(window->Handle()));
            CommClient()->SendFileRequestReply(notify->ComputerName, notify->IPAddress,
                                               notify->Handle, false, true, QString());
        } else {
            CommClient()->SendFileRequestReply(notify->ComputerName, notify->IPAddress,
                                               notify->Handle, true, false, QString());
        }
    } catch (const std::exception& error) {
        Print({{QStringLiteral("event"), QStringLiteral("error")},
               {QStringLiteral("text"), QString::fromLocal8Bit(error.what())}});
    }
}

bool TCliHost::SendMessageTo(const QStringList& peers, const QString& text,
                             const QByteArray& rtfBody) {
    TRecipients recipients;
    for (const QString& peer : peers)
        recipients.push_back(RecipientOf(peer, FUsers));
    const QByteArray body = rtfBody.isEmpty() ? PlainTextToRtf(text) : rtfBody;
    const QString summary = text.isEmpty() ? RtfToPlainText(QString::fromLatin1(rtfBody)) : text;
    const QStringList lines = summary.split(QLatin1Char('\n'));
    const QString shortSummary = lines.mid(0, 2)
                                     .join(QStringLiteral("\r\n"))
                                     .remove(QLatin1Char('\r'))
                                     .replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    const bool showNickname = ApplicationParams()->Bool(bpOnlyUserNickname);
    if (CommClient()->SendMessage(nullptr, showNickname, shortSummary, recipients, body))
        LogSentMessage(recipients, showNickname, shortSummary, body);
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
    try {
        const QString summary = text.section(QLatin1Char('\n'), 0, 1)
                                    .replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
        const bool sent = CommClient()->SendBroadcast(summary, PlainTextToRtf(text));
        if (sent)
            ChatLog()->InsertLog(
                ltBroadcast, Platform::SystemLangId(), true, true, QDateTime::currentDateTime(),
                Translate(QStringLiteral("All(Broadcast)")), QString(), QString(), summary, text);
        return sent;
    } catch (const std::exception& error) {
        Print({{QStringLiteral("event"), QStringLiteral("error")},
               {QStringLiteral("text"), QString::fromLocal8Bit(error.what())}});
        return false;
    }
}

void TCliHost::SendFilesTo(const QString& peer, const QStringList& files,
                           std::function<void(bool)> done) {
    const TRecipient recipient = RecipientOf(peer, FUsers);
    auto* session = new TFileRequestSession(peer, files, this);
    try {
        CommClient()->SendFileRequest(recipient[rfComputerName], recipient[rfIPAddress],
                                      static_cast<qint32>(session->Handle()));
    } catch (const std::exception&) {
        Utilities()->ShowMessageBox(nullptr, false, mbError,
                                    Fmt(Translate(QStringLiteral("Can not connect to %s.")), peer));
        session->deleteLater();
        done(false);
        return;
    }
    connect(session, &TFileRequestSession::Answered, this,
            [this, session, recipient, done](bool accepted, const QString& nickname,
                                             const QString& computerName, const QString& reason) {
                Print({{QStringLiteral("event"), QStringLiteral("file-reply")},
                       {QStringLiteral("accepted"), accepted},
                       {QStringLiteral("nickname"), nickname},
                       {QStringLiteral("computer"), computerName},
                       {QStringLiteral("reason"), reason}});
                if (!accepted) {
                    session->deleteLater();
                    done(false);
                    return;
                }
                QList<TSendFileEntry> entries;
                for (const QString& file : session->Files())
                    entries.append({QFileInfo(file).absoluteFilePath(), false, false});
                const qint32 dialog = session->ReceiverDialog;
                const TCliOptions options = FOptions;
                auto* stop = new std::atomic<bool>(false);
                QThread* worker = QThread::create([entries, dialog, recipient, options, stop, done,
                                                   this]() mutable {
                    TSendFilesObserver observer;
                    observer.StopRequested = stop;
                    observer.FileBegin = [stop, options](int index, qint64 size) {
                        if (options.CancelAfterFiles >= 0 && index + 1 >= options.CancelAfterFiles)
                            stop->store(true);
                        if (!options.Quiet)
                            std::fprintf(stderr, "file %d: %lld bytes\n", index + 1,
                                         static_cast<long long>(size));
                    };
                    observer.FileWork = [options](qint64 written) {
                        if (!options.Quiet)
                            std::fprintf(stderr, "\r%lld bytes", static_cast<long long>(written));
                    };
                    const bool ok = CommClient()->SendFiles(
                        nullptr, entries, observer, dialog, recipient[rfNickname],
                        recipient[rfComputerName], recipient[rfIPAddress],
                        ApplicationParams()->Bool(bpOnlyUserNickname));
                    QJsonArray sent;
                    QStringList sentLines;
                    for (const TSendFileEntry& entry : entries) {
                        if (!entry.Sent)
                            continue;
                        sent.append(entry.Path);
                        sentLines.append(Fmt(entry.IsZippedFolder ? QStringLiteral("<Folder>%s")
                                                                  : QStringLiteral("<File>%s"),
                                             entry.Path));
                    }
                    if (!sentLines.isEmpty())
                        ChatLog()->InsertLog(ltFile, Platform::SystemLangId(), true, false,
                                             QDateTime::currentDateTime(), recipient[rfNickname],
                                             recipient[rfComputerName], recipient[rfIPAddress],
                                             sentLines.mid(0, 2).join(QStringLiteral("\r\n")),
                                             sentLines.join(QStringLiteral("\r\n")));
                    QMetaObject::invokeMethod(this, [ok, sent, done, stop] {
                        Print({{QStringLiteral("event"), QStringLiteral("files-sent")},
                               {QStringLiteral("ok"), ok},
                               {QStringLiteral("sent"), sent}});
                        delete stop;
                        done(ok);
                    });
                });
                connect(worker, &QThread::finished, worker, &QObject::deleteLater);
                worker->start();
                session->deleteLater();
            });
}

void TCliHost::LogSentMessage(const TRecipients& recipients, bool showNickname,
                              const QString& summary, const QByteArray& body) {
    const QString content = QString::fromLatin1(body);
    QString nicks;
    const TRecipient* single = nullptr;
    for (const TRecipient& recipient : recipients) {
        if (recipient[rfStatus] != QLatin1String("OK"))
            continue;
        single = &recipient;
        nicks = showNickname ? Fmt(QStringLiteral("%s;%s(%s)"), nicks, recipient[rfNickname],
                                   recipient[rfComputerName])
                             : Fmt(QStringLiteral("%s;%s"), nicks, recipient[rfComputerName]);
    }
    const QDateTime now = QDateTime::currentDateTime();
    if (recipients.size() > 1) {
        ChatLog()->InsertLog(ltGroup, Platform::SystemLangId(), true, false, now, nicks.mid(1),
                             QString(), QString(), summary, content);
    } else if (single) {
        const QString nick = showNickname && !(*single)[rfNickname].isEmpty()
                                 ? (*single)[rfNickname]
                                 : QStringLiteral("<No_Nick>");
        ChatLog()->InsertLog(ltSingle, Platform::SystemLangId(), true, false, now, nick,
                             (*single)[rfComputerName], (*single)[rfIPAddress], summary, content);
    }
}

void TCliHost::LogReceivedFiles(const TBroadcastData& data) {
    const QString folder = ReceivedFiles::BatchFolder(
        ApplicationParams()->Str(spArrivedFilesFolder), data.Nickname, data.ComputerName);
    QString content = Fmt(QStringLiteral("%s%s"), QStringLiteral("<Saved In Folder>"), folder);
    for (const QString& name : data.Content.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
        content += QStringLiteral("\r\n") +
                   Fmt(name.startsWith(QLatin1Char('\t')) ? QStringLiteral("<Folder>%s")
                                                          : QStringLiteral("<File>%s"),
                       name.startsWith(QLatin1Char('\t')) ? name.mid(1) : name);
    ChatLog()->InsertLog(ltFile, data.LangId, false, false, data.ReceivedAt, data.Nickname,
                         data.ComputerName, data.IPAddress, folder, content);
}

void TCliHost::PrintPeers() const {
    for (const TUserEntry& user : FUsers.Users()) {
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
