#pragma once

#include <QEvent>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

// A record handed from one thread or window to another inside a window message. The message
// owns it; a handler that keeps it takes it out with TakeRecord.
struct TMessageRecord {
    virtual ~TMessageRecord() = default;
};

// A custom window message: the event type is the message number itself (all of the program's
// numbers lie in Qt's user range), with the two integer parameters and an optional record.
class TWindowMessage : public QEvent {
public:
    TWindowMessage(int message, qintptr wParam = 0, qintptr lParam = 0,
                   std::unique_ptr<TMessageRecord> record = nullptr);

    int Message() const { return static_cast<int>(type()); }
    qintptr WParam() const { return FWParam; }
    qintptr LParam() const { return FLParam; }
    TMessageRecord* Record() const { return FRecord.get(); }

    // The record as the expected type, handed over to the caller; empty when there is none or
    // it is of another type (the record then stays with the message and dies with it).
    template <typename T> std::unique_ptr<T> TakeRecord() {
        if (!dynamic_cast<T*>(FRecord.get()))
            return nullptr;
        return std::unique_ptr<T>(static_cast<T*>(FRecord.release()));
    }

    // The answer of a sent (synchronous) message.
    qintptr Result = 0;

private:
    qintptr FWParam;
    qintptr FLParam;
    std::unique_ptr<TMessageRecord> FRecord;
};

// Queues a message for the target's thread; from any thread. Without a target the message and
// its record are released at once. Returns whether it was queued.
bool PostWindowMessage(QObject* target, int message, qintptr wParam = 0, qintptr lParam = 0,
                       std::unique_ptr<TMessageRecord> record = nullptr);

// Delivers a message and waits for its handler to finish; from the target's own thread the
// handler runs at once, from another thread the caller blocks until the target's thread has
// handled it. Returns the handler's Result (0 without a live target).
qintptr SendWindowMessage(QObject* target, int message, qintptr wParam = 0, qintptr lParam = 0,
                          std::unique_ptr<TMessageRecord> record = nullptr);

// Posts a message to an object that a worker thread knows only by name or id: `findTarget` runs
// on the main thread, where windows live and die, so the target cannot vanish between the
// lookup and the delivery. Without a target the message and its record are released there.
void PostToMainThreadTarget(std::function<QObject*()> findTarget, int message, qintptr wParam = 0,
                            qintptr lParam = 0, std::unique_ptr<TMessageRecord> record = nullptr);

// The object that receives the program-wide messages: the main window in the program, the
// headless host in brevio-cli.
void SetMainWindowTarget(QObject* target);
QObject* MainWindowTarget();
