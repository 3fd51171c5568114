#pragma once

#include "session/PeerSessionUnit.h"

#include <QJsonObject>
#include <QObject>
#include <QStringList>

#include <functional>

// Options of a headless peer.
struct TCliOptions {
    bool AutoAccept = false;     // accept every file batch without asking (the auto-accept setting)
    bool AcceptRequests = false; // answer requests as a user who clicks OK in the request window
    int CancelAfterFiles = -1;   // send-files: stop after this many files (tests of cancelling)
    int InitialState = 0;        // listen: the online state taken once the bring-up has begun
    bool Quiet = false;          // no progress on standard error
    QString PicturesFolder;      // listen: where the pictures of received messages are saved
    bool PrintPresence = true;   // print arrivals, departures and changes of peers as they come
    bool ErrorsToStderr = false; // one-shot commands: errors also go to standard error as text
    int AnswerTimeoutSeconds = 60; // send-files: how long to wait for the peer's answer
};

// A message body to send, written by the codec of the message window.
struct TOutgoingBody {
    QByteArray Rtf;
    QString PlainText; // the text without its pictures, for the summary
};

// The body of a message: the text (or the RTF body `rtf` when given), then each picture file,
// with its bytes unchanged, as an embedded picture object. False with `error` naming the file
// when a picture cannot be read or is no picture.
bool ComposeBody(const QString& text, const QByteArray& rtf, const QStringList& pictureFiles,
                 TOutgoingBody& body, QString& error);

// The extension of a picture file by its content: gif, jpg, png, bmp, or bin.
QString PictureExtension(const QByteArray& pictureFile);

// The headless peer: a face of the session that prints every arrival as one JSON line on
// standard output and answers file requests as its options say.
class TCliHost : public QObject, public IPeerFace {
    Q_OBJECT
public:
    explicit TCliHost(TCliOptions options, QObject* parent = nullptr);
    ~TCliHost() override;

    // Starts the receiver and the network bring-up (self-test, logon, liveness checks).
    void Logon();
    // BRV_LOGOFF to every listed user, receiver stopped.
    void Logoff();
    void SetState(int state);
    void SetNickname(const QString& nickname);

    // Sends a message to peers given by address or computer name; prints one line per
    // recipient; true when all were reached.
    bool SendMessageTo(const QStringList& peers, const TOutgoingBody& body);
    bool Broadcast(const QString& text);
    // The whole request, reply and stream conversation of a file batch; folders among `paths`
    // are packed first and sent as zipped folders. `done` gets the result.
    void SendFilesTo(const QString& peer, const QStringList& paths, std::function<void(bool)> done);
    // For a run that is not listening: logs on to the peer alone, so that its answer lists it
    // with what it speaks beyond the protocol (large files, resume), and calls `then` once it is
    // listed or after PeerAnswerMs. LogOffFromPeer takes the logon back.
    void IntroduceToPeer(const QString& peer, std::function<void()> then);
    void LogOffFromPeer();
    static constexpr int PeerAnswerMs = 3000;

    const TPresenceList& Users() const { return FSession.Users(); }
    void PrintPeers() const;
    // Runs one command line of the control channel ("send PEER TEXT", "state busy", ...).
    void RunCommand(const QString& line);

    static void Print(const QJsonObject& object);
    // The error line {"event":"error","text":...}.
    static void PrintError(const QString& text);

Q_SIGNALS:
    void QuitRequested();

protected:
    void customEvent(QEvent* event) override;

private:
    void SendEntries(const QString& peer, const QList<TSendFileEntry>& entries,
                     std::function<void(bool)> done);
    // A batch that broke off: the entries not sent go again once the peer is back (within the
    // wait of TReturnWatch), resuming where the peer's partial files end; `done` follows that
    // run, or the end of the wait.
    void ResendWhenBack(const QString& peer, const QList<TSendFileEntry>& missing,
                        std::function<void(bool)> done);
    static void DeleteArchives(const QList<TSendFileEntry>& entries);

    // IPeerFace
    void ReceiverStarted(bool ok) override;
    void NetworkReady() override;
    void PresenceChanged(int message, const TPresenceResult& result) override;
    void OwnEntryListed() override {}
    void LivenessChanged(const TUserEntry& user) override;
    void Notice(const QString&) override {}
    void ShowError(const QString& text) override;
    bool ShowsItemsAtOnce() const override { return true; }
    void ShowBroadcast(const TBroadcastData& data) override;
    void ShowMessage(const TBroadcastData& data, bool refusal) override;
    void ShowFileRequest(std::unique_ptr<TOnlineNotify> request) override;
    void ShowReceivedFiles(const TBroadcastData& batch) override;
    void MessageRefused(const TBroadcastData& data) override;
    void FileRequestCanceled(const TOnlineNotify& cancellation, bool queued) override;
    void FileTransferAborted(const TBroadcastData& batch) override;

    void PrintBatch(const QString& event, const TBroadcastData& batch);
    static QJsonObject UserJson(const TUserEntry& user);
    static QJsonObject DataJson(const TBroadcastData& data);
    // The text of a received body into `line`, and its pictures (saved when asked to).
    void AddBody(QJsonObject& line, const TBroadcastData& data);
    // Writes a received picture as a new file of the pictures folder; its path, or empty after
    // an error line.
    QString SavePicture(const QByteArray& pictureFile, const QDateTime& receivedAt, int number);

    TCliOptions FOptions;
    TPeerSession FSession;
    bool FLoggedOn = false;
    QString FIntroducedTo; // the address IntroduceToPeer logged on to
};
