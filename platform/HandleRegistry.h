#pragma once

#include <QObject>
#include <QPointer>

// Stands in for window handles where they travel between peers and threads: live objects get
// a non-zero 32-bit id together with a kind, and an id is only ever resolved to a live object
// of the kind the caller expects. An object leaves the registry when it is destroyed.
//
// Ids are random in 1 .. 2^31 - 1, so that a peer cannot name another conversation's window by
// counting; no two live objects share one, and the ids of the last `RetiredIdsKept` objects
// that died are not handed out again.
namespace HandleRegistry {

inline constexpr int RetiredIdsKept = 4096;

enum THandleKind : int {
    hkMainWindow = 1,
    hkMessageWindow,
    hkFileWindow,
    hkFileRequestWindow,
    hkFileReceiveWindow,
    hkProgressDialog,
    hkCheckUpdateWindow,
    hkOther,
};

// Returns the object's id, registering it on the first call (later calls return the same id
// and keep the first kind). Thread-safe.
quint32 Register(QObject* object, int kind);
void Unregister(QObject* object);
// The live object behind the id when its kind matches; null otherwise.
QPointer<QObject> Lookup(quint32 id, int kind);

// A small state a window publishes for other threads (a request window: 1 once its user
// accepted, 2 once the batch is being received). Objects start with state 0.
void SetState(QObject* object, int state);
// The state of the live object behind the id when its kind matches; -1 otherwise.
int StateOf(quint32 id, int kind);

// The address of the peer a window talks to (a request dialog: the receiver it asked; a request
// window: the sender that asked), for threads that must tell its datagrams from anybody else's.
void SetPeer(QObject* object, const QString& address);
// Whether the live object behind the id is of the kind and talks to the peer at `address`
// (addresses compared as addresses, names without case); false when it has no peer.
bool IsPeerOf(quint32 id, int kind, const QString& address);
// Moves the state of the live object behind the id from `from` to `to` when it is of the kind
// and talks to the peer at `address`, in one step, so that of several threads asking only one
// succeeds; false (and nothing changes) otherwise.
bool ClaimState(quint32 id, int kind, const QString& address, int from, int to);

} // namespace HandleRegistry
