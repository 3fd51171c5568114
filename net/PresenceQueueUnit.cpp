#include "net/PresenceQueueUnit.h"

#include <QMutexLocker>

// The record of a posted presence message: the key of the waiting notification. A message that
// is never delivered (its target went away) gives its place back when it is released.
struct TPresenceTicket : TMessageRecord {
    explicit TPresenceTicket(QString key) : Key(std::move(key)) {}
    ~TPresenceTicket() override {
        if (!Taken)
            PresenceQueue().TakeKey(Key);
    }
    QString Key;
    bool Taken = false;
};

QString TPresenceQueue::KeyOf(int message, const TOnlineNotify& notify) {
    // The identity the presence list uses: the id when there is one, else name and address.
    const QString user = notify.UserId.isEmpty()
                             ? notify.ComputerName + QLatin1Char('\n') + notify.IPAddress
                             : notify.UserId;
    return QString::number(message) + QLatin1Char('\n') + user.toLower();
}

void TPresenceQueue::Put(int message, std::unique_ptr<TOnlineNotify> notify) {
    const QString key = KeyOf(message, *notify);
    {
        QMutexLocker locker(&FLock);
        const auto waiting = FWaiting.find(key);
        if (waiting != FWaiting.end()) {
            waiting->second = std::move(notify);
            return;
        }
        if (FWaiting.size() >= MaxWaiting) {
            ++FDropped;
            return;
        }
        FWaiting.emplace(key, std::move(notify));
    }
    // Without a target the ticket is released at once and takes its notification with it.
    PostWindowMessage(MainWindowTarget(), message, 0, 0, std::make_unique<TPresenceTicket>(key));
}

std::unique_ptr<TOnlineNotify> TPresenceQueue::Take(TWindowMessage& message) {
    if (auto* ticket = dynamic_cast<TPresenceTicket*>(message.Record())) {
        ticket->Taken = true;
        return TakeKey(ticket->Key);
    }
    // Posted directly, not through the queue.
    return message.TakeRecord<TOnlineNotify>();
}

std::unique_ptr<TOnlineNotify> TPresenceQueue::TakeKey(const QString& key) {
    QMutexLocker locker(&FLock);
    const auto waiting = FWaiting.find(key);
    if (waiting == FWaiting.end())
        return nullptr;
    std::unique_ptr<TOnlineNotify> notify = std::move(waiting->second);
    FWaiting.erase(waiting);
    return notify;
}

int TPresenceQueue::Waiting() const {
    QMutexLocker locker(&FLock);
    return int(FWaiting.size());
}

quint64 TPresenceQueue::Dropped() const {
    QMutexLocker locker(&FLock);
    return FDropped;
}

TPresenceQueue& PresenceQueue() {
    static TPresenceQueue queue;
    return queue;
}
