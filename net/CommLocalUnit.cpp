#include "net/CommLocalUnit.h"

#include "env/ParamsUnit.h"
#include "env/UILangUnit.h"
#include "env/UtilsUnit.h"
#include "net/CommConstsUnit.h"
#include "net/SmbMessageUnit.h"
#include "platform/AnsiCodec.h"
#include "platform/GlobalInstance.h"
#include "platform/IniFile.h"
#include "platform/TextFormat.h"

#include <QHostAddress>
#include <QNetworkInterface>

namespace {
QList<quint32> NetworksOf(const QStringList& lines);
} // namespace

TCommLocal::TCommLocal() = default;

QStringList TCommLocal::LocalInterfaces() const {
    QMutexLocker lock(&FLock);
    return FLocalInterfaces;
}

void TCommLocal::SetLocalInterfaces(const QStringList& interfaces) {
    const QList<quint32> networks = NetworksOf(interfaces);
    QMutexLocker lock(&FLock);
    FLocalInterfaces = interfaces;
    FLocalNetworks = networks;
}

namespace {

bool SameAddress(const QString& a, const QString& b) {
    if (a.isEmpty() || b.isEmpty())
        return false;
    const QHostAddress first(a), second(b);
    if (first.isNull() || second.isNull())
        return a.compare(b, Qt::CaseInsensitive) == 0;
    return first.isEqual(second, QHostAddress::TolerantConversion);
}

} // namespace

quint64 TCommLocal::ExpectUpdateStream(const QString& address) {
    static quint64 lastRequest = 0;
    QMutexLocker lock(&FLock);
    FUpdateRequest = ++lastRequest;
    FUpdatePeer = address;
    return FUpdateRequest;
}

void TCommLocal::EndUpdateRequest(quint64 request) {
    QMutexLocker lock(&FLock);
    if (request != FUpdateRequest)
        return;
    FUpdateRequest = 0;
    FUpdatePeer.clear();
}

quint64 TCommLocal::ClaimUpdateStream(const QString& address) {
    QMutexLocker lock(&FLock);
    if (FUpdateRequest == 0 || !SameAddress(address, FUpdatePeer))
        return 0;
    FUpdatePeer.clear();
    return FUpdateRequest;
}

bool TCommLocal::IsCurrentUpdateRequest(quint64 request) const {
    QMutexLocker lock(&FLock);
    return request != 0 && request == FUpdateRequest;
}

QString TCommLocal::AwaitedUpdatePeer() const {
    QMutexLocker lock(&FLock);
    return FUpdatePeer;
}

QStringList TCommLocal::DetectLocalInterfaces() {
    QStringList lines;
    for (const QNetworkInterface& nic : QNetworkInterface::allInterfaces()) {
        const auto flags = nic.flags();
        if (!flags.testFlag(QNetworkInterface::IsUp) ||
            flags.testFlag(QNetworkInterface::IsLoopBack))
            continue;
        for (const QNetworkAddressEntry& entry : nic.addressEntries())
            if (entry.ip().protocol() == QAbstractSocket::IPv4Protocol)
                lines.append(
                    QStringLiteral("%1=%2").arg(entry.ip().toString(), entry.netmask().toString()));
    }
    return lines;
}

bool TCommLocal::AutoReplyText(QString& text) const {
    const TApplicationParams* params = ApplicationParams();
    bool enabled = false;
    QString content;
    switch (OnlineState()) {
    case osBusy:
        enabled = params->Bool(bpState_Busy_AutoReply);
        content = params->Str(spState_Busy_AutoReplyContent);
        break;
    case osAway:
        enabled = params->Bool(bpState_Away_AutoReply);
        content = params->Str(spState_Away_AutoReplyContent);
        break;
    default:
        text.clear();
        return false;
    }
    text =
        Fmt(QStringLiteral("[%s]: %s"), Translate(QStringLiteral("Auto-reply Message")), content);
    return enabled;
}

namespace {

// The address and the network ("address & netmask") of an "address=netmask" line; a network of
// 0 when the line is not one.
struct TInterfaceLine {
    QStringView Address;
    quint32 Network = 0;
};

TInterfaceLine ReadInterfaceLine(QStringView line) {
    const qsizetype equals = line.indexOf(QLatin1Char('='));
    if (equals < 0)
        return {line.trimmed(), 0};
    const QStringView address = line.left(equals).trimmed();
    const auto ip = ParseIPv4Address(address);
    const auto mask = ParseIPv4Address(line.mid(equals + 1).trimmed());
    if (!ip || !mask)
        return {address, 0};
    return {address, *ip & *mask};
}

QList<quint32> NetworksOf(const QStringList& lines) {
    QList<quint32> networks;
    for (const QString& line : lines)
        networks.append(ReadInterfaceLine(line).Network);
    return networks;
}

// The first peer line (in the peer's order) on a network of `localNetworks`.
bool MatchLines(const QList<QStringView>& peer, const QList<quint32>& localNetworks,
                QString& address) {
    for (const QStringView line : peer) {
        const TInterfaceLine read = ReadInterfaceLine(line);
        if (read.Network != 0 && localNetworks.contains(read.Network)) {
            address = read.Address.toString();
            return true;
        }
    }
    address.clear();
    return false;
}

} // namespace

bool TCommLocal::MatchInterfaces(const QStringList& peer, const QStringList& local,
                                 QString& address) {
    QList<QStringView> lines;
    for (const QString& line : peer)
        lines.append(line);
    return MatchLines(lines, NetworksOf(local), address);
}

bool TCommLocal::MatchInterface(const QString& peerInterfaces, QString& address) const {
    QList<QStringView> peer;
    for (const QStringView line : QStringView(peerInterfaces).split(QLatin1Char('\n')))
        if (!line.trimmed().isEmpty())
            peer.append(line.trimmed());
    QMutexLocker lock(&FLock);
    return MatchLines(peer, FLocalNetworks, address);
}

QStringList TCommLocal::EnabledBroadcastAddresses(const QString& list) {
    QStringList addresses;
    for (const QString& entry : list.split(QLatin1Char('\t'), Qt::SkipEmptyParts))
        if (entry.startsWith(QLatin1Char('+')) && entry.size() > 1)
            addresses.append(entry.mid(1).trimmed());
    return addresses;
}

bool TCommLocal::GetBroadcastList(QStringList& addresses) const {
    addresses = EnabledBroadcastAddresses(ApplicationParams()->Str(spUDPBroadcastIPList));
    return true;
}

QString TCommLocal::GetUpdateFileList(const QString& askerVersion) const {
    const QString ownVersion = Utilities()->VersionText();
    if (ownVersion.isEmpty())
        return QString();
    try {
        const TIniFile description(Utilities()->GetAppPath() + QStringLiteral("Update.ini"));
        const auto files =
            description.ReadSectionValues(Fmt(QStringLiteral("%s_%s"), ownVersion, askerVersion));
        if (files.isEmpty())
            return QString();
        QString list;
        for (const auto& entry : files)
            list += entry.second + QStringLiteral("\r\n");
        return list + QStringLiteral("Update.ini\r\n");
    } catch (const EIniFileError&) {
        return QString();
    }
}

namespace {
TGlobalInstance<TCommLocal> commLocalInstance;
} // namespace

TCommLocal* CommLocal() {
    return commLocalInstance.Get([] { return std::make_unique<TCommLocal>(); });
}

void ReleaseCommLocal() {
    commLocalInstance.Release();
}

namespace ConsoleMessages {

namespace {

// The first `count` UTF-16 units of `text`, without a surrogate pair cut in half.
QString Cut(const QString& text, int count) {
    QString cut = text.left(count);
    if (!cut.isEmpty() && cut.back().isHighSurrogate())
        cut.chop(1);
    return cut;
}

} // namespace

int Send(const QString& recipient, const QString& sender, const QString& message) {
    const QString from = sender.isEmpty() ? Utilities()->GetLoginUserName() : sender;
    return SmbMessage::Send(Cut(recipient, RecipientBuffer - 1), Cut(from, SenderBuffer - 1),
                            Cut(message, MessageBuffer - 1));
}

QString ResultText(int result, const QString& recipient, const QString& sender) {
    switch (result) {
    case crAccessDenied:
        return Fmt(Translate(QStringLiteral(
                       "The user: %s does not have access to the requested information.")),
                   recipient);
    case crNotSupported:
        return Translate(QStringLiteral("This network request is not supported."));
    case crInvalidParameter:
        return Translate(QStringLiteral("The specified parameter is invalid."));
    case crNetworkFailure:
        return Translate(QStringLiteral("A general failure occurred in the network hardware."));
    case crUserNotFound:
        return Fmt(Translate(QStringLiteral("The user name: %s could not be found.")), sender);
    case crTextUnencodable:
        return Fmt(Translate(QStringLiteral(
                       "Not sent: the text has characters that code page %s cannot hold.")),
                   QString::fromLatin1(TAnsiCodec::Local().Name()));
    case crNameUnencodable:
        return Fmt(Translate(QStringLiteral("Not sent: the sender or recipient name has "
                                            "characters that code page %s cannot hold.")),
                   QString::fromLatin1(TAnsiCodec::Local().Name()));
    default:
        return Fmt(Translate(QStringLiteral("Can not send console message to: %s")), recipient);
    }
}

QString FailureStatus(int result, const QString& recipient, const QString& sender) {
    if (result == crTextUnencodable || result == crNameUnencodable)
        return ResultText(result, recipient, sender);
    return Translate(QStringLiteral("Error occurred."));
}

} // namespace ConsoleMessages
