#pragma once

#include "platform/WindowMessages.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <memory>
#include <optional>
#include <vector>

// The custom window messages of the program.
enum TBrvMessage : int {
    WM_BRV_LOGON = 0x1401,
    WM_BRV_ONLINESTATE = 0x1402,
    WM_BRV_NICKNAME = 0x1403,
    WM_BRV_LOGOFF = 0x1404,
    WM_BRV_BROADCAST = 0x1405,
    WM_BRV_MESSAGE = 0x1406,
    WM_BRV_FILESRECEIVED = 0x1407,
    WM_BRV_LOGONREPLY = 0x1408,
    WM_BRV_FILEREQUEST = 0x1409,
    WM_BRV_FILEREQUESTREPLY = 0x1410,
    WM_BRV_FILEREQUESTCANCELED = 0x1411,
    WM_BRV_FILEREQUESTDIALOGHANDLE = 0x1412,
    WM_BRV_FILESDELIVERED = 0x1413,
    WM_BRV_FILETRANSFERABORTED = 0x1414,
    WM_BRV_IGNOREPENDING = 0x1415,
    WM_BRV_DISMISSFIRSTEVENT = 0x1416,
    WM_BRV_OPENFIRSTEVENT = 0x1417,
    WM_BRV_FREESIMPLE = 0x1418,
    WM_BRV_NETWORKREADY = 0x1419,
    WM_BRV_CHECKSIGNALREPLY = 0x1420,
    WM_BRV_SHOWMAINWINDOW = 0x1501,
    WM_BRV_FILEREPLYTODIALOG = 0x1A01,
    WM_BRV_SENDFILEBEGIN = 0x1602,
    WM_BRV_SENDFILEWORK = 0x1603,
    WM_BRV_SENDFILEDONE = 0x1604,
    WM_BRV_SENDFILEFAILED = 0x1606,
    WM_BRV_REPLYCHECKNEWVERSION = 0x5402,
    WM_BRV_UPDATEFILESTORED = 0x5403,
    WM_BRV_UPDATEFILESDONE = 0x5404,
    WM_BRV_UPDATEFILESREQUESTED = 0x5405,
};

// Command names on the wire.
namespace BrvCommand {
inline const QByteArray Logon = "BRV_LOGON";
inline const QByteArray LogonReply = "BRV_LOGONREPLY";
inline const QByteArray OnlineState = "BRV_ONLINESTATE";
inline const QByteArray Nickname = "BRV_NICKNAME";
inline const QByteArray Logoff = "BRV_LOGOFF";
inline const QByteArray Broadcast = "BRV_BROADCAST";
inline const QByteArray Refuse = "BRV_REFUSE";
inline const QByteArray FileRequest = "BRV_FILEREQUEST";
inline const QByteArray FileRequestReply = "BRV_FILEREQUESTREPLY";
inline const QByteArray FileRequestDialogHandle = "BRV_FILEREQUESTDIALOGHANDLE";
inline const QByteArray FileRequestCanceled = "BRV_FILEREQUESTCANCELED";
inline const QByteArray CheckSignal = "BRV_CHECKSIGNAL";
inline const QByteArray CheckSignalReply = "BRV_CHECKSIGNALREPLY";
inline const QByteArray CheckNetworkState = "BRV_CHECKNETWORKSTATE";
inline const QByteArray CheckNewVersion = "BRV_CHECKNEWVERSION";
inline const QByteArray ReplyCheckNewVersion = "BRV_REPLYCHECKNEWVERSION";
inline const QByteArray UpdateFilesTransferRequest = "BRV_UPDATEFILESTRANSFERREQUEST";
inline const QByteArray Message = "BRV_MESSAGE";
inline const QByteArray File = "BRV_FILE";
inline const QByteArray TransUpdateFile = "BRV_TRANSUPDATEFILE";
} // namespace BrvCommand

// Stream markers (whole lines).
namespace BrvMarker {
inline const QByteArray Start = "SENDINGFILE_START";
inline const QByteArray ReadError = "SENDINGFILE_READERROR";
inline const QByteArray End = "SENDINGFILE_END";
inline const QByteArray Canceled = "SENDINGFILE_CANCELED";
// Only towards a peer that announced the large-file capability: a file entry whose length is an
// 8-byte big-endian number, followed after its bytes by a hash line (HashPrefix, then
// "sha256:" and the 64 hex digits of the file's SHA-256, TFileHash).
inline const QByteArray Start64 = "SENDINGFILE_START64";
inline const QByteArray HashPrefix = "SENDINGFILE_HASH ";
// Only towards a peer that announced resumable files: the entry is offered first
// ("SENDINGFILE_RESUMABLE <size> <key>", the key naming this version of the source file), the
// receiver answers with the length of the partial file it holds ("SENDINGFILE_OFFSET <n>") or
// refuses it, the sender writes a Start64 block of the bytes from that offset and the hash line
// of the whole file, and the receiver answers whether the whole file matched. After a mismatch
// of a resumed file the entry follows once more from offset 0.
inline const QByteArray ResumablePrefix = "SENDINGFILE_RESUMABLE ";
inline const QByteArray OffsetPrefix = "SENDINGFILE_OFFSET ";
inline const QByteArray Refused = "SENDINGFILE_REFUSED";
inline const QByteArray Verified = "SENDINGFILE_VERIFIED";
inline const QByteArray Mismatch = "SENDINGFILE_MISMATCH";
} // namespace BrvMarker

// What a peer speaks beyond the protocol that every installation shares. Peers announce it in
// the reserved field of their presence datagrams, which existing installations read and drop:
// "caps:" followed by tokens separated by ",", such as "caps:large,resume". Unknown tokens are
// ignored, and so is a reserved field in any other form.
enum TPeerCapability : quint32 {
    pcLargeFiles = 1, // "large": file entries with 8-byte lengths and a hash (Start64)
    pcResume = 2,     // "resume": entries offered first and resumed at an offset (Resumable)
};
namespace PeerCapabilities {
// The reserved field this installation sends.
QByteArray Announcement();
// The capabilities a reserved field announces. At most MaxTokens tokens of at most
// MaxTokenLength characters each are looked at; the rest is ignored.
quint32 Parse(const QByteArray& field);
constexpr int MaxTokens = 16;
constexpr int MaxTokenLength = 32;
} // namespace PeerCapabilities

constexpr int ProtocolVersion = 2;
inline const QByteArray PlaceholderField = "_NULL_";
constexpr int MaxDatagramSize = 4096;

enum TOnlineState : int { osOnline = 0, osBusy = 1, osAway = 2 };

// A presence or file-request event.
struct TOnlineNotify : TMessageRecord {
    qint32 Handle = 0;
    qint32 DialogHandle = 0;
    qint32 OnlineState = 0;
    QString Nickname;
    QString ComputerName;
    QString IPAddress;
    QString Version;
    QString UserId;
    quint16 LangId = 0;
    // TPeerCapability bits from the reserved field of a presence datagram.
    quint32 Capabilities = 0;
};

class TKeptBody;

// A received message, broadcast, refusal, request reply, file batch or version offer.
struct TBroadcastData : TMessageRecord {
    qint32 Handle = 0;
    bool Accepted = false;
    QString Nickname;
    QString ComputerName;
    QString IPAddress;
    QString Summary;
    // The text form of a broadcast, refusal or batch; a message from a stream has its body alone.
    QString Content;
    // The message body exactly as it came (RTF bytes), unless it was put aside in KeptBody.
    QByteArray ContentBytes;
    // The received body's share of the memory budget for bodies, while ContentBytes holds it.
    std::shared_ptr<const void> BodyShare;
    // A large body waiting to be opened, put aside in a file (TKeptBody); shared by the copies.
    std::shared_ptr<const TKeptBody> KeptBody;
    quint16 LangId = 0;
    QDateTime ReceivedAt;
    QString UserId;
    // File batch: why files of the batch could not be stored (one text per line), for the
    // user; empty when every file arrived.
    QString ErrorText;
};

// One update file just stored.
struct TUpdateFileNotify : TMessageRecord {
    quint64 Request = 0; // the update request whose stream stored it
    QString FileName;
};

// The number of update files stored, at the end of an update transfer. A stream that broke off
// before its end marker (the peer vanished or stalled, or named a file outside the update folder)
// ends with BrokenOff set, so that the asker does not wait for the rest.
struct TUpdateFilesDone : TMessageRecord {
    quint64 Request = 0;
    int Count = 0;
    bool BrokenOff = false;
};

// A peer asks for update files (BRV_UPDATEFILESTRANSFERREQUEST): handed from the listener to the
// main thread, which serves only users it lists.
struct TUpdateFilesRequest : TMessageRecord {
    QString ComputerName;
    QString Address;
    QString FileList;
};

// The request-window handle a receiver reported to a requesting dialog.
struct TDialogHandleNotify : TMessageRecord {
    qint32 DialogHandle = 0;
};

// Recipients of a message, file batch or console message.
enum TRecipientField {
    rfNickname = 0,
    rfComputerName = 1,
    rfIPAddress = 2,
    rfStatus = 3,
    rfUserId = 4
};
using TRecipient = std::array<QString, 5>;
using TRecipients = std::vector<TRecipient>;

// The datagram grammar. Every datagram (and the first line of every TCP stream) is the command,
// then each field after one TAB, no TAB after the last; field 2 is the protocol version (2; a
// peer sending 1 is older and leaves out the fields marked "v2"). _NULL_ is the placeholder
// text; "rest" runs to the end of the datagram, TABs included. Text is in the sender's ANSI
// code page; integers (handles, states, language ids) are signed decimal.
//
//  command                         goes to       fields 3 ... in order
//  BRV_LOGON                       group         LangId, interfaces ("addr=mask" CR LF each),
//                                                state, nickname, computer, v2: version, id,
//                                                reserved (capabilities), _NULL_ x2
//  BRV_LOGONREPLY / BRV_ONLINESTATE unicast      LangId, state, nickname, computer, v2: version,
//  / BRV_NICKNAME / BRV_LOGOFF                   id, reserved (capabilities), _NULL_ x2
//  BRV_BROADCAST                   group         LangId, nickname, computer, _NULL_ x5,
//                                                summary (no TAB), rest: body
//  BRV_REFUSE                      unicast       LangId, nickname, computer, _NULL_ x5,
//                                                rest: refusal text
//  BRV_FILEREQUEST                 unicast       LangId, requesting handle, state, nickname,
//                                                computer, v2: id, _NULL_ x4
//  BRV_FILEREQUESTREPLY            unicast       LangId, requesting handle, "+" or "-",
//                                                nickname, computer, _NULL_ x5, rest: reply text
//  BRV_FILEREQUESTDIALOGHANDLE     unicast       requesting handle, receiver's dialog handle,
//                                                _NULL_ x5
//  BRV_FILEREQUESTCANCELED         unicast       LangId, requesting handle, receiver's dialog
//                                                handle (0 when unknown), state, nickname,
//                                                computer, v2: id, _NULL_ x4
//  BRV_CHECKSIGNAL                 unicast       id
//  BRV_CHECKSIGNALREPLY            unicast       id
//  BRV_CHECKNETWORKSTATE           255.255.255.255  id
//  BRV_CHECKNEWVERSION             group         computer, version, v2: id, _NULL_ x4
//  BRV_REPLYCHECKNEWVERSION        unicast       LangId, nickname, computer, own version,
//                                                _NULL_ x5, rest: update file list
//  BRV_UPDATEFILESTRANSFERREQUEST  unicast       computer, _NULL_ x5, rest: file list as offered
//  BRV_MESSAGE (TCP first line)    TCP           LangId, nickname, computer, v2: id, _NULL_ x4,
//                                                rest: summary, line breaks made TABs
//  BRV_FILE (TCP first line)       TCP           LangId, nickname, computer, receiver's dialog
//                                                handle (0 when none), _NULL_ x5
//  BRV_TRANSUPDATEFILE (TCP first) TCP           _NULL_ x5
//
// "group" is the multicast group, or each enabled address of the broadcast list when multicast
// is off. Nicknames are sent without TAB and comma.

// Builds the wire text of a command: the name, then each field after a TAB.
class TDatagramBuilder {
public:
    explicit TDatagramBuilder(const QByteArray& command);
    TDatagramBuilder& Add(const QByteArray& field);
    TDatagramBuilder& Add(const QString& text); // in the own ANSI code page
    TDatagramBuilder& Add(qint64 number);
    TDatagramBuilder& Placeholders(int count);
    const QByteArray& Bytes() const { return FBytes; }

private:
    QByteArray FBytes;
};

// Splits a received datagram or first line into fields, one at a time from the left.
class TFieldReader {
public:
    explicit TFieldReader(const QByteArray& bytes) : FBytes(bytes) {}
    // The text up to the next TAB (which is removed), or all that remains.
    QByteArray Next();
    void Skip(int count);
    // Everything not read yet, TABs included.
    QByteArray Rest() const { return FBytes.mid(FPos); }
    // A signed 32-bit decimal field; nothing when it is not one.
    static std::optional<qint32> ToInteger(const QByteArray& field);

private:
    QByteArray FBytes;
    qsizetype FPos = 0; // where the fields not read yet begin
};

// The command and version of a datagram: nothing when it has no TAB or the version is not a
// number. Version 1 is an older peer; every other number is read as 2.
struct TDatagramHead {
    QByteArray Command; // upper case
    int Version = ProtocolVersion;
};
std::optional<TDatagramHead> ReadDatagramHead(TFieldReader& reader, const QByteArray& bytes);

// Text of a peer: GB2312/Big5 converted by the sender's language, then decoded in the own
// code page.
QString PeerText(quint16 senderLangId, const QByteArray& bytes);
// Text in the own code page without conversion (computer names, ids, versions).
QString LocalText(const QByteArray& bytes);
QByteArray WireText(const QString& text);

// Hands a file request reply to the requesting dialog it names (0x1A01, sent); a reply for a
// dialog that no longer exists is released. Main thread.
void HandOverFileRequestReply(std::unique_ptr<TBroadcastData> reply);

// True for a dotted IPv4 address such as "192.168.1.7".
bool IsIPv4Address(const QString& text);
// The address of a dotted IPv4 text (four numbers 0 to 255 without leading zeros), host order.
std::optional<quint32> ParseIPv4Address(QStringView text);
