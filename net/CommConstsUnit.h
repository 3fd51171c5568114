#pragma once

#include "platform/WindowMessages.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <array>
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
} // namespace BrvMarker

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
};

// A received message, broadcast, refusal, request reply, file batch or version offer.
struct TBroadcastData : TMessageRecord {
    qint32 Handle = 0;
    bool Accepted = false;
    QString Nickname;
    QString ComputerName;
    QString IPAddress;
    QString Summary;
    QString Content;
    // The message body exactly as it came (RTF bytes); Content holds its text form.
    QByteArray ContentBytes;
    quint16 LangId = 0;
    QDateTime ReceivedAt;
    QString UserId;
};

// One update file just stored.
struct TUpdateFileNotify : TMessageRecord {
    QString FileName;
};

// The number of update files stored, at the end of an update transfer.
struct TUpdateFilesDone : TMessageRecord {
    int Count = 0;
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
    explicit TFieldReader(const QByteArray& bytes) : FRest(bytes) {}
    // The text up to the next TAB (which is removed), or all that remains.
    QByteArray Next();
    void Skip(int count);
    // Everything not read yet, TABs included.
    QByteArray Rest() const { return FRest; }
    // A signed 32-bit decimal field; nothing when it is not one.
    static std::optional<qint32> ToInteger(const QByteArray& field);

private:
    QByteArray FRest;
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
