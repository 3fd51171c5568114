#pragma once

#include "net/CommConstsUnit.h"
#include "platform/WindowMessages.h"

#include <QMutex>
#include <QString>

#include <memory>
#include <unordered_map>

// Presence datagrams on their way from the receiver thread to the window thread (logon, logon
// reply, state, nickname, log-off and signal replies). A burst of one command for one user
// collapses to its latest datagram: while one waits, a newer one takes its place instead of
// queueing behind it. At most MaxWaiting wait in all; past that, presence datagrams are dropped
// until the window thread catches up. Nothing is lost for good that way: peers announce
// themselves again with every logon and liveness check.
class TPresenceQueue {
public:
    static constexpr int MaxWaiting = 4096;

    // Receiver thread: queues the datagram's notification for the main window target, posting a
    // window message unless one for the same command and user still waits.
    void Put(int message, std::unique_ptr<TOnlineNotify> notify);
    // Window thread: the presence notification a window message brings; null when it has none.
    std::unique_ptr<TOnlineNotify> Take(TWindowMessage& message);

    int Waiting() const;
    // Datagrams dropped because MaxWaiting were waiting.
    quint64 Dropped() const;

private:
    friend struct TPresenceTicket;
    std::unique_ptr<TOnlineNotify> TakeKey(const QString& key);
    static QString KeyOf(int message, const TOnlineNotify& notify);

    mutable QMutex FLock;
    std::unordered_map<QString, std::unique_ptr<TOnlineNotify>> FWaiting;
    quint64 FDropped = 0;
};

// The one queue, shared by the receiver and the session.
TPresenceQueue& PresenceQueue();
