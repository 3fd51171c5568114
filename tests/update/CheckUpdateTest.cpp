#include "update/CheckUpdateUnit.h"

#include "env/ParamsUnit.h"
#include "net/CommClientUnit.h"
#include "net/CommLocalUnit.h"
#include "net/CommServerUnit.h"
#include "net/TransferStreamUnit.h"
#include "platform/WindowClassRegistry.h"
#include "tests/TestSupport.h"
#include "tests/update/UpdateTestSupport.h"
#include "update/UpdateSignature.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTemporaryDir>
#include <QThread>
#include <QtEndian>

#include <functional>

namespace {

// What a check told its face, in order.
struct TCheckRecord {
    explicit TCheckRecord(TUpdateCheck& check) {
        QObject::connect(&check, &TUpdateCheck::Error,
                         [this](const QString& text) { Errors.append(text); });
        QObject::connect(
            &check, &TUpdateCheck::OfferRefused,
            [this](const TUpdateOffer&, const QString& reason) { Refusals.append(reason); });
        QObject::connect(&check, &TUpdateCheck::FileStored,
                         [this](int, const QString& name) { Stored.append(name); });
        QObject::connect(&check, &TUpdateCheck::Finished, [this](bool ok) { Finished.append(ok); });
    }
    QStringList Errors;
    QStringList Refusals;
    QStringList Stored;
    QList<bool> Finished;
};

class CheckUpdateTest : public TUpdateTest {
protected:
    QString UpdateFolder() const { return Home() + QStringLiteral("UPDATE/"); }
};

TEST_F(CheckUpdateTest, OfferIsFetchedVerifiedAndTheUpdaterTakesItsPlace) {
    // The updater stands in for the real one: it writes down its argument.
    const QByteArray updater = "#!/bin/sh\necho \"$1\" > \"$(dirname \"$0\")/installed\"\n";
    WriteFile(QStringLiteral("Update"), updater);
    WriteFile(QStringLiteral("lib/libx.so"), Elf);
    WriteFile(QStringLiteral("Help/readme.txt"), "read me");
    const QString list = PublishRelease(
        {QStringLiteral("Update"), QStringLiteral("lib/libx.so"), QStringLiteral("Help")});
    ASSERT_FALSE(list.isEmpty());
    WriteFile(QStringLiteral("UPDATE/stale.bin"), "left from before");

    TUpdateCheck check(QStringLiteral("0.9.0.0"), {});
    TCheckRecord record(check);
    EXPECT_EQ(WindowClassRegistry::Find(QStringLiteral("brv_checkupdate_class")), &check);
    Offer(list, QStringLiteral("127.0.0.9")); // another peer's offer comes first
    Offer(list);
    ASSERT_EQ(check.Offers().size(), 2);
    const TUpdateOffer& offer = check.Offers()[1];
    EXPECT_EQ(offer.IPAddress, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(offer.Version, QStringLiteral("1.0.0.0"));
    EXPECT_EQ(offer.Files,
              (QStringList{QStringLiteral("Update"), QStringLiteral("lib\\libx.so"),
                           QStringLiteral("Help\\readme.txt"), QStringLiteral("Update.manifest"),
                           QStringLiteral("Update.manifest.sig"), QStringLiteral("Update.ini")}));

    ASSERT_TRUE(check.RequestFiles(1));
    EXPECT_FALSE(QFile::exists(UpdateFolder() + QStringLiteral("stale.bin")));
    EXPECT_EQ(CommLocal()->AwaitedUpdatePeer(), QStringLiteral("127.0.0.1"));
    // The memo's lines are marked as their files arrive; the file "Gone" is never served.
    Serve(list + QStringLiteral("Gone\r\n"));

    EXPECT_EQ(record.Errors, QStringList());
    EXPECT_EQ(record.Finished, QList<bool>{true});
    EXPECT_EQ(record.Stored.size(), 6);
    EXPECT_EQ(check.Stage(), TUpdateCheck::usReadyToInstall);
    EXPECT_TRUE(check.UpdaterReceived());
    for (const QString& line : check.FileLines())
        EXPECT_TRUE(line.endsWith(QStringLiteral("\tok"))) << line.toStdString();
    EXPECT_EQ(ReadFile(QStringLiteral("UPDATE/lib/libx.so")), Elf);
    // The new updater was put into the program folder and can run there.
    EXPECT_FALSE(QFile::exists(UpdateFolder() + QStringLiteral("Update")));
    EXPECT_EQ(ReadFile(QStringLiteral("Update")), updater);
    EXPECT_TRUE(QFile::permissions(Home() + QStringLiteral("Update")) & QFileDevice::ExeOwner);
    EXPECT_TRUE(CommLocal()->AwaitedUpdatePeer().isEmpty());

    ASSERT_TRUE(check.Install());
    QDeadlineTimer deadline(10000);
    while (ReadFile(QStringLiteral("installed")).isEmpty() && !deadline.hasExpired())
        QThread::msleep(20);
    EXPECT_EQ(ReadFile(QStringLiteral("installed")), QByteArray("1.0.0.0\n"));
}

// An update stream as a peer on the LAN may send it: each file's name and bytes, then the end.
QByteArray UpdateStream(const QList<QPair<QString, QByteArray>>& files) {
    QByteArray stream = "BRV_TRANSUPDATEFILE\t2\t_NULL_\t_NULL_\t_NULL_\t_NULL_\t_NULL_\r\n";
    for (const auto& [name, bytes] : files) {
        stream += name.toUtf8() + "\r\n";
        const qint32 length = qToBigEndian(static_cast<qint32>(bytes.size()));
        stream += QByteArray(reinterpret_cast<const char*>(&length), 4) + bytes;
    }
    return stream + "SENDINGFILE_END\r\n";
}

void ReceiveStream(const QByteArray& stream) {
    QByteArray bytes = stream;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    TransferStream::ExecuteConnection(buffer, QStringLiteral("127.0.0.1"));
    QCoreApplication::sendPostedEvents();
}

// A release made elsewhere, published by its own folder, and the files it serves.
class TRelease {
public:
    TRelease() {
        Write(QStringLiteral("Update"), "#!/bin/sh\n");
        Write(QStringLiteral("lib/libx.so"), Elf);
        Write(QStringLiteral("Help/readme.txt"), "read me");
    }
    void Write(const QString& name, const QByteArray& bytes) const {
        QDir().mkpath(QFileInfo(Folder.filePath(name)).absolutePath());
        QFile file(Folder.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
    bool Publish(const QByteArray& secretKey, const QString& version, const QString& from) {
        UpdateManifest::TPublication publication;
        publication.Folder = Folder.path();
        publication.SecretKey = secretKey;
        publication.Version = version;
        publication.From = {from};
        publication.Files = {QStringLiteral("Update"), QStringLiteral("lib"),
                             QStringLiteral("Help")};
        return UpdateManifest::Publish(publication, nullptr).has_value();
    }
    // A manifest of any content with the signature of `secretKey`.
    void SignManifest(const UpdateManifest::TManifest& manifest,
                      const QByteArray& secretKey) const {
        const QByteArray text = UpdateManifest::Text(manifest);
        Write(UpdateManifest::ManifestName, text);
        Write(UpdateManifest::SignatureName, *UpdateSignature::Sign(text, secretKey));
    }
    // The published files, in the order a peer serves them.
    QList<QPair<QString, QByteArray>> Files() const {
        QList<QPair<QString, QByteArray>> files;
        for (const QString& name :
             {QStringLiteral("Update"), QStringLiteral("lib/libx.so"),
              QStringLiteral("Help/readme.txt"), QStringLiteral("Update.manifest"),
              QStringLiteral("Update.manifest.sig"), QStringLiteral("Update.ini")}) {
            QFile file(Folder.filePath(name));
            if (file.open(QIODevice::ReadOnly))
                files.append(
                    {QString(name).replace(QLatin1Char('/'), QLatin1Char('\\')), file.readAll()});
        }
        return files;
    }

    QTemporaryDir Folder;
};

// Every way a peer may offer what the publisher did not sign ends the same: the fetched files
// are deleted, the user learns which rule failed, and the installed program stays as it was.
TEST_F(CheckUpdateTest, HostileUpdatesAreRefusedAndNothingIsInstalled) {
    const QByteArray otherKey = UpdateSignature::GenerateKeyPair().SecretKey;
    using TFiles = QList<QPair<QString, QByteArray>>;
    const struct {
        const char* What;
        QString Offered; // the version the offer names, when not 1.0.0.0
        std::function<void(TRelease&)> Make;
        std::function<void(TFiles&)> Change; // of the stream
        QString Rule;
    } cases[] = {
        {"an unsigned settings file",
         {},
         {},
         [](TFiles& files) {
             files.append({QStringLiteral("Config.ini"),
                           "[Brevio Settings]\nUpdatePublisherKey=intruder\n"});
         },
         QStringLiteral("The update holds files that its manifest does not name: Config.ini.")},
        {"a file the manifest does not name",
         {},
         {},
         [](TFiles& files) {
             files.insert(1, {QStringLiteral("lib\\libevil.so"), Elf});
         },
         QStringLiteral("The update holds files that its manifest does not name: "
                        "lib/libevil.so.")},
        {"a missing file",
         {},
         {},
         [](TFiles& files) { files.removeAt(2); },
         QStringLiteral("Help/readme.txt is missing from the update.")},
        {"a changed byte",
         {},
         {},
         [](TFiles& files) { files[1].second[3] = 'X'; },
         QStringLiteral("lib/libx.so does not match the manifest.")},
        {"a file under another name",
         {},
         {},
         [](TFiles& files) { files[0].first = QStringLiteral("Brevio"); },
         QStringLiteral("The update holds files that its manifest does not name: Brevio.")},
        {"no manifest",
         {},
         {},
         [](TFiles& files) { files.removeAt(3); },
         QStringLiteral("The update has no signed manifest (Update.manifest and "
                        "Update.manifest.sig).")},
        {"a manifest signed by another key",
         {},
         [&](TRelease& release) {
             release.Publish(otherKey, QStringLiteral("1.0.0.0"), QStringLiteral("0.9.0.0"));
         },
         {},
         QStringLiteral("The manifest does not carry a valid signature of the publisher.")},
        {"a manifest for another version",
         {},
         [&](TRelease& release) {
             release.Publish(Keys.SecretKey, QStringLiteral("1.2.0.0"), QStringLiteral("0.9.0.0"));
         },
         {},
         QStringLiteral("The manifest is for version 1.2.0.0, not for the offered version "
                        "1.0.0.0.")},
        {"an old release offered as newer",
         {},
         [&](TRelease& release) {
             release.Publish(Keys.SecretKey, QStringLiteral("0.8.0.0"), QStringLiteral("0.7.0.0"));
         },
         {},
         QStringLiteral("The manifest is for version 0.8.0.0, not for the offered version "
                        "1.0.0.0.")},
        {"an old release under its own version",
         QStringLiteral("0.8.0.0"),
         [&](TRelease& release) {
             release.Publish(Keys.SecretKey, QStringLiteral("0.8.0.0"), QStringLiteral("0.7.0.0"));
         },
         {},
         QStringLiteral("Version 0.8.0.0 is not newer than the installed version 0.9.0.0.")},
        {"the same version",
         QStringLiteral("0.9.0.0"),
         [&](TRelease& release) {
             release.Publish(Keys.SecretKey, QStringLiteral("0.9.0.0"), QStringLiteral("0.8.0.0"));
         },
         {},
         QStringLiteral("Version 0.9.0.0 is not newer than the installed version 0.9.0.0.")},
        {"a release for other versions",
         {},
         [&](TRelease& release) {
             release.Publish(Keys.SecretKey, QStringLiteral("1.0.0.0"), QStringLiteral("0.8.0.0"));
         },
         {},
         QStringLiteral("The update is not made for the installed version 0.9.0.0.")},
        {"user data in a signed manifest",
         {},
         [&](TRelease& release) {
             release.Publish(Keys.SecretKey, QStringLiteral("1.0.0.0"), QStringLiteral("0.9.0.0"));
             release.Write(QStringLiteral("Config.ini"), "[Brevio Settings]\n");
             UpdateManifest::TEntry settings;
             settings.Name = QStringLiteral("Config.ini");
             settings.Sha256 = *UpdateManifest::FileSha256(release.Folder.filePath(settings.Name),
                                                           &settings.Size, nullptr);
             release.SignManifest({{1, 0, 0, 0}, {{0, 9, 0, 0}}, {settings}}, Keys.SecretKey);
         },
         [&](TFiles& files) {
             files.append({QStringLiteral("Config.ini"), "[Brevio Settings]\n"});
         },
         QStringLiteral("The manifest names the user's own data (Config.ini), which no update "
                        "replaces.")},
    };
    WriteFile(QStringLiteral("Config.ini"), "[Brevio Settings]\nNickname=me\n");
    for (const auto& c : cases) {
        WriteFile(QStringLiteral("Update"), "installed updater");
        TRelease release;
        if (c.Make)
            c.Make(release);
        else
            ASSERT_TRUE(release.Publish(Keys.SecretKey, QStringLiteral("1.0.0.0"),
                                        QStringLiteral("0.9.0.0")));
        TFiles files = release.Files();
        if (c.Change)
            c.Change(files);

        TUpdateCheck check(QStringLiteral("0.9.0.0"), {});
        TCheckRecord record(check);
        OfferVersion(&check, c.Offered.isEmpty() ? QStringLiteral("1.0.0.0") : c.Offered,
                     QStringLiteral("Update\r\nUpdate.ini\r\n"));
        ASSERT_TRUE(check.RequestFiles(0)) << c.What;
        ReceiveStream(UpdateStream(files));

        EXPECT_EQ(record.Finished, QList<bool>{false}) << c.What;
        EXPECT_EQ(record.Errors.join(QLatin1Char('|')).toStdString(),
                  (QStringLiteral("The update files did not pass verification and were deleted; "
                                  "nothing was installed.\r\n") +
                   c.Rule)
                      .toStdString())
            << c.What;
        EXPECT_FALSE(QFileInfo::exists(UpdateFolder())) << c.What;
        EXPECT_EQ(ReadFile(QStringLiteral("Update")), QByteArray("installed updater")) << c.What;
        EXPECT_EQ(ReadFile(QStringLiteral("Config.ini")),
                  QByteArray("[Brevio Settings]\nNickname=me\n"))
            << c.What;
        EXPECT_FALSE(check.Install()) << c.What;
    }
}

// Once the fetched update was verified, nothing more is taken from the peer: a second stream
// writes nothing into the update folder.
TEST_F(CheckUpdateTest, ASecondStreamAfterVerificationWritesNothing) {
    TRelease release;
    ASSERT_TRUE(
        release.Publish(Keys.SecretKey, QStringLiteral("1.0.0.0"), QStringLiteral("0.9.0.0")));
    TUpdateCheck check(QStringLiteral("0.9.0.0"), {});
    TCheckRecord record(check);
    OfferVersion(&check, QStringLiteral("1.0.0.0"), QStringLiteral("Update\r\nUpdate.ini\r\n"));
    ASSERT_TRUE(check.RequestFiles(0));
    ReceiveStream(UpdateStream(release.Files()));
    ASSERT_EQ(record.Finished, QList<bool>{true});
    const QStringList verified = FilesBelow(UpdateFolder());

    ReceiveStream(UpdateStream(
        {{QStringLiteral("Brevio"), Elf}, {QStringLiteral("lib\\libx.so"), Elf + "changed"}}));
    EXPECT_EQ(FilesBelow(UpdateFolder()), verified);
    EXPECT_EQ(ReadFile(QStringLiteral("UPDATE/lib/libx.so")), Elf);
    EXPECT_EQ(record.Finished, QList<bool>{true});
    EXPECT_EQ(check.Stage(), TUpdateCheck::usReadyToInstall);
}

TEST_F(CheckUpdateTest, TransfersThatBringNothingOrBreakOffEndWithAnError) {
    struct TCase {
        const char* What;
        QByteArray Stream; // after the first line; empty: served for real, with nothing servable
        QString Error;
    };
    const QByteArray head = "BRV_TRANSUPDATEFILE\t2\t_NULL_\t_NULL_\t_NULL_\t_NULL_\t_NULL_\r\n";
    const TCase cases[] = {
        {"nothing servable", {}, QStringLiteral("Error to get update files.")},
        {"cut in a block", QByteArray("a.txt\r\n") + QByteArray("\0\0\0\x09", 4) + "abc",
         QStringLiteral("The update transfer from TESTPEER broke off before it was complete; "
                        "the files received were deleted.")},
        {"escaping name", "..\\x\r\n",
         QStringLiteral("The update transfer from TESTPEER broke off before it was complete; "
                        "the files received were deleted.")},
    };
    for (const TCase& c : cases) {
        TUpdateCheck check(QStringLiteral("0.9.0.0"), {});
        TCheckRecord record(check);
        Offer(QStringLiteral("Missing.txt\r\nUpdate.ini\r\n"));
        ASSERT_EQ(check.Offers().size(), 1);
        ASSERT_TRUE(check.RequestFiles(0));
        if (c.Stream.isEmpty()) {
            Serve(QStringLiteral("Missing.txt\r\n"));
        } else {
            QByteArray bytes = head + c.Stream;
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::ReadOnly);
            TransferStream::ExecuteConnection(buffer, QStringLiteral("127.0.0.1"));
            QCoreApplication::sendPostedEvents();
        }
        EXPECT_EQ(record.Errors, QStringList{c.Error}) << c.What;
        EXPECT_EQ(record.Finished, QList<bool>{false}) << c.What;
        EXPECT_EQ(check.Stage(), TUpdateCheck::usFailed) << c.What;
        EXPECT_FALSE(QFileInfo::exists(UpdateFolder() + QStringLiteral("a.txt"))) << c.What;
    }
}

TEST_F(CheckUpdateTest, StreamFromAnotherAddressIsIgnored) {
    WriteFile(QStringLiteral("Update.ini"), "[1.0.0.0_0.9.0.0]\nA=readme.txt\n");
    WriteFile(QStringLiteral("readme.txt"), "text");
    TUpdateCheck check(QStringLiteral("0.9.0.0"), {});
    TCheckRecord record(check);
    Offer(QStringLiteral("readme.txt\r\n"), QStringLiteral("127.0.0.5"));
    ASSERT_TRUE(check.RequestFiles(0));
    Serve(QStringLiteral("readme.txt\r\n")); // comes from 127.0.0.1
    EXPECT_EQ(record.Stored, QStringList());
    EXPECT_EQ(record.Finished, QList<bool>());
    EXPECT_EQ(check.Stage(), TUpdateCheck::usFetching);
    EXPECT_FALSE(QFileInfo::exists(UpdateFolder() + QStringLiteral("readme.txt")));
}

TEST_F(CheckUpdateTest, OffersWithHostileFileListsAreRefused) {
    QString many;
    for (int i = 0; i < TUpdateCheck::MaxOfferedFiles; ++i)
        many += QStringLiteral("f%1\r\n").arg(i);
    const struct {
        const char* What;
        QString List;
        QString Refusal; // empty: accepted
    } cases[] = {
        {"parent", QStringLiteral("ok.txt\r\n../x\r\n"),
         QStringLiteral("The update offer of TESTPEER was refused: it names a file outside the "
                        "program folder (../x).")},
        {"inner parent", QStringLiteral("sub\\..\\..\\x\r\n"),
         QStringLiteral("The update offer of TESTPEER was refused: it names a file outside the "
                        "program folder (sub\\..\\..\\x).")},
        {"absolute", QStringLiteral("/etc/passwd\r\n"),
         QStringLiteral("The update offer of TESTPEER was refused: it names a file outside the "
                        "program folder (/etc/passwd).")},
        {"too many", many + QStringLiteral("Update.ini\r\n"),
         QStringLiteral(
             "The update offer of TESTPEER was refused: it names more than 1000 files.")},
        {"as many as allowed", many, QString()},
    };
    for (const auto& c : cases) {
        TUpdateCheck check(QStringLiteral("0.9.0.0"), {});
        TCheckRecord record(check);
        Offer(c.List);
        EXPECT_EQ(check.Offers().size(), c.Refusal.isEmpty() ? 1 : 0) << c.What;
        EXPECT_EQ(record.Refusals, c.Refusal.isEmpty() ? QStringList() : QStringList{c.Refusal})
            << c.What;
    }
}

TEST_F(CheckUpdateTest, CheckAndRequestRefuseWhatCannotWork) {
    TUpdateCheck unknown(QString(), {});
    TCheckRecord unknownRecord(unknown);
    EXPECT_FALSE(unknown.Check());
    EXPECT_EQ(unknownRecord.Errors, QStringList{QStringLiteral("Error to get local version.")});

    TUpdateCheck check(QStringLiteral("0.9.0.0"), {});
    TCheckRecord record(check);
    Offer(QStringLiteral("readme.txt\r\n"));
    ApplicationParams()->Str(spUpdatePublisherKey).clear();
    EXPECT_FALSE(check.RequestFiles(0));
    EXPECT_EQ(record.Errors,
              QStringList{QStringLiteral("No publisher key is set (UpdatePublisherKey in "
                                         "Config.ini), so no update can be installed.")});
    EXPECT_TRUE(CommLocal()->AwaitedUpdatePeer().isEmpty());
    EXPECT_FALSE(check.RequestFiles(5));
    EXPECT_FALSE(check.Install());
}

} // namespace
