#include "update/UpdateSignature.h"

#include "env/UILangUnit.h"
#include "platform/Environment.h"
#include "platform/TextFormat.h"
#include "update/SignatureModule.h"

namespace UpdateSignature {

namespace {

constexpr char LibraryName[] = "libbrevio_sign.so"; // as NoLibraryText names it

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

const unsigned char* Bytes(const QByteArray& bytes) {
    return reinterpret_cast<const unsigned char*>(bytes.constData());
}

} // namespace

QString NoLibraryText() {
    return Translate(QStringLiteral("The signature library of the program (libbrevio_sign.so) "
                                    "is not installed, so no update can be installed."));
}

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

std::optional<QByteArray> Sign(const QByteArray& message, const QByteArray& secretKey,
                               QString* error) {
    const TSignatureFunctions* signatures = Signatures();
    if (!signatures) {
        if (error)
            *error = NoLibraryText();
        return std::nullopt;
    }
    if (secretKey.size() != SecretKeyBytes) {
        if (error)
            *error = Fmt(Translate(QStringLiteral("A secret key has %d bytes.")), SecretKeyBytes);
        return std::nullopt;
    }
    QByteArray signature(SignatureBytes, '\0');
    signatures->Sign(reinterpret_cast<unsigned char*>(signature.data()), Bytes(message),
                     static_cast<unsigned long long>(message.size()), Bytes(secretKey));
    return signature;
}

bool Verify(const QByteArray& message, const QByteArray& signature, const QByteArray& publicKey) {
    const TSignatureFunctions* signatures = Signatures();
    if (!signatures || signature.size() != SignatureBytes || publicKey.size() != PublicKeyBytes)
        return false;
    return signatures->Verify(Bytes(signature), Bytes(message),
                              static_cast<unsigned long long>(message.size()),
                              Bytes(publicKey)) == 0;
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

} // namespace UpdateSignature
