#pragma once

#include "net/CommClientUnit.h"
#include "net/PresenceUnit.h"

#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <atomic>
#include <functional>

// Options of a headless peer.
struct TCliOptions {
    bool AutoAccept = false;     // accept every file batch without asking (the auto-accept setting)
    bool AcceptRequests = false; // answer requests as a user who clicks OK in the request window
    int CancelAfterFiles = -1;   // send-files: stop after this many files (tests of cancelling)
    int InitialState = 0;        // listen: the online state taken once the bring-up has begun
    bool Quiet = false;          // no progress on standard error
};

// A file request this peer sent, waiting for its answer: stands in for the request dialog.
class TFileRequestSession : public QObject {
    Q_OBJECT
public:
    TFileRequestSession(QString peer, QStringList files, QObject* parent);
    quint32 Handle() const { return FHandle; }
    const QString& Peer() const { return FPeer; }
    const QStringList& Files() const { return FFiles; }
    qint32 ReceiverDialog = 0;

Q_SIGNALS:
    void Answered(bool accepted, const QString& nickname, const QString& computerName,
                  const QString& reason);

protected:
    void customEvent(QEvent* event) override;

private:
    QString FPeer;
    QStringList FFiles;
    quint32 FHandle = 0;
};

// A request window of the receiving side, in which the user has accepted.
class TAcceptedRequest : public QObject {
public:
    explicit TAcceptedRequest(QObject* parent);
    quint32 Handle() const { return FHandle; }

private:
    quint32 FHandle = 0;
};

// The headless peer: receives every message the receiver posts, keeps the online list, answers
// as the program does and prints every arrival as one JSON line on standard output.
class TCliHost : public QObject {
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

    // Sends a message (plain text or RTF) to peers given by address or computer name; prints
    // one line per recipient; true when all were reached.
    bool SendMessageTo(const QStringList& peers, const QString& text, const QByteArray& rtfBody);
    bool Broadcast(const QString& text);
    // The whole request, reply and stream conversation of a file batch; `done` gets the result.
    void SendFilesTo(const QString& peer, const QStringList& files, std::function<void(bool)> done);

    const TPresenceList& Users() const { return FUsers; }
    void PrintPeers() const;
    // Runs one command line of the control channel ("send PEER TEXT", "state busy", ...).
    void RunCommand(const QString& line);

    static void Print(const QJsonObject& object);

Q_SIGNALS:
    void QuitRequested();

protected:
    void customEvent(QEvent* event) override;

private:
    void OnPresence(int message, std::unique_ptr<TOnlineNotify> notify);
    void OnMessage(bool refusal, std::unique_ptr<TBroadcastData> data);
    void OnFileRequest(std::unique_ptr<TOnlineNotify> notify);
    void LogSentMessage(const TRecipients& recipients, bool showNickname, const QString& summary,
                        const QByteArray& body);
    void LogReceivedFiles(const TBroadcastData& data);
    static QJsonObject UserJson(const TUserEntry& user);
    static QJsonObject DataJson(const TBroadcastData& data);

    TCliOptions FOptions;
    TPresenceList FUsers;
    TNetworkBringUp FBringUp;
    bool FLoggedOn = false;
};

// Text for the wire: the plain text as the RTF document a message body is.
QByteArray PlainTextToRtf(const QString& text);
// The readable text of an RTF body (plain text stays as it is).
QString RtfToPlainText(const QString& rtf);
