#include "net/SendTurnUnit.h"

#include "net/CommConstsUnit.h"

#include <QHash>
#include <QMutex>
#include <QWaitCondition>

#include <algorithm>
#include <deque>

namespace {

// The lines of every peer: the numbers of the places taken, in order.
struct TLines {
    QMutex Lock;
    QWaitCondition Moved;
    QHash<QString, std::deque<quint64>> Waiting;
    quint64 Next = 1;
    quint64 GivenUpBelow = 0; // places numbered below it give up waiting
    // By peer: its places numbered below it give up waiting (the peer could not be reached).
    QHash<QString, quint64> UnreachableBelow;
};

TLines& Lines() {
    static TLines lines;
    return lines;
}

} // namespace

TSendTurns::TSendTurns(const QStringList& peers) {
    TLines& lines = Lines();
    QMutexLocker lock(&lines.Lock);
    for (const QString& peer : peers) {
        std::deque<quint64>& line = lines.Waiting[peer];
        TPlace place{peer, 0};
        if (line.size() < MaxWaitingPerPeer) {
            place.Number = lines.Next++;
            line.push_back(place.Number);
        }
        FPlaces.push_back(place);
    }
}

TSendTurns::~TSendTurns() {
    for (int index = 0; index < static_cast<int>(FPlaces.size()); ++index)
        Done(index);
}

bool TSendTurns::WaitForTurn(int index) {
    const TPlace& place = FPlaces.at(index);
    if (place.Number == 0)
        return false;
    TLines& lines = Lines();
    QMutexLocker lock(&lines.Lock);
    for (;;) {
        if (place.Number < lines.GivenUpBelow ||
            place.Number < lines.UnreachableBelow.value(place.Peer))
            return false;
        const std::deque<quint64>& line = lines.Waiting[place.Peer];
        const auto ahead = std::find(line.begin(), line.end(), place.Number) - line.begin();
        if (ahead < ConnectionsPerPeer)
            return true;
        lines.Moved.wait(&lines.Lock);
    }
}

void TSendTurns::Done(int index) {
    TPlace& place = FPlaces.at(index);
    if (place.Number == 0)
        return;
    TLines& lines = Lines();
    QMutexLocker lock(&lines.Lock);
    std::deque<quint64>& line = lines.Waiting[place.Peer];
    line.erase(std::remove(line.begin(), line.end(), place.Number), line.end());
    if (line.empty()) {
        lines.Waiting.remove(place.Peer);
        lines.UnreachableBelow.remove(place.Peer);
    }
    place.Number = 0;
    lines.Moved.wakeAll();
}

void TSendTurns::Unreachable(int index) {
    const TPlace& place = FPlaces.at(index);
    if (place.Number == 0)
        return;
    TLines& lines = Lines();
    QMutexLocker lock(&lines.Lock);
    lines.UnreachableBelow[place.Peer] = lines.Next;
    lines.Moved.wakeAll();
}

void TSendTurns::GiveUpWaiting() {
    TLines& lines = Lines();
    QMutexLocker lock(&lines.Lock);
    lines.GivenUpBelow = lines.Next;
    lines.Moved.wakeAll();
}

QString TSendTurns::PeerKey(const QString& address, const QString& computerName) {
    return IsIPv4Address(address) ? address : computerName.toLower();
}

QStringList TSendTurns::PeersOf(const TRecipients& recipients) {
    QStringList peers;
    for (const TRecipient& recipient : recipients)
        peers.append(PeerKey(recipient[rfIPAddress], recipient[rfComputerName]));
    return peers;
}
