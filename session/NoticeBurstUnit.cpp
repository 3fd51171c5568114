#include "session/NoticeBurstUnit.h"

#include <utility>

TNoticeBurst::TNoticeBurst(TShow show, QObject* parent) : QObject(parent), FShow(std::move(show)) {
    FWindow.setSingleShot(true);
    FWindow.setInterval(WindowMs);
    connect(&FWindow, &QTimer::timeout, this, &TNoticeBurst::ShowGathered);
}

void TNoticeBurst::Add(TKind kind, const QString& name) {
    if (!FWindow.isActive()) {
        FWindow.start();
        FShow(kind, 1, name);
        return;
    }
    TGathered& gathered = FGathered[kind];
    if (gathered.Count++ == 0)
        gathered.FirstName = name;
}

void TNoticeBurst::ShowGathered() {
    bool shown = false;
    for (int kind = 0; kind < nkKinds; ++kind) {
        TGathered& gathered = FGathered[kind];
        if (gathered.Count == 0)
            continue;
        const TGathered notice = std::exchange(gathered, TGathered());
        FShow(static_cast<TKind>(kind), notice.Count, notice.FirstName);
        shown = true;
    }
    // A burst still going on is gathered for another second; a quiet second ends it.
    if (shown)
        FWindow.start();
}
