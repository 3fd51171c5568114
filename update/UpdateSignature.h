#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

// Ed25519 detached signatures of update files. The publisher signs each executable F of a
// release with its secret key and ships the 64 signature bytes as "F.sig" beside it; a receiver
// installs an update only when every executable in it carries a valid signature of the
// publisher's public key (the UpdatePublisherKey setting, base64 of 32 bytes).
namespace UpdateSignature {

constexpr int PublicKeyBytes = 32;
constexpr int SecretKeyBytes = 64;
constexpr int SignatureBytes = 64;

struct TKeyPair {
    QByteArray PublicKey; // 32 bytes
    QByteArray SecretKey; // 64 bytes (seed and public key)
};

// The signing and checking live in a library beside the program (brevio_sign), loaded on first
// use; whether it could be loaded.
bool SignatureLibraryInstalled();

// A fresh key pair from the system's random source; both keys empty when the signature library
// is missing.
TKeyPair GenerateKeyPair();

// The public key of a base64 text; nothing when it is not base64 of exactly 32 bytes.
std::optional<QByteArray> DecodePublicKey(const QString& base64);

// Why a configured public key cannot be used (empty, or not a key), for the user; empty when it
// can.
QString PublisherKeyProblem(const QString& base64);

// The signature of a file's bytes; nothing (with `error`) when the file cannot be read, the
// key has the wrong size or the signature library is missing.
std::optional<QByteArray> SignFile(const QString& path, const QByteArray& secretKey,
                                   QString* error = nullptr);
// The file's signature file: the file's path with ".sig" added.
QString SignaturePath(const QString& path);

enum TVerifyResult {
    vrValid,
    vrNoSignature,  // "F.sig" is missing or not 64 bytes
    vrBadSignature, // the bytes or the signature were changed, or another key signed
    vrUnreadable,   // the file itself cannot be read
    vrNoVerifier,   // the signature library is missing
};
TVerifyResult VerifyFile(const QString& path, const QByteArray& publicKey);

// Whether a received file must be signed: its content starts with the ELF magic (programs and
// libraries), or its name is one of the program's executables ("Brevio", "brevio-cli",
// "Update", in any letter case).
bool NeedsSignature(const QString& path);

// Checks every file below the folder that needs a signature against the base64 public key.
// Returns the failures as texts for the user (empty when the folder may be installed); an empty
// or invalid key, and a missing signature library, are failures of their own, whatever the
// folder holds.
QStringList VerifyUpdateFolder(const QString& folder, const QString& publicKeyBase64);

} // namespace UpdateSignature
