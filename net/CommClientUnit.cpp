#include "net/CommClientUnit.h"

#include "env/ParamsUnit.h"
#include "env/UILangUnit.h"
#include "env/UtilsUnit.h"
#include "net/MailslotUnit.h"
#include "platform/Environment.h"
#include "platform/TextFormat.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QHostInfo>
#include <QNetworkDatagram>
#include <QNetworkProxy>
#include <QThread>
#include <QThreadPool>
#include <QUdpSocket>

namespace {

quint16 Port() {
    return static_cast<quint16>(ApplicationParams()->Int(ipListeningPort));
}

QString OwnId() {
    return ApplicationParams()->Str(spBRVId);
}

// TAB and "," separate fields and lists on the wire; a nickname never carries them.
QString OwnNickname() {
    QString nickname = ApplicationParams()->Str(spNickname);
    return nickname.remove(QLatin1Char('\t')).remove(QLatin1Char(','));
}

quint16 OwnLangId() {
    return Platform::SystemLangId();
}

// The command, the protocol version and the own language id: how most datagrams begin.
TDatagramBuilder Head(const QByteArray& command) {
    TDatagramBuilder builder(command);
    builder.Add(ProtocolVersion).Add(OwnLangId());
    return builder;
}

// State, nickname, computer name and id, then four placeholders: how the file request datagrams
// end.
QByteArray RequesterTail(TDatagramBuilder builder) {
    return builder.Add(CommLocal()->OnlineState())
        .Add(OwnNickname())
        .Add(Utilities()->GetLocalComputerName())
        .Add(OwnId())
        .Placeholders(4)
        .Bytes();
}

// State, nickname, computer name, version, id, the reserved field with the own capabilities
// (existing installations read and drop it) and two placeholders: how the presence datagrams
// end.
QByteArray PresenceTail(TDatagramBuilder builder) {
    return builder.Add(CommLocal()->OnlineState())
        .Add(OwnNickname())
        .Add(Utilities()->GetLocalComputerName())
        .Add(Utilities()->VersionText())
        .Add(OwnId())
        .Add(PeerCapabilities::Announcement())
        .Placeholders(2)
        .Bytes();
}

// Nickname, computer name and five placeholders: how broadcasts and refusals go on.
TDatagramBuilder NamedHead(const QByteArray& command) {
    TDatagramBuilder builder = Head(command);
    builder.Add(OwnNickname()).Add(Utilities()->GetLocalComputerName()).Placeholders(5);
    return builder;
}

// A peer is reached at its address when that is a dotted IPv4 address, else by its name.
QString PeerHost(const QString& computerName, const QString& address) {
    return IsIPv4Address(address) ? address : computerName;
}

// A socket for datagrams to peers on the LAN. Without a proxy setting of its own a socket asks
// the system proxy configuration at its first use, which for one datagram costs more than the
// send: in a burst of logons every peer answers every other one.
class TDatagramSocket : public QUdpSocket {
public:
    TDatagramSocket() { setProxy(QNetworkProxy(QNetworkProxy::NoProxy)); }
};

void WriteTo(QUdpSocket& socket, const QByteArray& datagram, const QHostAddress& address) {
    if (socket.writeDatagram(datagram, address, Port()) != datagram.size())
        throw ENetworkError(
            Fmt(QStringLiteral("%s: %s"), address.toString(), socket.errorString()).toStdString());
}

// The threads that send datagrams in the background. The application waits for them when it
// ends, so that no send is still running while Qt's network parts are torn down.
QThreadPool& BackgroundSends() {
    static QThreadPool pool;
    static const bool waitsAtExit = [] {
        // No idle thread is left to end at exit, when its teardown could outlast the process.
        pool.setExpiryTimeout(0);
        qAddPostRoutine([] { pool.waitForDone(); });
        return true;
    }();
    Q_UNUSED(waitsAtExit);
    return pool;
}

// Runs `work` on a background thread, ignoring its failures.
template <typename TWork> void RunDetached(TWork work) {
    BackgroundSends().start([work] {
        try {
            work();
        } catch (const std::exception&) {
        }
    });
}

} // namespace

QString TCommClient::HostAddressOf(const QString& host) {
    if (IsIPv4Address(host))
        return host;
    const QHostInfo info = QHostInfo::fromName(host);
    for (const QHostAddress& address : info.addresses())
        if (address.protocol() == QAbstractSocket::IPv4Protocol)
            return address.toString();
    throw ENetworkError(Fmt(QStringLiteral("Unknown host: %s"), host).toStdString());
}

QString TCommClient::PeerAddressOf(const QString& computerName, const QString& address) {
    return HostAddressOf(PeerHost(computerName, address));
}

void TCommClient::SendDatagram(const QByteArray& datagram, const QString& host) {
    const QHostAddress address(HostAddressOf(host));
    TDatagramSocket socket;
    WriteTo(socket, datagram, address);
}

void TCommClient::SendToGroup(const QByteArray& datagram) {
    const TApplicationParams* params = ApplicationParams();
    TDatagramSocket socket;
    if (params->Bool(bpUseUDPIPMulticast)) {
        const QHostAddress group(params->Str(spMulticastGroup));
        if (!group.isMulticast() || group.protocol() != QAbstractSocket::IPv4Protocol)
            throw ENetworkError(
                Fmt(QStringLiteral("Invalid multicast group: %s"), params->Str(spMulticastGroup))
                    .toStdString());
        if (!socket.bind(QHostAddress(QHostAddress::AnyIPv4), 0))
            throw ENetworkError(socket.errorString().toStdString());
        socket.setSocketOption(QAbstractSocket::MulticastTtlOption, params->Int(ipTimeToLive));
        // The sender hears its own datagram, as every peer does.
        socket.setSocketOption(QAbstractSocket::MulticastLoopbackOption, 1);
        WriteTo(socket, datagram, group);
        return;
    }
    QStringList addresses;
    CommLocal()->GetBroadcastList(addresses);
    for (const QString& address : addresses)
        WriteTo(socket, datagram, QHostAddress(address));
}

QByteArray TCommClient::LogonDatagram(const QStringList& interfaces) {
    QString interfaceList;
    for (const QString& line : interfaces)
        interfaceList += line + QStringLiteral("\r\n");
    TDatagramBuilder builder = Head(BrvCommand::Logon);
    builder.Add(interfaceList);
    return PresenceTail(builder);
}

QByteArray TCommClient::PresenceDatagram(const QByteArray& command) {
    return PresenceTail(Head(command));
}

QByteArray TCommClient::CheckNetworkStateDatagram() {
    return TDatagramBuilder(BrvCommand::CheckNetworkState)
        .Add(ProtocolVersion)
        .Add(OwnId())
        .Bytes();
}

QByteArray TCommClient::CheckSignalDatagram() {
    return TDatagramBuilder(BrvCommand::CheckSignal).Add(ProtocolVersion).Add(OwnId()).Bytes();
}

QByteArray TCommClient::CheckSignalReplyDatagram() {
    return TDatagramBuilder(BrvCommand::CheckSignalReply).Add(ProtocolVersion).Add(OwnId()).Bytes();
}

QByteArray TCommClient::BroadcastDatagram(const QString& summary, const QByteArray& body) {
    return NamedHead(BrvCommand::Broadcast)
        .Add(QString(summary).remove(QLatin1Char('\t')))
        .Add(body)
        .Bytes();
}

QByteArray TCommClient::RefuseDatagram(const QString& refusalText) {
    return NamedHead(BrvCommand::Refuse).Add(refusalText).Bytes();
}

QByteArray TCommClient::CheckNewVersionDatagram() {
    return TDatagramBuilder(BrvCommand::CheckNewVersion)
        .Add(ProtocolVersion)
        .Add(Utilities()->GetLocalComputerName())
        .Add(Utilities()->VersionText())
        .Add(OwnId())
        .Placeholders(4)
        .Bytes();
}

QByteArray TCommClient::ReplyCheckNewVersionDatagram(const QString& fileList) {
    return Head(BrvCommand::ReplyCheckNewVersion)
        .Add(OwnNickname())
        .Add(Utilities()->GetLocalComputerName())
        .Add(Utilities()->VersionText())
        .Placeholders(5)
        .Add(fileList)
        .Bytes();
}

QByteArray TCommClient::UpdateFilesTransferRequestDatagram(const QString& fileList) {
    return TDatagramBuilder(BrvCommand::UpdateFilesTransferRequest)
        .Add(ProtocolVersion)
        .Add(Utilities()->GetLocalComputerName())
        .Placeholders(5)
        .Add(fileList)
        .Bytes();
}

QByteArray TCommClient::FileRequestDatagram(qint32 requestHandle) {
    return RequesterTail(Head(BrvCommand::FileRequest).Add(requestHandle));
}

QByteArray TCommClient::FileRequestReplyDatagram(qint32 requestHandle, bool accepted,
                                                 const QString& replyText) {
    return Head(BrvCommand::FileRequestReply)
        .Add(requestHandle)
        .Add(QByteArray(accepted ? "+" : "-"))
        .Add(OwnNickname())
        .Add(Utilities()->GetLocalComputerName())
        .Placeholders(5)
        .Add(replyText)
        .Bytes();
}

QByteArray TCommClient::FileRequestDialogHandleDatagram(qint32 requestHandle, qint32 dialogHandle) {
    return TDatagramBuilder(BrvCommand::FileRequestDialogHandle)
        .Add(ProtocolVersion)
        .Add(requestHandle)
        .Add(dialogHandle)
        .Placeholders(5)
        .Bytes();
}

QByteArray TCommClient::FileRequestCanceledDatagram(qint32 dialogHandle, qint32 requestHandle) {
    return RequesterTail(
        Head(BrvCommand::FileRequestCanceled).Add(requestHandle).Add(dialogHandle));
}

QByteArray TCommClient::MessageFirstLine(const QString& summary) {
    QString oneLine = summary;
    oneLine.replace(QLatin1String("\r\n"), QLatin1String("\t"));
    oneLine.replace(QLatin1Char('\r'), QLatin1Char('\t'))
        .replace(QLatin1Char('\n'), QLatin1Char('\t'));
    return Head(BrvCommand::Message)
        .Add(OwnNickname())
        .Add(Utilities()->GetLocalComputerName())
        .Add(OwnId())
        .Placeholders(4)
        .Add(oneLine)
        .Bytes();
}

void TCommClient::SendLogon() {
    SendToGroup(LogonDatagram(CommLocal()->LocalInterfaces()));
}

void TCommClient::SendLogonTo(const QString& peerAddress) {
    SendDatagram(LogonDatagram(CommLocal()->LocalInterfaces()), peerAddress);
}

void TCommClient::SendPresence(const QByteArray& command, const QString& peerAddress) {
    SendDatagram(PresenceDatagram(command), peerAddress);
}

bool TCommClient::SendBroadcast(const QString& summary, const QByteArray& body) {
    SendToGroup(BroadcastDatagram(summary, body));
    return true;
}

void TCommClient::SendRefuse(const QString& peerAddress) {
    QString text;
    CommLocal()->AutoReplyText(text);
    SendDatagram(RefuseDatagram(text), peerAddress);
}

void TCommClient::SendCheckNetworkState() {
    TDatagramSocket socket;
    WriteTo(socket, CheckNetworkStateDatagram(), QHostAddress(QHostAddress::Broadcast));
}

void TCommClient::SendCheckSignal(const QString& addresses) {
    const QByteArray datagram = CheckSignalDatagram();
    for (const QString& address : addresses.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        try {
            SendDatagram(datagram, address.trimmed());
        } catch (const std::exception&) {
            // One unreachable peer must not keep the others from being asked.
        }
    }
}

void TCommClient::StartCheckSignal(const QString& addresses) {
    RunDetached([this, addresses] { SendCheckSignal(addresses); });
}

void TCommClient::StartLogon() {
    RunDetached([this] { SendLogon(); });
}

void TCommClient::SendCheckSignalReply(const QString& peerAddress) {
    try {
        SendDatagram(CheckSignalReplyDatagram(), peerAddress);
    } catch (const std::exception&) {
    }
}

void TCommClient::SendCheckNewVersion() {
    SendToGroup(CheckNewVersionDatagram());
}

void TCommClient::SendReplyCheckNewVersion(const QString& computerName, const QString& address,
                                           const QString& askerVersion) {
    const QString files = CommLocal()->GetUpdateFileList(askerVersion);
    if (files.isEmpty())
        return;
    SendDatagram(ReplyCheckNewVersionDatagram(files), address.isEmpty() ? computerName : address);
}

void TCommClient::SendUpdateFilesTransferRequest(const QString& computerName,
                                                 const QString& address, const QString& fileList) {
    SendDatagram(UpdateFilesTransferRequestDatagram(fileList), PeerHost(computerName, address));
}

void TCommClient::SendFileRequest(const QString& computerName, const QString& address,
                                  qint32 requestHandle) {
    SendDatagram(FileRequestDatagram(requestHandle), PeerHost(computerName, address));
}

void TCommClient::SendFileRequestReply(const QString& computerName, const QString& address,
                                       qint32 requestHandle, bool refused, bool accepted,
                                       const QString& replyText) {
    SendDatagram(FileRequestReplyDatagram(requestHandle, !refused && accepted, replyText),
                 PeerHost(computerName, address));
}

void TCommClient::SendFileRequestDialogHandle(const QString& computerName, const QString& address,
                                              qint32 requestHandle, qint32 dialogHandle) {
    SendDatagram(FileRequestDialogHandleDatagram(requestHandle, dialogHandle),
                 PeerHost(computerName, address));
}

void TCommClient::SendFileRequestCanceled(const QString& computerName, const QString& address,
                                          qint32 dialogHandle, qint32 requestHandle) {
    SendDatagram(FileRequestCanceledDatagram(dialogHandle, requestHandle),
                 PeerHost(computerName, address));
}

QStringList TCommClient::SendConsoleMessages(QList<TConsigneeDetail>& recipients,
                                             const QString& senderName, const QString& message) {
    QStringList errors;
    for (TConsigneeDetail& recipient : recipients) {
        if (QThread::currentThread()->isInterruptionRequested())
            break;
        const int result = ConsoleMessages::Send(recipient.Name, senderName, message);
        if (result == ConsoleMessages::crSuccess) {
            recipient.Status.clear();
            continue;
        }
        // Each line names its recipient, so that one box can tell the failures apart.
        const QString error = ConsoleMessages::ResultText(result, recipient.Name, senderName);
        errors.append(error.contains(recipient.Name)
                          ? error
                          : Fmt(QStringLiteral("%s: %s"), recipient.Name, error));
        recipient.Status = ConsoleMessages::FailureStatus(result, recipient.Name, senderName);
    }
    return errors;
}

void TCommClient::SendConsoleMessagesMailslot(QList<TConsigneeDetail>& recipients,
                                              const QString& senderName, const QString& message) {
    const QString sender = senderName.isEmpty() ? Utilities()->GetLocalComputerName() : senderName;
    for (TConsigneeDetail& recipient : recipients) {
        if (Mailslot::Send(recipient.Name, sender, message))
            recipient.Status.clear();
        else
            recipient.Status = Translate(QStringLiteral("Error occurred."));
    }
}

void WaitForBackgroundSends() {
    BackgroundSends().waitForDone();
}

TCommClient* CommClient() {
    static TCommClient client;
    return &client;
}
