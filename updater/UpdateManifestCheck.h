#pragma once

// What the updater may install: the signed manifest in the update folder, checked against the
// publisher key of the program's settings and against the files it names.
//
// "Update.manifest" is UTF-8 text, each line ended by one LF:
//     BREVIO-UPDATE-MANIFEST 1
//     VERSION <version this update installs>
//     UPDATES <version> [<version> ...]
//     FILE <sha256 in lower-case hex> <size> <name>      (1 to 1000 of them)
// "Update.manifest.sig" holds the 64-byte Ed25519 signature of the manifest's exact bytes.
#include <QByteArray>
#include <QLatin1String>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace UpdateFiles {

constexpr QLatin1String ManifestFileName("Update.manifest");
constexpr QLatin1String SignatureFileName("Update.manifest.sig");

// A file the update installs, with the size and SHA-256 its bytes must have.
struct TExpectedFile {
    QString Name; // relative: "name" or "directory/name"
    qint64 Size = 0;
    QByteArray Sha256; // 32 bytes
};

struct TManifest {
    QString Version;
    QStringList Updates;
    QList<TExpectedFile> Files;
};

// The outcome of checking an update folder: the files to install, or why nothing may be.
struct TVerified {
    QString Problem; // for the user; empty when the update may be installed
    // The manifest's files in its order, then the manifest and its signature themselves. The
    // updater's own "Update" is left out when the program has put it in place already.
    QList<TExpectedFile> Files;

    bool Passed() const { return Problem.isEmpty(); }
};

// The two settings the updater reads from programFolder + "Config.ini".
struct TUpdaterSettings {
    QString PublisherKey;       // UpdatePublisherKey (base64), or the build's default when unset
    QString ArrivedFilesFolder; // as written; empty when unset
};
TUpdaterSettings ReadSettings(const QString& programFolder);

// The first path components of the program folder that hold the user's own data, which no
// update may write: the fixed ones, and the received-files folder's when it lies inside.
QStringList UserDataNames(const QString& programFolder, const QString& arrivedFilesFolder);

// The manifest of `text`; nothing, with the reason in `problem`, when the text breaks a rule or
// names one of `userData`.
std::optional<TManifest> ParseManifest(const QByteArray& text, const QStringList& userData,
                                       QString* problem);

// Whether the file at `path` is a regular file of exactly the expected size and SHA-256. Reads
// at most one chunk past the expected size.
bool FileMatches(const QString& path, const TExpectedFile& expected);

// Checks the update in `updateFolder` (ending with "/") for installing `version` over
// `programFolder` (ending with "/"): the manifest's signature against the publisher key, the
// manifest's rules and version, and every named file's presence, size and SHA-256.
TVerified Verify(const QString& updateFolder, const QString& programFolder, const QString& version);

} // namespace UpdateFiles
