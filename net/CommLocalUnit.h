#pragma once

#include <QList>
#include <QMap>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <atomic>

class QObject;

// A console-message recipient and the error of its last failed send (empty on success).
struct TConsigneeDetail {
    QString Name;
    QString Status;
};

// The state of the local end that senders and the receiver consult.
class TCommLocal {
public:
    TCommLocal();

    int OnlineState() const { return FOnlineState.load(); }
    void SetOnlineState(int state) { FOnlineState.store(state); }

    // "address=netmask" per local IPv4 interface that is up and not a loopback.
    QStringList LocalInterfaces() const;
    void SetLocalInterfaces(const QStringList& interfaces);
    static QStringList DetectLocalInterfaces();

    // The auto-reply switch and text of the current state: Busy and Away give their switch and
    // "[Auto-reply Message]: <content>", Online gives false and an empty text.
    bool AutoReplyText(QString& text) const;
    // The peer's address that shares a network with a local interface.
    bool MatchInterface(const QString& peerInterfaces, QString& address) const;
    static bool MatchInterfaces(const QStringList& peer, const QStringList& local,
                                QString& address);
    // The enabled ("+") addresses of the broadcast list.
    bool GetBroadcastList(QStringList& addresses) const;
    static QStringList EnabledBroadcastAddresses(const QString& list);
    // The update files offered to an asker of the given version, "Update.ini" last, each line
    // ended by CR LF; empty when "Update.ini" has no section for the pair.
    QString GetUpdateFileList(const QString& askerVersion) const;

    // Update transfers. A request for update files awaits one stream from the offering peer:
    // the first connection from that address claims it, and every other one, from there or
    // anywhere, is refused.
    // Starts awaiting a stream from `address` (ending any earlier request); the request's
    // number, never 0.
    quint64 ExpectUpdateStream(const QString& address);
    // Ends `request` when it is still the current one: nothing is awaited any more.
    void EndUpdateRequest(quint64 request);
    // Claims the awaited stream for a connection from `address`: the request's number, or 0
    // when none is awaited from there or its stream was claimed already.
    quint64 ClaimUpdateStream(const QString& address);
    // Whether `request` is still the current one (a later request, or its end, makes it stale).
    bool IsCurrentUpdateRequest(quint64 request) const;
    // The address a stream is awaited from; empty when none is, or it was claimed already.
    QString AwaitedUpdatePeer() const;

    // Open chat windows: peer key -> window handle.
    QMap<QString, quint32> ChatWindowList;

private:
    std::atomic<int> FOnlineState{0};
    mutable QMutex FLock;
    QStringList FLocalInterfaces;
    QList<quint32> FLocalNetworks; // of FLocalInterfaces, worked out once
    quint64 FUpdateRequest = 0;    // 0: none
    QString FUpdatePeer;           // empty once the stream was claimed
};

TCommLocal* CommLocal();
void ReleaseCommLocal();

// Console messages to the messenger service of other computers, by the SMB message exchange
// (SmbMessageUnit).
namespace ConsoleMessages {

// Result codes of a send, as the messenger service reports them, and two of our own for a text
// or name that the own code page cannot carry whole (it is then not sent at all).
enum TResult {
    crSuccess = 0,
    crAccessDenied = 5,
    crNotSupported = 50,
    crInvalidParameter = 87,
    crNetworkFailure = 2136,
    crUserNotFound = 2273,
    crOther = -1,
    crTextUnencodable = -2,
    crNameUnencodable = -3
};

// Characters, the terminating zero included, of the messenger buffers.
constexpr int RecipientBuffer = 64;
constexpr int SenderBuffer = 255;
constexpr int MessageBuffer = 885;

// Delivers one message: the text cut to MessageBuffer - 1 characters, the names to theirs; the
// sender is the login user when `sender` is empty. The result code of the table above.
int Send(const QString& recipient, const QString& sender, const QString& message);
// The error text for a result (translated).
QString ResultText(int result, const QString& recipient, const QString& sender);
// The recipient's status after a failed send: the text of an unencodable text or name, else
// "Error occurred." (translated).
QString FailureStatus(int result, const QString& recipient, const QString& sender);

} // namespace ConsoleMessages
