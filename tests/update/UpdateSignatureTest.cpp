#include "update/UpdateSignature.h"

#include "tests/TestSupport.h"

using namespace UpdateSignature;

namespace {

class UpdateSignatureTest : public TFreshInstallation {
protected:
    void SetUp() override {
        TFreshInstallation::SetUp();
        Keys = GenerateKeyPair();
    }
    QString PublicBase64() const { return QString::fromLatin1(Keys.PublicKey.toBase64()); }

    TKeyPair Keys;
};

TEST_F(UpdateSignatureTest, KeysHaveTheirSizesAndThePublicKeyReadsBackFromBase64) {
    EXPECT_EQ(Keys.PublicKey.size(), PublicKeyBytes);
    EXPECT_EQ(Keys.SecretKey.size(), SecretKeyBytes);
    EXPECT_NE(GenerateKeyPair().PublicKey, Keys.PublicKey);
    EXPECT_EQ(DecodePublicKey(PublicBase64()), Keys.PublicKey);
    EXPECT_FALSE(DecodePublicKey(QStringLiteral("c2hvcnQ=")).has_value()); // 5 bytes
    EXPECT_FALSE(DecodePublicKey(QStringLiteral("not base64 at all!")).has_value());
    QString error;
    EXPECT_FALSE(Sign("message", Keys.PublicKey, &error).has_value());
    EXPECT_EQ(error, QStringLiteral("A secret key has 64 bytes."));

    EXPECT_EQ(PublisherKeyProblem(PublicBase64()), QString());
    EXPECT_EQ(PublisherKeyProblem(QString()),
              QStringLiteral("No publisher key is set (UpdatePublisherKey in Config.ini), so no "
                             "update can be installed."));
    EXPECT_EQ(PublisherKeyProblem(QStringLiteral("c2hvcnQ=")),
              QStringLiteral("The publisher key (UpdatePublisherKey in Config.ini) is not a valid "
                             "key, so no update can be installed."));
}

TEST_F(UpdateSignatureTest, OnlyTheSignedBytesVerifyAgainstTheSignersKey) {
    const TKeyPair other = GenerateKeyPair();
    const QByteArray message = "BREVIO-UPDATE-MANIFEST 1\n";
    const QByteArray signature = *Sign(message, Keys.SecretKey);
    EXPECT_EQ(signature.size(), SignatureBytes);
    const struct {
        const char* What;
        QByteArray Message;
        QByteArray Signature;
        QByteArray PublicKey;
        bool Valid;
    } cases[] = {
        {"good", message, signature, Keys.PublicKey, true},
        {"changed message", message + ' ', signature, Keys.PublicKey, false},
        {"other signer", message, *Sign(message, other.SecretKey), Keys.PublicKey, false},
        {"other verifier", message, signature, other.PublicKey, false},
        {"short signature", message, signature.left(63), Keys.PublicKey, false},
        {"no key", message, signature, QByteArray(), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Verify(c.Message, c.Signature, c.PublicKey), c.Valid) << c.What;
}

} // namespace
