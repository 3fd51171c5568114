#pragma once

#include "platform/VersionResource.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The signed manifest of an update. It names every file of the update with its size and SHA-256,
// the version the update installs and the versions it may replace; the publisher signs its exact
// bytes (Ed25519), and the signature travels beside it. An update is installed only when its
// folder holds exactly the manifest's files and the signature verifies against the publisher key,
// so that a peer on the LAN can neither add, change nor rename a file, nor offer an old release
// as a new one.
//
// The text: the line "BREVIO-UPDATE-MANIFEST 1", then "VERSION v", "UPDATES v1 v2 ...", and one
// "FILE <sha256 hex> <size> <name>" line per file, every line ended by LF. A name is relative,
// with "/" between at most two components (a file, or a folder and a file).
namespace UpdateManifest {

inline const QString ManifestName = QStringLiteral("Update.manifest");
inline const QString SignatureName = QStringLiteral("Update.manifest.sig");
// The update description, written by Publish and named in the manifest like any file.
inline const QString DescriptionName = QStringLiteral("Update.ini");

constexpr qint64 MaxManifestBytes = 1024 * 1024;
constexpr int MaxFiles = 1000;

struct TEntry {
    QString Name; // "name" or "folder/name"
    qint64 Size = 0;
    QByteArray Sha256; // 32 bytes
};

struct TManifest {
    TFixedFileVersion Version;
    QList<TFixedFileVersion> Updates;
    QList<TEntry> Files;
};

QString VersionText(const TFixedFileVersion& version);

// The first components of the program folder that hold the user's own data, which no update
// may replace: the settings and list files, the chat log, the received files (also
// `arrivedFilesFolder` when it lies inside the program folder), UPDATE and BACKUP.
QStringList UserDataNames(const QString& programFolder, const QString& arrivedFilesFolder);

// Why `name` cannot be a file of an update (for the user); empty when it can.
QString NameProblem(const QString& name, const QStringList& userData);

QByteArray Text(const TManifest& manifest);
// The manifest of a text; nothing, with `error`, when the text breaks a rule.
std::optional<TManifest> Parse(const QByteArray& text, const QStringList& userData, QString* error);

// The SHA-256 and size of a file, read in pieces; nothing, with `error`, when it cannot be read.
std::optional<QByteArray> FileSha256(const QString& path, qint64* size, QString* error);

// What an asker expects of an update it fetched.
struct TExpectation {
    QByteArray PublicKey; // the publisher's, 32 bytes
    TFixedFileVersion OwnVersion;
    QString OfferedVersion;
    QStringList UserData;
};

// Why the update in `folder` may not be installed, for the user; empty when it may (then
// `manifest`, when given, receives the manifest).
QString VerifyFolder(const QString& folder, const TExpectation& expectation,
                     TManifest* manifest = nullptr);

// A release in `Folder` to be offered by its version to older ones.
struct TPublication {
    QString Folder;
    QByteArray SecretKey;
    QString Version;
    QStringList From;  // the versions it updates
    QStringList Files; // relative to Folder, or paths inside it; a folder stands for its files
};

// Writes the release's Update.ini (a section for each older version, naming the files, the
// manifest and its signature), Update.manifest and Update.manifest.sig into its folder. The
// manifest written, or nothing with `error` (then nothing was written, or Update.ini alone).
std::optional<TManifest> Publish(const TPublication& publication, QString* error);

} // namespace UpdateManifest
