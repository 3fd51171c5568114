#include "net/CommServerUnit.h"

#include "env/ParamsUnit.h"
#include "env/UILangUnit.h"
#include "env/UtilsUnit.h"
#include "net/CommClientUnit.h"
#include "net/CommConstsUnit.h"
#include "net/CommLocalUnit.h"
#include "net/PresenceQueueUnit.h"
#include "net/ReceivedBodyUnit.h"
#include "net/TransferStreamUnit.h"
#include "platform/GlobalInstance.h"
#include "platform/HandleRegistry.h"
#include "platform/SocketEnd.h"
#include "platform/TextFormat.h"
#include "platform/WindowClassRegistry.h"
#include "platform/WindowMessages.h"

#include <QHash>
#include <QHostAddress>
#include <QMutex>
#include <QNetworkInterface>
#include <QNetworkProxy>
#include <QQueue>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QThreadPool>
#include <QUdpSocket>

#include <algorithm>
#include <atomic>
#include <fcntl.h>
#include <future>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const QString checkUpdateClass = QStringLiteral("BRV_CHECKUPDATE_CLASS");

bool SameText(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

QString OwnId() {
    return ApplicationParams()->Str(spBRVId);
}

// The fields shared by the four presence replies: state, nickname, computer name, and for
// version 2 the program version, installation id and the capabilities of the reserved field.
std::unique_ptr<TOnlineNotify> ReadPresence(TFieldReader& fields, int version, quint16 langId,
                                            const QString& source) {
    auto notify = std::make_unique<TOnlineNotify>();
    notify->LangId = langId;
    notify->OnlineState = TFieldReader::ToInteger(fields.Next()).value_or(0);
    notify->Nickname = PeerText(langId, fields.Next());
    notify->ComputerName = LocalText(fields.Next());
    if (version != 1) {
        notify->Version = LocalText(fields.Next());
        notify->UserId = LocalText(fields.Next());
        notify->Capabilities = PeerCapabilities::Parse(fields.Next());
    }
    notify->IPAddress = source;
    return notify;
}

void Post(int message, std::unique_ptr<TMessageRecord> record, qintptr wParam = 0) {
    PostWindowMessage(MainWindowTarget(), message, wParam, 0, std::move(record));
}

void OnLogon(TFieldReader& fields, int version, const QString& source) {
    const quint16 langId = static_cast<quint16>(TFieldReader::ToInteger(fields.Next()).value_or(0));
    const QString interfaces = LocalText(fields.Next());
    QString address;
    if (!CommLocal()->MatchInterface(interfaces, address))
        address = source;
    auto notify = ReadPresence(fields, version, langId, address);
    if (notify->ComputerName.isEmpty())
        return; // malformed: would list a user without a name
    PresenceQueue().Put(WM_BRV_LOGON, std::move(notify));
}

void OnPresenceReply(const QByteArray& command, TFieldReader& fields, int version,
                     const QString& source) {
    const quint16 langId = static_cast<quint16>(TFieldReader::ToInteger(fields.Next()).value_or(0));
    auto notify = ReadPresence(fields, version, langId, source);
    if (command == BrvCommand::LogonReply) {
        PresenceQueue().Put(WM_BRV_LOGONREPLY, std::move(notify));
    } else if (command == BrvCommand::OnlineState) {
        PresenceQueue().Put(WM_BRV_ONLINESTATE, std::move(notify));
    } else if (command == BrvCommand::Nickname) {
        PresenceQueue().Put(WM_BRV_NICKNAME, std::move(notify));
    } else {
        const bool own = version == 1
                             ? SameText(notify->ComputerName, Utilities()->GetLocalComputerName())
                             : SameText(notify->UserId, OwnId());
        if (!own)
            PresenceQueue().Put(WM_BRV_LOGOFF, std::move(notify));
    }
}

void OnBroadcastOrRefuse(const QByteArray& command, TFieldReader& fields, const QString& source,
                         qint64 datagramSize) {
    auto data = std::make_unique<TBroadcastData>();
    // A host can send thousands of these a second: past the budget for received bodies they are
    // dropped rather than queued for the window. The record holds the bytes and their text.
    data->BodyShare = BodyBudget().Reserve(3 * datagramSize, 0);
    if (!data->BodyShare)
        return;
    data->LangId = static_cast<quint16>(TFieldReader::ToInteger(fields.Next()).value_or(0));
    data->Nickname = PeerText(data->LangId, fields.Next());
    data->ComputerName = LocalText(fields.Next());
    fields.Skip(5);
    data->IPAddress = source;
    data->ReceivedAt = QDateTime::currentDateTime();
    if (command == BrvCommand::Broadcast) {
        data->Summary = LocalText(fields.Next());
        data->ContentBytes = fields.Rest();
        data->Content = LocalText(data->ContentBytes);
        Post(WM_BRV_BROADCAST, std::move(data));
        return;
    }
    const QString refusal = LocalText(fields.Rest());
    const int lineEnd = refusal.indexOf(QLatin1String("\r\n"));
    data->Summary = (lineEnd < 0 ? refusal : refusal.left(lineEnd)) + QStringLiteral("\r\n");
    data->Content = refusal + QStringLiteral("\r\n");
    Post(WM_BRV_MESSAGE, std::move(data), 1);
}

// State, nickname, computer name and (version 2) id of the peer that asks for a transfer.
void ReadRequester(TFieldReader& fields, int version, const QString& source,
                   TOnlineNotify& notify) {
    notify.OnlineState = TFieldReader::ToInteger(fields.Next()).value_or(0);
    notify.Nickname = PeerText(notify.LangId, fields.Next());
    notify.ComputerName = LocalText(fields.Next());
    if (version != 1)
        notify.UserId = LocalText(fields.Next());
    notify.IPAddress = source;
}

// The requests this peer was asked and showed its user, by requester's address and handle,
// newest last and at most `TCommServer::AskedRequestsKept`: a cancellation is taken only from
// the address a request with its handle came from.
class TAskedRequests {
public:
    void Remember(const QString& address, qint32 handle) {
        const QString key = KeyOf(address, handle);
        QMutexLocker locker(&FLock);
        if (FKeys.contains(key))
            return;
        FOrder.enqueue(key);
        FKeys.insert(key);
        while (FOrder.size() > TCommServer::AskedRequestsKept)
            FKeys.remove(FOrder.dequeue());
    }
    bool Knows(const QString& address, qint32 handle) const {
        const QString key = KeyOf(address, handle);
        QMutexLocker locker(&FLock);
        return FKeys.contains(key);
    }

private:
    static QString KeyOf(const QString& address, qint32 handle) {
        return QString::number(handle) + QLatin1Char('@') + address.toLower();
    }
    mutable QMutex FLock;
    QQueue<QString> FOrder;
    QSet<QString> FKeys;
};

TAskedRequests& AskedRequests() {
    static TAskedRequests requests;
    return requests;
}

void OnFileRequest(TFieldReader& fields, int version, const QString& source) {
    auto notify = std::make_unique<TOnlineNotify>();
    notify->LangId = static_cast<quint16>(TFieldReader::ToInteger(fields.Next()).value_or(0));
    const auto handle = TFieldReader::ToInteger(fields.Next());
    if (!handle)
        return;
    notify->Handle = *handle;
    ReadRequester(fields, version, source, *notify);
    QString replyText;
    if (ApplicationParams()->Bool(bpAutoFileTrans)) {
        CommClient()->SendFileRequestReply(notify->ComputerName, source, notify->Handle, false,
                                           true, QString());
    } else if (CommLocal()->OnlineState() != osOnline && CommLocal()->AutoReplyText(replyText)) {
        CommClient()->SendFileRequestReply(notify->ComputerName, source, notify->Handle, true,
                                           false, replyText);
    } else {
        AskedRequests().Remember(source, notify->Handle);
        Post(WM_BRV_FILEREQUEST, std::move(notify));
    }
}

// A cancellation names the request window the receiver reported (0: none yet) and the
// requester's handle; it counts only when it comes from the peer that window talks to, or,
// without a live window, from the address a request with that handle came from.
bool IsFromRequester(qint32 handle, qint32 dialogHandle, const QString& source) {
    const auto dialogId = static_cast<quint32>(dialogHandle);
    if (dialogHandle != 0 && HandleRegistry::Lookup(dialogId, HandleRegistry::hkFileReceiveWindow))
        return HandleRegistry::IsPeerOf(dialogId, HandleRegistry::hkFileReceiveWindow, source);
    return AskedRequests().Knows(source, handle);
}

void OnFileRequestCanceled(TFieldReader& fields, int version, const QString& source) {
    const auto langId = static_cast<quint16>(TFieldReader::ToInteger(fields.Next()).value_or(0));
    const auto handle = TFieldReader::ToInteger(fields.Next());
    const auto dialogHandle = TFieldReader::ToInteger(fields.Next());
    if (!handle || !dialogHandle || !IsFromRequester(*handle, *dialogHandle, source))
        return;
    QString replyText;
    // A request refused automatically has nothing left to cancel.
    if (CommLocal()->OnlineState() != osOnline && CommLocal()->AutoReplyText(replyText))
        return;
    auto notify = std::make_unique<TOnlineNotify>();
    notify->LangId = langId;
    notify->Handle = *handle;
    notify->DialogHandle = *dialogHandle;
    ReadRequester(fields, version, source, *notify);
    Post(WM_BRV_FILEREQUESTCANCELED, std::move(notify));
}

// Replies and dialog handles name a requesting dialog of this program and count only when they
// come from the peer it asked.
bool IsFromAskedPeer(qint32 handle, const QString& source) {
    return HandleRegistry::IsPeerOf(static_cast<quint32>(handle),
                                    HandleRegistry::hkFileRequestWindow, source);
}

void OnFileRequestReply(TFieldReader& fields, const QString& source) {
    const auto langId = static_cast<quint16>(TFieldReader::ToInteger(fields.Next()).value_or(0));
    const auto handle = TFieldReader::ToInteger(fields.Next());
    if (!handle || !IsFromAskedPeer(*handle, source))
        return;
    auto data = std::make_unique<TBroadcastData>();
    data->LangId = langId;
    data->Handle = *handle;
    data->Accepted = fields.Next() == "+";
    data->Nickname = PeerText(data->LangId, fields.Next());
    data->ComputerName = LocalText(fields.Next());
    fields.Skip(5);
    data->Content = PeerText(data->LangId, fields.Rest());
    data->IPAddress = source;
    data->ReceivedAt = QDateTime::currentDateTime();
    Post(WM_BRV_FILEREQUESTREPLY, std::move(data));
}

void OnFileRequestDialogHandle(TFieldReader& fields, const QString& source) {
    const auto requestHandle = TFieldReader::ToInteger(fields.Next());
    if (!requestHandle || !IsFromAskedPeer(*requestHandle, source))
        return;
    const auto dialogId = static_cast<quint32>(*requestHandle);
    auto notify = std::make_unique<TDialogHandleNotify>();
    notify->DialogHandle = TFieldReader::ToInteger(fields.Next()).value_or(0);
    PostToMainThreadTarget(
        [dialogId] {
            return HandleRegistry::Lookup(dialogId, HandleRegistry::hkFileRequestWindow).data();
        },
        WM_BRV_FILEREQUESTDIALOGHANDLE, 0, 0, std::move(notify));
}

void OnCheckNewVersion(TFieldReader& fields, int version, const QString& source) {
    const QString computerName = LocalText(fields.Next());
    const QString askerVersion = LocalText(fields.Next());
    if (version == 1) {
        if (SameText(computerName, Utilities()->GetLocalComputerName()))
            return;
    } else if (SameText(LocalText(fields.Next()), OwnId())) {
        return;
    }
    // The version's first three dots split it into four numbers.
    const QStringList parts = askerVersion.split(QLatin1Char('.'));
    quint16 numbers[4] = {0, 0, 0, 0};
    for (int i = 0; i < 4 && i < parts.size(); ++i)
        numbers[i] = static_cast<quint16>(
            (i == 3 ? parts.mid(3).join(QLatin1Char('.')) : parts[i]).toUInt());
    if (Utilities()->VersionText().isEmpty() ||
        !Utilities()->IsOlderVersion(numbers[0], numbers[1], numbers[2], numbers[3]))
        return;
    try {
        CommClient()->SendReplyCheckNewVersion(computerName, source, askerVersion);
    } catch (const std::exception&) {
    }
}

void OnReplyCheckNewVersion(TFieldReader& fields, const QString& source) {
    if (!WindowClassRegistry::Find(checkUpdateClass))
        return;
    auto data = std::make_unique<TBroadcastData>();
    data->LangId = static_cast<quint16>(TFieldReader::ToInteger(fields.Next()).value_or(0));
    data->Nickname = PeerText(data->LangId, fields.Next());
    data->ComputerName = LocalText(fields.Next());
    data->Summary = LocalText(fields.Next());
    fields.Skip(5);
    data->Content = LocalText(fields.Rest());
    data->IPAddress = source;
    data->ReceivedAt = QDateTime::currentDateTime();
    PostToMainThreadTarget([] { return WindowClassRegistry::Find(checkUpdateClass); },
                           WM_BRV_REPLYCHECKNEWVERSION, 0, 0, std::move(data));
}

} // namespace

void TCommServer::UDPRead(const QByteArray& datagram, const QString& sourceAddress) {
    TFieldReader fields(datagram);
    const auto head = ReadDatagramHead(fields, datagram);
    if (!head)
        return;
    const QByteArray& command = head->Command;
    try {
        if (command == BrvCommand::CheckSignalReply) {
            auto notify = std::make_unique<TOnlineNotify>();
            notify->UserId = LocalText(fields.Rest());
            PresenceQueue().Put(WM_BRV_CHECKSIGNALREPLY, std::move(notify));
        } else if (command == BrvCommand::CheckSignal) {
            CommClient()->SendCheckSignalReply(sourceAddress);
        } else if (command == BrvCommand::CheckNetworkState) {
            if (SameText(LocalText(fields.Rest()), OwnId()))
                Post(WM_BRV_NETWORKREADY, nullptr);
        } else if (command == BrvCommand::UpdateFilesTransferRequest) {
            // Served on a thread of its own, and only to a listed user: the main thread holds
            // the online list.
            auto request = std::make_unique<TUpdateFilesRequest>();
            request->ComputerName = LocalText(fields.Next());
            fields.Skip(5);
            request->FileList = LocalText(fields.Rest());
            request->Address = sourceAddress;
            Post(WM_BRV_UPDATEFILESREQUESTED, std::move(request));
        } else if (command == BrvCommand::ReplyCheckNewVersion) {
            OnReplyCheckNewVersion(fields, sourceAddress);
        } else if (command == BrvCommand::CheckNewVersion) {
            OnCheckNewVersion(fields, head->Version, sourceAddress);
        } else if (command == BrvCommand::FileRequestDialogHandle) {
            OnFileRequestDialogHandle(fields, sourceAddress);
        } else if (command == BrvCommand::FileRequest) {
            OnFileRequest(fields, head->Version, sourceAddress);
        } else if (command == BrvCommand::FileRequestCanceled) {
            OnFileRequestCanceled(fields, head->Version, sourceAddress);
        } else if (command == BrvCommand::FileRequestReply) {
            OnFileRequestReply(fields, sourceAddress);
        } else if (command == BrvCommand::Logon) {
            OnLogon(fields, head->Version, sourceAddress);
        } else if (command == BrvCommand::LogonReply || command == BrvCommand::OnlineState ||
                   command == BrvCommand::Nickname || command == BrvCommand::Logoff) {
            OnPresenceReply(command, fields, head->Version, sourceAddress);
        } else if (command == BrvCommand::Refuse || command == BrvCommand::Broadcast) {
            OnBroadcastOrRefuse(command, fields, sourceAddress, datagram.size());
        }
    } catch (const std::exception&) {
        // Answers made on the spot fail silently; the listener goes on.
    }
}

// --- threads -------------------------------------------------------------------------------

namespace {

// What opening the UDP listener gave: an empty text for what worked.
struct TUdpOpened {
    QString BindError;
    QString JoinError;
};

// Reads datagrams on its own thread: waits up to a second at a time so that it notices Stop.
class TUdpListener : public QThread {
public:
    TUdpListener(quint16 port, QString group) : FPort(port), FGroup(std::move(group)) {}

    // Binds and joins the group.
    TUdpOpened Open() { return FOpened.get_future().get(); }
    void RequestStop() { FStop = true; }
    quint16 BoundPort() const { return FBoundPort; }

protected:
    void run() override {
        QUdpSocket socket;
        socket.setProxy(QNetworkProxy(QNetworkProxy::NoProxy)); // datagrams stay on the LAN
        if (!socket.bind(QHostAddress(QHostAddress::AnyIPv4), FPort,
                         QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint)) {
            FOpened.set_value({socket.errorString().isEmpty() ? QStringLiteral("bind failed")
                                                              : socket.errorString(),
                               QString()});
            return;
        }
        FBoundPort = socket.localPort();
        FOpened.set_value({QString(), JoinGroup(socket)});
        QByteArray buffer(MaxDatagramSize, Qt::Uninitialized);
        while (!FStop) {
            if (!socket.waitForReadyRead(1000))
                continue;
            while (socket.hasPendingDatagrams() && !FStop) {
                const qint64 size = socket.pendingDatagramSize();
                QHostAddress source;
                if (size > MaxDatagramSize) {
                    char discard;
                    socket.readDatagram(&discard, 1); // longer than the buffer: dropped
                    continue;
                }
                const qint64 read = socket.readDatagram(buffer.data(), buffer.size(), &source);
                if (read < 0)
                    continue;
                bool isIPv4 = false;
                const QHostAddress ipv4(source.toIPv4Address(&isIPv4));
                TCommServer::UDPRead(QByteArray(buffer.constData(), read),
                                     isIPv4 ? ipv4.toString() : source.toString());
            }
        }
    }

private:
    // Joins the group on every interface that can take it; the error when none could (a
    // group that is no multicast address is not joined and is no error: nothing to hear).
    QString JoinGroup(QUdpSocket& socket) {
        const QHostAddress group(FGroup);
        if (!group.isMulticast())
            return QString();
        bool joined = false;
        for (const QNetworkInterface& nic : QNetworkInterface::allInterfaces()) {
            const auto flags = nic.flags();
            if (flags.testFlag(QNetworkInterface::IsUp) &&
                flags.testFlag(QNetworkInterface::CanMulticast))
                joined = socket.joinMulticastGroup(group, nic) || joined;
        }
        if (joined || socket.joinMulticastGroup(group))
            return QString();
        return Fmt(Translate(QStringLiteral("Can not join the multicast group %s. %s")), FGroup,
                   socket.errorString());
    }

    quint16 FPort;
    QString FGroup;
    std::atomic<bool> FStop{false};
    std::atomic<quint16> FBoundPort{0};
    std::promise<TUdpOpened> FOpened;
};

// The address of an accepted connection's peer, IPv4 in dotted form.
QString PeerAddressOf(qintptr descriptor) {
    sockaddr_storage address{};
    socklen_t length = sizeof(address);
    if (::getpeername(static_cast<int>(descriptor), reinterpret_cast<sockaddr*>(&address),
                      &length) != 0)
        return QString();
    const QHostAddress peer(reinterpret_cast<sockaddr*>(&address));
    bool isIPv4 = false;
    const QHostAddress ipv4(peer.toIPv4Address(&isIPv4));
    return isIPv4 ? ipv4.toString() : peer.toString();
}

// Accepted connections: counted per source address against the limits, and kept so that Stop
// can shut the ones still open down. Each is kept under a duplicate of its descriptor, held until
// it is removed: the socket closes its own descriptor as soon as the peer goes, and that number
// may then be handed to the next connection at once, but the duplicate's number names this
// connection alone for as long as it is kept. Shared by the server and every connection's
// thread: a thread still finishing after its listener has gone removes itself all the same.
class TConnections {
public:
    // The connection's key, or -1 (and nothing kept) when the address or all together hold
    // their limit already.
    int Add(qintptr descriptor, const QString& address,
            const TransferStream::TConnectionLimits& limits) {
        QMutexLocker lock(&FLock);
        if (FOpen.size() >= limits.Total || FPerAddress.value(address) >= limits.PerAddress)
            return -1;
        const int key = ::fcntl(static_cast<int>(descriptor), F_DUPFD_CLOEXEC, 0);
        if (key < 0)
            return -1;
        FOpen.insert(key, address);
        ++FPerAddress[address];
        return key;
    }
    void Remove(int key) {
        QMutexLocker lock(&FLock);
        const QString address = FOpen.take(key);
        if (--FPerAddress[address] <= 0)
            FPerAddress.remove(address);
        ::close(key);
    }
    // Shuts every open connection down: a thread waiting for the peer's bytes wakes at once.
    void ShutDownAll() {
        QMutexLocker lock(&FLock);
        for (auto it = FOpen.cbegin(); it != FOpen.cend(); ++it)
            ::shutdown(it.key(), SHUT_RDWR);
    }

private:
    QMutex FLock;
    QHash<int, QString> FOpen; // key -> source address
    QHash<QString, int> FPerAddress;
};

// The receiving end of one accepted connection, on that connection's own thread. Its place
// among the connections (`key`) is given back as soon as the stream has been read, before the
// connection closes: a sender that starts its next stream once it sees the close finds the place
// free. A stream read to its end is closed in order, which tells the sender it arrived; any
// other is reset, so that the sender cannot take it for delivered.
void RunConnection(qintptr descriptor, int key, const QString& address,
                   const TransferStream::TConnectionLimits& limits,
                   const TransferStream::TStopFlag& stop, TConnections& connections) {
    QTcpSocket socket;
    if (!socket.setSocketDescriptor(descriptor)) {
        SocketEnd::ResetOnClose(key);
        connections.Remove(key);
        ::close(static_cast<int>(descriptor));
        return;
    }
    bool complete = false;
    try {
        complete = TransferStream::ExecuteConnection(socket, address, limits, &stop);
    } catch (const std::exception&) {
    }
    // The duplicate under `key` names the connection even when the socket has let go of its own
    // descriptor; the last of the two to close ends the connection.
    if (!complete)
        SocketEnd::ResetOnClose(key);
    connections.Remove(key);
    socket.abort();
}

class TStreamServer : public QTcpServer {
public:
    TStreamServer(std::shared_ptr<TConnections> connections, QThreadPool& threads,
                  std::shared_ptr<const TransferStream::TStopFlag> stop,
                  const TransferStream::TConnectionLimits& limits)
        : FConnections(std::move(connections)), FThreads(threads), FStop(std::move(stop)),
          FLimits(limits) {}

protected:
    // Every connection runs on a thread of its own until its stream ends; one beyond the
    // limits is reset at once. The thread holds what it uses, the list of connections and the
    // stop flag, for as long as it runs.
    void incomingConnection(qintptr descriptor) override {
        const QString address = PeerAddressOf(descriptor);
        const int key = FConnections->Add(descriptor, address, FLimits);
        if (key < 0) {
            // A reset: the sender learns that nothing of its stream was taken.
            SocketEnd::ResetOnClose(descriptor);
            ::close(static_cast<int>(descriptor));
            return;
        }
        FThreads.start(
            [descriptor, key, address, connections = FConnections, stop = FStop, limits = FLimits] {
                RunConnection(descriptor, key, address, limits, *stop, *connections);
            });
    }

private:
    std::shared_ptr<TConnections> FConnections;
    QThreadPool& FThreads;
    std::shared_ptr<const TransferStream::TStopFlag> FStop;
    TransferStream::TConnectionLimits FLimits;
};

// Runs the TCP server with an event loop of its own, so that accepting never waits for the
// user-interface thread. Its connections run on `threads`.
class TTcpListener : public QThread {
public:
    TTcpListener(quint16 port, const TransferStream::TConnectionLimits& limits,
                 std::shared_ptr<TConnections> connections, QThreadPool& threads)
        : FPort(port), FLimits(limits), FConnections(std::move(connections)), FThreads(threads) {}
    QString Open() { return FOpened.get_future().get(); }
    quint16 BoundPort() const { return FBoundPort; }
    // Tells the streams of every connection it accepted to stop at their next line or buffer.
    void StopStreams() { FStop->store(true); }

protected:
    void run() override {
        TStreamServer server(FConnections, FThreads, FStop, FLimits);
        server.setListenBacklogSize(100);
        if (!server.listen(QHostAddress(QHostAddress::AnyIPv4), FPort)) {
            FOpened.set_value(server.errorString());
            return;
        }
        FBoundPort = server.serverPort();
        FOpened.set_value(QString());
        exec();
        server.close();
    }

private:
    quint16 FPort;
    TransferStream::TConnectionLimits FLimits;
    std::shared_ptr<TConnections> FConnections;
    QThreadPool& FThreads;
    std::shared_ptr<TransferStream::TStopFlag> FStop =
        std::make_shared<TransferStream::TStopFlag>(false);
    std::atomic<quint16> FBoundPort{0};
    std::promise<QString> FOpened;
};

QString StartErrorText(const QString& reason) {
    return Translate(QStringLiteral("Error occured when starting UDP/TCP listening service.")) +
           QStringLiteral("\r\n") + reason;
}

} // namespace

struct TCommServer::TPrivate {
    std::unique_ptr<TTcpListener> Tcp;
    std::unique_ptr<TUdpListener> Udp;
    TransferStream::TConnectionLimits Limits;
    // Kept across restarts: the connections of a stopped listener that are still finishing
    // count against the limits of the next one.
    std::shared_ptr<TConnections> Connections = std::make_shared<TConnections>();
    QThreadPool ConnectionThreads;
};

TCommServer::TCommServer() : d(std::make_unique<TPrivate>()) {
    CommLocal()->SetLocalInterfaces(TCommLocal::DetectLocalInterfaces());
}

// The connections' threads use the program's services (settings, local state, the window
// target), which are released after this object: it goes only once every thread has ended.
// Each has been told to stop and its socket is shut down, so only a step that does not return
// (a write to a disk that hangs) can hold this.
TCommServer::~TCommServer() {
    Stop();
    d->ConnectionThreads.waitForDone();
}

void TCommServer::SetConnectionLimits(const TransferStream::TConnectionLimits& limits) {
    d->Limits = limits;
}

QStringList TCommServer::Start() {
    const TApplicationParams* params = ApplicationParams();
    const quint16 port = static_cast<quint16>(params->Int(ipListeningPort));
    QStringList errors;
    // Each listener starts on its own: one that fails leaves the other running.
    if (!d->Tcp || !d->Tcp->isRunning()) {
        // A thread for every connection the limits admit.
        d->ConnectionThreads.setMaxThreadCount(std::max(1, d->Limits.Total));
        d->Tcp =
            std::make_unique<TTcpListener>(port, d->Limits, d->Connections, d->ConnectionThreads);
        d->Tcp->start();
        const QString error = d->Tcp->Open();
        if (!error.isEmpty())
            errors.append(StartErrorText(error));
    }
    if (!d->Udp || !d->Udp->isRunning()) {
        d->Udp = std::make_unique<TUdpListener>(port, params->Str(spMulticastGroup));
        d->Udp->start();
        const TUdpOpened opened = d->Udp->Open();
        if (!opened.BindError.isEmpty())
            errors.append(StartErrorText(opened.BindError));
        if (!opened.JoinError.isEmpty())
            errors.append(StartErrorText(opened.JoinError));
    }
    return errors;
}

void TCommServer::Stop() {
    if (d->Udp) {
        d->Udp->RequestStop();
        d->Udp->wait();
        d->Udp.reset();
    }
    if (d->Tcp) {
        d->Tcp->quit();
        d->Tcp->wait(); // accepts nothing more
        d->Tcp->StopStreams();
        d->Tcp.reset();
    }
    d->Connections->ShutDownAll();
    // What a thread told to stop still does is finish the buffer it is writing; one that takes
    // longer goes on alone (the destructor waits for it).
    d->ConnectionThreads.waitForDone(StopWaitMs);
}

bool TCommServer::Active() const {
    return d->Udp && d->Udp->isRunning() && d->Tcp && d->Tcp->isRunning();
}

quint16 TCommServer::UdpPort() const {
    return d->Udp ? d->Udp->BoundPort() : 0;
}

quint16 TCommServer::TcpPort() const {
    return d->Tcp ? d->Tcp->BoundPort() : 0;
}

namespace {
TGlobalInstance<TCommServer> serverInstance;
} // namespace

TCommServer* CommServer() {
    return serverInstance.Get([] { return std::make_unique<TCommServer>(); });
}

void ReleaseCommServer() {
    serverInstance.Release();
}
