#pragma once

#include "env/ParamsUnit.h"
#include "net/CommClientUnit.h"
#include "net/CommLocalUnit.h"
#include "net/CommServerUnit.h"
#include "tests/TestSupport.h"
#include "update/UpdateSignature.h"

#include <QCoreApplication>

// An executable's bytes, as far as the signature rules look at them.
inline const QByteArray Elf = QByteArray("\x7f"
                                         "ELF\x02\x01\x01",
                                         7) +
                              QByteArray(64, 'l');

// A fresh program folder with a publisher key and a receiver on loopback, where this program is
// both the offering peer and the one that fetches.
class TUpdateTest : public TFreshInstallation {
protected:
    void SetUp() override {
        TFreshInstallation::SetUp();
        Keys = UpdateSignature::GenerateKeyPair();
        ApplicationParams()->Str(spUpdatePublisherKey) =
            QString::fromLatin1(Keys.PublicKey.toBase64());
        ApplicationParams()->Int(ipListeningPort) = Receiver.Port;
        ApplicationParams()->Str(spNickname) = QStringLiteral("TESTPEER");
    }
    void TearDown() override {
        CommLocal()->SetExpectedUpdatePeer(QString());
        TFreshInstallation::TearDown();
    }

    // A file of the release, with its signature when `sign`.
    void Publish(const QString& name, const QByteArray& bytes, bool sign = true) const {
        WriteFile(name, bytes);
        if (sign)
            WriteFile(name + QStringLiteral(".sig"),
                      *UpdateSignature::SignFile(Home() + name, Keys.SecretKey));
    }
    // An offer as the receiver hears it from `source`, with this program's nickname.
    static void Offer(const QString& fileList,
                      const QString& source = QStringLiteral("127.0.0.1")) {
        TCommServer::UDPRead(TCommClient::ReplyCheckNewVersionDatagram(fileList), source);
        QCoreApplication::sendPostedEvents();
    }
    // The offering peer serves the files over a real connection to the receiving end.
    void Serve(const QString& fileList) {
        const int before = Receiver.Handled();
        CommClient()->TransUpdateFiles(QStringLiteral("PC"), QStringLiteral("127.0.0.1"), fileList);
        Receiver.WaitForConnections(before + 1);
        QCoreApplication::sendPostedEvents();
    }

    TLoopbackReceiver Receiver;
    UpdateSignature::TKeyPair Keys;
};
