#include "session/FileRequestUnit.h"

#include "net/CommConstsUnit.h"
#include "platform/HandleRegistry.h"
#include "platform/WindowMessages.h"

TFileRequestSession::TFileRequestSession(QStringList files, const QString& receiverAddress,
                                         QObject* parent)
    : QObject(parent), FFiles(std::move(files)) {
    FHandle = HandleRegistry::Register(this, HandleRegistry::hkFileRequestWindow);
    HandleRegistry::SetPeer(this, receiverAddress);
}

void TFileRequestSession::customEvent(QEvent* event) {
    auto* message = static_cast<TWindowMessage*>(event);
    if (message->Message() == WM_BRV_FILEREQUESTDIALOGHANDLE) {
        if (auto notify = message->TakeRecord<TDialogHandleNotify>())
            FReceiverDialog = notify->DialogHandle;
    } else if (message->Message() == WM_BRV_FILEREPLYTODIALOG) {
        if (auto reply = message->TakeRecord<TBroadcastData>())
            Q_EMIT Answered(reply->Accepted, reply->Nickname, reply->ComputerName, reply->Content);
    }
}

TAcceptedRequest::TAcceptedRequest(const QString& senderAddress, QObject* parent)
    : QObject(parent) {
    FHandle = HandleRegistry::Register(this, HandleRegistry::hkFileReceiveWindow);
    HandleRegistry::SetPeer(this, senderAddress);
    HandleRegistry::SetState(this, 1); // the user accepted: the batch may be received
}

void TAcceptedRequest::customEvent(QEvent* event) {
    switch (static_cast<TWindowMessage*>(event)->Message()) {
    case WM_BRV_FILEREQUESTCANCELED:
    case WM_BRV_FILESDELIVERED:
    case WM_BRV_FILETRANSFERABORTED:
        deleteLater();
        break;
    default:
        break;
    }
}
