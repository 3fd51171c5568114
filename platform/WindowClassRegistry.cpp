#include "platform/WindowClassRegistry.h"

#include <QHash>
#include <QPointer>

namespace WindowClassRegistry {

namespace {

struct TEntry {
    QPointer<QObject> Window;
    TActivate Activate;
};

QHash<QString, TEntry>& Entries() {
    static QHash<QString, TEntry> entries;
    return entries;
}

QString KeyOf(const QString& className) {
    return className.toUpper();
}

} // namespace

void Register(const QString& className, QObject* window, TActivate activate) {
    const QString key = KeyOf(className);
    Entries().insert(key, TEntry{window, std::move(activate)});
    QObject::connect(window, &QObject::destroyed, [key, window] {
        const auto found = Entries().constFind(key);
        if (found != Entries().constEnd() && (!found->Window || found->Window == window))
            Entries().remove(key);
    });
}

void Unregister(const QString& className) {
    Entries().remove(KeyOf(className));
}

QObject* Find(const QString& className) {
    const auto found = Entries().constFind(KeyOf(className));
    return found == Entries().constEnd() ? nullptr : found->Window.data();
}

bool Activate(const QString& className) {
    const auto found = Entries().constFind(KeyOf(className));
    if (found == Entries().constEnd() || !found->Window)
        return false;
    if (found->Activate)
        found->Activate();
    return true;
}

} // namespace WindowClassRegistry
