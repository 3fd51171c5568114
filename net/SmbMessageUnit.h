#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QString>

#include <optional>

class TAnsiCodec;

// Console messages by the SMB message exchange that messenger services take: a NetBIOS session
// (TCP 139) to the recipient's messenger name (suffix 0x03), then, with no negotiation before
// them, SMBsendstrt (originator and destination), SMBsendtxt once per piece of at most 127 bytes
// of text, and SMBsendend. Names and text travel in the own code page, whole characters per
// piece, line breaks as CR LF.
namespace SmbMessage {

constexpr quint16 SessionPort = 139;
constexpr quint8 SendStart = 0xD5;
constexpr quint8 SendEnd = 0xD6;
constexpr quint8 SendText = 0xD7;
// The most text bytes one SMBsendtxt carries.
constexpr int MaxPieceSize = 127;
// Bounds of one delivery: the connection, then the whole exchange after it, and the size of any
// one frame the recipient sends back (its answers are a few dozen bytes).
constexpr int ConnectTimeoutMs = 5000;
constexpr int ExchangeTimeoutMs = 10000;
constexpr int MaxFrameSize = 1024;

// The bytes of `text` in `codec`'s code page, or none when a character has no place there.
std::optional<QByteArray> Encode(const QString& text, const TAnsiCodec& codec);
// `text` in `codec`'s code page cut into pieces of at most MaxPieceSize bytes, each ending at the
// end of a character; every line break (CR LF, CR or LF) becomes CR LF and stays in one piece.
// None when a character has no place in the code page.
std::optional<QList<QByteArray>> TextPieces(const QString& text, const TAnsiCodec& codec);

// The NetBIOS session request from `calling` (suffix 0x00) to `called` (suffix 0x03).
QByteArray SessionRequest(const QString& called, const QString& calling);
// A NetBIOS session message frame around one SMB.
QByteArray SessionMessage(const QByteArray& smb);
// The SMBs of the exchange; `mid` tells their answers apart.
QByteArray StartRequest(quint16 mid, const QByteArray& originator, const QByteArray& destination);
QByteArray TextRequest(quint16 mid, quint16 group, const QByteArray& piece);
QByteArray EndRequest(quint16 mid, quint16 group);

// The result (ConsoleMessages::TResult) of the answer to a session request: its frame type,
// header included.
int ReadSessionAnswer(const QByteArray& frame);
// An answer to an SMB of the exchange: its result (ConsoleMessages::TResult) from the status it
// carries (NT status or DOS error class and code), crOther when it is not the answer to `command`
// with `mid` or is cut short; and, for SMBsendstrt, the message group (0 when the answer carries
// none).
struct TAnswer {
    int Result;
    quint16 Group = 0;
};
TAnswer ReadAnswer(const QByteArray& smb, quint8 command, quint16 mid);

// One message to the messenger at `address` on `port`, under the messenger name `called`: the
// exchange above, within its bounds. A ConsoleMessages::TResult.
int Deliver(const QHostAddress& address, quint16 port, const QString& called,
            const QByteArray& originator, const QByteArray& destination,
            const QList<QByteArray>& pieces);

// One message to `recipient` (a computer name, found as Mailslot::Resolve finds it, or an IPv4
// address, named by node status) from `originator`, in the own code page. A
// ConsoleMessages::TResult: crTextUnencodable or crNameUnencodable, before anything is sent, when
// the code page cannot hold the text or a name.
int Send(const QString& recipient, const QString& originator, const QString& text);

} // namespace SmbMessage
