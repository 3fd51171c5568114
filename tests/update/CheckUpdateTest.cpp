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
#include <QThread>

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
    Publish(QStringLiteral("Update"), updater);
    Publish(QStringLiteral("lib/libx.so"), Elf);
    Publish(QStringLiteral("Help/readme.txt"), "read me", false);
    WriteFile(QStringLiteral("Update.ini"),
              "[1.0.0.0_0.9.0.0]\nA=Update\nB=Update.sig\nC=lib\\libx.so\nD=lib\\libx.so.sig\n"
              "E=Help\\readme.txt\n");
    const QString list = CommLocal()->GetUpdateFileList(QStringLiteral("0.9.0.0"));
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
    EXPECT_EQ(offer.Files.size(), 6);
    EXPECT_EQ(offer.Files.last(), QStringLiteral("Update.ini"));

    ASSERT_TRUE(check.RequestFiles(1));
    EXPECT_FALSE(QFile::exists(UpdateFolder() + QStringLiteral("stale.bin")));
    EXPECT_EQ(CommLocal()->ExpectedUpdatePeer(), QStringLiteral("127.0.0.1"));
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
    // The new updater was moved into the program folder and can run there.
    EXPECT_FALSE(QFile::exists(UpdateFolder() + QStringLiteral("Update")));
    EXPECT_EQ(ReadFile(QStringLiteral("Update")), updater);
    EXPECT_TRUE(QFile::permissions(Home() + QStringLiteral("Update")) & QFileDevice::ExeOwner);
    EXPECT_TRUE(CommLocal()->ExpectedUpdatePeer().isEmpty());

    ASSERT_TRUE(check.Install());
    QDeadlineTimer deadline(10000);
    while (ReadFile(QStringLiteral("installed")).isEmpty() && !deadline.hasExpired())
        QThread::msleep(20);
    EXPECT_EQ(ReadFile(QStringLiteral("installed")), QByteArray("1.0.0.0\n"));
}

TEST_F(CheckUpdateTest, UnverifiedFilesAreDeletedAndNothingIsInstalled) {
    struct TCase {
        const char* What;
        bool Unsigned;
        bool Tampered;
        bool OtherKey;
        QString Failure;
    };
    const TCase cases[] = {
        {"unsigned", true, false, false,
         QStringLiteral("lib/libx.so has no signature of the publisher.")},
        {"tampered", false, true, false,
         QStringLiteral("lib/libx.so does not carry a valid signature of the publisher.")},
        {"other key", false, false, true,
         QStringLiteral("Update does not carry a valid signature of the publisher.")},
    };
    for (const TCase& c : cases) {
        QDir(UpdateFolder()).removeRecursively();
        WriteFile(QStringLiteral("Update"), "installed updater");
        Publish(QStringLiteral("serve/Update"), "#!/bin/sh\n");
        Publish(QStringLiteral("serve/lib/libx.so"), Elf, !c.Unsigned);
        if (c.Tampered)
            WriteFile(QStringLiteral("serve/lib/libx.so"), Elf + "!");
        if (c.OtherKey)
            ApplicationParams()->Str(spUpdatePublisherKey) =
                QString::fromLatin1(UpdateSignature::GenerateKeyPair().PublicKey.toBase64());
        WriteFile(QStringLiteral("Update.ini"),
                  "[1.0.0.0_0.9.0.0]\nA=serve\\Update\nB=serve\\Update.sig\n"
                  "C=serve\\lib\\libx.so\nD=serve\\lib\\libx.so.sig\n");
        const QString list = CommLocal()->GetUpdateFileList(QStringLiteral("0.9.0.0"));

        TUpdateCheck check(QStringLiteral("0.9.0.0"), {});
        TCheckRecord record(check);
        Offer(list);
        ASSERT_TRUE(check.RequestFiles(0)) << c.What;
        Serve(list);
        EXPECT_EQ(record.Finished, QList<bool>{false}) << c.What;
        ASSERT_EQ(record.Errors.size(), 1) << c.What;
        EXPECT_TRUE(record.Errors[0].startsWith(
            QStringLiteral("The update files did not pass verification and were deleted")))
            << c.What;
        EXPECT_TRUE(record.Errors[0].contains(QString(c.Failure).prepend(QStringLiteral("serve/"))))
            << c.What << ": " << record.Errors[0].toStdString();
        EXPECT_FALSE(QFileInfo::exists(UpdateFolder())) << c.What;
        EXPECT_EQ(ReadFile(QStringLiteral("Update")), QByteArray("installed updater")) << c.What;
        EXPECT_FALSE(check.Install()) << c.What;
        ApplicationParams()->Str(spUpdatePublisherKey) =
            QString::fromLatin1(Keys.PublicKey.toBase64());
    }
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
    EXPECT_TRUE(CommLocal()->ExpectedUpdatePeer().isEmpty());
    EXPECT_FALSE(check.RequestFiles(5));
    EXPECT_FALSE(check.Install());
}

} // namespace
