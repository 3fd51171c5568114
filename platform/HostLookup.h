#pragma once

#include <QHostAddress>
#include <QString>

namespace HostLookup {

// The first IPv4 address the system resolver gives for `name`, waiting at most `timeoutMs` on
// the calling thread (never the window thread: it runs an event loop of its own meanwhile).
// Null when the name has none or the resolver did not answer in time; a lookup given up on
// finishes unseen.
QHostAddress FirstIPv4(const QString& name, int timeoutMs);

} // namespace HostLookup
