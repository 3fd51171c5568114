#pragma once

#include <QtGlobal>

// How a TCP connection ends, on its descriptor: QTcpSocket has no half-close, tells a reset from
// an orderly close only as "remote host closed", and always closes in order.
namespace SocketEnd {

// How the peer ended a connection whose write side this end has closed.
enum class TPeerEnd {
    Orderly,  // it closed in order (end of stream) after everything it wrote was read
    Reset,    // it reset the connection, or the connection failed otherwise
    TimedOut, // it had not closed when the time was up
    TooMuch,  // it wrote more than this end is willing to read and drop
};

// Closes the write side: the peer reads the end of the stream while this end still reads.
// False when the descriptor is no connected socket.
bool ShutdownWrite(qintptr descriptor);

// Reads until the peer closes, at most `timeoutMs` in all; the bytes it writes meanwhile are
// dropped, at most `maxDroppedBytes` of them.
TPeerEnd WaitForPeerEnd(qintptr descriptor, int timeoutMs, qint64 maxDroppedBytes);

// Makes the last close of the socket a reset (SO_LINGER with no time): the peer learns that the
// connection was broken off rather than ended. False when the option could not be set.
bool ResetOnClose(qintptr descriptor);

} // namespace SocketEnd
