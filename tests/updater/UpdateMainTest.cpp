#include "updater/UpdateMainUnit.h"

#include "tests/ModalDialogs.h"

#include <QCheckBox>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>
#include <sodium.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

// Texts in failure messages as text rather than as code units.
void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace {

const QString Version = QStringLiteral("3.4.2.120");

struct TKeyPair {
    QByteArray PublicKey = QByteArray(crypto_sign_PUBLICKEYBYTES, '\0');
    QByteArray SecretKey = QByteArray(crypto_sign_SECRETKEYBYTES, '\0');

    TKeyPair() {
        EXPECT_GE(sodium_init(), 0);
        crypto_sign_keypair(reinterpret_cast<unsigned char*>(PublicKey.data()),
                            reinterpret_cast<unsigned char*>(SecretKey.data()));
    }
};

QByteArray Sign(const QByteArray& text, const QByteArray& secretKey) {
    QByteArray signature(crypto_sign_BYTES, '\0');
    crypto_sign_detached(reinterpret_cast<unsigned char*>(signature.data()), nullptr,
                         reinterpret_cast<const unsigned char*>(text.constData()),
                         static_cast<unsigned long long>(text.size()),
                         reinterpret_cast<const unsigned char*>(secretKey.constData()));
    return signature;
}

UpdateFiles::TExpectedFile ExpectedFile(const QString& name, const QByteArray& bytes) {
    return {name, bytes.size(), QCryptographicHash::hash(bytes, QCryptographicHash::Sha256)};
}

class UpdaterTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(FHome.isValid());
        FOldHome = qgetenv("BREVIO_HOME");
        qputenv("BREVIO_HOME", FHome.path().toUtf8());
        QApplication::setQuitOnLastWindowClosed(false);
    }
    void TearDown() override {
        if (FOldHome.isEmpty())
            qunsetenv("BREVIO_HOME");
        else
            qputenv("BREVIO_HOME", FOldHome);
    }

public:
    QString Home() const { return FHome.path() + QLatin1Char('/'); }
    void Write(const QString& relativePath, const QByteArray& bytes, mode_t mode = 0644) const {
        const QString path = Home() + relativePath;
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        file.close();
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
    }
    QByteArray Read(const QString& relativePath) const {
        QFile file(Home() + relativePath);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    mode_t Mode(const QString& relativePath) const {
        struct stat info {};
        if (::stat(QFile::encodeName(Home() + relativePath).constData(), &info) != 0)
            return 0;
        return info.st_mode & 07777;
    }
    bool Exists(const QString& relativePath) const {
        return QFileInfo::exists(Home() + relativePath);
    }
    bool WaitFor(const QString& relativePath) const {
        for (int waited = 0; !Exists(relativePath) && waited < 10000; waited += 20)
            QThread::msleep(20);
        return Exists(relativePath);
    }

    // Config.ini of the program folder, trusting `publicKey` for updates.
    void TrustPublisher(const QByteArray& publicKey, const QByteArray& moreSettings = {}) const {
        Write(QStringLiteral("Config.ini"), "[Brevio Settings]\nUpdatePublisherKey=" +
                                                publicKey.toBase64() + '\n' + moreSettings);
    }
    // A manifest naming the files of UPDATE/ with their present sizes and hashes.
    QByteArray ManifestOf(const QStringList& names, const QString& version = Version) const {
        QByteArray text = "BREVIO-UPDATE-MANIFEST 1\nVERSION " + version.toUtf8() +
                          "\nUPDATES 3.3.0.100 3.4.0.0\n";
        for (const QString& name : names) {
            const QByteArray bytes = Read(QStringLiteral("UPDATE/") + name);
            text += "FILE " + QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex() +
                    ' ' + QByteArray::number(bytes.size()) + ' ' + name.toUtf8() + '\n';
        }
        return text;
    }
    void WriteManifest(const QByteArray& text, const QByteArray& secretKey) const {
        Write(QStringLiteral("UPDATE/Update.manifest"), text);
        Write(QStringLiteral("UPDATE/Update.manifest.sig"), Sign(text, secretKey));
    }
    // Signs the named files of UPDATE/ as the publisher would, and trusts the publisher.
    void SignUpdate(const QStringList& names) const {
        TrustPublisher(FPublisher.PublicKey);
        WriteManifest(ManifestOf(names), FPublisher.SecretKey);
    }

    static QStringList Lines(const TUpdateMainForm& form) {
        return form.Memo1->toPlainText().split(QLatin1Char('\n'));
    }

    // Presses "&Update Now" and answers the boxes that come up with `buttons`, in order;
    // returns their captions and texts.
    static QStringList RunUpdate(TUpdateMainForm& form, const QStringList& buttons) {
        QStringList shown;
        AnswerBoxes(form, buttons, &shown);
        form.Button1->click();
        return shown;
    }

private:
    static void AnswerBoxes(TUpdateMainForm& form, QStringList buttons, QStringList* shown) {
        if (buttons.isEmpty())
            return;
        WhenModalIsUp(
            [&form, buttons, shown](QWidget* modal) mutable {
                auto* box = qobject_cast<QMessageBox*>(modal);
                ASSERT_NE(box, nullptr);
                shown->append(box->windowTitle() + QLatin1Char('|') + box->text());
                const QString button = buttons.takeFirst();
                AnswerBoxes(form, buttons, shown);
                ClickButton(modal, button);
            },
            &form);
    }

    QTemporaryDir FHome;
    QByteArray FOldHome;

public:
    const TKeyPair FPublisher;
};

TEST_F(UpdaterTest, ListsTheFilesOfUpdateAndOfItsImmediateSubFolders) {
    Write(QStringLiteral("UPDATE/Brevio"), "program");
    Write(QStringLiteral("UPDATE/.hidden"), "hidden");
    Write(QStringLiteral("UPDATE/Update.ini"), "[a]");
    Write(QStringLiteral("UPDATE/lib/libbrv.so"), "library");
    Write(QStringLiteral("UPDATE/lib/deeper/too-deep.txt"), "not listed");
    SignUpdate({QStringLiteral(".hidden"), QStringLiteral("Brevio"), QStringLiteral("Update.ini"),
                QStringLiteral("lib/libbrv.so")});
    TUpdateMainForm form(Version);

    EXPECT_EQ(
        Lines(form),
        (QStringList{QStringLiteral(".hidden"), QStringLiteral("Brevio"),
                     QStringLiteral("Update.ini"), QStringLiteral("Update.manifest"),
                     QStringLiteral("Update.manifest.sig"), QStringLiteral("lib/libbrv.so")}));
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Update - Brevio"));
    EXPECT_EQ(form.size(), QSize(297, 195));
    EXPECT_EQ(form.Label1->text(), QStringLiteral("Version 3.4.2.120 Update Files:"));
    EXPECT_TRUE(form.Memo1->isReadOnly());
    EXPECT_EQ(form.CheckBox1->text(), QStringLiteral("&Backup old files "));
    EXPECT_TRUE(form.CheckBox1->isChecked());
    EXPECT_EQ(form.Button1->text(), QStringLiteral("&Update Now"));
    EXPECT_EQ(form.Button2->text(), QStringLiteral("&Close"));
    EXPECT_FALSE(form.UpdateRunOnce());
    for (QWidget* control : std::initializer_list<QWidget*>{form.Label1, form.Memo1, form.CheckBox1,
                                                            form.Button1, form.Button2}) {
        EXPECT_FALSE(control->accessibleName().isEmpty()) << control->objectName().toStdString();
        EXPECT_FALSE(control->accessibleName().contains(QLatin1Char('&')));
    }
    EXPECT_EQ(form.Button1->accessibleName(), QStringLiteral("Update Now"));

    // "&Close" ends without touching anything.
    form.show();
    form.Button2->click();
    EXPECT_FALSE(form.isVisible());
    EXPECT_FALSE(Exists(QStringLiteral("Brevio")));
    EXPECT_FALSE(Exists(QStringLiteral("BACKUP")));
}

// A full run: the old files are backed up (an older backup replaced), the new ones installed
// with the signed manifest, a sub-folder created, modes kept, and the program in the program
// folder started again.
TEST_F(UpdaterTest, BacksUpInstallsKeepsModesAndStartsTheProgramAgain) {
    Write(QStringLiteral("Brevio"), "#!/bin/sh\nexit 1\n", 0755);
    Write(QStringLiteral("Update.manifest"), "the manifest of the installed version");
    Write(QStringLiteral("BACKUP/stale.txt"), "from an older update");
    // Received files carry no mode: the new program arrives without its executable bit.
    Write(QStringLiteral("UPDATE/Brevio"), "#!/bin/sh\necho \"$1\" > restarted\n", 0644);
    Write(QStringLiteral("UPDATE/lib/libnew.so"), "new library", 0750);
    Write(QStringLiteral("UPDATE/Update.ini"), "[3.4.2.120_3.3.0.100]");
    SignUpdate(
        {QStringLiteral("Brevio"), QStringLiteral("lib/libnew.so"), QStringLiteral("Update.ini")});
    const QByteArray settings = Read(QStringLiteral("Config.ini"));
    TUpdateMainForm form(Version);
    form.show();

    const QStringList shown = RunUpdate(form, {QStringLiteral("OK")});

    EXPECT_EQ(shown, QStringList{QStringLiteral("Brevio Update|Update to version: 3.4.2.120 "
                                                "successfully. \nNow will restart Brevio.")});
    EXPECT_EQ(Lines(form),
              (QStringList{QStringLiteral("Brevio\tok"), QStringLiteral("Update.ini\tok"),
                           QStringLiteral("Update.manifest\tok"),
                           QStringLiteral("Update.manifest.sig\tok"),
                           QStringLiteral("lib/libnew.so\tok")}));
    EXPECT_EQ(Read(QStringLiteral("Brevio")), QByteArray("#!/bin/sh\necho \"$1\" > restarted\n"));
    EXPECT_EQ(Mode(QStringLiteral("Brevio")), 0755u);
    EXPECT_EQ(Read(QStringLiteral("lib/libnew.so")), QByteArray("new library"));
    EXPECT_EQ(Mode(QStringLiteral("lib/libnew.so")), 0750u);
    EXPECT_EQ(Read(QStringLiteral("Update.ini")), QByteArray("[3.4.2.120_3.3.0.100]"));
    EXPECT_EQ(Read(QStringLiteral("Config.ini")), settings);
    EXPECT_EQ(Read(QStringLiteral("Update.manifest")),
              Read(QStringLiteral("UPDATE/Update.manifest")));
    EXPECT_EQ(Read(QStringLiteral("Update.manifest.sig")),
              Read(QStringLiteral("UPDATE/Update.manifest.sig")));

    EXPECT_FALSE(Exists(QStringLiteral("BACKUP/stale.txt")));
    EXPECT_EQ(Read(QStringLiteral("BACKUP/Brevio")), QByteArray("#!/bin/sh\nexit 1\n"));
    EXPECT_EQ(Read(QStringLiteral("BACKUP/Update.manifest")),
              QByteArray("the manifest of the installed version"));
    EXPECT_FALSE(Exists(QStringLiteral("BACKUP/Config.ini")));
    EXPECT_FALSE(Exists(QStringLiteral("BACKUP/Update.ini"))); // nothing was installed before
    EXPECT_FALSE(Exists(QStringLiteral("BACKUP/lib/libnew.so")));

    EXPECT_TRUE(form.UpdateRunOnce());
    EXPECT_TRUE(form.Button1->isEnabled());
    EXPECT_FALSE(form.isVisible());
    // The new program was started, without arguments, in the program folder.
    ASSERT_TRUE(WaitFor(QStringLiteral("restarted")));
    EXPECT_EQ(Read(QStringLiteral("restarted")), QByteArray("\n"));
}

TEST_F(UpdaterTest, WithoutBackupNoBackupFolderIsTouched) {
    for (const bool olderBackup : {false, true}) {
        SCOPED_TRACE(olderBackup);
        Write(QStringLiteral("Brevio"), "old");
        Write(QStringLiteral("UPDATE/Brevio"), "new");
        SignUpdate({QStringLiteral("Brevio")});
        if (olderBackup)
            Write(QStringLiteral("BACKUP/Brevio"), "older");
        TUpdateMainForm form(Version);
        form.CheckBox1->setChecked(false);

        RunUpdate(form, {QStringLiteral("OK")});

        EXPECT_EQ(Read(QStringLiteral("Brevio")), QByteArray("new"));
        EXPECT_EQ(Exists(QStringLiteral("BACKUP")), olderBackup);
        if (olderBackup) {
            EXPECT_EQ(Read(QStringLiteral("BACKUP/Brevio")), QByteArray("older"));
        }
    }
}

// Links inside UPDATE that lead elsewhere are shown as skipped and nothing is written through
// them; a link that stays inside UPDATE is an ordinary entry, skipped here as the manifest does
// not name it.
TEST_F(UpdaterTest, LinksLeadingOutOfUpdateAreSkipped) {
    Write(QStringLiteral("outside/secret.txt"), "secret");
    Write(QStringLiteral("UPDATE/Brevio"), "new");
    Write(QStringLiteral("UPDATE/lib/libbrv.so"), "library");
    ASSERT_TRUE(QFile::link(Home() + QStringLiteral("outside/secret.txt"),
                            Home() + QStringLiteral("UPDATE/secret.txt")));
    ASSERT_TRUE(
        QFile::link(Home() + QStringLiteral("outside"), Home() + QStringLiteral("UPDATE/out")));
    ASSERT_TRUE(
        QFile::link(QStringLiteral("/etc/hostname"), Home() + QStringLiteral("UPDATE/lib/host")));
    ASSERT_TRUE(QFile::link(QStringLiteral("Brevio"), Home() + QStringLiteral("UPDATE/alias")));
    SignUpdate({QStringLiteral("Brevio"), QStringLiteral("lib/libbrv.so")});
    TUpdateMainForm form(Version);
    const QString skipped = QStringLiteral("\tskipped: a link leading out of UPDATE");
    const QString notSigned = QStringLiteral("\tskipped: not in the signed manifest");
    EXPECT_EQ(
        Lines(form),
        (QStringList{QStringLiteral("Brevio"), QStringLiteral("Update.manifest"),
                     QStringLiteral("Update.manifest.sig"), QStringLiteral("alias") + notSigned,
                     QStringLiteral("lib/host") + skipped, QStringLiteral("lib/libbrv.so"),
                     QStringLiteral("out") + skipped, QStringLiteral("secret.txt") + skipped}));

    RunUpdate(form, {QStringLiteral("OK")});

    EXPECT_EQ(
        Lines(form),
        (QStringList{QStringLiteral("Brevio\tok"), QStringLiteral("Update.manifest\tok"),
                     QStringLiteral("Update.manifest.sig\tok"), QStringLiteral("alias") + notSigned,
                     QStringLiteral("lib/host") + skipped, QStringLiteral("lib/libbrv.so\tok"),
                     QStringLiteral("out") + skipped, QStringLiteral("secret.txt") + skipped}));
    EXPECT_FALSE(Exists(QStringLiteral("alias")));
    EXPECT_FALSE(Exists(QStringLiteral("secret.txt")));
    EXPECT_FALSE(Exists(QStringLiteral("out")));
    EXPECT_FALSE(Exists(QStringLiteral("lib/host")));
    EXPECT_FALSE(Exists(QStringLiteral("BACKUP/secret.txt")));
}

// A sub-folder of the program folder that is a link to elsewhere is not written through.
TEST_F(UpdaterTest, ALinkedSubFolderOfTheProgramFolderIsNotWrittenThrough) {
    QTemporaryDir elsewhere;
    ASSERT_TRUE(QFile::link(elsewhere.path(), Home() + QStringLiteral("lib")));
    Write(QStringLiteral("UPDATE/lib/libbrv.so"), "library");
    SignUpdate({QStringLiteral("lib/libbrv.so")});
    TUpdateMainForm form(Version);
    form.CheckBox1->setChecked(false);

    RunUpdate(form, {QStringLiteral("OK")});

    EXPECT_EQ(Lines(form), (QStringList{QStringLiteral("Update.manifest\tok"),
                                        QStringLiteral("Update.manifest.sig\tok"),
                                        QStringLiteral("lib/libbrv.so\tfailed")}));
    EXPECT_TRUE(QDir(elsewhere.path()).isEmpty());
}

// A file that does not fit (a file-size limit stands in for a full disk) leaves the installed
// one as it was and no temporary behind; the others are installed and the run completes.
TEST_F(UpdaterTest, AFileThatCannotBeWrittenIsMarkedFailedAndTheInstalledOneKept) {
    constexpr rlim_t Limit = 64 * 1024;
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    if (old.rlim_cur != RLIM_INFINITY && old.rlim_cur < 4 * Limit)
        GTEST_SKIP() << "a file-size limit is set already";
    Write(QStringLiteral("big.bin"), "installed", 0755);
    Write(QStringLiteral("UPDATE/big.bin"), QByteArray(4 * Limit, 'b'));
    Write(QStringLiteral("UPDATE/small.txt"), "small");
    SignUpdate({QStringLiteral("big.bin"), QStringLiteral("small.txt")});
    TUpdateMainForm form(Version);
    form.CheckBox1->setChecked(false);

    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN); // writes fail instead of killing us
    const rlimit small{Limit, old.rlim_max};
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const QStringList shown = RunUpdate(form, {QStringLiteral("OK")});
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(Lines(form),
              (QStringList{QStringLiteral("Update.manifest\tok"),
                           QStringLiteral("Update.manifest.sig\tok"),
                           QStringLiteral("big.bin\tfailed"), QStringLiteral("small.txt\tok")}));
    EXPECT_EQ(Read(QStringLiteral("big.bin")), QByteArray("installed"));
    EXPECT_EQ(Mode(QStringLiteral("big.bin")), 0755u);
    EXPECT_EQ(Read(QStringLiteral("small.txt")), QByteArray("small"));
    EXPECT_EQ(
        QDir(Home()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name),
        (QStringList{QStringLiteral("Config.ini"), QStringLiteral("UPDATE"),
                     QStringLiteral("Update.manifest"), QStringLiteral("Update.manifest.sig"),
                     QStringLiteral("big.bin"), QStringLiteral("small.txt")}));
    EXPECT_EQ(shown.size(), 1); // the run still ends with its report
}

TEST_F(UpdaterTest, ASecondRunAsksFirst) {
    Write(QStringLiteral("UPDATE/a.txt"), "first");
    SignUpdate({QStringLiteral("a.txt")});
    TUpdateMainForm form(Version);
    form.CheckBox1->setChecked(false);
    RunUpdate(form, {QStringLiteral("OK")});
    ASSERT_EQ(Read(QStringLiteral("a.txt")), QByteArray("first"));
    Write(QStringLiteral("UPDATE/a.txt"), "second");
    SignUpdate({QStringLiteral("a.txt")});

    const QString question =
        QStringLiteral("Brevio Update|You have run the update once, need to update again?");
    EXPECT_EQ(RunUpdate(form, {QStringLiteral("&No")}), QStringList{question});
    EXPECT_EQ(Read(QStringLiteral("a.txt")), QByteArray("first"));

    const QStringList shown = RunUpdate(form, {QStringLiteral("&Yes"), QStringLiteral("OK")});
    ASSERT_EQ(shown.size(), 2);
    EXPECT_EQ(shown[0], question);
    EXPECT_EQ(Read(QStringLiteral("a.txt")), QByteArray("second"));
}

// A LAN host may drop anything into UPDATE/: what the signed manifest does not name is listed as
// skipped, never backed up nor installed, and the signed files install as usual.
TEST_F(UpdaterTest, EntriesTheManifestDoesNotNameAreSkipped) {
    Write(QStringLiteral("UPDATE/Brevio"), "new");
    Write(QStringLiteral("UPDATE/Config.ini"), "[Brevio Settings]\nUpdatePublisherKey=theirs\n");
    Write(QStringLiteral("UPDATE/lib/libextra.so"), "unsigned library");
    SignUpdate({QStringLiteral("Brevio")});
    const QByteArray settings = Read(QStringLiteral("Config.ini"));
    TUpdateMainForm form(Version);
    const QString notSigned = QStringLiteral("\tskipped: not in the signed manifest");
    EXPECT_EQ(Lines(form),
              (QStringList{QStringLiteral("Brevio"), QStringLiteral("Config.ini") + notSigned,
                           QStringLiteral("Update.manifest"), QStringLiteral("Update.manifest.sig"),
                           QStringLiteral("lib/libextra.so") + notSigned}));

    RunUpdate(form, {QStringLiteral("OK")});

    EXPECT_EQ(Lines(form),
              (QStringList{QStringLiteral("Brevio\tok"), QStringLiteral("Config.ini") + notSigned,
                           QStringLiteral("Update.manifest\tok"),
                           QStringLiteral("Update.manifest.sig\tok"),
                           QStringLiteral("lib/libextra.so") + notSigned}));
    EXPECT_EQ(Read(QStringLiteral("Brevio")), QByteArray("new"));
    EXPECT_EQ(Read(QStringLiteral("Config.ini")), settings);
    EXPECT_FALSE(Exists(QStringLiteral("lib/libextra.so")));
    EXPECT_FALSE(Exists(QStringLiteral("BACKUP/Config.ini")));
}

// The program moves the new updater into place before starting it; the manifest's "Update" is
// then missing from UPDATE/, which is fine when the installed one is the signed one.
TEST_F(UpdaterTest, TheUpdaterAlreadyInPlaceIsNeitherListedNorCopied) {
    Write(QStringLiteral("UPDATE/Brevio"), "new");
    Write(QStringLiteral("UPDATE/Update"), "new updater", 0755);
    SignUpdate({QStringLiteral("Update"), QStringLiteral("Brevio")});
    ASSERT_TRUE(
        QFile::rename(Home() + QStringLiteral("UPDATE/Update"), Home() + QStringLiteral("Update")));
    TUpdateMainForm form(Version);

    RunUpdate(form, {QStringLiteral("OK")});

    EXPECT_EQ(Lines(form),
              (QStringList{QStringLiteral("Brevio\tok"), QStringLiteral("Update.manifest\tok"),
                           QStringLiteral("Update.manifest.sig\tok")}));
    EXPECT_EQ(Read(QStringLiteral("Update")), QByteArray("new updater"));
    EXPECT_EQ(Read(QStringLiteral("Brevio")), QByteArray("new"));
    EXPECT_FALSE(Exists(QStringLiteral("BACKUP/Update")));
}

// An update folder that fails the check, and why.
struct TRefusedUpdate {
    const char* Name;
    void (*Spoil)(const UpdaterTest& test);
    QString Problem;
};

void PrintTo(const TRefusedUpdate& update, std::ostream* out) {
    *out << update.Name;
}

class UpdaterRefusalTest : public UpdaterTest,
                           public ::testing::WithParamInterface<TRefusedUpdate> {};

const QStringList SignedNames = {QStringLiteral("Brevio"), QStringLiteral("lib/libbrv.so")};

const TRefusedUpdate RefusedUpdates[] = {
    {"NoManifest",
     [](const UpdaterTest& test) {
         QFile::remove(test.Home() + QStringLiteral("UPDATE/Update.manifest"));
         QFile::remove(test.Home() + QStringLiteral("UPDATE/Update.manifest.sig"));
     },
     QStringLiteral("the update has no signed manifest")},
    {"NoSignature",
     [](const UpdaterTest& test) {
         QFile::remove(test.Home() + QStringLiteral("UPDATE/Update.manifest.sig"));
     },
     QStringLiteral("the update has no signed manifest")},
    {"SignedByAnotherKey",
     [](const UpdaterTest& test) {
         test.WriteManifest(test.ManifestOf(SignedNames), TKeyPair().SecretKey);
     },
     QStringLiteral("the manifest's signature does not verify against the publisher key")},
    {"ManifestChangedAfterSigning",
     [](const UpdaterTest& test) {
         test.Write(QStringLiteral("UPDATE/evil.so"), "evil");
         test.Write(QStringLiteral("UPDATE/Update.manifest"),
                    test.ManifestOf(SignedNames + QStringList{QStringLiteral("evil.so")}));
     },
     QStringLiteral("the manifest's signature does not verify against the publisher key")},
    {"ManifestForAnotherVersion",
     [](const UpdaterTest& test) {
         test.WriteManifest(test.ManifestOf(SignedNames, QStringLiteral("3.4.2.121")),
                            test.FPublisher.SecretKey);
     },
     QStringLiteral("the manifest is for version 3.4.2.121, not 3.4.2.120")},
    {"NamedFileMissing",
     [](const UpdaterTest& test) {
         QFile::remove(test.Home() + QStringLiteral("UPDATE/lib/libbrv.so"));
     },
     QStringLiteral("lib/libbrv.so is missing")},
    {"OneByteChanged",
     [](const UpdaterTest& test) {
         test.Write(QStringLiteral("UPDATE/lib/libbrv.so"), "new librarz");
     },
     QStringLiteral("lib/libbrv.so does not match the manifest")},
    {"NamedFileIsALink",
     [](const UpdaterTest& test) {
         test.Write(QStringLiteral("outside.so"), "new library");
         QFile::remove(test.Home() + QStringLiteral("UPDATE/lib/libbrv.so"));
         QFile::link(test.Home() + QStringLiteral("outside.so"),
                     test.Home() + QStringLiteral("UPDATE/lib/libbrv.so"));
     },
     QStringLiteral("lib/libbrv.so is not a plain file in UPDATE")},
    {"NamesTheUsersSettings",
     [](const UpdaterTest& test) {
         test.Write(QStringLiteral("UPDATE/Config.ini"), "[Brevio Settings]\n");
         test.WriteManifest(
             test.ManifestOf(SignedNames + QStringList{QStringLiteral("Config.ini")}),
             test.FPublisher.SecretKey);
     },
     QStringLiteral("the manifest names the user's own data (Config.ini)")},
    {"NamesTheReceivedFilesFolder",
     [](const UpdaterTest& test) {
         test.TrustPublisher(test.FPublisher.PublicKey,
                             "ArrivedFilesFolder=" + test.Home().toUtf8() + "Received/\n");
         test.Write(QStringLiteral("UPDATE/Received/a.txt"), "a");
         test.WriteManifest(
             test.ManifestOf(SignedNames + QStringList{QStringLiteral("Received/a.txt")}),
             test.FPublisher.SecretKey);
     },
     QStringLiteral("the manifest names the user's own data (Received/a.txt)")},
    {"NoPublisherKey",
     [](const UpdaterTest& test) {
         test.Write(QStringLiteral("Config.ini"), "[Brevio Settings]\nUpdatePublisherKey=\n");
     },
     QStringLiteral("no publisher key is set (UpdatePublisherKey in Config.ini)")},
    {"UpdaterMissingAndTheInstalledOneOld",
     [](const UpdaterTest& test) {
         test.Write(QStringLiteral("Update"), "old updater");
         test.Write(QStringLiteral("UPDATE/Update"), "new updater");
         test.WriteManifest(test.ManifestOf(SignedNames + QStringList{QStringLiteral("Update")}),
                            test.FPublisher.SecretKey);
         QFile::remove(test.Home() + QStringLiteral("UPDATE/Update"));
     },
     QStringLiteral("Update is missing")},
};

// Nothing is backed up or installed; the user is told why and gets the old program back.
TEST_P(UpdaterRefusalTest, RefusesTheUpdateAndStartsTheOldProgram) {
    if (!QStringLiteral(BREVIO_UPDATE_PUBLISHER_KEY).isEmpty() &&
        GetParam().Problem.startsWith(QStringLiteral("no publisher key")))
        GTEST_SKIP() << "the build has a publisher key of its own";
    const QByteArray oldProgram = "#!/bin/sh\necho started > restarted\n";
    Write(QStringLiteral("Brevio"), oldProgram, 0755);
    Write(QStringLiteral("lib/libbrv.so"), "old library");
    Write(QStringLiteral("BACKUP/older.txt"), "from an older update");
    Write(QStringLiteral("UPDATE/Brevio"), "new program");
    Write(QStringLiteral("UPDATE/lib/libbrv.so"), "new library");
    SignUpdate(SignedNames);
    GetParam().Spoil(*this);
    const QByteArray settings = Read(QStringLiteral("Config.ini"));
    TUpdateMainForm form(Version);
    form.show();

    const QStringList shown = RunUpdate(form, {QStringLiteral("OK")});

    EXPECT_EQ(shown, QStringList{QStringLiteral("Brevio Update|The update files did not pass "
                                                "verification; nothing was installed.\n") +
                                 GetParam().Problem});
    EXPECT_EQ(Read(QStringLiteral("Brevio")), oldProgram);
    EXPECT_EQ(Read(QStringLiteral("lib/libbrv.so")), QByteArray("old library"));
    EXPECT_FALSE(Exists(QStringLiteral("Update.manifest")));
    EXPECT_EQ(Read(QStringLiteral("Config.ini")), settings);
    EXPECT_EQ(
        QDir(Home() + QStringLiteral("BACKUP")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
        QStringList{QStringLiteral("older.txt")});
    EXPECT_FALSE(form.isVisible());
    EXPECT_TRUE(WaitFor(QStringLiteral("restarted")));
}

INSTANTIATE_TEST_SUITE_P(HostileFolders, UpdaterRefusalTest, ::testing::ValuesIn(RefusedUpdates),
                         [](const auto& test) { return std::string(test.param.Name); });

// The copy checks what it writes: a file changed after the check is not put in place.
TEST_F(UpdaterTest, InstallPutsInPlaceOnlyTheBytesTheManifestNames) {
    const QByteArray checked = "the checked library";
    const struct {
        const char* Case;
        QByteArray BytesAtCopyTime;
        bool Installed;
    } cases[] = {
        {"unchanged", checked, true},
        {"one byte changed", "the checked librarz", false},
        {"grown", checked + "and more", false},
        {"shrunk", checked.chopped(1), false},
    };
    for (const auto& copy : cases) {
        SCOPED_TRACE(copy.Case);
        Write(QStringLiteral("lib/libbrv.so"), "installed", 0750);
        Write(QStringLiteral("UPDATE/lib/libbrv.so"), copy.BytesAtCopyTime);

        EXPECT_EQ(UpdateFiles::Install(Home() + QStringLiteral("UPDATE/"), Home(),
                                       ExpectedFile(QStringLiteral("lib/libbrv.so"), checked)),
                  copy.Installed);

        EXPECT_EQ(Read(QStringLiteral("lib/libbrv.so")),
                  copy.Installed ? checked : QByteArray("installed"));
        EXPECT_EQ(Mode(QStringLiteral("lib/libbrv.so")), 0750u);
        EXPECT_EQ(QDir(Home() + QStringLiteral("lib"))
                      .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList{QStringLiteral("libbrv.so")}); // no temporary left behind
    }
}

// The manifest's rules, each broken once.
TEST(UpdaterManifest, ParsesTheFormatAndRefusesEachBreachOfIt) {
    const QByteArray hash(64, 'a');
    const QByteArray head = "BREVIO-UPDATE-MANIFEST 1\nVERSION 3.4.2.120\nUPDATES 3.3.0.100\n";
    const QByteArray file = "FILE " + hash + " 12 ";
    const QStringList userData = UpdateFiles::UserDataNames(QStringLiteral("/opt/brevio/"),
                                                            QStringLiteral("/opt/brevio/Inbox/"));
    const auto notValid = [](int line, const char* what) {
        return QStringLiteral("the manifest is not valid (line %1: %2)")
            .arg(line)
            .arg(QLatin1String(what));
    };
    const struct {
        const char* Case;
        QByteArray Text;
        QString Problem; // empty: the text is a manifest
    } cases[] = {
        {"well-formed", head + file + "lib/lib x.so\n" + file + "Update\n", QString()},
        {"version with the largest numbers",
         "BREVIO-UPDATE-MANIFEST 1\nVERSION 65535.0.0.1\nUPDATES 1.0.0.0 2.0.0.0\n" + file + "a\n",
         QString()},
        {"carriage return", head + file + "a\r\n",
         QStringLiteral("the manifest is not valid (it contains a carriage return)")},
        {"no line feed at the end", head + file + "a",
         QStringLiteral("the manifest is not valid (its last line has no line feed)")},
        {"not UTF-8", head + file + "caf\xe9\n",
         QStringLiteral("the manifest is not valid (it is not UTF-8 text)")},
        {"empty line", head + "\n" + file + "a\n", notValid(4, "an empty line")},
        {"other header", "BREVIO-UPDATE-MANIFEST 2\n" + head.mid(25) + file + "a\n",
         notValid(1, "not the manifest header")},
        {"version out of range",
         "BREVIO-UPDATE-MANIFEST 1\nVERSION 3.4.2.65536\nUPDATES 3.3.0.100\n" + file + "a\n",
         notValid(2, "not a VERSION line")},
        {"version of three numbers",
         "BREVIO-UPDATE-MANIFEST 1\nVERSION 3.4.2\nUPDATES 3.3.0.100\n" + file + "a\n",
         notValid(2, "not a VERSION line")},
        {"UPDATES before VERSION",
         "BREVIO-UPDATE-MANIFEST 1\nUPDATES 3.3.0.100\nVERSION 3.4.2.120\n" + file + "a\n",
         notValid(2, "not a VERSION line")},
        {"UPDATES without a version",
         "BREVIO-UPDATE-MANIFEST 1\nVERSION 3.4.2.120\nUPDATES \n" + file + "a\n",
         notValid(3, "not an UPDATES line")},
        {"two VERSION lines", head + "VERSION 3.4.2.120\n" + file + "a\n",
         notValid(4, "not a FILE line")},
        {"no file", head, QStringLiteral("the manifest is not valid (it names no file)")},
        {"upper-case hash", head + "FILE " + QByteArray(64, 'A') + " 12 a\n",
         notValid(4, "not a FILE line")},
        {"signed size", head + "FILE " + hash + " +12 a\n", notValid(4, "not a FILE line")},
        {"no name", head + file + "\n",
         notValid(4, "a name with an empty, \".\" or \"..\" component")},
        {"parent folder", head + file + "../Brevio\n",
         notValid(4, "a name with an empty, \".\" or \"..\" component")},
        {"absolute name", head + file + "/passwd\n",
         notValid(4, "a name with an empty, \".\" or \"..\" component")},
        {"three components", head + file + "lib/a/b.so\n",
         notValid(4, "a name with more than two components")},
        {"backslash", head + file + "lib\\a.so\n",
         notValid(4, "a name with a forbidden character")},
        {"colon", head + file + "c:a.so\n", notValid(4, "a name with a forbidden character")},
        {"control character", head + file + "a\x7f\n",
         notValid(4, "a name with a forbidden character")},
        {"the manifest itself", head + file + "update.MANIFEST\n",
         notValid(4, "a name of the manifest's own files")},
        {"a name twice", head + file + "lib/a.so\n" + file + "LIB/A.so\n",
         notValid(5, "a name given twice")},
        {"user data", head + file + "ChatDB/log.db\n",
         QStringLiteral("the manifest names the user's own data (ChatDB/log.db)")},
        {"the received-files folder", head + file + "Inbox\n",
         QStringLiteral("the manifest names the user's own data (Inbox)")},
    };
    for (const auto& manifest : cases) {
        SCOPED_TRACE(manifest.Case);
        QString problem;
        const auto parsed = UpdateFiles::ParseManifest(manifest.Text, userData, &problem);
        EXPECT_EQ(problem, manifest.Problem);
        EXPECT_EQ(parsed.has_value(), manifest.Problem.isEmpty());
    }

    QString problem;
    const auto parsed = UpdateFiles::ParseManifest(cases[0].Text, userData, &problem);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->Version, QStringLiteral("3.4.2.120"));
    EXPECT_EQ(parsed->Updates, QStringList{QStringLiteral("3.3.0.100")});
    ASSERT_EQ(parsed->Files.size(), 2);
    EXPECT_EQ(parsed->Files[0].Name, QStringLiteral("lib/lib x.so"));
    EXPECT_EQ(parsed->Files[0].Size, 12);
    EXPECT_EQ(parsed->Files[0].Sha256, QByteArray::fromHex(hash));

    QByteArray tooMany = head;
    for (int i = 0; i <= 1000; ++i)
        tooMany += file + QByteArray::number(i) + '\n';
    EXPECT_FALSE(UpdateFiles::ParseManifest(tooMany, userData, &problem));
    EXPECT_EQ(problem, QStringLiteral("the manifest is not valid (it names more than 1000 files)"));
}

// The updater reads its two settings as the program does: section and key without case, the
// value trimmed and unquoted, the first of a repeated key, in UTF-8 or a legacy code page.
TEST_F(UpdaterTest, ReadsThePublisherKeyAndTheReceivedFilesFolder) {
    Write(QStringLiteral("Config.ini"), "[Other]\nUpdatePublisherKey=other\n"
                                        "[brevio settings]\r\n"
                                        "NickName=G\xfcnter\r\n" // Latin-1, not UTF-8
                                        "updatepublisherkey =  \"c2lnbmVk\" \r\n"
                                        "UpdatePublisherKey=second\r\n"
                                        "ArrivedFilesFolder=/home/u/brevio/Inbox/\r\n");
    const UpdateFiles::TUpdaterSettings settings = UpdateFiles::ReadSettings(Home());
    EXPECT_EQ(settings.PublisherKey, QStringLiteral("c2lnbmVk"));
    EXPECT_EQ(settings.ArrivedFilesFolder, QStringLiteral("/home/u/brevio/Inbox/"));

    const QStringList fixed =
        UpdateFiles::UserDataNames(QStringLiteral("/home/u/brevio/"), QString());
    EXPECT_EQ(UpdateFiles::UserDataNames(QStringLiteral("/home/u/brevio/"),
                                         QStringLiteral("/home/u/brevio/Inbox/2024")),
              fixed + QStringList{QStringLiteral("Inbox")});
    EXPECT_EQ(UpdateFiles::UserDataNames(QStringLiteral("/home/u/brevio/"),
                                         QStringLiteral("/home/u/brevio-files/")),
              fixed);
    EXPECT_EQ(UpdateFiles::UserDataNames(QStringLiteral("/home/u/brevio/"),
                                         QStringLiteral("/home/u/brevio/")),
              fixed);
}

// Without the version the program ends at once and shows nothing.
TEST(UpdateProgram, WithoutAVersionEndsAtOnceShowingNothing) {
    for (const QStringList& arguments : {QStringList{}, QStringList{QString()}}) {
        SCOPED_TRACE(arguments.size());
        QProcess update;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("QT_QPA_PLATFORM")); // no display to show anything on
        environment.remove(QStringLiteral("DISPLAY"));
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        update.setProcessEnvironment(environment);
        update.start(QStringLiteral(BREVIO_BIN_DIR "/Update"), arguments);
        ASSERT_TRUE(update.waitForFinished(10000));
        EXPECT_EQ(update.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(update.exitCode(), 0);
        EXPECT_EQ(update.readAllStandardOutput(), QByteArray());
        EXPECT_EQ(update.readAllStandardError(), QByteArray());
    }
}

} // namespace
