#pragma once

#include "net/CommConstsUnit.h"
#include "net/PresenceQueueUnit.h"
#include "platform/WindowMessages.h"

#include <QCoreApplication>
#include <QObject>

#include <memory>
#include <vector>

// Stands in for the main window: keeps every message posted to it.
class TMessageSink : public QObject {
public:
    struct TReceived {
        int Message;
        qintptr WParam;
        std::unique_ptr<TMessageRecord> Record;
    };

    TMessageSink() { SetMainWindowTarget(this); }
    ~TMessageSink() override {
        if (MainWindowTarget() == this)
            SetMainWindowTarget(nullptr);
    }

    // Delivers what has been posted so far and returns it.
    std::vector<TReceived>& Deliver() {
        // Messages for windows found on the main thread travel as queued calls first.
        QCoreApplication::sendPostedEvents(QCoreApplication::instance());
        QCoreApplication::sendPostedEvents(this);
        return Received;
    }
    template <typename T> T* Only(int message) {
        Deliver();
        if (Received.size() != 1 || Received[0].Message != message)
            return nullptr;
        return dynamic_cast<T*>(Received[0].Record.get());
    }

    std::vector<TReceived> Received;

protected:
    void customEvent(QEvent* event) override {
        auto* message = static_cast<TWindowMessage*>(event);
        // Presence arrives through the presence queue, as the session takes it.
        std::unique_ptr<TMessageRecord> record = PresenceQueue().Take(*message);
        if (!record)
            record = message->TakeRecord<TMessageRecord>();
        Received.push_back({message->Message(), message->WParam(), std::move(record)});
    }
};
