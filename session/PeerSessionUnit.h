#pragma once

#include "net/CommClientUnit.h"
#include "net/CommConstsUnit.h"
#include "net/PresenceUnit.h"
#include "session/FileRequestUnit.h"
#include "session/NoticeBurstUnit.h"
#include "session/OnlineListUnit.h"
#include "session/ReturnWatchUnit.h"

#include <QObject>
#include <QStringList>
#include <QThreadPool>

#include <functional>
#include <memory>

class TWindowMessage;

// What the program shows of the network. The session does the work of every arrival (lists,
// replies, chat log, pending-event queue) and then tells its face, one call per kind of event;
// the main window and the headless peer are the two faces. A face hears only of what it
// overrides.
class IPeerFace {
public:
    virtual ~IPeerFace() = default;

    // The listeners were started (or failed to start); the network self-test came back.
    virtual void ReceiverStarted(bool /*ok*/) {}
    virtual void NetworkReady() {}
    // A presence datagram changed the list (`message` 0x1401, 0x1408, 0x1402, 0x1403, 0x1404).
    virtual void PresenceChanged(int message, const TPresenceResult& result) {}
    // The local user's own entry has just been listed.
    virtual void OwnEntryListed() {}
    // A liveness pass changed the responding mark of a user.
    virtual void LivenessChanged(const TUserEntry& user) {}
    // A one-line notice ("%s Online", "%s Offline", a burst of them counted in one line) for
    // the notification window.
    virtual void Notice(const QString& text) {}
    // A failure the user must hear of (the window shows a box, the headless peer a line).
    virtual void ShowError(const QString& text) {}

    // A received message for an open chat window with its sender (`PeerKeyOf` of the sender);
    // false when no such window is open, and the message is then shown or queued as below.
    virtual bool ShowInChatWindow(const QString& /*peerKey*/, const TBroadcastData& /*data*/) {
        return false;
    }
    // Whether received items are shown as they come; otherwise they wait in the pending-event
    // queue, whose oldest entry makes the tray icon flash.
    virtual bool ShowsItemsAtOnce() const { return false; }
    // Received items shown at once (only called when ShowsItemsAtOnce).
    virtual void ShowBroadcast(const TBroadcastData& data) {}
    virtual void ShowMessage(const TBroadcastData& data, bool refusal) {}
    virtual void ShowFileRequest(std::unique_ptr<TOnlineNotify> request) {}
    virtual void ShowReceivedFiles(const TBroadcastData& batch) {}
    // A message answered with the auto-reply instead of being shown.
    virtual void MessageRefused(const TBroadcastData& data) {}
    // The sender of a file request cancelled it; `queued` when a waiting request was marked.
    virtual void FileRequestCanceled(const TOnlineNotify& cancellation, bool queued) {}
    // The sender terminated a batch while it was being received.
    virtual void FileTransferAborted(const TBroadcastData& batch) {}
};

// One Brevio peer on the network: the presence list and the online list with its groups, the
// network bring-up, and the reactions to every window message the receiver posts. The face
// forwards those messages to Dispatch and passes the user's commands on.
class TPeerSession : public QObject {
    Q_OBJECT
public:
    // `clock` gives the presence list its time (tests replace it).
    explicit TPeerSession(IPeerFace& face,
                          TPresenceList::TClock clock = &QDateTime::currentDateTime,
                          QObject* parent = nullptr);
    ~TPeerSession() override;

    // Starts the receiver and the network bring-up (self-test, logon, liveness checks).
    void Start();
    // BRV_LOGOFF to every listed user (the first failure ends the round), receiver stopped,
    // lists cleared, held group-file positions and the chat log written out. Runs once.
    void ShutDown();
    // Stops the receiver and starts it again with the current port and multicast group (after
    // the user changed them); listeners that fail are reported to the face. Once the network
    // is ready the logon is announced again, so that peers learn of the new place. Nothing
    // before Start or after ShutDown.
    void RestartReceiver();
    // BRV_LOGOFF to every listed user on the current port (one that cannot be reached does not
    // stop the others), before the port, multicast group or transport change: peers drop this
    // instance at once instead of keeping it until their next probe. The logon after
    // RestartReceiver announces it anew. Nothing after ShutDown.
    void LogOffBeforeNetworkChange();
    // Handles a message the receiver posted to the main window; false when it is not one of
    // the session's (the record then stays with the message).
    bool Dispatch(TWindowMessage& message);

    const TPresenceList& Users() const { return FUsers; }
    // Where file batches that broke off wait for their receiver to come back.
    TReturnWatch& ReturnWatch() { return FReturnWatch; }
    TOnlineListModel& OnlineList() { return FOnlineList; }
    TNetworkBringUp& BringUp() { return FBringUp; }
    bool NetworkReady() const { return FBringUp.IsNetworkReady(); }

    // The user's commands.
    void SwitchOnlineState(int state);
    // False when nothing changed (the same name, or letter case alone).
    bool ChangeNickname(const QString& nickname);
    // Sends a presence command to every listed user; a user that cannot be reached does not
    // stop the others.
    void AnnounceToAll(const QByteArray& command);
    // "Refresh List": the users are cleared and the groups loaded again, then the logon goes to
    // everybody (errors ignored); the liveness timer pauses meanwhile.
    void RefreshList();
    // A recipient named by address or computer name, filled from the list when listed.
    TRecipient RecipientOf(const QString& peer) const;
    // The TPeerCapability bits the recipient's latest presence datagram announced (found by the
    // identity rule of the list); none for a recipient not listed.
    quint32 CapabilitiesOf(const TRecipient& recipient) const;
    // Sends a message body (RTF) to each recipient, marking the reached ones "OK", and logs it;
    // each failure is shown. `showNickname`: the recipients' nicknames are known and name them
    // in error texts and in the log. True when at least one was reached. Waits for the network:
    // for the headless peer.
    bool SendMessage(TRecipients& recipients, bool showNickname, const QString& summary,
                     const QByteArray& body);
    // The same on a thread of its own, so that a window never waits for the network. Once every
    // recipient was tried, back on the session's thread, each failure is shown and the message
    // logged as above, and `done` is called with the recipients as marked and whether one was
    // reached, unless `context` is gone by then.
    using TMessageSent = std::function<void(const TRecipients& recipients, bool reached)>;
    void SendMessageInBackground(const TRecipients& recipients, bool showNickname,
                                 const QString& summary, const QByteArray& body, QObject* context,
                                 TMessageSent done);
    // Messages still being sent in the background.
    int SendsRunning() const { return FSending.activeThreadCount(); }
    // Sends a broadcast of the plain text `text` to every peer and logs it; a failure is shown.
    bool SendBroadcast(const QString& summary, const QString& text);
    // The body of a broadcast on the wire: the plain text in the own code page with CR LF line
    // ends, as the editor of every installation saves it.
    static QByteArray BroadcastBodyOf(const QString& text);
    // The text of a received broadcast body: line ends as "\n".
    static QString BroadcastTextOf(quint16 senderLangId, const QByteArray& body);
    // Asks the recipient to take the entries, and sends them on a thread of their own when it
    // accepts (TOutgoingFiles). A file that does not exist, or a request that cannot be sent, is
    // shown as an error and gives null; so does nothing else. With `answerTimeoutSeconds` > 0 a
    // recipient that has not answered by then is told the request is withdrawn. Files of 2 GiB
    // or more go only to a recipient that announced large files (CapabilitiesOf). The batch is
    // the session's: when it has finished, the sent entries are logged, its errors shown, and it
    // is deleted.
    TOutgoingFiles* SendFiles(const TRecipient& recipient, const QList<TSendFileEntry>& entries,
                              int answerTimeoutSeconds = 0);
    // Entries for plain files.
    static QList<TSendFileEntry> FileEntries(const QStringList& paths);
    // How a recipient is named in messages: the display name, else its address.
    static QString PeerName(const TRecipient& recipient);
    // The receiving side's answer to a request that the face showed. Accepting returns the
    // handle that the batch of the request will name (0 when the answer could not be sent).
    quint32 AcceptFileRequest(const TOnlineNotify& request);
    void DeclineFileRequest(const TOnlineNotify& request, const QString& reason);

    // The key of a peer's chat window: its computer name followed directly by its installation id.
    static QString PeerKeyOf(const QString& computerName, const QString& userId) {
        return computerName + userId;
    }
    // The summary of a message: its first two lines, joined by CR LF.
    static QString SummaryOf(const QString& text);
    // Sends a presence command to each address; failures are skipped.
    static void SendPresenceToEach(const QByteArray& command, const QStringList& addresses);

private:
    void OnPresence(int message, std::unique_ptr<TOnlineNotify> notify);
    void RemoveOldPartialFiles();
    void ShowPresenceNotice(TNoticeBurst::TKind kind, int count, const QString& name);
    // Whether the pending-event queue takes another item from the sender; when it does not, the
    // user hears of it and the item stays where it is kept (the chat log, the batch folder).
    bool QueueHasPlaceFor(const QString& address, const QString& nickname,
                          const QString& computerName);
    // A waiting item's body gives its share of the budget back, and a large one waits in a file
    // of its own rather than in memory.
    static void PutBodyAside(TBroadcastData& data);
    void OnSignalReply(const QString& userId);
    void OnLivenessChanged(const QList<int>& rows);
    void OnBroadcast(std::unique_ptr<TBroadcastData> data);
    void OnMessage(bool refusal, std::unique_ptr<TBroadcastData> data);
    void OnFileRequest(std::unique_ptr<TOnlineNotify> request);
    void OnFileRequestCanceled(std::unique_ptr<TOnlineNotify> cancellation);
    void OnFilesReceived(std::unique_ptr<TBroadcastData> batch);
    // The rest of a received batch once its zipped folders are unpacked: log row, errors shown,
    // request window told, shown or queued.
    void CompleteBatch(std::unique_ptr<TBroadcastData> batch);
    void OnFileTransferAborted(std::unique_ptr<TBroadcastData> batch);
    void PlaySound(int event) const;
    void LogSentMessage(const TRecipients& recipients, bool showNickname, const QString& summary,
                        const QByteArray& body);
    // What follows a message's sending: its failures shown, and the message logged when it
    // reached somebody.
    void MessageSent(const TRecipients& recipients, bool showNickname, const QString& summary,
                     const QByteArray& body, const QStringList& errors, bool reached);
    // The received-files row; `folder` is the batch folder.
    void LogReceivedFiles(const TBroadcastData& batch, const QString& folder);
    void LogSentFiles(const TRecipient& recipient, const QList<TSendFileEntry>& entries);

    IPeerFace& FFace;
    TPresenceList FUsers;
    TReturnWatch FReturnWatch;
    TOnlineListModel FOnlineList;
    TNetworkBringUp FBringUp;
    TNoticeBurst FNotices;
    bool FStarted = false;
    bool FShutDown = false;
    // Last members: destroyed first, they wait for a send or file work still running. File work
    // (unpacking received folders, removing old partial files) runs one task at a time.
    QThreadPool FSending;
    QThreadPool FFileWork;
};
