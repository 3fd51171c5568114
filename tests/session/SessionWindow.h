#pragma once

#include "net/CommLocalUnit.h"
#include "platform/WindowMessages.h"
#include "session/PeerSessionUnit.h"

#include <QObject>

// The main window of session tests: it hands the receiver's messages to the session.
class TSessionWindow : public QObject {
public:
    explicit TSessionWindow(TPeerSession& session) : FSession(session) {
        SetMainWindowTarget(this);
    }
    ~TSessionWindow() override { SetMainWindowTarget(nullptr); }

protected:
    void customEvent(QEvent* event) override {
        FSession.Dispatch(*static_cast<TWindowMessage*>(event));
    }

private:
    TPeerSession& FSession;
};
