#include "platform/HandleRegistry.h"

#include <QHash>
#include <QMutex>

namespace HandleRegistry {

namespace {

struct TEntry {
    QPointer<QObject> Object;
    int Kind = 0;
    int State = 0;
};

QMutex lock;
QHash<quint32, TEntry> entries;
QHash<const QObject*, quint32> idsOfObjects;
quint32 lastId = 0;

quint32 NextFreeId() {
    do {
        ++lastId;
    } while (lastId == 0 || entries.contains(lastId));
    return lastId;
}

} // namespace

quint32 Register(QObject* object, int kind) {
    if (!object)
        return 0;
    QMutexLocker locker(&lock);
    if (const auto known = idsOfObjects.constFind(object); known != idsOfObjects.constEnd())
        return *known;
    const quint32 id = NextFreeId();
    entries.insert(id, TEntry{object, kind});
    idsOfObjects.insert(object, id);
    // Direct: the entry must be gone before the memory can be reused by another object.
    QObject::connect(
        object, &QObject::destroyed, object, [object] { Unregister(object); },
        Qt::DirectConnection);
    return id;
}

void Unregister(QObject* object) {
    QMutexLocker locker(&lock);
    const auto known = idsOfObjects.find(object);
    if (known == idsOfObjects.end())
        return;
    entries.remove(*known);
    idsOfObjects.erase(known);
}

QPointer<QObject> Lookup(quint32 id, int kind) {
    QMutexLocker locker(&lock);
    const auto found = entries.constFind(id);
    if (id == 0 || found == entries.constEnd() || found->Kind != kind)
        return nullptr;
    return found->Object;
}

void SetState(QObject* object, int state) {
    QMutexLocker locker(&lock);
    const auto known = idsOfObjects.constFind(object);
    if (known != idsOfObjects.constEnd())
        entries[*known].State = state;
}

int StateOf(quint32 id, int kind) {
    QMutexLocker locker(&lock);
    const auto found = entries.constFind(id);
    if (id == 0 || found == entries.constEnd() || found->Kind != kind || !found->Object)
        return -1;
    return found->State;
}

} // namespace HandleRegistry
