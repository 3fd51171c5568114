#include "session/ReturnWatchUnit.h"

#include <QTimer>

#include <vector>

TReturnWatch::TReturnWatch(QObject* parent) : QObject(parent) {}

TReturnWatch::~TReturnWatch() = default;

void TReturnWatch::Watch(const TRecipient& recipient, QObject* owner, std::function<void()> resend,
                         std::function<void()> expired) {
    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    FWatches.push_back({recipient[rfComputerName], recipient[rfIPAddress], recipient[rfUserId],
                        owner, std::move(resend), std::move(expired), timer});
    const auto watch = std::prev(FWatches.end());
    connect(timer, &QTimer::timeout, this, [this, watch] {
        const std::function<void()> onExpiry = watch->Expired;
        const bool ownerAlive = !watch->Owner.isNull();
        watch->Timer->deleteLater();
        FWatches.erase(watch);
        if (ownerAlive && onExpiry)
            onExpiry();
    });
    timer->start(FWaitMs);
}

void TReturnWatch::Forget(QObject* owner) {
    for (auto it = FWatches.begin(); it != FWatches.end();) {
        if (it->Owner == owner || it->Owner.isNull()) {
            it->Timer->stop();
            it->Timer->deleteLater();
            it = FWatches.erase(it);
        } else {
            ++it;
        }
    }
}

bool TReturnWatch::IsOf(const TWatch& watch, const TUserEntry& user) {
    if (!watch.UserId.isEmpty() && !user.UserId.isEmpty())
        return watch.UserId == user.UserId;
    if (!watch.Address.isEmpty() && watch.Address == user.IPAddress)
        return true;
    return !watch.ComputerName.isEmpty() &&
           watch.ComputerName.compare(user.ComputerName, Qt::CaseInsensitive) == 0;
}

void TReturnWatch::PeerBack(const TUserEntry& user) {
    std::vector<std::function<void()>> resends;
    for (auto it = FWatches.begin(); it != FWatches.end();) {
        if (!it->Owner.isNull() && IsOf(*it, user)) {
            resends.push_back(std::move(it->Resend));
            it->Timer->stop();
            it->Timer->deleteLater();
            it = FWatches.erase(it);
        } else {
            ++it;
        }
    }
    // After the list is settled: a resend may watch anew.
    for (const std::function<void()>& resend : resends)
        if (resend)
            resend();
}
