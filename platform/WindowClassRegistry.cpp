#include "platform/WindowClassRegistry.h"

#include <QHash>
#include <QMutex>
#include <QPointer>

namespace WindowClassRegistry {

namespace {

struct TEntry {
    QPointer<QObject> Window;
    TActivate Activate;
};

// Windows register on the main thread; the receiver's threads look them up.
QRecursiveMutex lock;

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
    QMutexLocker locker(&lock);
    Entries().insert(key, TEntry{window, std::move(activate)});
    QObject::connect(window, &QObject::destroyed, [key, window] {
        QMutexLocker destroyedLocker(&lock);
        const auto found = Entries().constFind(key);
        if (found != Entries().constEnd() && (!found->Window || found->Window == window))
            Entries().remove(key);
    });
}

void Unregister(const QString& className) {
    QMutexLocker locker(&lock);
    Entries().remove(KeyOf(className));
}

QObject* Find(const QString& className) {
    QMutexLocker locker(&lock);
    const auto found = Entries().constFind(KeyOf(className));
    return found == Entries().constEnd() ? nullptr : found->Window.data();
}

bool Activate(const QString& className) {
    TActivate activate;
    {
        QMutexLocker locker(&lock);
        const auto found = Entries().constFind(KeyOf(className));
        if (found == Entries().constEnd() || !found->Window)
            return false;
        activate = found->Activate;
    }
    if (activate)
        activate();
    return true;
}

} // namespace WindowClassRegistry
