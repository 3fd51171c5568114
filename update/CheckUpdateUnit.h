#pragma once

#include "net/CommConstsUnit.h"
#include "platform/WindowClassRegistry.h"
#include "update/UpdateManifest.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

// One peer's answer to the version question: a newer version and the files that update ours.
struct TUpdateOffer {
    QString Nickname;
    QString ComputerName;
    QString IPAddress;
    QString Version;
    QString FileList;  // as offered: each name ended by CR LF; sent back in the request
    QStringList Files; // the names of FileList
};

// The state of one version check, without widgets: the check window shows it and passes the
// user's clicks on, and brevio-cli drives it from the command line. While it lives it is the
// object registered as "BRV_CHECKUPDATE_CLASS", so the receiver's offers (0x5402) and the
// notices of the update transfer (0x5403, 0x5404) are posted to it.
//
// Ask → offers collected → one offer requested → files arriving → verified → ready to install
// → Install starts the updater (the face then quits the program).
class TUpdateCheck : public QObject {
    Q_OBJECT
public:
    // Offers naming more files than this are refused.
    static constexpr int MaxOfferedFiles = 1000;

    enum TStage { usIdle, usFetching, usReadyToInstall, usFailed };

    // `activate` raises the face's window when the program is asked to open a second one.
    explicit TUpdateCheck(WindowClassRegistry::TActivate activate = {}, QObject* parent = nullptr);
    // `ownVersion`: the version of this program as the check knows it (empty when unknown).
    TUpdateCheck(QString ownVersion, WindowClassRegistry::TActivate activate,
                 QObject* parent = nullptr);
    ~TUpdateCheck() override;

    // Clears the offers and asks the group for newer versions; false after an error.
    bool Check();
    // Asks the peer of offer `index` for its files: the old update folder is deleted first and
    // the first update stream from the peer's address is the one taken. False after an error.
    bool RequestFiles(int index);
    // Starts the updater (program folder + "Update") with the requested version as its only
    // argument; false after an error. The face quits the program when it returns true.
    bool Install();

    const QList<TUpdateOffer>& Offers() const { return FOffers; }
    TStage Stage() const { return FStage; }
    const QString& OwnVersion() const { return FOwnVersion; }
    // The version and the offer of the last request.
    const QString& RequestedVersion() const { return FRequestedVersion; }
    const TUpdateOffer& RequestedOffer() const { return FRequested; }
    // The requested files, each stored one followed by TAB and "ok".
    QStringList FileLines() const;
    // Whether the updater itself came with the files.
    bool UpdaterReceived() const { return FUpdaterReceived; }
    // The question the face asks before Install.
    static QString InstallQuestion();
    // The update folder: program folder + "UPDATE/".
    static QString UpdateFolder();
    // False for a system-wide installation: the package manager updates it, so updates from the
    // LAN are neither fetched nor installed (it still offers its own to older peers).
    static bool InstallsLanUpdates();
    // The sentence that tells the user where a system-wide installation's updates come from.
    static QString PackageManagerNote();
    // The names of an offered file list; empty, with `error`, when the list names a file outside
    // the program folder or more than MaxOfferedFiles files.
    static QStringList OfferedFiles(const QString& fileList, const QString& offeredBy,
                                    QString* error);

Q_SIGNALS:
    void OffersCleared();
    void OfferAdded(int index);
    // An offer was dropped; `reason` says why, for the user.
    void OfferRefused(const TUpdateOffer& offer, const QString& reason);
    void Requested(int index);
    // File `line` of FileLines was stored.
    void FileStored(int line, const QString& name);
    // The transfer ended: ready to install, or failed (the error was signalled before).
    void Finished(bool ok);
    // A failure the user must hear of (the window shows an error box).
    void Error(const QString& text);

protected:
    void customEvent(QEvent* event) override;

private:
    void OnOffer(const TBroadcastData& data);
    void OnFileStored(const QString& name);
    QString PeerName(const TUpdateOffer& offer) const;
    void OnDone(int count, bool brokenOff);
    // Why the fetched files may not be installed; empty when they may (`manifest` then holds
    // their manifest).
    QString VerifyFetched(UpdateManifest::TManifest& manifest) const;
    // Puts the verified updater of the update in place of the installed one; false with `error`.
    bool PlaceUpdater(const UpdateManifest::TManifest& manifest, QString& error);
    void EndRequest();
    void Fail(const QString& text);

    QString FOwnVersion;
    QList<TUpdateOffer> FOffers;
    TStage FStage = usIdle;
    TUpdateOffer FRequested;
    QString FRequestedVersion;
    quint64 FRequest = 0; // the update request awaiting its stream, 0 when none
    QList<bool> FStored;
    bool FUpdaterReceived = false;
    QString FUpdaterName; // the updater's name as it arrived
};
