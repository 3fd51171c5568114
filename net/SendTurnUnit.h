#pragma once

#include "net/CommConstsUnit.h"

#include <QString>
#include <QStringList>

#include <vector>

// The messages to one peer go out one at a time, in the order they were handed over: a burst to
// one peer waits its turn instead of opening more connections than the peer's receiver takes
// from one address (TConnectionLimits::PerAddress), and arrives in the order it was sent.
// Sends to different peers do not wait for each other.
class TSendTurns {
public:
    // Connections that carry messages to one peer at once. One keeps the order of arrival the
    // order of sending.
    static constexpr int ConnectionsPerPeer = 1;
    // Sends waiting in one peer's line at most; a send past it fails at once.
    static constexpr int MaxWaitingPerPeer = 1000;

    // A place at the end of the line of each of `peers` (PeerKey), all taken together now, so
    // that the sends of one caller keep its order whichever thread makes them.
    explicit TSendTurns(const QStringList& peers);
    // Leaves every line still held.
    ~TSendTurns();
    TSendTurns(const TSendTurns&) = delete;
    TSendTurns& operator=(const TSendTurns&) = delete;

    // Waits until the send to the peer at `index` has its turn (the sends before it in the line
    // have ended; each is bounded by its time limits). False at once when no place could be
    // taken (the line was full), and false once the waiting sends were given up.
    bool WaitForTurn(int index);
    // Every place taken so far that has not had its turn gives up now (the program ends: it
    // must not wait for each send queued to a peer that does not answer); later ones wait as
    // usual.
    static void GiveUpWaiting();
    // The send to the peer at `index` has ended: the next in its line goes.
    void Done(int index);
    // The send to the peer at `index` could not reach it: the sends waiting behind it in its
    // line give up at once instead of each spending the connection time limit in vain; sends
    // handed over later try again.
    void Unreachable(int index);

    // The line a peer is in: its address when dotted IPv4, else its computer name.
    static QString PeerKey(const QString& address, const QString& computerName);
    // The lines of the recipients, in their order.
    static QStringList PeersOf(const TRecipients& recipients);

private:
    struct TPlace {
        QString Peer;
        quint64 Number = 0; // 0: none taken
    };
    std::vector<TPlace> FPlaces;
};
