#include "platform/SingleInstance.h"

#include <QCryptographicHash>
#include <QLocalServer>
#include <QLocalSocket>

#include <unistd.h>

namespace {
const QByteArray activateRequest = "ACTIVATE\n";
}

TSingleInstance::TSingleInstance(QObject* parent) : QObject(parent) {}

TSingleInstance::~TSingleInstance() = default;

QString TSingleInstance::KeyOf(const QString& programFolder) {
    const QByteArray folderHash =
        QCryptographicHash::hash(programFolder.toUtf8(), QCryptographicHash::Sha256)
            .toHex()
            .left(16);
    return QStringLiteral("brevio-%1-%2").arg(getuid()).arg(QString::fromLatin1(folderHash));
}

bool TSingleInstance::AnotherInstanceRuns(const QString& programFolder) {
    const QString key = KeyOf(programFolder);
    QLocalSocket probe;
    probe.connectToServer(key);
    if (probe.waitForConnected(1000)) {
        probe.write(activateRequest);
        probe.waitForBytesWritten(1000);
        probe.disconnectFromServer();
        return true;
    }
    FServer = new QLocalServer(this);
    FServer->setSocketOptions(QLocalServer::UserAccessOption);
    if (!FServer->listen(key)) {
        // A socket left behind by an instance that crashed: nobody answered on it above.
        QLocalServer::removeServer(key);
        FServer->listen(key);
    }
    connect(FServer, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* connection = FServer->nextPendingConnection()) {
            connect(connection, &QLocalSocket::readyRead, this, [this, connection] {
                if (connection->readAll().startsWith(activateRequest))
                    Q_EMIT ActivationRequested();
                connection->disconnectFromServer();
            });
            connect(connection, &QLocalSocket::disconnected, connection, &QObject::deleteLater);
        }
    });
    return false;
}
