#include "net/ServerQueueUnit.h"

#include "env/UILangUnit.h"
#include "env/UtilsUnit.h"
#include "platform/GlobalInstance.h"
#include "platform/TextFormat.h"

namespace {

bool SameText(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

} // namespace

int TServerQueue::FlashingSetOf(int kind) {
    switch (kind) {
    case qkFiles:
        return 1;
    case qkFileRequest:
        return 2;
    case qkCanceledRequest:
        return 3;
    default:
        return 0;
    }
}

QString TServerQueue::HintOf(const TQueueEntry& entry) {
    QString nickname;
    QString computerName;
    if (const TBroadcastData* data = entry.Data()) {
        nickname = data->Nickname;
        computerName = data->ComputerName;
    } else if (const TOnlineNotify* notify = entry.Notify()) {
        nickname = notify->Nickname;
        computerName = notify->ComputerName;
    }
    const QString name = Utilities()->FormatUserName(!nickname.isEmpty(), nickname, computerName);
    switch (entry.Kind) {
    case qkBroadcast:
        return Fmt(Translate(QStringLiteral("Broadcast Message From: %s")), name);
    case qkFiles:
        return Fmt(Translate(QStringLiteral("File(s) From: %s")), name);
    case qkFileRequest:
        return Fmt(Translate(QStringLiteral("File Transfer Request From: %s")), name);
    case qkCanceledRequest:
        return Fmt(Translate(QStringLiteral(
                       "File Transfer Request From: %s but has already been canceled")),
                   name);
    default:
        return Fmt(Translate(QStringLiteral("Message From: %s")), name);
    }
}

void TServerQueue::Add(int kind, std::unique_ptr<TMessageRecord> record) {
    if (!record)
        return;
    auto entry = std::make_shared<TQueueEntry>();
    entry->Kind = kind;
    entry->Record = std::move(record);
    FEntries.append(entry);
    // While the icon flashes, its tooltip keeps describing the oldest entry.
    if (FTray && !FTray->IsFlashing()) {
        FTray->StartFlashing(FlashingSetOf(kind));
        FTray->SetHint(HintOf(*entry));
    }
    Changed();
}

bool TServerQueue::HasPlaceFor(const QString& address) const {
    if (FEntries.size() >= MaxEntries)
        return false;
    int fromAddress = 0;
    for (const auto& entry : FEntries) {
        const TBroadcastData* data = entry->Data();
        const TOnlineNotify* notify = entry->Notify();
        const QString from = data ? data->IPAddress : notify ? notify->IPAddress : QString();
        if (from == address && ++fromAddress >= MaxEntriesPerAddress)
            return false;
    }
    return true;
}

void TServerQueue::Changed() const {
    if (FChanged)
        FChanged();
}

void TServerQueue::AddBroadcast(std::unique_ptr<TBroadcastData> data) {
    Add(qkBroadcast, std::move(data));
}

void TServerQueue::AddMessage(std::unique_ptr<TBroadcastData> data) {
    Add(qkMessage, std::move(data));
}

void TServerQueue::AddFiles(std::unique_ptr<TBroadcastData> data) {
    Add(qkFiles, std::move(data));
}

void TServerQueue::AddFileRequest(std::unique_ptr<TOnlineNotify> notify) {
    Add(qkFileRequest, std::move(notify));
}

bool TServerQueue::MarkCanceled(const TOnlineNotify& cancellation) {
    for (int i = FEntries.size() - 1; i >= 0; --i) {
        TQueueEntry& entry = *FEntries[i];
        const TOnlineNotify* request = entry.Notify();
        if (entry.Kind != qkFileRequest || !request || request->Handle != cancellation.Handle)
            continue;
        const bool sameSender = request->UserId.isEmpty()
                                    ? SameText(request->ComputerName, cancellation.ComputerName) &&
                                          SameText(request->IPAddress, cancellation.IPAddress)
                                    : SameText(request->UserId, cancellation.UserId);
        if (!sameSender)
            continue;
        entry.Kind = qkCanceledRequest;
        if (i == 0 && FTray)
            FTray->SetHint(HintOf(entry));
        Changed();
        return true;
    }
    return false;
}

void TServerQueue::RemoveEntry(int index) {
    if (index < 0 || index >= FEntries.size())
        return;
    FEntries.removeAt(index);
    if (FEntries.isEmpty() && FTray)
        FTray->LiftPendingSuppression();
    RefreshTray();
    Changed();
}

void TServerQueue::RefreshTray() {
    if (FEntries.isEmpty() || !FTray)
        return;
    FTray->StartFlashing(FlashingSetOf(FEntries.first()->Kind));
    FTray->SetHint(HintOf(*FEntries.first()));
}

namespace {
TGlobalInstance<TServerQueue> queueInstance;
} // namespace

TServerQueue* ServerQueue() {
    return queueInstance.Get([] { return std::make_unique<TServerQueue>(); });
}

void ReleaseServerQueue() {
    queueInstance.Release();
}
