#include "cli/CliHostUnit.h"

#include "env/ParamsUnit.h"
#include "messaging/BroadcastTextUnit.h"
#include "messaging/RtfDocumentUnit.h"
#include "messaging/richex.h"
#include "net/CommLocalUnit.h"
#include "platform/Environment.h"
#include "platform/WindowMessages.h"
#include "transfer/CompressThreadUnit.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QHostInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>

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

// The text of a document as the JSON lines show it: pictures are listed apart, not in the text.
QString TextOf(const QTextDocument& document) {
    return document.toPlainText().remove(QChar::ObjectReplacementCharacter);
}

} // namespace

// Documents are used here without a layout (no fonts are looked up, nothing is drawn), which
// QTextDocument allows in a plain QCoreApplication.
bool ComposeBody(const QString& text, const QByteArray& rtf, const QStringList& pictureFiles,
                 TOutgoingBody& body, QString& error) {
    const quint16 langId = Platform::SystemLangId();
    const TRtfPictureHooks hooks = MessagePictureHooks();
    QTextDocument document;
    document.setUndoRedoEnabled(false);
    // The font the message window starts with.
    const TApplicationParams* params = ApplicationParams();
    QFont font(params->Str(spRichEditFontName).isEmpty() ? QStringLiteral("Sans")
                                                         : params->Str(spRichEditFontName));
    font.setPointSize(params->Int(ipRichEditFontSize));
    document.setDefaultFont(font);
    QTextCursor cursor(&document);
    if (rtf.isEmpty())
        cursor.insertText(QString(text).replace(QLatin1String("\r\n"), QLatin1String("\n")));
    else
        InsertRtf(rtf, cursor, langId, hooks);
    for (const QString& path : pictureFiles) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            error = QStringLiteral("cannot read picture %1: %2").arg(path, file.errorString());
            return false;
        }
        if (file.size() > MaxPictureBytes) {
            error =
                QStringLiteral("picture %1 is larger than %2 bytes").arg(path).arg(MaxPictureBytes);
            return false;
        }
        if (!InsertPicture(cursor, file.readAll())) {
            error = QStringLiteral("%1 is no picture that can be decoded").arg(path);
            return false;
        }
    }
    body.PlainText = TextOf(document);
    // An RTF body without pictures added goes out as it was given.
    body.Rtf = !rtf.isEmpty() && pictureFiles.isEmpty() ? rtf : WriteRtf(document, langId, hooks);
    return true;
}

QString PictureExtension(const QByteArray& pictureFile) {
    if (pictureFile.startsWith("GIF87a") || pictureFile.startsWith("GIF89a"))
        return QStringLiteral("gif");
    if (pictureFile.startsWith("\xff\xd8\xff"))
        return QStringLiteral("jpg");
    if (pictureFile.startsWith("\x89PNG\r\n\x1a\n"))
        return QStringLiteral("png");
    if (pictureFile.startsWith("BM"))
        return QStringLiteral("bmp");
    return QStringLiteral("bin");
}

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
            {QStringLiteral("responding"), user.Responding},
            {QStringLiteral("large-files"), (user.Capabilities & pcLargeFiles) != 0},
            {QStringLiteral("resume"), (user.Capabilities & pcResume) != 0}};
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
    if (!FOptions.PrintPresence)
        return;
    QJsonObject line = UserJson(result.User);
    line.insert(QStringLiteral("event"), result.Removed ? QStringLiteral("offline")
                                         : result.Added ? QStringLiteral("online")
                                                        : QStringLiteral("changed"));
    line.insert(QStringLiteral("command"), MessageName(message));
    Print(line);
}

void TCliHost::LivenessChanged(const TUserEntry& user) {
    if (!FOptions.PrintPresence)
        return;
    QJsonObject line = UserJson(user);
    line.insert(QStringLiteral("event"), QStringLiteral("liveness"));
    Print(line);
}

void TCliHost::PrintError(const QString& text) {
    Print({{QStringLiteral("event"), QStringLiteral("error")}, {QStringLiteral("text"), text}});
}

void TCliHost::ShowError(const QString& text) {
    PrintError(text);
    if (FOptions.ErrorsToStderr)
        std::fprintf(stderr, "brevio-cli: %s\n", qPrintable(text));
}

void TCliHost::ShowBroadcast(const TBroadcastData& data) {
    QJsonObject line = DataJson(data);
    line.insert(QStringLiteral("event"), QStringLiteral("broadcast"));
    line.insert(QStringLiteral("text"),
                ReceivedBroadcastText(data.Content, data.ContentBytes, data.LangId));
    line.insert(QStringLiteral("format"), IsRtfBroadcastBody(data.ContentBytes)
                                              ? QStringLiteral("rtf")
                                              : QStringLiteral("text"));
    Print(line);
}

void TCliHost::ShowMessage(const TBroadcastData& data, bool refusal) {
    QJsonObject line = DataJson(data);
    line.insert(QStringLiteral("event"),
                refusal ? QStringLiteral("refusal") : QStringLiteral("message"));
    if (refusal)
        line.insert(QStringLiteral("text"), data.Content.trimmed());
    else
        AddBody(line, data);
    Print(line);
}

void TCliHost::AddBody(QJsonObject& line, const TBroadcastData& data) {
    QTextDocument document;
    ReadRtf(data.ContentBytes, document, data.LangId, MessagePictureHooks());
    line.insert(QStringLiteral("text"), TextOf(document));
    QJsonArray pictures;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.charFormat().isImageFormat())
                continue;
            const QByteArray file = PictureFile(document, fragment.charFormat().toImageFormat());
            for (int i = 0; i < fragment.length(); ++i) {
                QJsonObject picture{{QStringLiteral("type"), PictureExtension(file)},
                                    {QStringLiteral("bytes"), file.size()}};
                if (!FOptions.PicturesFolder.isEmpty()) {
                    const QString path =
                        SavePicture(file, data.ReceivedAt, static_cast<int>(pictures.size()) + 1);
                    if (!path.isEmpty())
                        picture.insert(QStringLiteral("path"), path);
                }
                pictures.append(picture);
            }
        }
    if (!pictures.isEmpty())
        line.insert(QStringLiteral("pictures"), pictures);
}

QString TCliHost::SavePicture(const QByteArray& pictureFile, const QDateTime& receivedAt,
                              int number) {
    const QDir folder(FOptions.PicturesFolder);
    if (!folder.mkpath(QStringLiteral("."))) {
        PrintError(QStringLiteral("cannot make the pictures folder %1").arg(folder.path()));
        return {};
    }
    // The name comes from the time of arrival and the place in the message, never from the
    // peer; an existing file is never replaced.
    const qint64 ms =
        (receivedAt.isValid() ? receivedAt : QDateTime::currentDateTime()).toMSecsSinceEpoch();
    const QString stem = QStringLiteral("%1-%2").arg(ms).arg(number);
    const QString extension = PictureExtension(pictureFile);
    for (int copy = 1;; ++copy) {
        const QString path = folder.absoluteFilePath(
            copy == 1 ? QStringLiteral("%1.%2").arg(stem, extension)
                      : QStringLiteral("%1-%2.%3").arg(stem).arg(copy).arg(extension));
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            if (file.write(pictureFile) == pictureFile.size() && file.flush())
                return path;
            PrintError(QStringLiteral("cannot save picture %1: %2").arg(path, file.errorString()));
            file.remove();
            return {};
        }
        if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink()) {
            PrintError(QStringLiteral("cannot save picture %1: %2").arg(path, file.errorString()));
            return {};
        }
    }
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

bool TCliHost::SendMessageTo(const QStringList& peers, const TOutgoingBody& body) {
    TRecipients recipients;
    // Peers of the online list are named by their nicknames, in error texts and in the log.
    bool nicknamesKnown = true;
    for (const QString& peer : peers) {
        recipients.push_back(FSession.RecipientOf(peer));
        nicknamesKnown = nicknamesKnown && !recipients.back()[rfNickname].isEmpty();
    }
    FSession.SendMessage(recipients, nicknamesKnown, TPeerSession::SummaryOf(body.PlainText),
                         body.Rtf);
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
    return FSession.SendBroadcast(TPeerSession::SummaryOf(text), text);
}

void TCliHost::SendFilesTo(const QString& peer, const QStringList& paths,
                           std::function<void(bool)> done) {
    QStringList folders;
    for (const QString& path : paths)
        if (QFileInfo(path).isDir())
            folders.append(path);
    if (folders.isEmpty()) {
        SendEntries(peer, TPeerSession::FileEntries(paths), done);
        return;
    }
    // Folders travel as archives packed first; the entries keep the order of the arguments.
    auto* packer = new TFolderPacker(folders, QString(), this);
    if (!FOptions.Quiet)
        connect(packer, &TFolderPacker::FolderStarted, this, [](const QString& folder) {
            std::fprintf(stderr, "packing %s\n", qUtf8Printable(folder));
        });
    connect(packer, &TFolderPacker::Finished, this,
            [this, packer, peer, paths, done](const QList<TSendFileEntry>& archives,
                                              const QStringList& errors) {
                packer->deleteLater();
                for (const QString& error : errors)
                    PrintError(error);
                if (!errors.isEmpty()) {
                    DeleteArchives(archives);
                    done(false);
                    return;
                }
                QList<TSendFileEntry> entries;
                qsizetype next = 0;
                for (const QString& path : paths) {
                    if (QFileInfo(path).isDir())
                        entries.append(archives.value(next++));
                    else
                        entries.append(TPeerSession::FileEntries({path}));
                }
                SendEntries(peer, entries, [archives, done](bool ok) {
                    DeleteArchives(archives);
                    done(ok);
                });
            });
    packer->Start();
}

void TCliHost::IntroduceToPeer(const QString& peer, std::function<void()> then) {
    const auto listed = [this, peer] { return !FSession.RecipientOf(peer)[rfUserId].isEmpty(); };
    const auto logOn = [this, listed, then](const QString& address) {
        if (address.isEmpty()) {
            then(); // the send names the failure
            return;
        }
        try {
            CommClient()->SendLogonTo(address);
            FIntroducedTo = address;
        } catch (const std::exception&) {
            then();
            return;
        }
        auto* poll = new QTimer(this);
        auto* clock = new QElapsedTimer;
        clock->start();
        connect(poll, &QTimer::timeout, this, [poll, clock, listed, then] {
            if (!listed() && clock->elapsed() < PeerAnswerMs)
                return;
            poll->stop();
            poll->deleteLater();
            delete clock;
            then();
        });
        poll->start(20);
    };
    if (IsIPv4Address(peer)) {
        logOn(peer);
        return;
    }
    QHostInfo::lookupHost(peer, this, [logOn](const QHostInfo& info) {
        for (const QHostAddress& address : info.addresses())
            if (address.protocol() == QAbstractSocket::IPv4Protocol) {
                logOn(address.toString());
                return;
            }
        logOn(QString());
    });
}

void TCliHost::LogOffFromPeer() {
    if (FIntroducedTo.isEmpty())
        return;
    try {
        CommClient()->SendPresence(BrvCommand::Logoff, FIntroducedTo);
    } catch (const std::exception&) {
        // The peer drops this instance at its next liveness check.
    }
    FIntroducedTo.clear();
}

void TCliHost::DeleteArchives(const QList<TSendFileEntry>& entries) {
    for (const TSendFileEntry& entry : entries)
        if (entry.IsZippedFolder)
            QFile::remove(entry.Path);
}

void TCliHost::SendEntries(const QString& peer, const QList<TSendFileEntry>& entries,
                           std::function<void(bool)> done) {
    const TCliOptions options = FOptions;
    TOutgoingFiles* batch =
        FSession.SendFiles(FSession.RecipientOf(peer), entries, options.AnswerTimeoutSeconds);
    if (!batch) {
        done(false);
        return;
    }
    // Runs on the sending thread, so that a stop asked for here comes before the next entry.
    connect(
        batch, &TOutgoingFiles::FileBegin, batch,
        [batch, options](int index, qint64 size) {
            if (options.CancelAfterFiles >= 0 && index + 1 >= options.CancelAfterFiles)
                batch->Cancel();
            if (!options.Quiet)
                std::fprintf(stderr, "file %d: %lld bytes\n", index + 1,
                             static_cast<long long>(size));
        },
        Qt::DirectConnection);
    if (!options.Quiet)
        connect(
            batch, &TOutgoingFiles::FileWork, batch,
            [](qint64 written) {
                std::fprintf(stderr, "\r%lld bytes", static_cast<long long>(written));
            },
            Qt::DirectConnection);
    // Queued to this thread, in order with the other output.
    connect(batch, &TOutgoingFiles::FileResumed, this, [batch, options](int index, qint64 offset) {
        const QString path = batch->Entries().value(index).Path;
        Print({{QStringLiteral("event"), QStringLiteral("file-resumed")},
               {QStringLiteral("path"), path},
               {QStringLiteral("offset"), offset}});
        if (!options.Quiet)
            std::fprintf(stderr, "file %d: resumed at %lld bytes\n", index + 1,
                         static_cast<long long>(offset));
    });
    connect(batch, &TOutgoingFiles::Answered, this, [](const TFileBatchOutcome& answer) {
        Print({{QStringLiteral("event"), QStringLiteral("file-reply")},
               {QStringLiteral("accepted"), answer.Accepted},
               {QStringLiteral("nickname"), answer.Nickname},
               {QStringLiteral("computer"), answer.ComputerName},
               {QStringLiteral("reason"), answer.Reason}});
    });
    connect(batch, &TOutgoingFiles::Finished, this,
            [this, batch, peer, done](const TFileBatchOutcome& outcome) {
                QJsonArray resumed;
                QList<TSendFileEntry> missing;
                for (const TSendFileEntry& entry : batch->Entries()) {
                    if (entry.Sent && entry.ResumedAt > 0)
                        resumed.append(QJsonObject{{QStringLiteral("path"), entry.Path},
                                                   {QStringLiteral("offset"), entry.ResumedAt}});
                    if (!entry.Sent)
                        missing.append(entry);
                }
                if (outcome.Accepted)
                    Print({{QStringLiteral("event"), QStringLiteral("files-sent")},
                           {QStringLiteral("ok"), outcome.Sent},
                           {QStringLiteral("sent"), QJsonArray::fromStringList(outcome.SentPaths)},
                           {QStringLiteral("resumed"), resumed},
                           {QStringLiteral("broken-off"), outcome.BrokenOff}});
                if (outcome.BrokenOff)
                    ResendWhenBack(peer, missing, done);
                else
                    done(outcome.Accepted && outcome.Sent);
            });
}

void TCliHost::ResendWhenBack(const QString& peer, const QList<TSendFileEntry>& missing,
                              std::function<void(bool)> done) {
    Print({{QStringLiteral("event"), QStringLiteral("waiting-for-peer")},
           {QStringLiteral("peer"), peer},
           {QStringLiteral("minutes"), TReturnWatch::WaitMinutes}});
    FSession.ReturnWatch().Watch(
        FSession.RecipientOf(peer), this,
        [this, peer, missing, done] { SendEntries(peer, missing, done); }, [done] { done(false); });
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
        TOutgoingBody body;
        QString error;
        ComposeBody(
            rest.section(QLatin1Char(' '), 1).replace(QLatin1String("\\n"), QLatin1String("\n")),
            {}, {}, body, error);
        SendMessageTo(peers, body);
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
