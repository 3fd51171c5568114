#include "platform/HandleRegistry.h"

#include <QHash>
#include <QHostAddress>
#include <QMutex>
#include <QQueue>
#include <QRandomGenerator>
#include <QSet>

namespace HandleRegistry {

namespace {

struct TEntry {
    QPointer<QObject> Object;
    int Kind = 0;
    int State = 0;
    QString Peer;
};

QMutex lock;
QHash<quint32, TEntry> entries;
QHash<const QObject*, quint32> idsOfObjects;
// Ids of objects that died lately, oldest first: they are not handed out again while listed.
QQueue<quint32> retiredOrder;
QSet<quint32> retired;

// A random id in 1 .. 2^31 - 1 that no live object holds and no object held lately.
quint32 NextFreeId() {
    quint32 id = 0;
    do {
        id = QRandomGenerator::system()->bounded(1u, 0x80000000u);
    } while (entries.contains(id) || retired.contains(id));
    return id;
}

void Retire(quint32 id) {
    retiredOrder.enqueue(id);
    retired.insert(id);
    while (retiredOrder.size() > RetiredIdsKept)
        retired.remove(retiredOrder.dequeue());
}

bool SameAddress(const QString& a, const QString& b) {
    const QHostAddress first(a);
    const QHostAddress second(b);
    if (!first.isNull() && !second.isNull())
        return first.isEqual(second, QHostAddress::ConvertV4MappedToIPv4);
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

} // namespace

quint32 Register(QObject* object, int kind) {
    if (!object)
        return 0;
    QMutexLocker locker(&lock);
    if (const auto known = idsOfObjects.constFind(object); known != idsOfObjects.constEnd())
        return *known;
    const quint32 id = NextFreeId();
    entries.insert(id, TEntry{object, kind, 0, QString()});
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
    Retire(*known);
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

void SetPeer(QObject* object, const QString& address) {
    QMutexLocker locker(&lock);
    const auto known = idsOfObjects.constFind(object);
    if (known != idsOfObjects.constEnd())
        entries[*known].Peer = address;
}

namespace {

// Whether the entry is a live object of the kind that talks to the peer at `address`; the
// caller holds the lock.
bool PeerEntry(quint32 id, int kind, const QString& address) {
    const auto found = entries.constFind(id);
    if (id == 0 || found == entries.constEnd() || found->Kind != kind || !found->Object ||
        found->Peer.isEmpty() || address.isEmpty())
        return false;
    return SameAddress(found->Peer, address);
}

} // namespace

bool IsPeerOf(quint32 id, int kind, const QString& address) {
    QMutexLocker locker(&lock);
    return PeerEntry(id, kind, address);
}

bool ClaimState(quint32 id, int kind, const QString& address, int from, int to) {
    QMutexLocker locker(&lock);
    if (!PeerEntry(id, kind, address) || entries[id].State != from)
        return false;
    entries[id].State = to;
    return true;
}

} // namespace HandleRegistry
