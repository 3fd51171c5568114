#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Ed25519 detached signatures of update manifests. The publisher signs the manifest of a release
// with its secret key; a receiver installs an update only when the manifest carries a valid
// signature of the publisher's public key (the UpdatePublisherKey setting, base64 of 32 bytes).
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
// The user's text for a missing signature library.
QString NoLibraryText();

// A fresh key pair from the system's random source; both keys empty when the signature library
// is missing.
TKeyPair GenerateKeyPair();

// The public key of a base64 text; nothing when it is not base64 of exactly 32 bytes.
std::optional<QByteArray> DecodePublicKey(const QString& base64);

// Why a configured public key cannot be used (empty, or not a key), for the user; empty when it
// can.
QString PublisherKeyProblem(const QString& base64);

// The signature of the bytes; nothing (with `error`) when the key has the wrong size or the
// signature library is missing.
std::optional<QByteArray> Sign(const QByteArray& message, const QByteArray& secretKey,
                               QString* error = nullptr);

// Whether `signature` is the signature of `message` by the holder of `publicKey`; false for
// wrong sizes and when the signature library is missing.
bool Verify(const QByteArray& message, const QByteArray& signature, const QByteArray& publicKey);

} // namespace UpdateSignature
