#include "session/FileRequestUnit.h"

#include "env/UILangUnit.h"
#include "net/CommConstsUnit.h"
#include "net/StreamSenderUnit.h"
#include "platform/HandleRegistry.h"
#include "platform/TextFormat.h"
#include "platform/WindowMessages.h"

#include <QDir>
#include <QFileInfo>
#include <QHostInfo>
#include <QThread>
#include <QTimer>

#include <limits>

TOutgoingFiles::TOutgoingFiles(const TRecipient& recipient, QList<TSendFileEntry> entries,
                               bool onlyNickname, QObject* parent, quint32 peerCapabilities)
    : QObject(parent), FRecipient(recipient), FEntries(std::move(entries)),
      FOnlyNickname(onlyNickname), FPeerCapabilities(peerCapabilities) {
    FHandle = HandleRegistry::Register(this, HandleRegistry::hkFileRequestWindow);
    // A recipient known by its computer name alone is looked up when asked (Ask).
    if (IsIPv4Address(FRecipient[rfIPAddress]))
        FAddress = FRecipient[rfIPAddress];
    HandleRegistry::SetPeer(this, FAddress);
}

TOutgoingFiles::~TOutgoingFiles() {
    if (FWorker) {
        FStop = true;
        FWorker->wait();
    }
}

QString TOutgoingFiles::PeerName() const {
    return StreamSender::PeerName(FRecipient[rfNickname], FRecipient[rfComputerName],
                                  FRecipient[rfIPAddress], FOnlyNickname);
}

QStringList TOutgoingFiles::TooLargeToSend(const QList<TSendFileEntry>& entries,
                                           quint32 peerCapabilities) {
    QStringList named;
    if (peerCapabilities & pcLargeFiles)
        return named;
    for (const TSendFileEntry& entry : entries) {
        if (QFileInfo(entry.Path).size() <= std::numeric_limits<qint32>::max())
            continue;
        // A zipped folder is known to the user by its folder.
        const QString name =
            entry.IsZippedFolder && !entry.SourceFolder.isEmpty() ? entry.SourceFolder : entry.Path;
        named.append(
            Fmt(Translate(QStringLiteral("The file %s is too large to send (2 GB or more).")),
                QDir::toNativeSeparators(name)));
    }
    return named;
}

bool TOutgoingFiles::Ask(int answerTimeoutSeconds, QString& error) {
    FAnswerTimeoutSeconds = answerTimeoutSeconds;
    // Refused before the receiver is asked: the whole batch or nothing.
    const QStringList tooLarge = TooLargeToSend(FEntries, FPeerCapabilities);
    if (!tooLarge.isEmpty()) {
        error = tooLarge.join(QStringLiteral("\r\n"));
        FStage = osEnded;
        return false;
    }
    if (FAddress.isEmpty() && !FRecipient[rfComputerName].isEmpty()) {
        // The name is looked up off the window thread, however long its server takes; a name
        // that does not resolve ends the batch with the error.
        QHostInfo::lookupHost(FRecipient[rfComputerName], this,
                              [this](const QHostInfo& info) { AddressFound(info); });
        return true;
    }
    if (!SendRequest(error)) {
        FStage = osEnded;
        return false;
    }
    return true;
}

void TOutgoingFiles::AddressFound(const QHostInfo& info) {
    if (FStage.load() != osAsking)
        return; // withdrawn meanwhile
    for (const QHostAddress& address : info.addresses()) {
        if (address.protocol() == QAbstractSocket::IPv4Protocol) {
            FAddress = address.toString();
            break;
        }
    }
    HandleRegistry::SetPeer(this, FAddress);
    QString error;
    if (!SendRequest(error)) {
        FOutcome.Errors.append(error);
        End();
    }
}

bool TOutgoingFiles::SendRequest(QString& error) {
    bool sent = !FAddress.isEmpty();
    try {
        if (sent)
            CommClient()->SendFileRequest(FRecipient[rfComputerName], FAddress,
                                          static_cast<qint32>(FHandle));
    } catch (const std::exception&) {
        sent = false;
    }
    if (!sent) {
        error = Fmt(Translate(QStringLiteral("Can not connect to %s.")), PeerName());
        return false;
    }
    if (FAnswerTimeoutSeconds > 0) {
        FAnswerTimer = new QTimer(this);
        FAnswerTimer->setSingleShot(true);
        connect(FAnswerTimer, &QTimer::timeout, this, [this] {
            Withdraw(Fmt(Translate(QStringLiteral("%s did not answer within %d seconds.")),
                         PeerName(), FAnswerTimeoutSeconds));
        });
        FAnswerTimer->start(FAnswerTimeoutSeconds * 1000);
    }
    return true;
}

void TOutgoingFiles::Cancel() {
    if (FStage.load() == osSending) {
        FStop = true;
        return;
    }
    if (FStage.load() == osAsking) {
        FOutcome.Canceled = true;
        Withdraw(QString());
    }
}

void TOutgoingFiles::Withdraw(const QString& error) {
    // The receiver's request window, or its queued request (matched by this handle), is told;
    // a late answer then finds the batch ended. Without an address no request went out.
    try {
        if (!FAddress.isEmpty())
            CommClient()->SendFileRequestCanceled(FRecipient[rfComputerName], FAddress,
                                                  FReceiverDialog, static_cast<qint32>(FHandle));
    } catch (const std::exception&) {
    }
    if (!error.isEmpty())
        FOutcome.Errors.append(error);
    End();
}

void TOutgoingFiles::customEvent(QEvent* event) {
    auto* message = static_cast<TWindowMessage*>(event);
    if (message->Message() == WM_BRV_FILEREQUESTDIALOGHANDLE) {
        if (auto notify = message->TakeRecord<TDialogHandleNotify>())
            FReceiverDialog = notify->DialogHandle;
    } else if (message->Message() == WM_BRV_FILEREPLYTODIALOG) {
        if (auto reply = message->TakeRecord<TBroadcastData>())
            OnReply(reply->Accepted, reply->Nickname, reply->ComputerName, reply->Content);
    }
}

void TOutgoingFiles::OnReply(bool accepted, const QString& nickname, const QString& computerName,
                             const QString& reason) {
    if (FStage.load() != osAsking)
        return;
    if (FAnswerTimer)
        FAnswerTimer->stop();
    FOutcome.Accepted = accepted;
    FOutcome.Nickname = nickname;
    FOutcome.ComputerName = computerName;
    FOutcome.Reason = reason;
    Q_EMIT Answered(FOutcome);
    if (accepted)
        StartSending();
    else
        End();
}

void TOutgoingFiles::StartSending() {
    FStage = osSending;
    FWorker = QThread::create([this] {
        TSendFilesObserver observer;
        observer.StopRequested = &FStop;
        observer.FileBegin = [this](int index, qint64 size) { Q_EMIT FileBegin(index, size); };
        observer.FileResumed = [this](int index, qint64 offset) {
            Q_EMIT FileResumed(index, offset);
        };
        observer.FileWork = [this](qint64 written) { Q_EMIT FileWork(written); };
        observer.BrokenOff = &FBrokenOff;
        QStringList errors;
        CommClient()->SendFiles(FEntries, observer, FReceiverDialog, FRecipient[rfNickname],
                                FRecipient[rfComputerName], FAddress, FOnlyNickname, errors,
                                FPeerCapabilities);
        QMetaObject::invokeMethod(this, [this, errors] {
            FWorker->wait();
            FOutcome.Sent = true;
            for (const TSendFileEntry& entry : std::as_const(FEntries)) {
                if (entry.Sent)
                    FOutcome.SentPaths.append(entry.Path);
                else
                    FOutcome.Sent = false;
            }
            // A stop asked for after the last entry changes nothing.
            FOutcome.Canceled = FStop.load() && !FOutcome.Sent;
            FOutcome.BrokenOff = FBrokenOff && !FOutcome.Sent && !FOutcome.Canceled;
            FOutcome.Errors += errors;
            End();
        });
    });
    FWorker->setParent(this);
    FWorker->start();
}

void TOutgoingFiles::End() {
    if (FStage.exchange(osEnded) == osEnded)
        return;
    Q_EMIT Finished(FOutcome);
}

TAcceptedRequest::TAcceptedRequest(const QString& senderAddress, QObject* parent)
    : QObject(parent) {
    FHandle = HandleRegistry::Register(this, HandleRegistry::hkFileReceiveWindow);
    HandleRegistry::SetPeer(this, senderAddress);
    HandleRegistry::SetState(this, 1); // the user accepted: the sender may send one batch
}

void TAcceptedRequest::customEvent(QEvent* event) {
    switch (static_cast<TWindowMessage*>(event)->Message()) {
    case WM_BRV_FILEREQUESTCANCELED:
        Q_EMIT Canceled();
        deleteLater();
        break;
    case WM_BRV_FILESDELIVERED:
    case WM_BRV_FILETRANSFERABORTED:
        deleteLater();
        break;
    default:
        break;
    }
}
