#include "platform/HostLookup.h"

#include <QEventLoop>
#include <QHostInfo>
#include <QObject>
#include <QTimer>

namespace HostLookup {

namespace {

// Receives the answer through a named slot: a lookup given up on, or answering after its
// receiver is gone, then leaves nothing behind (a functor handed to the resolver is not freed
// when the lookup is aborted).
class TAnswer : public QObject {
    Q_OBJECT
public:
    explicit TAnswer(QEventLoop& loop) : FLoop(loop) {}
    QHostAddress Address;

public Q_SLOTS:
    void Found(const QHostInfo& info) {
        for (const QHostAddress& address : info.addresses())
            if (address.protocol() == QAbstractSocket::IPv4Protocol) {
                Address = address;
                break;
            }
        FLoop.quit();
    }

private:
    QEventLoop& FLoop;
};

} // namespace

QHostAddress FirstIPv4(const QString& name, int timeoutMs) {
    if (name.isEmpty())
        return {};
    QEventLoop loop;
    TAnswer answer(loop);
    const int lookup = QHostInfo::lookupHost(name, &answer, SLOT(Found(QHostInfo)));
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    timer.start(timeoutMs);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (!timer.isActive())
        QHostInfo::abortHostLookup(lookup);
    return answer.Address;
}

} // namespace HostLookup

#include "HostLookup.moc"
