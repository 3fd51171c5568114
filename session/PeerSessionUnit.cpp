#include "session/PeerSessionUnit.h"

#include "chatlog/ChatLogUnit.h"
#include "env/ParamsUnit.h"
#include "env/UILangUnit.h"
#include "env/UtilsUnit.h"
#include "net/CommLocalUnit.h"
#include "net/CommServerUnit.h"
#include "net/PresenceQueueUnit.h"
#include "net/ReceivedBodyUnit.h"
#include "net/ReceivedFileUnit.h"
#include "net/ServerQueueUnit.h"
#include "net/StreamSenderUnit.h"
#include "platform/Environment.h"
#include "platform/HandleRegistry.h"
#include "platform/TextFormat.h"
#include "platform/WindowMessages.h"
#include "session/FileRequestUnit.h"
#include "session/UserGroupUnit.h"
#include "transfer/CompressThreadUnit.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <atomic>

namespace {

bool SameText(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Tells an open request window of the receiving side what became of its batch (0x1411, 0x1413,
// 0x1414); false when the handle names no such window.
bool TellRequestWindow(qint32 handle, int message) {
    QObject* window =
        HandleRegistry::Lookup(static_cast<quint32>(handle), HandleRegistry::hkFileReceiveWindow);
    if (!window)
        return false;
    TWindowMessage event(message);
    QCoreApplication::sendEvent(window, &event);
    return true;
}

} // namespace

TPeerSession::TPeerSession(IPeerFace& face, TPresenceList::TClock clock, QObject* parent)
    : QObject(parent), FFace(face), FUsers(std::move(clock)), FBringUp(FUsers),
      FNotices([this](TNoticeBurst::TKind kind, int count, const QString& name) {
          ShowPresenceNotice(kind, count, name);
      }) {
    FFileWork.setMaxThreadCount(1);
    // Threads end as soon as their work is done rather than idling until the session ends: a
    // thread that ends together with the program may still be tearing down when the process
    // exits, and its Qt thread data is then never freed.
    FFileWork.setExpiryTimeout(0);
    FSending.setExpiryTimeout(0);
    // Every message window may send at once. The sends to one recipient wait their turn in its
    // line (TSendTurns): one that does not answer holds the sends to it, and while they take
    // every thread, the sends queued behind them.
    FSending.setMaxThreadCount(16);
    connect(&FBringUp, &TNetworkBringUp::ReceiverStarted, this,
            [this](bool ok) { FFace.ReceiverStarted(ok); });
    connect(&FBringUp, &TNetworkBringUp::LivenessChanged, this, &TPeerSession::OnLivenessChanged);
    connect(&FBringUp, &TNetworkBringUp::Error, this,
            [this](const QString& text) { FFace.ShowError(text); });
    // Rows that the chat log cannot keep are not lost in silence.
    connect(ChatLog(), &TChatLog::Error, this,
            [this](const QString& text) { FFace.ShowError(text); });
}

TPeerSession::~TPeerSession() {
    ShutDown();
}

void TPeerSession::Start() {
    FStarted = true;
    FBringUp.Start();
    // Partial files of batches that were never resumed go after a week: checked at the start and
    // once a day, for a program that runs for weeks.
    RemoveOldPartialFiles();
    auto* daily = new QTimer(this);
    connect(daily, &QTimer::timeout, this, &TPeerSession::RemoveOldPartialFiles);
    daily->start(24 * 60 * 60 * 1000);
}

void TPeerSession::RemoveOldPartialFiles() {
    const QString folder = ApplicationParams()->Str(spArrivedFilesFolder);
    FFileWork.start([folder] {
        ReceivedFiles::RemovePartials(
            folder, QDateTime::currentDateTime().addDays(-ReceivedFiles::PartialKeepDays));
    });
}

void TPeerSession::ShutDown() {
    if (FShutDown)
        return;
    FShutDown = true;
    if (FStarted) {
        // Network failures during shutdown are swallowed; the first failing send ends the round.
        for (const QString& address : FUsers.Addresses()) {
            try {
                CommClient()->SendPresence(BrvCommand::Logoff, address);
            } catch (const std::exception&) {
                break;
            }
        }
        CommServer()->Stop();
    }
    WaitForBackgroundSends();
    // Messages on their way are finished and logged before the log is written out; those still
    // waiting for their turn behind a peer that does not answer fail at once.
    TSendTurns::GiveUpWaiting();
    FSending.waitForDone();
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    FOnlineList.ClearOnlineList();
    FUsers.Clear();
    // The positions that logons stored are still held in memory.
    try {
        FlushUserGroup();
    } catch (const std::exception& error) {
        FFace.ShowError(TUtilities::ErrorText(error));
    }
    // Rows the log still cannot write are saved to a file now, while the face can say where.
    ChatLog()->FlushAtExit();
}

void TPeerSession::LogOffBeforeNetworkChange() {
    if (!FShutDown)
        AnnounceToAll(BrvCommand::Logoff);
}

void TPeerSession::RestartReceiver() {
    if (!FStarted || FShutDown)
        return;
    CommServer()->Stop();
    const QStringList errors = CommServer()->Start();
    for (const QString& text : errors)
        FFace.ShowError(text);
    if (FBringUp.IsNetworkReady())
        CommClient()->StartLogon();
}

bool TPeerSession::Dispatch(TWindowMessage& message) {
    switch (message.Message()) {
    case WM_BRV_LOGON:
    case WM_BRV_LOGONREPLY:
    case WM_BRV_ONLINESTATE:
    case WM_BRV_NICKNAME:
    case WM_BRV_LOGOFF:
        OnPresence(message.Message(), PresenceQueue().Take(message));
        break;
    case WM_BRV_CHECKSIGNALREPLY:
        if (auto notify = PresenceQueue().Take(message))
            OnSignalReply(notify->UserId);
        break;
    case WM_BRV_NETWORKREADY: {
        const bool first = !FBringUp.IsNetworkReady();
        FBringUp.NetworkReady();
        if (first)
            FFace.NetworkReady();
        break;
    }
    case WM_BRV_BROADCAST:
        OnBroadcast(message.TakeRecord<TBroadcastData>());
        break;
    case WM_BRV_MESSAGE:
        OnMessage(message.WParam() == 1, message.TakeRecord<TBroadcastData>());
        break;
    case WM_BRV_FILEREQUEST:
        OnFileRequest(message.TakeRecord<TOnlineNotify>());
        break;
    case WM_BRV_FILEREQUESTREPLY:
        HandOverFileRequestReply(message.TakeRecord<TBroadcastData>());
        break;
    case WM_BRV_FILEREQUESTCANCELED:
        OnFileRequestCanceled(message.TakeRecord<TOnlineNotify>());
        break;
    case WM_BRV_FILESRECEIVED:
        OnFilesReceived(message.TakeRecord<TBroadcastData>());
        break;
    case WM_BRV_FILETRANSFERABORTED:
        OnFileTransferAborted(message.TakeRecord<TBroadcastData>());
        break;
    case WM_BRV_UPDATEFILESREQUESTED:
        // Update files go only to users on the list, one transfer at a time per asker.
        if (auto request = message.TakeRecord<TUpdateFilesRequest>())
            UpdateServer()->ServeListed(*request, FUsers.Addresses());
        break;
    default:
        return false;
    }
    return true;
}

// --- presence -------------------------------------------------------------------------------

void TPeerSession::OnPresence(int message, std::unique_ptr<TOnlineNotify> notify) {
    if (!notify)
        return;
    const TPresenceResult result = FUsers.Apply(message, *notify);
    const TUserEntry& user = result.User;
    const QString name =
        Utilities()->FormatUserName(!user.Nickname.isEmpty(), user.Nickname, user.ComputerName);
    if (result.Refused) {
        FNotices.Add(TNoticeBurst::nkNotListed, name);
        return;
    }
    if (result.Index < 0 && !result.Removed)
        return;
    if (result.Removed) {
        FOnlineList.RemoveUser(user);
        FNotices.Add(TNoticeBurst::nkOffline, name);
    } else {
        FOnlineList.ShowUser(user);
        if (result.Added && TPresenceList::IsOwn(user.UserId, user.ComputerName))
            FFace.OwnEntryListed();
        else if (result.Added && result.Announce)
            FNotices.Add(TNoticeBurst::nkOnline, name);
    }
    FFace.PresenceChanged(message, result);
    if (result.ReplyLogon) {
        try {
            CommClient()->SendPresence(BrvCommand::LogonReply, notify->IPAddress);
        } catch (const std::exception&) {
            // The newcomer hears of this user with its next liveness pass or logon.
        }
    }
    // Batches that broke off towards this user resume once it is back.
    if (!result.Removed && (result.Added || message == WM_BRV_LOGON))
        FReturnWatch.PeerBack(user);
}

void TPeerSession::ShowPresenceNotice(TNoticeBurst::TKind kind, int count, const QString& name) {
    if (kind == TNoticeBurst::nkOnline)
        PlaySound(esOnline);
    // Items left out of the queue are told of even without notices: nothing else shows them.
    if (kind != TNoticeBurst::nkNotQueued && !ApplicationParams()->Bool(bpUseNotificationWindow))
        return;
    switch (kind) {
    case TNoticeBurst::nkOnline:
        FFace.Notice(count == 1 ? Fmt(Translate(QStringLiteral("%s Online")), name)
                                : Fmt(Translate(QStringLiteral("%d users came online")), count));
        break;
    case TNoticeBurst::nkOffline:
        FFace.Notice(count == 1 ? Fmt(Translate(QStringLiteral("%s Offline")), name)
                                : Fmt(Translate(QStringLiteral("%d users went offline")), count));
        break;
    case TNoticeBurst::nkNotQueued:
        FFace.Notice(
            count == 1
                ? Fmt(Translate(QStringLiteral("An item from %s was not added to the unread items, "
                                               "which hold at most %d from one address and %d in "
                                               "all; messages are kept in the chat log.")),
                      name, TServerQueue::MaxEntriesPerAddress, TServerQueue::MaxEntries)
                : Fmt(Translate(QStringLiteral("%d items were not added to the unread items, "
                                               "which hold at most %d from one address and %d in "
                                               "all; messages are kept in the chat log.")),
                      count, TServerQueue::MaxEntriesPerAddress, TServerQueue::MaxEntries));
        break;
    default:
        FFace.Notice(
            count == 1
                ? Fmt(Translate(QStringLiteral("%s was not listed: the list takes at most %d "
                                               "users from one address and %d in all.")),
                      name, TPresenceList::MaxUsersPerAddress, TPresenceList::MaxUsers)
                : Fmt(Translate(QStringLiteral("%d users were not listed: the list takes at most "
                                               "%d users from one address and %d in all.")),
                      count, TPresenceList::MaxUsersPerAddress, TPresenceList::MaxUsers));
        break;
    }
}

void TPeerSession::OnSignalReply(const QString& userId) {
    const int row = FUsers.SignalReply(userId);
    if (row >= 0)
        FOnlineList.ShowUser(FUsers.Users()[row]);
}

void TPeerSession::OnLivenessChanged(const QList<int>& rows) {
    for (int row : rows) {
        const TUserEntry& user = FUsers.Users()[row];
        FOnlineList.ShowUser(user);
        FFace.LivenessChanged(user);
    }
}

void TPeerSession::PlaySound(int event) const {
    if (ApplicationParams()->Bool(bpPlaySound))
        Utilities()->PlayEventSound(static_cast<TEventSound>(event));
}

void TPeerSession::SendPresenceToEach(const QByteArray& command, const QStringList& addresses) {
    for (const QString& address : addresses) {
        try {
            CommClient()->SendPresence(command, address);
        } catch (const std::exception&) {
            // A peer that cannot be reached does not stop the others.
        }
    }
}

void TPeerSession::AnnounceToAll(const QByteArray& command) {
    SendPresenceToEach(command, FUsers.Addresses());
}

void TPeerSession::SwitchOnlineState(int state) {
    CommLocal()->SetOnlineState(state);
    AnnounceToAll(BrvCommand::OnlineState);
}

bool TPeerSession::ChangeNickname(const QString& nickname) {
    TApplicationParams* params = ApplicationParams();
    const QString before = params->Str(spNickname);
    bool changed = false;
    try {
        changed = params->SetNickname(nickname);
    } catch (const std::exception& error) {
        // Taken in memory even when "Config.ini" cannot be written.
        FFace.ShowError(TUtilities::ErrorText(error));
        changed = params->Str(spNickname) != before;
    }
    if (changed)
        AnnounceToAll(BrvCommand::Nickname);
    return changed;
}

void TPeerSession::RefreshList() {
    FBringUp.PauseLiveness();
    FOnlineList.Reload();
    FUsers.Clear();
    try {
        CommClient()->SendLogon();
    } catch (const std::exception&) {
        // The users come back with their replies once the network works again.
    }
    FBringUp.ResumeLiveness();
}

QString TPeerSession::PeerName(const TRecipient& recipient) {
    return StreamSender::PeerName(recipient[rfNickname], recipient[rfComputerName],
                                  recipient[rfIPAddress],
                                  ApplicationParams()->Bool(bpOnlyUserNickname));
}

TRecipient TPeerSession::RecipientOf(const QString& peer) const {
    TRecipient recipient;
    for (const TUserEntry& user : FUsers.Users()) {
        if (user.IPAddress == peer || SameText(user.ComputerName, peer)) {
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

quint32 TPeerSession::CapabilitiesOf(const TRecipient& recipient) const {
    TOnlineNotify identity;
    identity.UserId = recipient[rfUserId];
    identity.ComputerName = recipient[rfComputerName];
    identity.IPAddress = recipient[rfIPAddress];
    const int row = FUsers.IndexOf(identity);
    return row >= 0 ? FUsers.Users().at(row).Capabilities : 0;
}

// --- received items -------------------------------------------------------------------------

void TPeerSession::OnBroadcast(std::unique_ptr<TBroadcastData> data) {
    if (!data)
        return;
    ChatLog()->InsertReceivedLog(ltBroadcast, data->LangId, true, data->ReceivedAt, data->Nickname,
                                 data->ComputerName, data->IPAddress, data->Summary,
                                 data->ContentBytes, data->BodyShare);
    data->Content = BroadcastTextOf(data->LangId, data->ContentBytes);
    if (FFace.ShowsItemsAtOnce()) {
        FFace.ShowBroadcast(*data);
        return;
    }
    if (!QueueHasPlaceFor(data->IPAddress, data->Nickname, data->ComputerName))
        return;
    PutBodyAside(*data);
    ServerQueue()->AddBroadcast(std::move(data));
    PlaySound(esMessage);
}

void TPeerSession::OnMessage(bool refusal, std::unique_ptr<TBroadcastData> data) {
    if (!data)
        return;
    QString autoReply;
    if (!refusal && CommLocal()->OnlineState() != osOnline &&
        CommLocal()->AutoReplyText(autoReply)) {
        // Busy or away with the auto-reply on: the sender gets the refusal, the message is
        // neither logged nor shown.
        try {
            CommClient()->SendRefuse(data->IPAddress);
        } catch (const std::exception&) {
        }
        FFace.MessageRefused(*data);
        return;
    }
    // Stored as received: the bytes in the sender's code page, unconverted, written by the log's
    // thread; the body's share of the budget goes with them until they are written.
    if (refusal)
        ChatLog()->InsertLog(ltSingle, data->LangId, false, false, data->ReceivedAt, data->Nickname,
                             data->ComputerName, data->IPAddress, data->Summary, data->Content);
    else
        ChatLog()->InsertReceivedLog(ltSingle, data->LangId, false, data->ReceivedAt,
                                     data->Nickname, data->ComputerName, data->IPAddress,
                                     data->Summary, data->ContentBytes, data->BodyShare);
    // An open chat window with the sender takes the message; otherwise it is shown or waits.
    if (FFace.ShowInChatWindow(PeerKeyOf(data->ComputerName, data->UserId), *data))
        return;
    if (FFace.ShowsItemsAtOnce()) {
        FFace.ShowMessage(*data, refusal);
        return;
    }
    if (!QueueHasPlaceFor(data->IPAddress, data->Nickname, data->ComputerName))
        return;
    PutBodyAside(*data);
    ServerQueue()->AddMessage(std::move(data));
    PlaySound(esMessage);
}

bool TPeerSession::QueueHasPlaceFor(const QString& address, const QString& nickname,
                                    const QString& computerName) {
    if (ServerQueue()->HasPlaceFor(address))
        return true;
    FNotices.Add(TNoticeBurst::nkNotQueued,
                 Utilities()->FormatUserName(!nickname.isEmpty(), nickname, computerName));
    return false;
}

void TPeerSession::PutBodyAside(TBroadcastData& data) {
    // Waiting items are bounded by the queue: their bodies leave the budget of bodies being
    // received, and a large one leaves memory too.
    data.BodyShare.reset();
    if (data.ContentBytes.size() <= TKeptBody::InMemoryBytes)
        return;
    // The connection wrote it already; where that or this write fails the body stays in memory.
    if (!data.KeptBody)
        data.KeptBody = TKeptBody::Keep(data.ContentBytes);
    if (data.KeptBody)
        data.ContentBytes = QByteArray();
}

void TPeerSession::OnFileRequest(std::unique_ptr<TOnlineNotify> request) {
    if (!request)
        return;
    if (FFace.ShowsItemsAtOnce()) {
        FFace.ShowFileRequest(std::move(request));
        return;
    }
    if (!QueueHasPlaceFor(request->IPAddress, request->Nickname, request->ComputerName)) {
        DeclineFileRequest(*request, Translate(QStringLiteral("Too many items are waiting.")));
        return;
    }
    ServerQueue()->AddFileRequest(std::move(request));
    PlaySound(esMessage);
}

void TPeerSession::OnFileRequestCanceled(std::unique_ptr<TOnlineNotify> cancellation) {
    if (!cancellation)
        return;
    if (TellRequestWindow(cancellation->DialogHandle, WM_BRV_FILEREQUESTCANCELED))
        return;
    const bool queued = !FFace.ShowsItemsAtOnce() && ServerQueue()->MarkCanceled(*cancellation);
    FFace.FileRequestCanceled(*cancellation, queued);
}

void TPeerSession::OnFilesReceived(std::unique_ptr<TBroadcastData> batch) {
    if (!batch)
        return;
    if (!batch->Content.contains(QLatin1Char('\t'))) {
        CompleteBatch(std::move(batch));
        return;
    }
    // Zipped folders are unpacked on the session's unpacking thread, so that the window stays
    // responsive; one batch after another, so that two never choose the same folder name.
    const QString folder = ReceivedFiles::BatchFolder(
        ApplicationParams()->Str(spArrivedFilesFolder), batch->Nickname, batch->ComputerName);
    std::shared_ptr<TBroadcastData> shared(batch.release());
    FFileWork.start([this, shared, folder] {
        const FolderArchive::TUnpackedBatch unpacked =
            FolderArchive::UnpackBatch(folder, shared->Content);
        QMetaObject::invokeMethod(this, [this, shared, unpacked] {
            auto completed = std::make_unique<TBroadcastData>(*shared);
            completed->Content = unpacked.Names;
            QStringList errors = unpacked.Errors;
            if (!completed->ErrorText.isEmpty())
                errors.prepend(completed->ErrorText);
            completed->ErrorText = errors.join(QStringLiteral("\r\n"));
            CompleteBatch(std::move(completed));
        });
    });
}

void TPeerSession::CompleteBatch(std::unique_ptr<TBroadcastData> batch) {
    const QString folder = ReceivedFiles::BatchFolder(
        ApplicationParams()->Str(spArrivedFilesFolder), batch->Nickname, batch->ComputerName);
    batch->Summary = Fmt(QStringLiteral("%s%s"), QStringLiteral("<Saved In Folder>"), folder);
    LogReceivedFiles(*batch, folder);
    // The final list names unpacked folders as they are, without the mark of a zipped folder.
    batch->Content.remove(QLatin1Char('\t'));
    // A batch cut short (a full disk) or an archive that could not be unpacked keeps what was
    // stored; the user hears what is missing.
    if (!batch->ErrorText.isEmpty())
        FFace.ShowError(batch->ErrorText);
    // An open request window shows the received files and closes.
    const bool toWindow = TellRequestWindow(batch->Handle, WM_BRV_FILESDELIVERED);
    if (toWindow || FFace.ShowsItemsAtOnce()) {
        FFace.ShowReceivedFiles(*batch);
        return;
    }
    if (!QueueHasPlaceFor(batch->IPAddress, batch->Nickname, batch->ComputerName))
        return;
    ServerQueue()->AddFiles(std::move(batch));
    PlaySound(esMessage);
}

void TPeerSession::OnFileTransferAborted(std::unique_ptr<TBroadcastData> batch) {
    if (!batch)
        return;
    TellRequestWindow(batch->Handle, WM_BRV_FILETRANSFERABORTED);
    // A batch that broke off says why; one the sender terminated says nothing more.
    if (!batch->ErrorText.isEmpty())
        FFace.ShowError(batch->ErrorText);
    FFace.FileTransferAborted(*batch);
}

quint32 TPeerSession::AcceptFileRequest(const TOnlineNotify& request) {
    auto* window = new TAcceptedRequest(request.IPAddress, this);
    try {
        CommClient()->SendFileRequestDialogHandle(request.ComputerName, request.IPAddress,
                                                  request.Handle,
                                                  static_cast<qint32>(window->Handle()));
        CommClient()->SendFileRequestReply(request.ComputerName, request.IPAddress, request.Handle,
                                           false, true, QString());
    } catch (const std::exception& error) {
        window->deleteLater();
        FFace.ShowError(TUtilities::ErrorText(error));
        return 0;
    }
    return window->Handle();
}

void TPeerSession::DeclineFileRequest(const TOnlineNotify& request, const QString& reason) {
    try {
        CommClient()->SendFileRequestReply(request.ComputerName, request.IPAddress, request.Handle,
                                           true, false, reason);
    } catch (const std::exception& error) {
        FFace.ShowError(TUtilities::ErrorText(error));
    }
}

// --- sending --------------------------------------------------------------------------------

QString TPeerSession::SummaryOf(const QString& text) {
    QString unified = text;
    unified.remove(QLatin1Char('\r'));
    return unified.section(QLatin1Char('\n'), 0, 1)
        .replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
}

bool TPeerSession::SendMessage(TRecipients& recipients, bool showNickname, const QString& summary,
                               const QByteArray& body) {
    QStringList errors;
    const bool reached = CommClient()->SendMessage(ApplicationParams()->Bool(bpOnlyUserNickname),
                                                   summary, recipients, body, errors);
    MessageSent(recipients, showNickname, summary, body, errors, reached);
    return reached;
}

void TPeerSession::SendMessageInBackground(const TRecipients& recipients, bool showNickname,
                                           const QString& summary, const QByteArray& body,
                                           QObject* context, TMessageSent done) {
    const bool onlyNickname = ApplicationParams()->Bool(bpOnlyUserNickname);
    const QPointer<QObject> asker(context);
    // The places in the recipients' lines are taken here, in the order the user sent: the sending
    // threads may start in another.
    auto turns = std::make_shared<TSendTurns>(TSendTurns::PeersOf(recipients));
    FSending.start(
        [this, recipients, showNickname, summary, body, onlyNickname, asker, done, turns] {
            TRecipients marked = recipients;
            QStringList errors;
            const bool reached =
                CommClient()->SendMessage(onlyNickname, summary, marked, body, errors, turns.get());
            // The session outlives its sends: its destructor waits for them.
            QMetaObject::invokeMethod(this, [=] {
                MessageSent(marked, showNickname, summary, body, errors, reached);
                if (asker && done)
                    done(marked, reached);
            });
        });
}

void TPeerSession::MessageSent(const TRecipients& recipients, bool showNickname,
                               const QString& summary, const QByteArray& body,
                               const QStringList& errors, bool reached) {
    for (const QString& error : errors)
        FFace.ShowError(error);
    if (reached)
        LogSentMessage(recipients, showNickname, summary, body);
}

QByteArray TPeerSession::BroadcastBodyOf(const QString& text) {
    QString lines = text;
    lines.remove(QLatin1Char('\r')).replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    return WireText(lines);
}

QString TPeerSession::BroadcastTextOf(quint16 senderLangId, const QByteArray& body) {
    QString text = PeerText(senderLangId, body);
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"))
        .replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

bool TPeerSession::SendBroadcast(const QString& summary, const QString& text) {
    try {
        if (!CommClient()->SendBroadcast(summary, BroadcastBodyOf(text)))
            return false;
    } catch (const std::exception& error) {
        FFace.ShowError(TUtilities::ErrorText(error));
        return false;
    }
    ChatLog()->InsertLog(ltBroadcast, Platform::SystemLangId(), true, true,
                         QDateTime::currentDateTime(), Translate(QStringLiteral("All(Broadcast)")),
                         QString(), QString(), summary, text);
    return true;
}

QList<TSendFileEntry> TPeerSession::FileEntries(const QStringList& paths) {
    QList<TSendFileEntry> entries;
    for (const QString& path : paths)
        entries.append({QFileInfo(path).absoluteFilePath(), false, false, QString()});
    return entries;
}

TOutgoingFiles* TPeerSession::SendFiles(const TRecipient& recipient,
                                        const QList<TSendFileEntry>& entries,
                                        int answerTimeoutSeconds) {
    // Asking is pointless when a file is missing: say so before the recipient sees anything. (A
    // file that cannot be read when its turn comes is skipped by the sending itself.)
    for (const TSendFileEntry& entry : entries) {
        if (!QFileInfo::exists(entry.Path)) {
            FFace.ShowError(Fmt(Translate(QStringLiteral("Unable to read %s")),
                                QDir::toNativeSeparators(entry.Path)));
            return nullptr;
        }
    }
    auto* batch =
        new TOutgoingFiles(recipient, entries, ApplicationParams()->Bool(bpOnlyUserNickname), this,
                           CapabilitiesOf(recipient));
    QString error;
    if (!batch->Ask(answerTimeoutSeconds, error)) {
        delete batch;
        FFace.ShowError(error);
        return nullptr;
    }
    connect(batch, &TOutgoingFiles::Finished, this,
            [this, batch](const TFileBatchOutcome& outcome) {
                LogSentFiles(batch->Recipient(), batch->Entries());
                for (const QString& text : outcome.Errors)
                    FFace.ShowError(text);
                batch->deleteLater();
            });
    return batch;
}

// --- chat log rows --------------------------------------------------------------------------

void TPeerSession::LogSentMessage(const TRecipients& recipients, bool showNickname,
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

void TPeerSession::LogSentFiles(const TRecipient& recipient, const QList<TSendFileEntry>& entries) {
    QStringList lines;
    for (const TSendFileEntry& entry : entries)
        if (entry.Sent)
            lines.append(entry.IsZippedFolder
                             ? Fmt(QStringLiteral("<Folder>%s"), entry.SourceFolder)
                             : Fmt(QStringLiteral("<File>%s"), entry.Path));
    if (lines.isEmpty())
        return;
    ChatLog()->InsertLog(
        ltFile, Platform::SystemLangId(), true, false, QDateTime::currentDateTime(),
        recipient[rfNickname], recipient[rfComputerName], recipient[rfIPAddress],
        lines.mid(0, 2).join(QStringLiteral("\r\n")), lines.join(QStringLiteral("\r\n")));
}

void TPeerSession::LogReceivedFiles(const TBroadcastData& batch, const QString& folder) {
    QString content = batch.Summary;
    for (const QString& name : batch.Content.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts)) {
        const bool folderName = name.startsWith(QLatin1Char('\t'));
        content += QStringLiteral("\r\n") +
                   Fmt(folderName ? QStringLiteral("<Folder>%s") : QStringLiteral("<File>%s"),
                       folderName ? name.mid(1) : name);
    }
    ChatLog()->InsertLog(ltFile, batch.LangId, false, false, batch.ReceivedAt, batch.Nickname,
                         batch.ComputerName, batch.IPAddress, folder, content);
}
