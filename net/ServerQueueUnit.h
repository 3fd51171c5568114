#pragma once

#include "net/CommConstsUnit.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>

// What the queue asks of the tray icon.
class ITrayIndicator {
public:
    virtual ~ITrayIndicator() = default;
    virtual bool IsFlashing() const = 0;
    // Flashes the icon with the frames of a set: 0 messages, 1 files, 2 request, 3 canceled
    // request.
    virtual void StartFlashing(int set) = 0;
    virtual void SetHint(const QString& text) = 0;
    // The pending-event notice may show again (the queue emptied).
    virtual void LiftPendingSuppression() = 0;
};

enum TQueueKind : int {
    qkBroadcast = 0,
    qkMessage = 1,
    qkFiles = 2,
    qkFileRequest = 3,
    qkCanceledRequest = 4,
};

struct TQueueEntry {
    int Kind = qkMessage;
    std::unique_ptr<TMessageRecord> Record;

    TBroadcastData* Data() const { return dynamic_cast<TBroadcastData*>(Record.get()); }
    TOnlineNotify* Notify() const { return dynamic_cast<TOnlineNotify*>(Record.get()); }
};

// Received items waiting to be opened, oldest first; the oldest one decides how the tray
// icon flashes and what its tooltip says.
//
// The queue is bounded: at most MaxEntriesPerAddress entries from one address and MaxEntries in
// all. Whoever adds asks HasPlaceFor first.
class TServerQueue {
public:
    static constexpr int MaxEntries = 1000;
    static constexpr int MaxEntriesPerAddress = 200;

    // Whether another entry from that sender's address fits.
    bool HasPlaceFor(const QString& address) const;
    // The tray to drive; none: the queue only keeps the entries.
    void SetTray(ITrayIndicator* tray) { FTray = tray; }
    // Called after every change of the entries (added, marked canceled, removed); none: not
    // told.
    void SetChangedHandler(std::function<void()> handler) { FChanged = std::move(handler); }

    void AddBroadcast(std::unique_ptr<TBroadcastData> data);
    void AddMessage(std::unique_ptr<TBroadcastData> data);
    void AddFiles(std::unique_ptr<TBroadcastData> data);
    void AddFileRequest(std::unique_ptr<TOnlineNotify> notify);
    // Marks the newest queued request that the cancellation names; true when one was marked.
    bool MarkCanceled(const TOnlineNotify& cancellation);
    void RemoveEntry(int index);
    void RefreshTray();

    int Count() const { return FEntries.size(); }
    const TQueueEntry& Entry(int index) const { return *FEntries[index]; }
    // The tooltip text of an entry.
    static QString HintOf(const TQueueEntry& entry);
    static int FlashingSetOf(int kind);

private:
    void Add(int kind, std::unique_ptr<TMessageRecord> record);

    void Changed() const;

    ITrayIndicator* FTray = nullptr;
    std::function<void()> FChanged;
    QList<std::shared_ptr<TQueueEntry>> FEntries;
};

TServerQueue* ServerQueue();
void ReleaseServerQueue();
