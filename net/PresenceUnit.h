#pragma once

#include "net/CommConstsUnit.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>

// One user of the online list.
struct TUserEntry {
    QString Nickname;
    QString ComputerName;
    QString IPAddress;
    QString Version;
    QString UserId;
    int OnlineState = osOnline;
    QDateTime LastSeen;
    bool Responding = true;
    // TPeerCapability bits of the user's latest presence datagram.
    quint32 Capabilities = 0;
};

// What a presence event did to the list.
struct TPresenceResult {
    int Index = -1;          // the user's row, -1 when none
    bool Added = false;      // a new user (the "%s Online" notification and sound apply)
    bool Changed = false;    // a known user was updated
    bool Removed = false;    // the user logged off
    bool Refused = false;    // a new user past the list's bounds: not listed
    bool Announce = false;   // the notification and sound apply
    bool ReplyLogon = false; // answer BRV_LOGONREPLY to the user's address
    TUserEntry User;         // the entry as it now is (or was, when removed)
};

// Whoever keeps the online users: runs the liveness check over them.
class ILivenessSource {
public:
    struct TLivenessPass {
        QStringList Addresses;     // to probe, in scan order
        QList<int> ChangedIndexes; // rows whose responding mark changed
    };
    virtual ~ILivenessSource() = default;
    virtual TLivenessPass LivenessPass() = 0;
};

// The users currently online and the rules by which presence datagrams change them: who is
// the same user, what each command adds, updates or removes, and the liveness check that marks
// silent users. The clock can be replaced so that tests need not wait minutes.
//
// Any host can announce as many users as it likes, so the list is bounded: at most
// MaxUsersPerAddress users per address and MaxUsers in all. A newcomer past either bound is
// refused (not listed, not answered); the own entry always has its place.
class TPresenceList : public ILivenessSource {
public:
    using TClock = std::function<QDateTime()>;
    static constexpr int SilenceLimitMinutes = 5;
    static constexpr int MaxUsers = 4096;
    static constexpr int MaxUsersPerAddress = 16;

    explicit TPresenceList(TClock clock = &CoarseNow);

    // The local time, worked out anew at most once a second (per thread): liveness counts
    // whole minutes, and working out the local time costs more than taking in a datagram.
    static QDateTime CoarseNow();

    // Identity: by installation id when the entry has one, else by computer name and address.
    static bool SameUser(const TUserEntry& entry, const TOnlineNotify& notify);
    // The own installation: by id when there is one, else by computer name.
    static bool IsOwn(const QString& userId, const QString& computerName);

    // Applies 0x1401 (logon), 0x1408 (logon reply), 0x1402 (state), 0x1403 (nickname) or
    // 0x1404 (logoff).
    TPresenceResult Apply(int message, const TOnlineNotify& notify);
    // A signal reply: the last matching user (scanning from the end) is seen now; its row or -1.
    int SignalReply(const QString& userId);

    // Marks users silent for five whole minutes (those with a version) as not responding and
    // those heard again as responding; returns the addresses to probe.
    TLivenessPass LivenessPass() override;
    // The same check for one entry at `now`; true when its responding mark changed.
    static bool UpdateLiveness(TUserEntry& entry, const QDateTime& now);

    const QList<TUserEntry>& Users() const { return FUsers; }
    int IndexOf(const TOnlineNotify& notify) const;
    // Every listed user's address, for announcements and the log-off.
    QStringList Addresses() const;
    void Clear();
    QDateTime Now() const { return FClock(); }

private:
    // Lookup keys: the case-folded id, and case-folded computer name and address.
    static QString IdKey(const QString& userId);
    static QString NameAddressKey(const QString& computerName, const QString& address);
    void IndexRow(int row);
    void Reindex();
    // Whether a newcomer at that address still has a place.
    bool HasPlaceFor(const TOnlineNotify& notify) const;
    void CountAddress(const QString& address, int change);

    TClock FClock;
    QList<TUserEntry> FUsers;
    // Rows by identity: users with an id by their id, the others by name and address. No two
    // rows share a key, since a user is added only when none matches.
    QHash<QString, int> FRowById;
    QHash<QString, int> FRowByNameAddress;
    // Listed users by case-folded address.
    QHash<QString, int> FUsersAtAddress;
};

// Brings the local end onto the network and keeps the liveness check running: 100 ms after
// Start the receiver starts and the network self-test is sent, every 10 s again until the own
// self-test is heard (NetworkReady); then one logon goes out and the liveness pass runs every
// minute. Used by the main window and by the headless peer.
class TNetworkBringUp : public QObject {
    Q_OBJECT
public:
    TNetworkBringUp(ILivenessSource& users, QObject* parent = nullptr);

    void SetIntervals(int loadMs, int repeatMs, int signalMs);
    void Start();
    // The own BRV_CHECKNETWORKSTATE came back.
    void NetworkReady();
    bool IsNetworkReady() const { return FReady; }
    // Runs one liveness pass now.
    void RunLivenessPass();
    // While the online list is rebuilt no liveness pass runs; resuming starts the minute anew,
    // once the network is ready.
    void PauseLiveness() { FTimerSignal.stop(); }
    void ResumeLiveness();
    bool IsLivenessRunning() const { return FTimerSignal.isActive(); }

Q_SIGNALS:
    // The listeners have been started (or failed to start).
    void ReceiverStarted(bool ok);
    // Rows whose responding mark changed in a liveness pass.
    void LivenessChanged(const QList<int>& rows);
    // A failure the user is to be told of: a listener that did not start (emitted before
    // ReceiverStarted), or the self-test that could not be sent (once).
    void Error(const QString& text);

private:
    void SendSelfTest();

    ILivenessSource& FUsers;
    QTimer FTimerLoad;
    QTimer FTimerRepeat;
    QTimer FTimerSignal;
    bool FReady = false;
    bool FSelfTestFailureShown = false;
};
