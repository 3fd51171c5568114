#include "net/SmbMessageUnit.h"

#include "env/UtilsUnit.h"
#include "net/CommConstsUnit.h"
#include "net/CommLocalUnit.h"
#include "net/MailslotUnit.h"
#include "platform/AnsiCodec.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QNetworkProxy>
#include <QTcpSocket>
#include <QtEndian>

namespace SmbMessage {

namespace {

using namespace ConsoleMessages;

constexpr int HeaderSize = 32;
constexpr int StatusAt = 5;
constexpr int FlagsAt = 9;
constexpr int Flags2At = 10;
constexpr int PidAt = 26;
constexpr int MidAt = 30;
constexpr quint8 ReplyFlag = 0x80;
constexpr quint16 NtStatusFlag = 0x4000;
constexpr char StringFormat = 0x04; // a zero-terminated string follows
constexpr char BlockFormat = 0x01;  // a length and that many bytes follow

constexpr quint8 SessionMessageType = 0x00;
constexpr quint8 SessionRequestType = 0x81;
constexpr quint8 PositiveSessionAnswer = 0x82;
constexpr quint8 KeepAlive = 0x85;

void PutLittle16(QByteArray& bytes, quint16 value) {
    bytes.append(static_cast<char>(value & 0xFF)).append(static_cast<char>(value >> 8));
}

quint16 Little16At(const QByteArray& bytes, int at) {
    return qFromLittleEndian<quint16>(bytes.constData() + at);
}

// An SMB of the exchange: the header, `words` and `bytes`.
QByteArray Smb(quint8 command, quint16 mid, const QList<quint16>& words, const QByteArray& bytes) {
    QByteArray smb("\xFFSMB", 4);
    smb.append(static_cast<char>(command));
    smb.append(HeaderSize - smb.size(), '\0'); // status, flags, signature, tree and user: none
    const auto pid = static_cast<quint16>(QCoreApplication::applicationPid());
    smb[PidAt] = static_cast<char>(pid & 0xFF);
    smb[PidAt + 1] = static_cast<char>(pid >> 8);
    smb[MidAt] = static_cast<char>(mid & 0xFF);
    smb[MidAt + 1] = static_cast<char>(mid >> 8);
    smb.append(static_cast<char>(words.size()));
    for (const quint16 word : words)
        PutLittle16(smb, word);
    PutLittle16(smb, static_cast<quint16>(bytes.size()));
    return smb.append(bytes);
}

int ResultOfNtStatus(quint32 status) {
    switch (status) {
    case 0xC0000022: // access denied
        return crAccessDenied;
    case 0xC0000002: // not implemented
    case 0xC00000BB: // not supported
    case 0xC00000D0: // request not accepted: the messenger takes no messages
        return crNotSupported;
    case 0xC000000D: // invalid parameter
        return crInvalidParameter;
    default:
        return crOther;
    }
}

int ResultOfDosError(quint8 errorClass, quint16 code) {
    constexpr quint8 ErrDos = 0x01;
    constexpr quint8 ErrSrv = 0x02;
    const auto is = [&](quint8 c, quint16 v) { return errorClass == c && code == v; };
    if (is(ErrDos, 5) || is(ErrSrv, 4)) // no access
        return crAccessDenied;
    // bad function, unsupported, request not accepted; unknown command, messages off, no support
    if (is(ErrDos, 1) || is(ErrDos, 50) || is(ErrDos, 71) || is(ErrSrv, 64) || is(ErrSrv, 82) ||
        is(ErrSrv, 0xFFFF))
        return crNotSupported;
    if (is(ErrDos, 87))
        return crInvalidParameter;
    return crOther;
}

// A blocking NetBIOS session on the calling thread, every wait bounded by one deadline.
class TSession {
public:
    TSession() {
        FSocket.setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
        // Whatever the recipient sends, no more than one frame is held at a time.
        FSocket.setReadBufferSize(4 + MaxFrameSize);
    }

    int Connect(const QHostAddress& address, quint16 port) {
        FSocket.connectToHost(address, port);
        if (!FSocket.waitForConnected(ConnectTimeoutMs))
            return crNetworkFailure;
        FDeadline.setRemainingTime(ExchangeTimeoutMs);
        return crSuccess;
    }

    // Writes `frame` and reads the recipient's next frame (keep-alives skipped); none when the
    // connection broke, the deadline passed or the frame is larger than MaxFrameSize.
    std::optional<QByteArray> Ask(const QByteArray& frame) {
        FSocket.write(frame);
        while (FSocket.bytesToWrite() > 0)
            if (!FSocket.waitForBytesWritten(Remaining()))
                return std::nullopt;
        for (;;) {
            if (!WaitFor(4))
                return std::nullopt;
            const QByteArray header = FSocket.peek(4);
            const int length = (static_cast<quint8>(header[1]) & 1) << 16 |
                               qFromBigEndian<quint16>(header.constData() + 2);
            if (length > MaxFrameSize) {
                FOversized = true;
                return std::nullopt;
            }
            if (!WaitFor(4 + length))
                return std::nullopt;
            const QByteArray read = FSocket.read(4 + length);
            if (static_cast<quint8>(read[0]) != KeepAlive)
                return read;
        }
    }

    // Why the last Ask gave nothing: the network (closed, unreachable, too slow) or the frame.
    int Failure() const { return FOversized ? crOther : crNetworkFailure; }

private:
    int Remaining() const {
        return static_cast<int>(std::max<qint64>(FDeadline.remainingTime(), 0));
    }

    bool WaitFor(int size) {
        while (FSocket.bytesAvailable() < size)
            if (FDeadline.hasExpired() || !FSocket.waitForReadyRead(Remaining()))
                return false;
        return true;
    }

    QTcpSocket FSocket;
    QDeadlineTimer FDeadline;
    bool FOversized = false;
};

} // namespace

std::optional<QByteArray> Encode(const QString& text, const TAnsiCodec& codec) {
    QByteArray bytes = codec.FromUnicode(text);
    if (codec.ToUnicode(bytes) != text)
        return std::nullopt;
    return bytes;
}

std::optional<QList<QByteArray>> TextPieces(const QString& text, const TAnsiCodec& codec) {
    QList<QByteArray> pieces;
    QByteArray piece;
    const auto append = [&](const QByteArray& character) {
        if (piece.size() + character.size() > MaxPieceSize) {
            pieces.append(piece);
            piece.clear();
        }
        piece.append(character);
    };
    for (qsizetype at = 0; at < text.size();) {
        if (text[at] == QLatin1Char('\r') || text[at] == QLatin1Char('\n')) {
            const bool crLf = text[at] == QLatin1Char('\r') && text.mid(at + 1, 1) == u"\n";
            at += crLf ? 2 : 1;
            append(QByteArrayLiteral("\r\n"));
            continue;
        }
        const qsizetype length =
            text[at].isHighSurrogate() && at + 1 < text.size() && text[at + 1].isLowSurrogate() ? 2
                                                                                                : 1;
        const auto bytes = Encode(text.mid(at, length), codec);
        if (!bytes || bytes->isEmpty())
            return std::nullopt;
        append(*bytes);
        at += length;
    }
    if (!piece.isEmpty())
        pieces.append(piece);
    return pieces;
}

QByteArray SessionRequest(const QString& called, const QString& calling) {
    const QByteArray names = Mailslot::EncodeName(called, Mailslot::MessengerSuffix) +
                             Mailslot::EncodeName(calling, Mailslot::WorkstationSuffix);
    QByteArray frame;
    frame.append(static_cast<char>(SessionRequestType)).append('\0');
    frame.append(static_cast<char>(names.size() >> 8)).append(static_cast<char>(names.size()));
    return frame + names;
}

QByteArray SessionMessage(const QByteArray& smb) {
    QByteArray frame;
    frame.append(static_cast<char>(SessionMessageType));
    frame.append(static_cast<char>((smb.size() >> 16) & 1));
    frame.append(static_cast<char>(smb.size() >> 8)).append(static_cast<char>(smb.size()));
    return frame + smb;
}

QByteArray StartRequest(quint16 mid, const QByteArray& originator, const QByteArray& destination) {
    QByteArray bytes;
    bytes.append(StringFormat).append(originator).append('\0');
    bytes.append(StringFormat).append(destination).append('\0');
    return Smb(SendStart, mid, {}, bytes);
}

QByteArray TextRequest(quint16 mid, quint16 group, const QByteArray& piece) {
    QByteArray bytes;
    bytes.append(BlockFormat);
    PutLittle16(bytes, static_cast<quint16>(piece.size()));
    return Smb(SendText, mid, {group}, bytes + piece);
}

QByteArray EndRequest(quint16 mid, quint16 group) {
    return Smb(SendEnd, mid, {group}, {});
}

int ReadSessionAnswer(const QByteArray& frame) {
    // A refusal (0x83) says why (called name not present, no resources, ...): all of them mean
    // this host takes no messages under that name. A retarget (0x84) is not followed.
    return !frame.isEmpty() && static_cast<quint8>(frame[0]) == PositiveSessionAnswer ? crSuccess
                                                                                      : crOther;
}

TAnswer ReadAnswer(const QByteArray& smb, quint8 command, quint16 mid) {
    if (smb.size() < HeaderSize + 3 || !smb.startsWith("\xFFSMB") ||
        static_cast<quint8>(smb[4]) != command ||
        (static_cast<quint8>(smb[FlagsAt]) & ReplyFlag) == 0 || Little16At(smb, MidAt) != mid)
        return {crOther};
    if (Little16At(smb, Flags2At) & NtStatusFlag) {
        const auto status = qFromLittleEndian<quint32>(smb.constData() + StatusAt);
        if (status != 0)
            return {ResultOfNtStatus(status)};
    } else if (smb[StatusAt] != 0) {
        return {
            ResultOfDosError(static_cast<quint8>(smb[StatusAt]), Little16At(smb, StatusAt + 2))};
    }
    const int words = static_cast<quint8>(smb[HeaderSize]);
    if (smb.size() < HeaderSize + 1 + 2 * words + 2)
        return {crOther};
    // Some servers keep one message per session and send no group with SMBsendstrt's answer.
    if (command != SendStart || words < 1)
        return {crSuccess};
    return {crSuccess, Little16At(smb, HeaderSize + 1)};
}

int Deliver(const QHostAddress& address, quint16 port, const QString& called,
            const QByteArray& originator, const QByteArray& destination,
            const QList<QByteArray>& pieces) {
    TSession session;
    if (const int connected = session.Connect(address, port); connected != crSuccess)
        return connected;
    const auto answer = session.Ask(SessionRequest(called, Utilities()->GetLocalComputerName()));
    if (!answer)
        return session.Failure();
    if (const int result = ReadSessionAnswer(*answer); result != crSuccess)
        return result;

    quint16 mid = 0;
    quint16 group = 0;
    // One SMB and its answer; the session frame's 4 bytes are skipped.
    const auto exchange = [&](const QByteArray& smb, quint8 command) {
        const auto frame = session.Ask(SessionMessage(smb));
        if (!frame)
            return session.Failure();
        const TAnswer read = ReadAnswer(frame->mid(4), command, mid);
        group = read.Group;
        return read.Result;
    };
    if (const int result = exchange(StartRequest(++mid, originator, destination), SendStart);
        result != crSuccess)
        return result;
    const quint16 messageGroup = group;
    for (const QByteArray& piece : pieces)
        if (const int result = exchange(TextRequest(++mid, messageGroup, piece), SendText);
            result != crSuccess)
            return result;
    return exchange(EndRequest(++mid, messageGroup), SendEnd);
}

int Send(const QString& recipient, const QString& originator, const QString& text) {
    const TAnsiCodec& codec = TAnsiCodec::Local();
    const auto pieces = TextPieces(text, codec);
    if (!pieces)
        return crTextUnencodable;
    const auto from = Encode(originator, codec);
    if (!from || !Encode(recipient, codec))
        return crNameUnencodable;
    const QHostAddress address = Mailslot::Resolve(recipient);
    if (address.isNull())
        return crOther;
    // A host asked by its address is called by the name it tells, as its messenger listens to
    // that; one that tells none is called by the address, which some servers take.
    QString called = recipient;
    if (IsIPv4Address(recipient))
        if (const QString told = Mailslot::NodeStatusName(address); !told.isEmpty())
            called = told;
    return Deliver(address, SessionPort, called, *from, codec.FromUnicode(called), *pieces);
}

} // namespace SmbMessage
