#include "updater/UpdateMainUnit.h"

#include "tests/ModalDialogs.h"

#include <QCheckBox>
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

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

const QString Version = QStringLiteral("3.4.2.120");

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
};

TEST_F(UpdaterTest, ListsTheFilesOfUpdateAndOfItsImmediateSubFolders) {
    Write(QStringLiteral("UPDATE/Brevio"), "program");
    Write(QStringLiteral("UPDATE/.hidden"), "hidden");
    Write(QStringLiteral("UPDATE/Update.ini"), "[a]");
    Write(QStringLiteral("UPDATE/lib/libbrv.so"), "library");
    Write(QStringLiteral("UPDATE/lib/deeper/too-deep.txt"), "not listed");
    TUpdateMainForm form(Version);

    EXPECT_EQ(Lines(form),
              (QStringList{QStringLiteral(".hidden"), QStringLiteral("Brevio"),
                           QStringLiteral("Update.ini"), QStringLiteral("lib/libbrv.so")}));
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

// A full run: the old files are backed up (an older backup replaced), the new ones installed,
// a sub-folder created, modes kept, and the program in the program folder started again.
TEST_F(UpdaterTest, BacksUpInstallsKeepsModesAndStartsTheProgramAgain) {
    Write(QStringLiteral("Brevio"), "#!/bin/sh\nexit 1\n", 0755);
    Write(QStringLiteral("Config.ini"), "kept");
    Write(QStringLiteral("BACKUP/stale.txt"), "from an older update");
    // Received files carry no mode: the new program arrives without its executable bit.
    Write(QStringLiteral("UPDATE/Brevio"), "#!/bin/sh\necho \"$1\" > restarted\n", 0644);
    Write(QStringLiteral("UPDATE/lib/libnew.so"), "new library", 0750);
    Write(QStringLiteral("UPDATE/Update.ini"), "[3.4.2.120_3.3.0.100]");
    TUpdateMainForm form(Version);
    form.show();

    const QStringList shown = RunUpdate(form, {QStringLiteral("OK")});

    EXPECT_EQ(shown, QStringList{QStringLiteral("Brevio Update|Update to version: 3.4.2.120 "
                                                "successfully. \nNow will restart Brevio.")});
    EXPECT_EQ(Lines(form),
              (QStringList{QStringLiteral("Brevio\tok"), QStringLiteral("Update.ini\tok"),
                           QStringLiteral("lib/libnew.so\tok")}));
    EXPECT_EQ(Read(QStringLiteral("Brevio")), QByteArray("#!/bin/sh\necho \"$1\" > restarted\n"));
    EXPECT_EQ(Mode(QStringLiteral("Brevio")), 0755u);
    EXPECT_EQ(Read(QStringLiteral("lib/libnew.so")), QByteArray("new library"));
    EXPECT_EQ(Mode(QStringLiteral("lib/libnew.so")), 0750u);
    EXPECT_EQ(Read(QStringLiteral("Update.ini")), QByteArray("[3.4.2.120_3.3.0.100]"));
    EXPECT_EQ(Read(QStringLiteral("Config.ini")), QByteArray("kept"));

    EXPECT_FALSE(Exists(QStringLiteral("BACKUP/stale.txt")));
    EXPECT_EQ(Read(QStringLiteral("BACKUP/Brevio")), QByteArray("#!/bin/sh\nexit 1\n"));
    EXPECT_FALSE(Exists(QStringLiteral("BACKUP/Update.ini"))); // nothing was installed before
    EXPECT_FALSE(Exists(QStringLiteral("BACKUP/lib/libnew.so")));

    EXPECT_TRUE(form.UpdateRunOnce());
    EXPECT_TRUE(form.Button1->isEnabled());
    EXPECT_FALSE(form.isVisible());
    // The new program was started, without arguments, in the program folder.
    for (int waited = 0; !Exists(QStringLiteral("restarted")) && waited < 10000; waited += 20)
        QThread::msleep(20);
    EXPECT_EQ(Read(QStringLiteral("restarted")), QByteArray("\n"));
}

TEST_F(UpdaterTest, WithoutBackupNoBackupFolderIsTouched) {
    for (const bool olderBackup : {false, true}) {
        SCOPED_TRACE(olderBackup);
        Write(QStringLiteral("Brevio"), "old");
        Write(QStringLiteral("UPDATE/Brevio"), "new");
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
// them; a link that stays inside UPDATE is an ordinary entry.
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
    TUpdateMainForm form(Version);
    const QString skipped = QStringLiteral("\tskipped: a link leading out of UPDATE");
    EXPECT_EQ(
        Lines(form),
        (QStringList{QStringLiteral("Brevio"), QStringLiteral("alias"),
                     QStringLiteral("lib/host") + skipped, QStringLiteral("lib/libbrv.so"),
                     QStringLiteral("out") + skipped, QStringLiteral("secret.txt") + skipped}));

    RunUpdate(form, {QStringLiteral("OK")});

    EXPECT_EQ(
        Lines(form),
        (QStringList{QStringLiteral("Brevio\tok"), QStringLiteral("alias\tok"),
                     QStringLiteral("lib/host") + skipped, QStringLiteral("lib/libbrv.so\tok"),
                     QStringLiteral("out") + skipped, QStringLiteral("secret.txt") + skipped}));
    EXPECT_EQ(Read(QStringLiteral("alias")), QByteArray("new"));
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
    TUpdateMainForm form(Version);
    form.CheckBox1->setChecked(false);

    RunUpdate(form, {QStringLiteral("OK")});

    EXPECT_EQ(Lines(form), QStringList{QStringLiteral("lib/libbrv.so\tfailed")});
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
    TUpdateMainForm form(Version);
    form.CheckBox1->setChecked(false);

    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN); // writes fail instead of killing us
    const rlimit small{Limit, old.rlim_max};
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const QStringList shown = RunUpdate(form, {QStringLiteral("OK")});
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(Lines(form),
              (QStringList{QStringLiteral("big.bin\tfailed"), QStringLiteral("small.txt\tok")}));
    EXPECT_EQ(Read(QStringLiteral("big.bin")), QByteArray("installed"));
    EXPECT_EQ(Mode(QStringLiteral("big.bin")), 0755u);
    EXPECT_EQ(Read(QStringLiteral("small.txt")), QByteArray("small"));
    EXPECT_EQ(
        QDir(Home()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name),
        (QStringList{QStringLiteral("UPDATE"), QStringLiteral("big.bin"),
                     QStringLiteral("small.txt")}));
    EXPECT_EQ(shown.size(), 1); // the run still ends with its report
}

TEST_F(UpdaterTest, ASecondRunAsksFirst) {
    Write(QStringLiteral("UPDATE/a.txt"), "first");
    TUpdateMainForm form(Version);
    form.CheckBox1->setChecked(false);
    RunUpdate(form, {QStringLiteral("OK")});
    ASSERT_EQ(Read(QStringLiteral("a.txt")), QByteArray("first"));
    Write(QStringLiteral("UPDATE/a.txt"), "second");

    const QString question =
        QStringLiteral("Brevio Update|You have run the update once, need to update again?");
    EXPECT_EQ(RunUpdate(form, {QStringLiteral("&No")}), QStringList{question});
    EXPECT_EQ(Read(QStringLiteral("a.txt")), QByteArray("first"));

    const QStringList shown = RunUpdate(form, {QStringLiteral("&Yes"), QStringLiteral("OK")});
    ASSERT_EQ(shown.size(), 2);
    EXPECT_EQ(shown[0], question);
    EXPECT_EQ(Read(QStringLiteral("a.txt")), QByteArray("second"));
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
