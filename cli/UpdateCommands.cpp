// brevio-cli's update commands: the publisher's keys and releases, and the LAN update check.
#include "cli/UpdateCommands.h"

#include "cli/CliHostUnit.h"
#include "net/CommServerUnit.h"
#include "update/CheckUpdateUnit.h"
#include "update/UpdateManifest.h"
#include "update/UpdateSignature.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QTimer>

#include <cstdio>

// "keygen NAME": NAME.key with the 64-byte secret key (owner-only), NAME.pub with the base64 of
// the 32-byte public key. Existing files are never replaced.
int RunKeygen(const QCommandLineParser& parser) {
    const QStringList names = parser.positionalArguments();
    if (names.size() != 1 || names[0].isEmpty()) {
        std::fprintf(stderr, "brevio-cli keygen: give the name of the key pair\n");
        return 2;
    }
    const QString keyPath = names[0] + QStringLiteral(".key");
    const QString publicPath = names[0] + QStringLiteral(".pub");
    for (const QString& path : {keyPath, publicPath})
        if (QFileInfo::exists(path) || QFileInfo(path).isSymLink()) {
            std::fprintf(stderr, "brevio-cli keygen: %s exists; it is not replaced\n",
                         qPrintable(path));
            return 1;
        }
    const UpdateSignature::TKeyPair pair = UpdateSignature::GenerateKeyPair();
    if (pair.SecretKey.isEmpty()) {
        std::fprintf(stderr, "brevio-cli keygen: the signature library (libbrevio_sign.so) is not "
                             "installed\n");
        return 1;
    }
    const QByteArray publicText = pair.PublicKey.toBase64();
    const auto write = [](const QString& path, const QByteArray& bytes,
                          QFileDevice::Permissions permissions) {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, permissions) ||
            file.write(bytes) != bytes.size() || !file.flush()) {
            std::fprintf(stderr, "brevio-cli keygen: cannot write %s: %s\n", qPrintable(path),
                         qPrintable(file.errorString()));
            return false;
        }
        return true;
    };
    if (!write(keyPath, pair.SecretKey, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return 1;
    if (!write(publicPath, publicText + '\n',
               QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                   QFileDevice::ReadOther)) {
        QFile::remove(keyPath);
        return 1;
    }
    TCliHost::Print({{QStringLiteral("event"), QStringLiteral("keygen")},
                     {QStringLiteral("key"), keyPath},
                     {QStringLiteral("public"), publicPath},
                     {QStringLiteral("publicKey"), QString::fromLatin1(publicText)}});
    return 0;
}

namespace {

void PrintOffer(const QString& event, const TUpdateOffer& offer) {
    TCliHost::Print({{QStringLiteral("event"), event},
                     {QStringLiteral("nickname"), offer.Nickname},
                     {QStringLiteral("computer"), offer.ComputerName},
                     {QStringLiteral("address"), offer.IPAddress},
                     {QStringLiteral("version"), offer.Version},
                     {QStringLiteral("files"), QJsonArray::fromStringList(offer.Files)}});
}

void ShowUpdateErrors(TUpdateCheck& check) {
    QObject::connect(&check, &TUpdateCheck::Error, [](const QString& text) {
        TCliHost::PrintError(text);
        std::fprintf(stderr, "brevio-cli update: %s\n", qPrintable(text));
    });
    QObject::connect(
        &check, &TUpdateCheck::OfferRefused, [](const TUpdateOffer& offer, const QString& reason) {
            TCliHost::Print({{QStringLiteral("event"), QStringLiteral("update-offer-refused")},
                             {QStringLiteral("address"), offer.IPAddress},
                             {QStringLiteral("computer"), offer.ComputerName},
                             {QStringLiteral("reason"), reason}});
        });
}

} // namespace

// "update check": asks once and prints the offers that come within the time.
int RunUpdateCheck(int timeoutSeconds) {
    for (const QString& error : CommServer()->Start())
        TCliHost::PrintError(error);
    TUpdateCheck check;
    ShowUpdateErrors(check);
    QObject::connect(&check, &TUpdateCheck::OfferAdded, [&check](int index) {
        PrintOffer(QStringLiteral("update-offer"), check.Offers()[index]);
    });
    if (!check.Check()) {
        CommServer()->Stop();
        return 1;
    }
    QTimer::singleShot(timeoutSeconds * 1000, [] { QCoreApplication::exit(); });
    QCoreApplication::exec();
    CommServer()->Stop();
    return 0;
}

// "update fetch PEER": logs on (a peer serves its update only to users it lists), asks until
// PEER offers, fetches and verifies the files, and with `install` starts the updater.
int RunUpdateFetch(TCliHost& host, const QString& peer, int timeoutSeconds, bool install) {
    int exitCode = 1;
    TUpdateCheck check;
    ShowUpdateErrors(check);
    bool requested = false;
    const auto isPeer = [&peer](const QString& address, const QString& computer) {
        return address == peer || computer.compare(peer, Qt::CaseInsensitive) == 0;
    };
    QObject::connect(&check, &TUpdateCheck::OfferAdded, [&](int index) {
        const TUpdateOffer& offer = check.Offers()[index];
        PrintOffer(QStringLiteral("update-offer"), offer);
        if (requested || !isPeer(offer.IPAddress, offer.ComputerName))
            return;
        requested = true;
        if (!check.RequestFiles(index))
            Q_EMIT host.QuitRequested();
    });
    QObject::connect(&check, &TUpdateCheck::FileStored, [](int, const QString& name) {
        TCliHost::Print({{QStringLiteral("event"), QStringLiteral("update-file")},
                         {QStringLiteral("name"), name},
                         {QStringLiteral("ok"), true}});
    });
    QObject::connect(&check, &TUpdateCheck::Finished, [&](bool ok) {
        const QStringList lines = check.FileLines();
        for (const QString& line : lines)
            if (!line.endsWith(QLatin1String("\tok")))
                TCliHost::Print({{QStringLiteral("event"), QStringLiteral("update-file")},
                                 {QStringLiteral("name"), line},
                                 {QStringLiteral("ok"), false}});
        TCliHost::Print({{QStringLiteral("event"), QStringLiteral("update-result")},
                         {QStringLiteral("ok"), ok},
                         {QStringLiteral("version"), check.RequestedVersion()},
                         {QStringLiteral("address"), check.RequestedOffer().IPAddress},
                         {QStringLiteral("folder"), TUpdateCheck::UpdateFolder()},
                         {QStringLiteral("updater"), check.UpdaterReceived()}});
        if (ok && install) {
            ok = check.Install();
            TCliHost::Print({{QStringLiteral("event"), QStringLiteral("update-install")},
                             {QStringLiteral("ok"), ok}});
        }
        exitCode = ok ? 0 : 1;
        Q_EMIT host.QuitRequested();
    });
    // The question goes out once the peer is listed (it then lists this peer too), and again
    // every few seconds until it offers.
    QTimer asking;
    QElapsedTimer sinceAsked;
    QObject::connect(&asking, &QTimer::timeout, [&] {
        if (requested || (sinceAsked.isValid() && sinceAsked.elapsed() < 3000))
            return;
        for (const TUserEntry& user : host.Users().Users())
            if (isPeer(user.IPAddress, user.ComputerName)) {
                sinceAsked.start();
                if (!check.Check())
                    Q_EMIT host.QuitRequested();
                return;
            }
    });
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, [&] {
        TCliHost::PrintError(
            QStringLiteral("no update from %1 within %2 seconds").arg(peer).arg(timeoutSeconds));
        std::fprintf(stderr, "brevio-cli update: no update from %s within %d seconds\n",
                     qPrintable(peer), timeoutSeconds);
        Q_EMIT host.QuitRequested();
    });
    host.Logon();
    asking.start(200);
    deadline.start(timeoutSeconds * 1000);
    QCoreApplication::exec();
    return exitCode;
}

// "update publish --key K --version V --from V1,V2 FILE...": Update.ini, Update.manifest and its
// signature for the release in --folder (default: the current folder).
int RunUpdatePublish(const QCommandLineParser& parser) {
    UpdateManifest::TPublication publication;
    publication.Folder = parser.isSet(QStringLiteral("folder"))
                             ? parser.value(QStringLiteral("folder"))
                             : QDir::currentPath();
    publication.Version = parser.value(QStringLiteral("version"));
    publication.From =
        parser.value(QStringLiteral("from")).split(QLatin1Char(','), Qt::SkipEmptyParts);
    publication.Files = parser.positionalArguments().mid(1);
    if (!parser.isSet(QStringLiteral("key")) || publication.Version.isEmpty() ||
        publication.From.isEmpty() || publication.Files.isEmpty()) {
        std::fprintf(stderr, "brevio-cli update publish: --key, --version, --from and at least "
                             "one file are required\n");
        return 2;
    }
    QFile keyFile(parser.value(QStringLiteral("key")));
    if (!keyFile.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "brevio-cli update publish: cannot read %s: %s\n",
                     qPrintable(keyFile.fileName()), qPrintable(keyFile.errorString()));
        return 1;
    }
    publication.SecretKey = keyFile.read(UpdateSignature::SecretKeyBytes + 1);
    if (publication.SecretKey.size() != UpdateSignature::SecretKeyBytes) {
        std::fprintf(stderr, "brevio-cli update publish: %s is no secret key (%d bytes expected)\n",
                     qPrintable(keyFile.fileName()), UpdateSignature::SecretKeyBytes);
        return 1;
    }
    QString error;
    const auto manifest = UpdateManifest::Publish(publication, &error);
    if (!manifest) {
        TCliHost::PrintError(error);
        std::fprintf(stderr, "brevio-cli update publish: %s\n", qPrintable(error));
        return 1;
    }
    QJsonArray files;
    for (const UpdateManifest::TEntry& entry : manifest->Files)
        files.append(
            QJsonObject{{QStringLiteral("name"), entry.Name},
                        {QStringLiteral("size"), entry.Size},
                        {QStringLiteral("sha256"), QString::fromLatin1(entry.Sha256.toHex())}});
    const QDir folder(publication.Folder);
    TCliHost::Print(
        {{QStringLiteral("event"), QStringLiteral("published")},
         {QStringLiteral("version"), publication.Version},
         {QStringLiteral("from"), QJsonArray::fromStringList(publication.From)},
         {QStringLiteral("files"), files},
         {QStringLiteral("description"), folder.filePath(UpdateManifest::DescriptionName)},
         {QStringLiteral("manifest"), folder.filePath(UpdateManifest::ManifestName)},
         {QStringLiteral("signature"), folder.filePath(UpdateManifest::SignatureName)}});
    return 0;
}
