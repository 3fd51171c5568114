#include "net/MailslotUnit.h"

#include "env/UtilsUnit.h"
#include "net/CommConstsUnit.h"
#include "net/CommLocalUnit.h"
#include "platform/AnsiCodec.h"
#include "platform/HostLookup.h"

#include <QElapsedTimer>
#include <QNetworkProxy>
#include <QRandomGenerator>
#include <QUdpSocket>
#include <QtEndian>

#include <functional>

namespace Mailslot {

namespace {

constexpr int NameLength = 15;
constexpr int EncodedLength = 32;
constexpr quint16 TypeNB = 0x0020;
constexpr quint16 TypeNBSTAT = 0x0021;
constexpr quint16 ClassIN = 0x0001;
constexpr quint8 SmbTransaction = 0x25;
constexpr quint16 MailslotWriteOpcode = 1;
constexpr quint16 SecondClassMailslot = 2;
const QByteArray MessengerMailslot = QByteArrayLiteral("\\MAILSLOT\\MESSNGR");

void PutBig16(QByteArray& bytes, quint16 value) {
    bytes.append(static_cast<char>(value >> 8)).append(static_cast<char>(value & 0xFF));
}

void PutBig32(QByteArray& bytes, quint32 value) {
    PutBig16(bytes, static_cast<quint16>(value >> 16));
    PutBig16(bytes, static_cast<quint16>(value & 0xFFFF));
}

void PutLittle16(QByteArray& bytes, quint16 value) {
    bytes.append(static_cast<char>(value & 0xFF)).append(static_cast<char>(value >> 8));
}

quint16 Big16At(const QByteArray& bytes, int offset) {
    return qFromBigEndian<quint16>(bytes.constData() + offset);
}

class TSocket : public QUdpSocket {
public:
    TSocket() { setProxy(QNetworkProxy(QNetworkProxy::NoProxy)); }
};

// The directed broadcast address of every local IPv4 network.
QList<QHostAddress> LocalBroadcasts() {
    QList<QHostAddress> broadcasts;
    for (const QString& line : TCommLocal::DetectLocalInterfaces()) {
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        const auto address = ParseIPv4Address(QStringView(line).left(equals));
        const auto mask = ParseIPv4Address(QStringView(line).mid(equals + 1));
        if (equals < 0 || !address || !mask)
            continue;
        const QHostAddress broadcast(*address | ~*mask);
        if (!broadcasts.contains(broadcast))
            broadcasts.append(broadcast);
    }
    return broadcasts;
}

// Sends `request` to each destination, up to QueryCount times QueryRetryMs apart, and gives the
// first answer that `accepts` takes; empty when none does.
QByteArray AskNameService(const QByteArray& request, const QList<QHostAddress>& destinations,
                          const std::function<bool(const QByteArray&)>& accepts) {
    TSocket socket;
    if (destinations.isEmpty() || !socket.bind(QHostAddress(QHostAddress::AnyIPv4), 0))
        return {};
    QByteArray answer(MaxAnswerSize, '\0');
    for (int attempt = 0; attempt < QueryCount; ++attempt) {
        for (const QHostAddress& destination : destinations)
            socket.writeDatagram(request, destination, NameServicePort);
        QElapsedTimer waited;
        waited.start();
        for (qint64 left = QueryRetryMs; left > 0; left = QueryRetryMs - waited.elapsed()) {
            if (!socket.hasPendingDatagrams() && !socket.waitForReadyRead(static_cast<int>(left)))
                break;
            while (socket.hasPendingDatagrams()) {
                const qint64 size = socket.readDatagram(answer.data(), answer.size());
                if (size > 0 && accepts(answer.left(size)))
                    return answer.left(size);
            }
        }
    }
    return {};
}

quint16 NewTransactionId() {
    return static_cast<quint16>(QRandomGenerator::global()->bounded(1, 0x10000));
}

QHostAddress QueryName(const QString& name) {
    const quint16 id = NewTransactionId();
    const QByteArray answer = AskNameService(
        NameQueryRequest(id, EncodeName(name, MessengerSuffix)), LocalBroadcasts(),
        [id](const QByteArray& packet) { return ReadNameQueryResponse(packet, id).has_value(); });
    if (answer.isEmpty())
        return {};
    return QHostAddress(*ReadNameQueryResponse(answer, id));
}

// The name of the record that starts at `at` (labels or a pointer) skipped: the offset after it,
// or -1 when the packet ends first.
int SkipRecordName(const QByteArray& packet, int at) {
    while (at < packet.size()) {
        const auto length = static_cast<quint8>(packet[at]);
        if ((length & 0xC0) == 0xC0)
            return at + 2 <= packet.size() ? at + 2 : -1;
        at += 1 + length;
        if (length == 0)
            return at;
    }
    return -1;
}

// The header of a positive answer to `transactionId` with at least one record: the offset of
// that record, or -1.
int FirstAnswerRecord(const QByteArray& packet, quint16 transactionId) {
    constexpr int HeaderSize = 12;
    if (packet.size() < HeaderSize || Big16At(packet, 0) != transactionId)
        return -1;
    const quint16 flags = Big16At(packet, 2);
    const bool isResponse = (flags & 0x8000) != 0;
    const bool isQuery = (flags & 0x7800) == 0;
    if (!isResponse || !isQuery || (flags & 0x000F) != 0 || Big16At(packet, 6) == 0)
        return -1;
    return HeaderSize;
}

} // namespace

QByteArray EncodeName(const QString& name, quint8 suffix) {
    QByteArray plain = TAnsiCodec::Local().FromUnicode(name.toUpper()).left(NameLength);
    plain = plain.leftJustified(NameLength, ' ');
    plain.append(static_cast<char>(suffix));
    return EncodeBytes(plain);
}

QByteArray EncodeBytes(const QByteArray& plain) {
    QByteArray encoded;
    encoded.append(static_cast<char>(EncodedLength));
    for (const char byte : plain) {
        const auto value = static_cast<quint8>(byte);
        encoded.append(static_cast<char>('A' + (value >> 4)));
        encoded.append(static_cast<char>('A' + (value & 0x0F)));
    }
    encoded.append('\0');
    return encoded;
}

QByteArray DecodeName(const QByteArray& packet, int offset) {
    if (offset < 0 || offset + 1 + EncodedLength > packet.size() ||
        static_cast<quint8>(packet[offset]) != EncodedLength)
        return {};
    QByteArray plain;
    for (int i = offset + 1; i < offset + 1 + EncodedLength; i += 2) {
        const int high = packet[i] - 'A';
        const int low = packet[i + 1] - 'A';
        if (high < 0 || high > 15 || low < 0 || low > 15)
            return {};
        plain.append(static_cast<char>(high << 4 | low));
    }
    return plain;
}

QByteArray MessengerRecord(const QString& sender, const QString& recipient, const QString& text) {
    const TAnsiCodec& codec = TAnsiCodec::Local();
    QByteArray record = codec.FromUnicode(sender);
    record.append('\0').append(codec.FromUnicode(recipient));
    record.append('\0').append(codec.FromUnicode(text));
    record.append('\0');
    return record;
}

QByteArray MailslotWrite(const QByteArray& data) {
    constexpr int HeaderSize = 32;
    constexpr int SetupCount = 3;
    constexpr int WordCount = 14 + SetupCount;
    constexpr int BytesAt = HeaderSize + 1 + 2 * WordCount + 2;
    const int dataOffset = BytesAt + static_cast<int>(MessengerMailslot.size()) + 1;

    QByteArray smb;
    smb.append("\xFFSMB", 4);
    smb.append(static_cast<char>(SmbTransaction));
    smb.append(HeaderSize - smb.size(), '\0'); // status, flags, ids: all zero
    smb.append(static_cast<char>(WordCount));
    PutLittle16(smb, 0);                                    // total parameter count
    PutLittle16(smb, static_cast<quint16>(data.size()));    // total data count
    PutLittle16(smb, 0);                                    // max parameter count
    PutLittle16(smb, 0);                                    // max data count
    smb.append('\0').append('\0');                          // max setup count, reserved
    PutLittle16(smb, 0);                                    // flags
    smb.append(4, '\0');                                    // timeout
    PutLittle16(smb, 0);                                    // reserved
    PutLittle16(smb, 0);                                    // parameter count
    PutLittle16(smb, static_cast<quint16>(dataOffset));     // parameter offset
    PutLittle16(smb, static_cast<quint16>(data.size()));    // data count
    PutLittle16(smb, static_cast<quint16>(dataOffset));     // data offset
    smb.append(static_cast<char>(SetupCount)).append('\0'); // setup count, reserved
    PutLittle16(smb, MailslotWriteOpcode);
    PutLittle16(smb, 0); // priority
    PutLittle16(smb, SecondClassMailslot);
    PutLittle16(smb, static_cast<quint16>(dataOffset - BytesAt + data.size())); // byte count
    smb.append(MessengerMailslot).append('\0');
    smb.append(data);
    return smb;
}

QByteArray DirectUniqueDatagram(quint16 datagramId, quint32 sourceAddress, quint16 sourcePort,
                                const QByteArray& sourceName, const QByteArray& destinationName,
                                const QByteArray& userData) {
    QByteArray datagram;
    datagram.append('\x10'); // direct unique datagram
    datagram.append('\x02'); // first fragment, no more, B node
    PutBig16(datagram, datagramId);
    PutBig32(datagram, sourceAddress);
    PutBig16(datagram, sourcePort);
    PutBig16(datagram,
             static_cast<quint16>(sourceName.size() + destinationName.size() + userData.size()));
    PutBig16(datagram, 0); // packet offset
    datagram.append(sourceName).append(destinationName).append(userData);
    return datagram;
}

QByteArray NameQueryRequest(quint16 transactionId, const QByteArray& encodedName) {
    QByteArray request;
    PutBig16(request, transactionId);
    PutBig16(request, 0x0110); // query, recursion desired, broadcast
    PutBig16(request, 1);      // one question
    PutBig16(request, 0);
    PutBig16(request, 0);
    PutBig16(request, 0);
    request.append(encodedName);
    PutBig16(request, TypeNB);
    PutBig16(request, ClassIN);
    return request;
}

std::optional<quint32> ReadNameQueryResponse(const QByteArray& packet, quint16 transactionId) {
    const int record = FirstAnswerRecord(packet, transactionId);
    const int at = record < 0 ? -1 : SkipRecordName(packet, record);
    // type, class, time to live, data length, then flags and address of the first entry
    if (at < 0 || at + 16 > packet.size() || Big16At(packet, at) != TypeNB ||
        Big16At(packet, at + 8) < 6)
        return std::nullopt;
    return qFromBigEndian<quint32>(packet.constData() + at + 12);
}

QByteArray NodeStatusRequest(quint16 transactionId) {
    QByteArray wildcard(16, '\0');
    wildcard[0] = '*';
    QByteArray request;
    PutBig16(request, transactionId);
    PutBig16(request, 0x0000); // query, unicast, no recursion
    PutBig16(request, 1);      // one question
    PutBig16(request, 0);
    PutBig16(request, 0);
    PutBig16(request, 0);
    request.append(EncodeBytes(wildcard));
    PutBig16(request, TypeNBSTAT);
    PutBig16(request, ClassIN);
    return request;
}

QString ReadNodeStatusResponse(const QByteArray& packet, quint16 transactionId) {
    constexpr int EntrySize = 18; // 16 bytes of name, 2 of flags
    constexpr quint16 GroupName = 0x8000;
    const int record = FirstAnswerRecord(packet, transactionId);
    const int at = record < 0 ? -1 : SkipRecordName(packet, record);
    // type, class, time to live, data length, then the number of names and the names
    if (at < 0 || at + 11 > packet.size() || Big16At(packet, at) != TypeNBSTAT)
        return {};
    const int dataEnd = at + 10 + Big16At(packet, at + 8);
    const int count = static_cast<quint8>(packet[at + 10]);
    const int entries = at + 11;
    if (dataEnd > packet.size() || entries + count * EntrySize > dataEnd)
        return {};
    QByteArray workstation;
    for (int i = 0; i < count; ++i) {
        const QByteArray entry = packet.mid(entries + i * EntrySize, EntrySize);
        if (Big16At(entry, 16) & GroupName)
            continue;
        QByteArray name = entry.left(NameLength);
        while (name.endsWith(' ') || name.endsWith('\0'))
            name.chop(1);
        if (name.isEmpty())
            continue;
        if (entry[NameLength] == MessengerSuffix)
            return TAnsiCodec::Local().ToUnicode(name);
        if (entry[NameLength] == WorkstationSuffix && workstation.isEmpty())
            workstation = name;
    }
    return TAnsiCodec::Local().ToUnicode(workstation);
}

QString NodeStatusName(const QHostAddress& address) {
    const quint16 id = NewTransactionId();
    const QByteArray answer =
        AskNameService(NodeStatusRequest(id), {address}, [id](const QByteArray& packet) {
            return !ReadNodeStatusResponse(packet, id).isEmpty();
        });
    return ReadNodeStatusResponse(answer, id);
}

QHostAddress Resolve(const QString& recipient) {
    if (IsIPv4Address(recipient))
        return QHostAddress(recipient);
    if (recipient.trimmed().isEmpty())
        return {};
    const QHostAddress queried = QueryName(recipient);
    if (!queried.isNull())
        return queried;
    return HostLookup::FirstIPv4(recipient, ResolverTimeoutMs);
}

bool Send(const QString& recipient, const QString& sender, const QString& text) {
    const QHostAddress address = Resolve(recipient);
    if (address.isNull())
        return false;
    const QString name = IsIPv4Address(recipient) ? NodeStatusName(address) : recipient;
    if (name.isEmpty())
        return false;
    TSocket socket;
    // Datagrams come from port 138 where the system lets this program bind it.
    if (!socket.bind(QHostAddress(QHostAddress::AnyIPv4), DatagramPort) &&
        !socket.bind(QHostAddress(QHostAddress::AnyIPv4), 0))
        return false;
    socket.connectToHost(address, DatagramPort);
    if (!socket.waitForConnected(1000))
        return false;
    const QByteArray datagram = DirectUniqueDatagram(
        static_cast<quint16>(QRandomGenerator::global()->bounded(0x10000)),
        socket.localAddress().toIPv4Address(), socket.localPort(),
        EncodeName(Utilities()->GetLocalComputerName(), WorkstationSuffix),
        EncodeName(name, MessengerSuffix), MailslotWrite(MessengerRecord(sender, name, text)));
    return socket.write(datagram) == datagram.size();
}

} // namespace Mailslot
