#include "platform/SocketEnd.h"

#include <QDeadlineTimer>

#include <cerrno>
#include <poll.h>
#include <sys/socket.h>

namespace SocketEnd {

bool ShutdownWrite(qintptr descriptor) {
    return ::shutdown(static_cast<int>(descriptor), SHUT_WR) == 0;
}

TPeerEnd WaitForPeerEnd(qintptr descriptor, int timeoutMs, qint64 maxDroppedBytes) {
    const int fd = static_cast<int>(descriptor);
    const QDeadlineTimer deadline(timeoutMs);
    qint64 dropped = 0;
    char buffer[4096];
    for (;;) {
        pollfd waiting{fd, POLLIN, 0};
        const int ready = ::poll(&waiting, 1, static_cast<int>(deadline.remainingTime()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            return TPeerEnd::Reset;
        if (ready == 0)
            return TPeerEnd::TimedOut;
        const ssize_t read = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (read == 0)
            return TPeerEnd::Orderly;
        if (read < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)
                continue;
            return TPeerEnd::Reset;
        }
        dropped += read;
        if (dropped > maxDroppedBytes)
            return TPeerEnd::TooMuch;
    }
}

bool ResetOnClose(qintptr descriptor) {
    const linger abortive{1, 0};
    return ::setsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_LINGER, &abortive,
                        sizeof abortive) == 0;
}

} // namespace SocketEnd
