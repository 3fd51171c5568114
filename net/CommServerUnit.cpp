#include "net/CommServerUnit.h"

#include "env/ParamsUnit.h"
#include "env/UILangUnit.h"
#include "env/UtilsUnit.h"
#include "net/CommClientUnit.h"
#include "net/CommConstsUnit.h"
#include "net/CommLocalUnit.h"
#include "net/TransferStreamUnit.h"
#include "platform/GlobalInstance.h"
#include "platform/HandleRegistry.h"
#include "platform/WindowClassRegistry.h"
#include "platform/WindowMessages.h"

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QMutex>
#include <QNetworkInterface>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QUdpSocket>
#include <QWaitCondition>

#include <atomic>
#include <future>
#include <sys/socket.h>

namespace {

const QString checkUpdateClass = QStringLiteral("BRV_CHECKUPDATE_CLASS");

bool SameText(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

QString OwnId() {
    return ApplicationParams()->Str(spBRVId);
}

// The fields shared by the four presence replies: state, nickname, computer name, and for
// version 2 the program version and installation id.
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
    Post(WM_BRV_LOGON, std::move(notify));
}

void OnPresenceReply(const QByteArray& command, TFieldReader& fields, int version,
                     const QString& source) {
    const quint16 langId = static_cast<quint16>(TFieldReader::ToInteger(fields.Next()).value_or(0));
    auto notify = ReadPresence(fields, version, langId, source);
    if (command == BrvCommand::LogonReply) {
        Post(WM_BRV_LOGONREPLY, std::move(notify));
    } else if (command == BrvCommand::OnlineState) {
        Post(WM_BRV_ONLINESTATE, std::move(notify));
    } else if (command == BrvCommand::Nickname) {
        Post(WM_BRV_NICKNAME, std::move(notify));
    } else {
        const bool own = version == 1
                             ? SameText(notify->ComputerName, Utilities()->GetLocalComputerName())
                             : SameText(notify->UserId, OwnId());
        if (!own)
            Post(WM_BRV_LOGOFF, std::move(notify));
    }
}

void OnBroadcastOrRefuse(const QByteArray& command, TFieldReader& fields, const QString& source) {
    auto data = std::make_unique<TBroadcastData>();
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
        Post(WM_BRV_FILEREQUEST, std::move(notify));
    }
}

void OnFileRequestCanceled(TFieldReader& fields, int version, const QString& source) {
    auto notify = std::make_unique<TOnlineNotify>();
    notify->LangId = static_cast<quint16>(TFieldReader::ToInteger(fields.Next()).value_or(0));
    const auto handle = TFieldReader::ToInteger(fields.Next());
    const auto dialogHandle = TFieldReader::ToInteger(fields.Next());
    if (!handle || !dialogHandle)
        return;
    notify->Handle = *handle;
    notify->DialogHandle = *dialogHandle;
    ReadRequester(fields, version, source, *notify);
    QString replyText;
    // A request refused automatically has nothing left to cancel.
    if (CommLocal()->OnlineState() != osOnline && CommLocal()->AutoReplyText(replyText))
        return;
    Post(WM_BRV_FILEREQUESTCANCELED, std::move(notify));
}

void OnFileRequestReply(TFieldReader& fields, const QString& source) {
    auto data = std::make_unique<TBroadcastData>();
    data->LangId = static_cast<quint16>(TFieldReader::ToInteger(fields.Next()).value_or(0));
    const auto handle = TFieldReader::ToInteger(fields.Next());
    if (!handle)
        return;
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

void OnFileRequestDialogHandle(TFieldReader& fields) {
    const auto requestHandle = TFieldReader::ToInteger(fields.Next());
    if (!requestHandle)
        return;
    const auto dialogId = static_cast<quint32>(*requestHandle);
    if (!HandleRegistry::Lookup(dialogId, HandleRegistry::hkFileRequestWindow))
        return;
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
            Post(WM_BRV_CHECKSIGNALREPLY, std::move(notify));
        } else if (command == BrvCommand::CheckSignal) {
            CommClient()->SendCheckSignalReply(sourceAddress);
        } else if (command == BrvCommand::CheckNetworkState) {
            if (SameText(LocalText(fields.Rest()), OwnId()))
                Post(WM_BRV_NETWORKREADY, nullptr);
        } else if (command == BrvCommand::UpdateFilesTransferRequest) {
            const QString computerName = LocalText(fields.Next());
            fields.Skip(5);
            CommClient()->TransUpdateFiles(computerName, sourceAddress, LocalText(fields.Rest()));
        } else if (command == BrvCommand::ReplyCheckNewVersion) {
            OnReplyCheckNewVersion(fields, sourceAddress);
        } else if (command == BrvCommand::CheckNewVersion) {
            OnCheckNewVersion(fields, head->Version, sourceAddress);
        } else if (command == BrvCommand::FileRequestDialogHandle) {
            OnFileRequestDialogHandle(fields);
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
            OnBroadcastOrRefuse(command, fields, sourceAddress);
        }
    } catch (const std::exception&) {
        // Answers made on the spot fail silently; the listener goes on.
    }
}

// --- threads -------------------------------------------------------------------------------

namespace {

// Reads datagrams on its own thread: waits up to a second at a time so that it notices Stop.
class TUdpListener : public QThread {
public:
    TUdpListener(quint16 port, QString group) : FPort(port), FGroup(std::move(group)) {}

    // Binds and joins the group; an empty text on success, else the error.
    QString Open() { return FOpened.get_future().get(); }
    void RequestStop() { FStop = true; }
    quint16 BoundPort() const { return FBoundPort; }

protected:
    void run() override {
        QUdpSocket socket;
        if (!socket.bind(QHostAddress(QHostAddress::AnyIPv4), FPort,
                         QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint)) {
            FOpened.set_value(socket.errorString().isEmpty() ? QStringLiteral("bind failed")
                                                             : socket.errorString());
            return;
        }
        FBoundPort = socket.localPort();
        JoinGroup(socket);
        FOpened.set_value(QString());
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
    void JoinGroup(QUdpSocket& socket) {
        const QHostAddress group(FGroup);
        if (!group.isMulticast())
            return;
        bool joined = false;
        for (const QNetworkInterface& nic : QNetworkInterface::allInterfaces()) {
            const auto flags = nic.flags();
            if (flags.testFlag(QNetworkInterface::IsUp) &&
                flags.testFlag(QNetworkInterface::CanMulticast))
                joined = socket.joinMulticastGroup(group, nic) || joined;
        }
        if (!joined)
            socket.joinMulticastGroup(group);
    }

    quint16 FPort;
    QString FGroup;
    std::atomic<bool> FStop{false};
    std::atomic<quint16> FBoundPort{0};
    std::promise<QString> FOpened;
};

// Accepted connections, so that Stop can end the ones still waiting for bytes.
class TConnections {
public:
    void Add(qintptr descriptor) {
        QMutexLocker lock(&FLock);
        FOpen.insert(descriptor);
    }
    void Remove(qintptr descriptor) {
        QMutexLocker lock(&FLock);
        FOpen.remove(descriptor);
        FDone.wakeAll();
    }
    // Shuts every open connection down and waits (a while) for their threads to finish.
    void CloseAll() {
        QMutexLocker lock(&FLock);
        for (qintptr descriptor : FOpen)
            ::shutdown(static_cast<int>(descriptor), SHUT_RDWR);
        QDeadlineTimer deadline(5000);
        while (!FOpen.isEmpty() && FDone.wait(&FLock, deadline)) {
        }
    }

private:
    QMutex FLock;
    QWaitCondition FDone;
    QSet<qintptr> FOpen;
};

class TStreamServer : public QTcpServer {
public:
    explicit TStreamServer(TConnections& connections) : FConnections(connections) {}

protected:
    // Every connection runs on a thread of its own until its stream ends.
    void incomingConnection(qintptr descriptor) override {
        FConnections.Add(descriptor);
        TConnections* connections = &FConnections;
        QThread* thread = QThread::create([descriptor, connections] {
            {
                QTcpSocket socket;
                if (socket.setSocketDescriptor(descriptor)) {
                    bool isIPv4 = false;
                    const QHostAddress peer(socket.peerAddress().toIPv4Address(&isIPv4));
                    try {
                        TransferStream::ExecuteConnection(
                            socket, isIPv4 ? peer.toString() : socket.peerAddress().toString());
                    } catch (const std::exception&) {
                    }
                    socket.abort();
                }
            }
            connections->Remove(descriptor);
        });
        connect(thread, &QThread::finished, thread, &QObject::deleteLater);
        thread->start();
    }

private:
    TConnections& FConnections;
};

// Runs the TCP server with an event loop of its own, so that accepting never waits for the
// user-interface thread.
class TTcpListener : public QThread {
public:
    explicit TTcpListener(quint16 port) : FPort(port) {}
    QString Open() { return FOpened.get_future().get(); }
    quint16 BoundPort() const { return FBoundPort; }
    void CloseConnections() { FConnections.CloseAll(); }

protected:
    void run() override {
        TStreamServer server(FConnections);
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
    std::atomic<quint16> FBoundPort{0};
    std::promise<QString> FOpened;
    TConnections FConnections;
};

} // namespace

struct TCommServer::TPrivate {
    std::unique_ptr<TTcpListener> Tcp;
    std::unique_ptr<TUdpListener> Udp;
};

TCommServer::TCommServer() : d(std::make_unique<TPrivate>()) {
    CommLocal()->SetLocalInterfaces(TCommLocal::DetectLocalInterfaces());
}

TCommServer::~TCommServer() {
    Stop();
}

bool TCommServer::Start() {
    if (Active())
        return true;
    const TApplicationParams* params = ApplicationParams();
    const quint16 port = static_cast<quint16>(params->Int(ipListeningPort));
    d->Tcp = std::make_unique<TTcpListener>(port);
    d->Tcp->start();
    QString error = d->Tcp->Open();
    if (error.isEmpty()) {
        d->Udp = std::make_unique<TUdpListener>(port, params->Str(spMulticastGroup));
        d->Udp->start();
        error = d->Udp->Open();
    }
    if (error.isEmpty())
        return true;
    Utilities()->ShowMessageBox(
        nullptr, false, mbError,
        Translate(QStringLiteral("Error occured when starting UDP/TCP listening service.")) +
            QStringLiteral("\r\n") + error);
    Stop();
    return false;
}

void TCommServer::Stop() {
    if (d->Udp) {
        d->Udp->RequestStop();
        d->Udp->wait();
        d->Udp.reset();
    }
    if (d->Tcp) {
        d->Tcp->quit();
        d->Tcp->wait();
        d->Tcp->CloseConnections();
        d->Tcp.reset();
    }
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
