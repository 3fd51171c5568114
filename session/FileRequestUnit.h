#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

// A file request this peer sent, waiting for its answer. Its handle travels in the request so
// that the receiver's dialog handle (0x1412) and reply (0x1A01) find it again; they are taken
// only from `receiverAddress`, the address the request goes to.
class TFileRequestSession : public QObject {
    Q_OBJECT
public:
    TFileRequestSession(QStringList files, const QString& receiverAddress, QObject* parent);
    quint32 Handle() const { return FHandle; }
    const QStringList& Files() const { return FFiles; }
    // The receiver's request window, as its BRV_FILEREQUESTDIALOGHANDLE named it (0: none yet).
    qint32 ReceiverDialog() const { return FReceiverDialog; }

Q_SIGNALS:
    void Answered(bool accepted, const QString& nickname, const QString& computerName,
                  const QString& reason);

protected:
    void customEvent(QEvent* event) override;

private:
    QStringList FFiles;
    quint32 FHandle = 0;
    qint32 FReceiverDialog = 0;
};

// A request on the receiving side that the user has accepted: its handle names the batch the
// sender may now stream, and it lives until the batch has ended, was terminated or the request
// was cancelled (0x1413, 0x1414, 0x1411). A cancellation naming it counts only from
// `senderAddress`, where the request came from.
class TAcceptedRequest : public QObject {
    Q_OBJECT
public:
    TAcceptedRequest(const QString& senderAddress, QObject* parent);
    quint32 Handle() const { return FHandle; }

protected:
    void customEvent(QEvent* event) override;

private:
    quint32 FHandle = 0;
};
