#include "update/CheckUpdateUnit.h"

#include "env/ParamsUnit.h"
#include "env/UILangUnit.h"
#include "env/UtilsUnit.h"
#include "net/CommClientUnit.h"
#include "net/CommLocalUnit.h"
#include "net/TransferStreamUnit.h"
#include "platform/Environment.h"
#include "platform/TextFormat.h"
#include "platform/WindowMessages.h"
#include "update/UpdateManifest.h"
#include "update/UpdateSignature.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSaveFile>

#include <algorithm>

namespace {

const QString CheckUpdateClass = QStringLiteral("BRV_CHECKUPDATE_CLASS");
const QString UpdaterName = QStringLiteral("Update");

} // namespace

TUpdateCheck::TUpdateCheck(WindowClassRegistry::TActivate activate, QObject* parent)
    : TUpdateCheck(Utilities()->VersionText(), std::move(activate), parent) {}

TUpdateCheck::TUpdateCheck(QString ownVersion, WindowClassRegistry::TActivate activate,
                           QObject* parent)
    : QObject(parent), FOwnVersion(std::move(ownVersion)) {
    WindowClassRegistry::Register(CheckUpdateClass, this, std::move(activate));
}

TUpdateCheck::~TUpdateCheck() {
    if (WindowClassRegistry::Find(CheckUpdateClass) == this)
        WindowClassRegistry::Unregister(CheckUpdateClass);
    EndRequest();
}

QString TUpdateCheck::UpdateFolder() {
    return Utilities()->GetUserDataPath() + QStringLiteral("UPDATE/");
}

bool TUpdateCheck::InstallsLanUpdates() {
    return !Platform::IsSystemInstall();
}

QString TUpdateCheck::PackageManagerNote() {
    return Translate(QStringLiteral(
        "Updates of this installation come from the package manager of the system."));
}

QString TUpdateCheck::InstallQuestion() {
    return Fmt(Translate(QStringLiteral("All update files are saved in folder: %s. %sNow the "
                                        "application will be closed, continue to update?")),
               QStringLiteral("UPDATE/"), QStringLiteral("\r\n"));
}

QStringList TUpdateCheck::FileLines() const {
    QStringList lines = FRequested.Files;
    for (qsizetype i = 0; i < lines.size(); ++i)
        if (FStored.value(i))
            lines[i] += QStringLiteral("\tok");
    return lines;
}

QStringList TUpdateCheck::OfferedFiles(const QString& fileList, const QString& offeredBy,
                                       QString* error) {
    QStringList files;
    for (QString line : fileList.split(QLatin1Char('\n'))) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (line.isEmpty())
            continue;
        if (files.size() == MaxOfferedFiles) {
            if (error)
                *error =
                    Fmt(Translate(QStringLiteral(
                            "The update offer of %s was refused: it names more than %d files.")),
                        offeredBy, MaxOfferedFiles);
            return {};
        }
        if (TransferStream::UpdateRelativePath(line).isEmpty()) {
            if (error)
                *error =
                    Fmt(Translate(QStringLiteral("The update offer of %s was refused: it names "
                                                 "a file outside the program folder (%s).")),
                        offeredBy, line);
            return {};
        }
        files.append(line);
    }
    return files;
}

QString TUpdateCheck::PeerName(const TUpdateOffer& offer) const {
    const QString name =
        Utilities()->FormatUserName(!offer.Nickname.isEmpty(), offer.Nickname, offer.ComputerName);
    return name.isEmpty() ? offer.IPAddress : name;
}

bool TUpdateCheck::Check() {
    if (FOwnVersion.isEmpty()) {
        Q_EMIT Error(Translate(QStringLiteral("Error to get local version.")));
        return false;
    }
    FOffers.clear();
    Q_EMIT OffersCleared();
    try {
        CommClient()->SendCheckNewVersion();
    } catch (const std::exception& error) {
        Q_EMIT Error(TUtilities::ErrorText(error));
        return false;
    }
    return true;
}

bool TUpdateCheck::RequestFiles(int index) {
    if (!InstallsLanUpdates()) {
        Q_EMIT Error(PackageManagerNote());
        return false;
    }
    if (index < 0 || index >= FOffers.size())
        return false;
    const QString keyProblem =
        UpdateSignature::PublisherKeyProblem(ApplicationParams()->Str(spUpdatePublisherKey));
    if (!keyProblem.isEmpty()) {
        Q_EMIT Error(keyProblem);
        return false;
    }
    QDir folder(UpdateFolder());
    if ((folder.exists() && !folder.removeRecursively()) || !folder.mkpath(QStringLiteral("."))) {
        Q_EMIT Error(Fmt(Translate(QStringLiteral(
                             "Error to delete folder: %s. %sPlease delete it and try again.")),
                         UpdateFolder(), QStringLiteral("\r\n")));
        return false;
    }
    FRequested = FOffers[index];
    FRequestedVersion = FRequested.Version;
    FStored = QList<bool>(FRequested.Files.size(), false);
    FUpdaterReceived = false;
    FUpdaterName.clear();
    // Only the first transfer from this address is stored from now on.
    FRequest = CommLocal()->ExpectUpdateStream(FRequested.IPAddress);
    FStage = usFetching;
    try {
        CommClient()->SendUpdateFilesTransferRequest(FRequested.ComputerName, FRequested.IPAddress,
                                                     FRequested.FileList);
    } catch (const std::exception& error) {
        Fail(TUtilities::ErrorText(error));
        return false;
    }
    Q_EMIT Requested(index);
    return true;
}

bool TUpdateCheck::Install() {
    if (FStage != usReadyToInstall || !InstallsLanUpdates())
        return false;
    const QString updater = Utilities()->GetAppPath() + UpdaterName;
    if (!QProcess::startDetached(updater, {FRequestedVersion}, Utilities()->GetAppPath())) {
        Q_EMIT Error(Fmt(Translate(QStringLiteral("Can not start the updater %s.")), updater));
        return false;
    }
    return true;
}

void TUpdateCheck::customEvent(QEvent* event) {
    auto* message = dynamic_cast<TWindowMessage*>(event);
    if (!message)
        return;
    switch (message->Message()) {
    case WM_BRV_REPLYCHECKNEWVERSION:
        if (const auto data = message->TakeRecord<TBroadcastData>())
            OnOffer(*data);
        break;
    case WM_BRV_UPDATEFILESTORED:
        if (const auto notify = message->TakeRecord<TUpdateFileNotify>();
            notify && notify->Request == FRequest)
            OnFileStored(notify->FileName);
        break;
    case WM_BRV_UPDATEFILESDONE:
        if (const auto done = message->TakeRecord<TUpdateFilesDone>();
            done && done->Request == FRequest)
            OnDone(done->Count, done->BrokenOff);
        break;
    default:
        break;
    }
}

void TUpdateCheck::OnOffer(const TBroadcastData& data) {
    TUpdateOffer offer;
    offer.Nickname = data.Nickname;
    offer.ComputerName = data.ComputerName;
    offer.IPAddress = data.IPAddress;
    offer.Version = data.Summary;
    offer.FileList = data.Content;
    QString error;
    offer.Files = OfferedFiles(offer.FileList, PeerName(offer), &error);
    if (!error.isEmpty()) {
        Q_EMIT OfferRefused(offer, error);
        return;
    }
    if (offer.Files.isEmpty())
        return; // nothing to fetch
    FOffers.append(offer);
    Q_EMIT OfferAdded(static_cast<int>(FOffers.size() - 1));
}

void TUpdateCheck::OnFileStored(const QString& name) {
    if (FStage != usFetching)
        return;
    if (name.compare(UpdaterName, Qt::CaseInsensitive) == 0) {
        FUpdaterReceived = true;
        FUpdaterName = name;
    }
    for (qsizetype i = 0; i < FRequested.Files.size(); ++i)
        if (!FStored[i] && FRequested.Files[i].compare(name, Qt::CaseInsensitive) == 0) {
            FStored[i] = true;
            Q_EMIT FileStored(static_cast<int>(i), name);
            return;
        }
}

void TUpdateCheck::OnDone(int count, bool brokenOff) {
    if (FStage != usFetching)
        return;
    // The transfer is over: nothing more is taken from the peer.
    EndRequest();
    if (brokenOff) {
        QDir(UpdateFolder()).removeRecursively();
        Fail(Fmt(Translate(QStringLiteral("The update transfer from %s broke off before it was "
                                          "complete; the files received were deleted.")),
                 PeerName(FRequested)));
        return;
    }
    if (count <= 0) {
        Fail(Translate(QStringLiteral("Error to get update files.")));
        return;
    }
    // Nothing is moved or started before the whole update has shown its publisher's signature.
    UpdateManifest::TManifest manifest;
    const QString failure = VerifyFetched(manifest);
    if (!failure.isEmpty()) {
        QDir(UpdateFolder()).removeRecursively();
        Fail(Translate(QStringLiteral("The update files did not pass verification and were "
                                      "deleted; nothing was installed.")) +
             QStringLiteral("\r\n") + failure);
        return;
    }
    // The installed updater cannot replace itself: the new one takes its place now.
    QString error;
    if (FUpdaterReceived && !PlaceUpdater(manifest, error)) {
        Fail(Fmt(Translate(QStringLiteral("Can not move the updater into the program folder: %s")),
                 error));
        return;
    }
    FStage = usReadyToInstall;
    Q_EMIT Finished(true);
}

QString TUpdateCheck::VerifyFetched(UpdateManifest::TManifest& manifest) const {
    const QString key = ApplicationParams()->Str(spUpdatePublisherKey);
    const QString keyProblem = UpdateSignature::PublisherKeyProblem(key);
    if (!keyProblem.isEmpty())
        return keyProblem;
    const auto ownVersion = VersionResource::ParseVersion(FOwnVersion);
    if (!ownVersion)
        return Translate(QStringLiteral("Error to get local version."));
    UpdateManifest::TExpectation expectation;
    expectation.PublicKey = *UpdateSignature::DecodePublicKey(key);
    expectation.OwnVersion = *ownVersion;
    expectation.OfferedVersion = FRequestedVersion;
    expectation.UserData = UpdateManifest::UserDataNames(
        Utilities()->GetAppPath(), ApplicationParams()->Str(spArrivedFilesFolder));
    return UpdateManifest::VerifyFolder(UpdateFolder(), expectation, &manifest);
}

bool TUpdateCheck::PlaceUpdater(const UpdateManifest::TManifest& manifest, QString& error) {
    const auto entry = std::find_if(
        manifest.Files.cbegin(), manifest.Files.cend(), [this](const UpdateManifest::TEntry& e) {
            return e.Name.compare(FUpdaterName, Qt::CaseInsensitive) == 0;
        });
    if (entry == manifest.Files.cend()) {
        error = Fmt(Translate(QStringLiteral("%s is missing from the update.")), FUpdaterName);
        return false;
    }
    // Copied, not moved, and hashed on the way, so that what takes the updater's place is
    // exactly what the manifest names.
    QFile received(UpdateFolder() + entry->Name);
    QSaveFile target(Utilities()->GetAppPath() + UpdaterName);
    if (!received.open(QIODevice::ReadOnly) || !target.open(QIODevice::WriteOnly)) {
        error = received.isOpen() ? target.errorString() : received.errorString();
        return false;
    }
    QCryptographicHash hash(QCryptographicHash::Sha256);
    qint64 size = 0;
    for (QByteArray chunk; !(chunk = received.read(TransferStream::BufferSize)).isEmpty();) {
        hash.addData(chunk);
        size += chunk.size();
        if (target.write(chunk) != chunk.size()) {
            error = target.errorString();
            target.cancelWriting();
            return false;
        }
    }
    if (size != entry->Size || hash.result() != entry->Sha256) {
        target.cancelWriting();
        error = Fmt(Translate(QStringLiteral("%s does not match the manifest.")), entry->Name);
        return false;
    }
    if (!target.commit() ||
        !QFile::setPermissions(target.fileName(),
                               QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                   QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                                   QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                   QFileDevice::ExeOther)) {
        error = target.errorString();
        return false;
    }
    received.remove();
    return true;
}

void TUpdateCheck::EndRequest() {
    CommLocal()->EndUpdateRequest(FRequest);
    FRequest = 0;
}

void TUpdateCheck::Fail(const QString& text) {
    FStage = usFailed;
    EndRequest();
    Q_EMIT Error(text);
    Q_EMIT Finished(false);
}
