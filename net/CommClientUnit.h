#pragma once

#include "net/CommConstsUnit.h"
#include "net/CommLocalUnit.h"
#include "net/SendTurnUnit.h"
#include "net/TransferStreamUnit.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <stdexcept>

// A send that failed: unknown host, invalid group address, socket error.
class ENetworkError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One entry of a file batch being sent.
struct TSendFileEntry {
    QString Path;                // full path of the file (or of the archive of a folder)
    bool IsZippedFolder = false; // announced with a TAB before its name
    bool Sent = false;           // set when the whole file was written
    QString SourceFolder;        // the folder packed into the archive of a zipped folder
    qint64 ResumedAt = 0;        // the receiver held this many bytes of it already
};

// What the file-sending run reports while it writes.
struct TSendFilesObserver {
    std::function<void(int index, qint64 size)> FileBegin; // a file of `size` bytes starts
    // The receiver holds the first `offset` bytes of the file that begins: only the rest goes.
    std::function<void(int index, qint64 offset)> FileResumed;
    std::function<void(qint64 written)> FileWork;     // bytes of that file done so far
    const std::atomic<bool>* StopRequested = nullptr; // tested between files
    bool* BrokenOff = nullptr;                        // set when the connection failed or broke off
};

// Builds and sends every datagram of the protocol and opens the TCP streams. Each call uses
// sockets of its own, so calls may run on any thread.
class TCommClient {
public:
    // Datagrams
    void SendLogon();
    // The logon to one peer alone, which answers with its presence (BRV_LOGONREPLY).
    void SendLogonTo(const QString& peerAddress);
    void SendPresence(const QByteArray& command, const QString& peerAddress);
    bool SendBroadcast(const QString& summary, const QByteArray& body);
    void SendRefuse(const QString& peerAddress);
    void SendCheckNetworkState();
    void SendCheckSignal(const QString& addresses);
    void StartCheckSignal(const QString& addresses);
    void StartLogon();
    void SendCheckSignalReply(const QString& peerAddress);
    void SendCheckNewVersion();
    void SendReplyCheckNewVersion(const QString& computerName, const QString& address,
                                  const QString& askerVersion);
    void SendUpdateFilesTransferRequest(const QString& computerName, const QString& address,
                                        const QString& fileList);
    void SendFileRequest(const QString& computerName, const QString& address, qint32 requestHandle);
    void SendFileRequestReply(const QString& computerName, const QString& address,
                              qint32 requestHandle, bool refused, bool accepted,
                              const QString& replyText);
    void SendFileRequestDialogHandle(const QString& computerName, const QString& address,
                                     qint32 requestHandle, qint32 dialogHandle);
    void SendFileRequestCanceled(const QString& computerName, const QString& address,
                                 qint32 dialogHandle, qint32 requestHandle);

    // Streams (StreamSenderUnit). SendMessage marks each reached recipient "OK" and appends the
    // error text of each other to `errors`; true when at least one was reached. SendFiles
    // appends the text of each failure (connection, unreadable file, broken stream) to `errors`;
    // to a peer with pcLargeFiles among `peerCapabilities` it sends files of any size, each with
    // its hash, and to any other peer files under 2 GiB in the format every installation reads.
    // To a peer with pcResume as well each file is offered first and resumed where the
    // receiver's partial file of it ends (ResumableFileUnit).
    // A stream counts as delivered once the receiver, after the stream was written and the
    // connection half-closed, closes the connection in order: it does so only after it read the
    // whole stream. SendMessage waits for each recipient's turn in `turns` (a place per
    // recipient, in their order), or in places it takes itself when there are none.
    bool SendMessage(bool onlyNickname, const QString& summary, TRecipients& recipients,
                     const QByteArray& body, QStringList& errors, TSendTurns* turns = nullptr);
    bool SendFiles(QList<TSendFileEntry>& entries, const TSendFilesObserver& observer,
                   qint32 dialogHandle, const QString& nickname, const QString& computerName,
                   const QString& address, bool onlyNickname, QStringList& errors,
                   quint32 peerCapabilities = 0);
    void TransUpdateFiles(const QString& computerName, const QString& address,
                          const QString& fileList);
    // How long a stream's sender waits for the receiver's close (tests shorten it).
    void SetStreamEndTimeout(int ms) { FStreamEndTimeoutMs = ms; }

    // Console messages through the messenger service (ConsoleMessages::Send); statuses set per
    // recipient. Returns the error texts for the user, one per failure, each naming its
    // recipient. Run on a thread whose interruption is requested, it stops before the next
    // recipient: those not tried keep their status.
    QStringList SendConsoleMessages(QList<TConsigneeDetail>& recipients, const QString& senderName,
                                    const QString& message);
    // Console messages written to each recipient's messenger mailslot (MailslotUnit): the status
    // is cleared on success and "Error occurred." on failure; nothing else is reported. The
    // sender is the local computer name when `senderName` is empty. Blocks while names are
    // resolved (bounded, see Mailslot::Resolve).
    void SendConsoleMessagesMailslot(QList<TConsigneeDetail>& recipients, const QString& senderName,
                                     const QString& message);

    // The wire text of every datagram the client sends, for the senders and tests. The table
    // beside TDatagramBuilder gives their fields.
    static QByteArray LogonDatagram(const QStringList& interfaces);
    static QByteArray PresenceDatagram(const QByteArray& command);
    static QByteArray CheckNetworkStateDatagram();
    static QByteArray CheckSignalDatagram();
    static QByteArray CheckSignalReplyDatagram();
    static QByteArray BroadcastDatagram(const QString& summary, const QByteArray& body);
    static QByteArray RefuseDatagram(const QString& refusalText);
    static QByteArray CheckNewVersionDatagram();
    static QByteArray ReplyCheckNewVersionDatagram(const QString& fileList);
    static QByteArray UpdateFilesTransferRequestDatagram(const QString& fileList);
    static QByteArray FileRequestDatagram(qint32 requestHandle);
    static QByteArray FileRequestReplyDatagram(qint32 requestHandle, bool accepted,
                                               const QString& replyText);
    static QByteArray FileRequestDialogHandleDatagram(qint32 requestHandle, qint32 dialogHandle);
    static QByteArray FileRequestCanceledDatagram(qint32 dialogHandle, qint32 requestHandle);
    // The BRV_MESSAGE first line: every line break of the summary (CR LF, CR or LF) becomes a
    // TAB, so that the summary stays on the one line.
    static QByteArray MessageFirstLine(const QString& summary);

    // Sending primitives: one datagram to a host (dotted address, else a name to resolve), and
    // to the group or the broadcast list. Throw ENetworkError.
    static void SendDatagram(const QByteArray& datagram, const QString& host);
    static void SendToGroup(const QByteArray& datagram);
    // The address of a host: itself when dotted IPv4, else resolved by name.
    static QString HostAddressOf(const QString& host);
    // The address unicast datagrams to a peer go to: its address when dotted IPv4, else its
    // computer name resolved. Throws ENetworkError.
    static QString PeerAddressOf(const QString& computerName, const QString& address);

private:
    std::atomic<int> FStreamEndTimeoutMs{TransferStream::IdleTimeoutMs};
};

TCommClient* CommClient();
// Waits until the datagrams sent in the background (logon, signal checks) have gone out: the
// program calls it before it frees the settings and other globals those sends read.
void WaitForBackgroundSends();
