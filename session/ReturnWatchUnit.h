#pragma once

#include "net/CommConstsUnit.h"
#include "net/PresenceUnit.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <list>

class QTimer;

// File batches that broke off wait here for their receiver to come back. When the receiver logs
// on again, or is listed anew, within the wait, the batch's resend runs once (the batch's owner
// sends what is missing, and the receiver's partial files let it resume); when the wait passes
// first, its expiry runs instead. Either way the watch is gone; a watch whose owner is gone
// never runs.
class TReturnWatch : public QObject {
    Q_OBJECT
public:
    static constexpr int WaitMinutes = 10;

    explicit TReturnWatch(QObject* parent = nullptr);
    ~TReturnWatch() override;

    // How long a watch waits (tests shorten it).
    void SetWaitMs(int ms) { FWaitMs = ms; }
    void Watch(const TRecipient& recipient, QObject* owner, std::function<void()> resend,
               std::function<void()> expired = {});
    // The owner's watches end without running.
    void Forget(QObject* owner);
    // A presence datagram that brings `user` back: the watches of that user run their resend.
    void PeerBack(const TUserEntry& user);
    int Count() const { return static_cast<int>(FWatches.size()); }

private:
    struct TWatch {
        QString ComputerName;
        QString Address;
        QString UserId;
        QPointer<QObject> Owner;
        std::function<void()> Resend;
        std::function<void()> Expired;
        QTimer* Timer = nullptr;
    };
    static bool IsOf(const TWatch& watch, const TUserEntry& user);

    int FWaitMs = WaitMinutes * 60 * 1000;
    std::list<TWatch> FWatches;
};
