#pragma once

#include "net/CommClientUnit.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>

class QThread;
class QTimer;

// The answer to a file request and what the batch then did.
struct TFileBatchOutcome {
    bool Accepted = false;
    QString Nickname;      // of the receiver, as its reply gave it
    QString ComputerName;  // of the receiver
    QString Reason;        // the receiver's refusal text
    bool Canceled = false; // withdrawn or stopped by this side
    bool Sent = false;     // every entry was written
    // The connection failed or broke off before the batch ended: the receiver keeps what it
    // got of the file it was in, and a later run can resume it.
    bool BrokenOff = false;
    QStringList SentPaths;
    QStringList Errors; // what went wrong, for the user
};

// One batch of files this peer offers: it asks the receiver, waits for the answer, then writes
// the entries on a thread of its own. Its handle travels in the request so that the receiver's
// dialog handle (0x1412) and reply (0x1A01) find it again; they are taken only from the address
// the request went to.
class QHostInfo;

class TOutgoingFiles : public QObject {
    Q_OBJECT
public:
    enum TStage { osAsking, osSending, osEnded };

    // `peerCapabilities` are the TPeerCapability bits the recipient announced.
    TOutgoingFiles(const TRecipient& recipient, QList<TSendFileEntry> entries, bool onlyNickname,
                   QObject* parent, quint32 peerCapabilities = 0);
    // Stops a sending still running and waits for its thread.
    ~TOutgoingFiles() override;

    quint32 Handle() const { return FHandle; }
    const TRecipient& Recipient() const { return FRecipient; }
    // The entries; each one's Sent flag is set once the batch ended.
    const QList<TSendFileEntry>& Entries() const { return FEntries; }
    TStage Stage() const { return FStage.load(); }
    // The receiver's request window, as its BRV_FILEREQUESTDIALOGHANDLE named it (0: none yet).
    qint32 ReceiverDialog() const { return FReceiverDialog; }

    // One line for each entry of 2 GiB or more, naming it, unless the peer announced large
    // files: towards any other peer a file's length travels as a signed 32-bit number, so such a
    // file cannot be sent.
    static QStringList TooLargeToSend(const QList<TSendFileEntry>& entries,
                                      quint32 peerCapabilities = 0);

    // Sends the request; false (with `error`) when it could not be sent, or when an entry is too
    // large to send (TooLargeToSend: nothing is asked then). A recipient known by
    // its computer name alone is looked up first, off the window thread: Ask then returns true
    // and a name that does not resolve ends the batch (Finished) with the error. With
    // `answerTimeoutSeconds` > 0 an unanswered request is withdrawn after that time.
    bool Ask(int answerTimeoutSeconds, QString& error);
    // While asking: the request is withdrawn (the receiver is told) and the batch ends, not
    // accepted. While sending: the sending stops before the next entry and the receiver
    // deletes what it stored. Callable from any thread while sending.
    void Cancel();

Q_SIGNALS:
    void Answered(const TFileBatchOutcome& outcome);
    // From the sending thread: entry `index` of `size` bytes begins; bytes of it written.
    void FileBegin(int index, qint64 size);
    // From the sending thread, after FileBegin: the receiver holds the first `offset` bytes of
    // the file, and only the rest is sent (FileWork counts from there).
    void FileResumed(int index, qint64 offset);
    void FileWork(qint64 written);
    // The batch ended: refused, withdrawn, timed out, or sent (fully or in part).
    void Finished(const TFileBatchOutcome& outcome);

protected:
    void customEvent(QEvent* event) override;

private:
    QString PeerName() const;
    void AddressFound(const QHostInfo& info);
    bool SendRequest(QString& error);
    void OnReply(bool accepted, const QString& nickname, const QString& computerName,
                 const QString& reason);
    void Withdraw(const QString& error);
    void StartSending();
    void End();

    TRecipient FRecipient;
    QString FAddress; // the recipient's IPv4 address, empty until its name resolved
    int FAnswerTimeoutSeconds = 0;
    QList<TSendFileEntry> FEntries;
    bool FOnlyNickname = false;
    quint32 FPeerCapabilities = 0;
    quint32 FHandle = 0;
    qint32 FReceiverDialog = 0;
    std::atomic<TStage> FStage{osAsking};
    std::atomic<bool> FStop{false};
    bool FBrokenOff = false; // written by the sending thread, read once it ended
    TFileBatchOutcome FOutcome;
    QTimer* FAnswerTimer = nullptr;
    QThread* FWorker = nullptr;
};

// A request on the receiving side that the user has accepted: its handle names the batch the
// sender may now stream, and it lives until the batch has ended, was terminated or the request
// was cancelled (0x1413, 0x1414, 0x1411). A cancellation naming it counts only from
// `senderAddress`, where the request came from.
class TAcceptedRequest : public QObject {
    Q_OBJECT
public:
    TAcceptedRequest(const QString& senderAddress, QObject* parent);
    quint32 Handle() const { return FHandle; }

Q_SIGNALS:
    // The sender withdrew the request after it was accepted: no batch follows.
    void Canceled();

protected:
    void customEvent(QEvent* event) override;

private:
    quint32 FHandle = 0;
};
