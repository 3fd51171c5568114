#include "update/UpdateSignature.h"

#include "env/UILangUnit.h"
#include "platform/Environment.h"
#include "platform/TextFormat.h"
#include "update/SignatureModule.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

namespace UpdateSignature {

namespace {

constexpr char LibraryName[] = "libbrevio_sign.so";

// The signature functions of the library beside the program, loaded on first use and kept; null
// when the library is missing.
const TSignatureFunctions* Signatures() {
    static const TSignatureFunctions* const functions = []() -> const TSignatureFunctions* {
        const auto get = reinterpret_cast<decltype(&BrevioSignatureFunctions)>(
            Platform::ProgramModuleSymbol(LibraryName, "BrevioSignatureFunctions"));
        if (!get)
            return nullptr;
        const TSignatureFunctions* loaded = get();
        if (!loaded)
            qFatal("libsodium could not be initialised");
        return loaded;
    }();
    return functions;
}

QString NoLibraryText() {
    return QStringLiteral("the signature library (%1) is not installed")
        .arg(QLatin1String(LibraryName));
}

std::optional<QByteArray> ReadAll(const QString& path, QString* error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = file.errorString();
        return std::nullopt;
    }
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        if (error)
            *error = file.errorString();
        return std::nullopt;
    }
    return bytes;
}

const unsigned char* Bytes(const QByteArray& bytes) {
    return reinterpret_cast<const unsigned char*>(bytes.constData());
}

} // namespace

TKeyPair GenerateKeyPair() {
    const TSignatureFunctions* signatures = Signatures();
    TKeyPair pair;
    if (!signatures)
        return pair;
    pair.PublicKey.resize(PublicKeyBytes);
    pair.SecretKey.resize(SecretKeyBytes);
    signatures->KeyPair(reinterpret_cast<unsigned char*>(pair.PublicKey.data()),
                        reinterpret_cast<unsigned char*>(pair.SecretKey.data()));
    return pair;
}

bool SignatureLibraryInstalled() {
    return Signatures() != nullptr;
}

std::optional<QByteArray> DecodePublicKey(const QString& base64) {
    const auto decoded = QByteArray::fromBase64Encoding(
        base64.trimmed().toLatin1(),
        QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != PublicKeyBytes)
        return std::nullopt;
    return decoded.decoded;
}

QString SignaturePath(const QString& path) {
    return path + QStringLiteral(".sig");
}

std::optional<QByteArray> SignFile(const QString& path, const QByteArray& secretKey,
                                   QString* error) {
    const TSignatureFunctions* signatures = Signatures();
    if (!signatures) {
        if (error)
            *error = NoLibraryText();
        return std::nullopt;
    }
    if (secretKey.size() != SecretKeyBytes) {
        if (error)
            *error = QStringLiteral("a secret key has %1 bytes").arg(SecretKeyBytes);
        return std::nullopt;
    }
    const auto bytes = ReadAll(path, error);
    if (!bytes)
        return std::nullopt;
    QByteArray signature(SignatureBytes, '\0');
    signatures->Sign(reinterpret_cast<unsigned char*>(signature.data()), Bytes(*bytes),
                     static_cast<unsigned long long>(bytes->size()), Bytes(secretKey));
    return signature;
}

TVerifyResult VerifyFile(const QString& path, const QByteArray& publicKey) {
    const TSignatureFunctions* signatures = Signatures();
    if (!signatures)
        return vrNoVerifier;
    const auto signature = ReadAll(SignaturePath(path), nullptr);
    if (!signature || signature->size() != SignatureBytes)
        return vrNoSignature;
    const auto bytes = ReadAll(path, nullptr);
    if (!bytes)
        return vrUnreadable;
    if (publicKey.size() != PublicKeyBytes)
        return vrBadSignature;
    return signatures->Verify(Bytes(*signature), Bytes(*bytes),
                              static_cast<unsigned long long>(bytes->size()), Bytes(publicKey)) == 0
               ? vrValid
               : vrBadSignature;
}

bool NeedsSignature(const QString& path) {
    static const QStringList executables = {QStringLiteral("Brevio"), QStringLiteral("brevio-cli"),
                                            QStringLiteral("Update")};
    const QString name = QFileInfo(path).fileName();
    for (const QString& executable : executables)
        if (name.compare(executable, Qt::CaseInsensitive) == 0)
            return true;
    QFile file(path);
    // A file that cannot be opened is treated as one that needs a signature: it cannot be shown
    // to be harmless.
    if (!file.open(QIODevice::ReadOnly))
        return true;
    return file.read(4) == QByteArray("\x7f"
                                      "ELF");
}

QString PublisherKeyProblem(const QString& base64) {
    if (base64.trimmed().isEmpty())
        return Translate(QStringLiteral("No publisher key is set (UpdatePublisherKey in "
                                        "Config.ini), so no update can be installed."));
    if (!DecodePublicKey(base64))
        return Translate(QStringLiteral("The publisher key (UpdatePublisherKey in Config.ini) "
                                        "is not a valid key, so no update can be installed."));
    return QString();
}

QStringList VerifyUpdateFolder(const QString& folder, const QString& publicKeyBase64) {
    const auto publicKey = DecodePublicKey(publicKeyBase64);
    if (!publicKey)
        return {PublisherKeyProblem(publicKeyBase64)};
    if (!SignatureLibraryInstalled())
        return {Translate(QStringLiteral("The signature library of the program "
                                         "(libbrevio_sign.so) is not installed, so no update "
                                         "can be installed."))};
    QStringList paths;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        paths.append(it.next());
    paths.sort();
    QStringList failures;
    const QDir base(folder);
    for (const QString& path : paths) {
        if (!NeedsSignature(path))
            continue;
        const QString name = base.relativeFilePath(path);
        switch (VerifyFile(path, *publicKey)) {
        case vrValid:
            break;
        case vrNoSignature:
            failures.append(
                Fmt(Translate(QStringLiteral("%s has no signature of the publisher.")), name));
            break;
        case vrBadSignature:
            failures.append(Fmt(
                Translate(QStringLiteral("%s does not carry a valid signature of the publisher.")),
                name));
            break;
        case vrUnreadable:
            failures.append(Fmt(Translate(QStringLiteral("%s can not be read.")), name));
            break;
        case vrNoVerifier: // ruled out above
            break;
        }
    }
    return failures;
}

} // namespace UpdateSignature
