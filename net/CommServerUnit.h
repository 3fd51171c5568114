#pragma once

#include "net/TransferStreamUnit.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>

// The receiving end: one UDP listener for every datagram and one TCP server for the streams,
// both on the listening port. Datagrams are decoded on the listener's thread and handed to the
// main window as posted messages; the few that need no user are answered on the spot.
class TCommServer {
public:
    // Fills the local interface list of the local state.
    TCommServer();
    ~TCommServer();

    // Starts the TCP server, then the UDP listener (each on its own: one that fails leaves the
    // other running) and joins the multicast group. Returns the error texts for the user, one
    // per failure; empty when everything runs.
    QStringList Start();
    // Limits for the connections accepted from now on (tests shorten them).
    void SetConnectionLimits(const TransferStream::TConnectionLimits& limits);
    // Ends both listeners, shuts every accepted connection down and tells its stream to stop,
    // then waits at most StopWaitMs for their threads (it runs on the window thread, also when
    // the user changes the port). A thread still busy after that finishes on its own; the
    // destructor waits for it.
    void Stop();
    bool Active() const;
    // The ports actually bound (useful when the setting asks for port 0 in tests).
    quint16 UdpPort() const;
    quint16 TcpPort() const;

    // How many of the latest requests shown to the user can still be cancelled by their
    // requester when no request window names them.
    static constexpr int AskedRequestsKept = 1024;
    // How long Stop waits for the threads of connections it told to stop.
    static constexpr int StopWaitMs = 1000;

    // Decodes one datagram from `sourceAddress` and acts on it (any thread).
    static void UDPRead(const QByteArray& datagram, const QString& sourceAddress);

private:
    struct TPrivate;
    std::unique_ptr<TPrivate> d;
};

TCommServer* CommServer();
void ReleaseCommServer();
