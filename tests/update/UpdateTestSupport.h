#pragma once

#include "env/ParamsUnit.h"
#include "net/CommClientUnit.h"
#include "net/CommLocalUnit.h"
#include "net/CommServerUnit.h"
#include "platform/WindowMessages.h"
#include "tests/TestSupport.h"
#include "update/UpdateManifest.h"
#include "update/UpdateSignature.h"

#include <QCoreApplication>

// An executable's bytes.
inline const QByteArray Elf = QByteArray("\x7f"
                                         "ELF\x02\x01\x01",
                                         7) +
                              QByteArray(64, 'l');

// A fresh program folder with a publisher key and a receiver on loopback, where this program is
// both the offering peer and the one that fetches. The program's own version is 1.0.0.0; the
// asking side of the tests says it runs 0.9.0.0.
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

    // Publishes the files of the program folder (with their folder when `folder` is set) as the
    // update from 0.9.0.0 to 1.0.0.0, signed by `secretKey` (the publisher's by default); the
    // file list offered to an asker of 0.9.0.0.
    QString PublishRelease(const QStringList& files, const QByteArray& secretKey = {},
                           const QString& folder = {}) const {
        UpdateManifest::TPublication publication;
        publication.Folder = folder.isEmpty() ? Home() : folder;
        publication.SecretKey = secretKey.isEmpty() ? Keys.SecretKey : secretKey;
        publication.Version = QStringLiteral("1.0.0.0");
        publication.From = {QStringLiteral("0.9.0.0")};
        publication.Files = files;
        QString error;
        EXPECT_TRUE(UpdateManifest::Publish(publication, &error).has_value())
            << error.toStdString();
        return CommLocal()->GetUpdateFileList(QStringLiteral("0.9.0.0"));
    }
    // An offer as the receiver hears it from `source`, with this program's nickname.
    static void Offer(const QString& fileList,
                      const QString& source = QStringLiteral("127.0.0.1")) {
        TCommServer::UDPRead(TCommClient::ReplyCheckNewVersionDatagram(fileList), source);
        QCoreApplication::sendPostedEvents();
    }
    // An offer of any version, as a peer on the LAN may make it.
    static void OfferVersion(QObject* check, const QString& version, const QString& fileList) {
        auto data = std::make_unique<TBroadcastData>();
        data->Nickname = QStringLiteral("TESTPEER");
        data->ComputerName = QStringLiteral("PC");
        data->IPAddress = QStringLiteral("127.0.0.1");
        data->Summary = version;
        data->Content = fileList;
        PostWindowMessage(check, WM_BRV_REPLYCHECKNEWVERSION, 0, 0, std::move(data));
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
