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
    void Sign(const QString& relativePath, const QByteArray& secretKey) const {
        const auto signature = SignFile(Home() + relativePath, secretKey);
        ASSERT_TRUE(signature.has_value()) << relativePath.toStdString();
        WriteFile(relativePath + QStringLiteral(".sig"), *signature);
    }
    QString PublicBase64() const { return QString::fromLatin1(Keys.PublicKey.toBase64()); }

    TKeyPair Keys;
};

const QByteArray Elf = QByteArray("\x7f"
                                  "ELF\x02\x01\x01",
                                  7) +
                       QByteArray(100, 'x');

TEST_F(UpdateSignatureTest, KeysHaveTheirSizesAndThePublicKeyReadsBackFromBase64) {
    EXPECT_EQ(Keys.PublicKey.size(), PublicKeyBytes);
    EXPECT_EQ(Keys.SecretKey.size(), SecretKeyBytes);
    EXPECT_NE(GenerateKeyPair().PublicKey, Keys.PublicKey);
    EXPECT_EQ(DecodePublicKey(PublicBase64()), Keys.PublicKey);
    EXPECT_FALSE(DecodePublicKey(QStringLiteral("c2hvcnQ=")).has_value()); // 5 bytes
    EXPECT_FALSE(DecodePublicKey(QStringLiteral("not base64 at all!")).has_value());
    EXPECT_FALSE(SignFile(Home() + QStringLiteral("missing"), Keys.SecretKey).has_value());
    WriteFile(QStringLiteral("a"), "a");
    EXPECT_FALSE(SignFile(Home() + QStringLiteral("a"), Keys.PublicKey).has_value());
}

TEST_F(UpdateSignatureTest, VerifyingAFile) {
    const TKeyPair other = GenerateKeyPair();
    struct TCase {
        const char* What;
        QByteArray Signer;       // secret key that signs; empty: no signature file
        QByteArray AfterSigning; // replaces the content after signing when not empty
        QByteArray Verifier;
        TVerifyResult Expected;
    };
    const TCase cases[] = {
        {"good", Keys.SecretKey, {}, Keys.PublicKey, vrValid},
        {"missing signature", {}, {}, Keys.PublicKey, vrNoSignature},
        {"tampered file", Keys.SecretKey, "program!", Keys.PublicKey, vrBadSignature},
        {"other signer", other.SecretKey, {}, Keys.PublicKey, vrBadSignature},
        {"other verifier", Keys.SecretKey, {}, other.PublicKey, vrBadSignature},
    };
    for (const TCase& c : cases) {
        QFile::remove(Home() + QStringLiteral("prog.sig"));
        WriteFile(QStringLiteral("prog"), "program");
        if (!c.Signer.isEmpty())
            Sign(QStringLiteral("prog"), c.Signer);
        if (!c.AfterSigning.isEmpty())
            WriteFile(QStringLiteral("prog"), c.AfterSigning);
        EXPECT_EQ(VerifyFile(Home() + QStringLiteral("prog"), c.Verifier), c.Expected) << c.What;
    }
    // A signature file of the wrong size counts as none.
    WriteFile(QStringLiteral("prog.sig"), QByteArray(63, 's'));
    EXPECT_EQ(VerifyFile(Home() + QStringLiteral("prog"), Keys.PublicKey), vrNoSignature);
}

TEST_F(UpdateSignatureTest, ExecutablesAreTheElfFilesAndTheProgramsByName) {
    const struct {
        const char* Name;
        QByteArray Content;
        bool Needs;
    } cases[] = {
        {"libbrevio_compound.so", Elf, true},
        {"plugin.dat", Elf, true}, // the content counts, not the name
        {"Brevio", "#!/bin/sh\n", true},
        {"brevio-cli", "text", true},
        {"Update", "", true},
        {"UPDATE", "", true},
        {"Update.ini", "[1.0.0.1_1.0.0.0]\n", false},
        {"Brevio.sig", QByteArray(64, 's'), false},
        {"Help.html", "<html>", false},
        {"short",
         "\x7f"
         "EL",
         false},
    };
    for (const auto& c : cases) {
        WriteFile(QString::fromLatin1(c.Name), c.Content);
        EXPECT_EQ(NeedsSignature(Home() + QString::fromLatin1(c.Name)), c.Needs) << c.Name;
    }
}

TEST_F(UpdateSignatureTest, FolderPassesOnlyWithEveryExecutableSignedByThePublisher) {
    WriteFile(QStringLiteral("UPDATE/Brevio"), Elf);
    WriteFile(QStringLiteral("UPDATE/lib/libzip.so.4"), Elf + "zip");
    WriteFile(QStringLiteral("UPDATE/Help/Help.html"), "<html>"); // no signature needed
    Sign(QStringLiteral("UPDATE/Brevio"), Keys.SecretKey);
    Sign(QStringLiteral("UPDATE/lib/libzip.so.4"), Keys.SecretKey);
    const QString folder = Home() + QStringLiteral("UPDATE/");
    EXPECT_EQ(VerifyUpdateFolder(folder, PublicBase64()), QStringList());

    // Without a usable key nothing passes, whatever the folder holds.
    EXPECT_EQ(VerifyUpdateFolder(folder, QString()),
              QStringList{QStringLiteral("No publisher key is set (UpdatePublisherKey in "
                                         "Config.ini), so no update can be installed.")});
    EXPECT_EQ(VerifyUpdateFolder(folder, QStringLiteral("c2hvcnQ=")),
              QStringList{QStringLiteral("The publisher key (UpdatePublisherKey in Config.ini) "
                                         "is not a valid key, so no update can be installed.")});

    WriteFile(QStringLiteral("UPDATE/lib/libzip.so.4"), Elf + "zap");
    WriteFile(QStringLiteral("UPDATE/Update"), "#!/bin/sh\n");
    EXPECT_EQ(VerifyUpdateFolder(folder, PublicBase64()),
              (QStringList{QStringLiteral("Update has no signature of the publisher."),
                           QStringLiteral("lib/libzip.so.4 does not carry a valid signature of "
                                          "the publisher.")}));
}

} // namespace
