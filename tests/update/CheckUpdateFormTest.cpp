#include "update/CheckUpdateForm.h"

#include "env/ParamsUnit.h"
#include "net/CommClientUnit.h"
#include "net/CommLocalUnit.h"
#include "net/CommServerUnit.h"
#include "platform/WindowClassRegistry.h"
#include "tests/SystemInstallFixture.h"
#include "tests/TestSupport.h"
#include "tests/update/UpdateTestSupport.h"
#include "update/CheckUpdateUnit.h"
#include "update/UpdateSignature.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QThread>
#include <QTreeWidget>

namespace {

class CheckUpdateFormTest : public TUpdateTest {
protected:
    void SetUp() override {
        TUpdateTest::SetUp();
        Boxes = TRecordingMessageBoxes::Install();
        // The question goes to loopback only.
        ApplicationParams()->Bool(bpUseUDPIPMulticast) = false;
        ApplicationParams()->Str(spUDPBroadcastIPList) = QStringLiteral("+127.0.0.1");
    }
    void TearDown() override {
        delete Form.data();
        TRecordingMessageBoxes::Uninstall();
        TUpdateTest::TearDown();
    }

    // The window of a program at version 0.9.0.0; `Exits` counts its Exit commands.
    TCheckUpdateForm* Open() {
        Form = new TCheckUpdateForm([this] { ++Exits; }, QStringLiteral("0.9.0.0"));
        Form->show();
        return Form;
    }
    template <class T> T* Control(const char* name) const {
        T* control = Form->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(control, nullptr) << name;
        return control;
    }
    QTreeWidget* List() const { return Control<QTreeWidget>("lvNewVerList"); }
    QStringList Row(int i) const {
        const QTreeWidgetItem* row = List()->topLevelItem(i);
        return row ? QStringList{row->text(0), row->text(1), row->text(2)} : QStringList();
    }
    QString Memo() const { return Control<QPlainTextEdit>("mmFileList")->toPlainText(); }
    QPushButton* Button(const char* name) const { return Control<QPushButton>(name); }
    void Select(int row) const { List()->setCurrentItem(List()->topLevelItem(row)); }

    QStringList BoxTexts(int kind) const {
        QStringList texts;
        for (const auto& shown : Boxes->Shown)
            if (shown.Kind == kind)
                texts.append(shown.Text);
        return texts;
    }

    TRecordingMessageBoxes* Boxes = nullptr;
    QPointer<TCheckUpdateForm> Form;
    int Exits = 0;
};

TEST_F(CheckUpdateFormTest, OffersAreListedAsTheyArriveAndTheSelectionShowsTheirFiles) {
    Open();
    EXPECT_EQ(Control<QLabel>("lblCurrentVer")->text(), QStringLiteral("Current Version: 0.9.0.0"));
    EXPECT_FALSE(Button("btnUpdate")->isEnabled());
    EXPECT_FALSE(Button("btnCallUpdateApp")->isEnabled());

    ApplicationParams()->Str(spNickname) = QStringLiteral("carol");
    Offer(QStringLiteral("readme.txt\r\nlib\\libx.so\r\nUpdate.ini\r\n"),
          QStringLiteral("127.0.0.9"));
    ApplicationParams()->Str(spNickname) = QStringLiteral("dave");
    Offer(QStringLiteral("a.txt\r\nUpdate.ini\r\n"));
    ASSERT_EQ(List()->topLevelItemCount(), 2);
    const QString version = QStringLiteral("1.0.0.0");
    EXPECT_EQ(Row(0), (QStringList{QStringLiteral("carol"), QStringLiteral("TESTHOST"), version}));
    EXPECT_EQ(Row(1), (QStringList{QStringLiteral("dave"), QStringLiteral("TESTHOST"), version}));

    Select(1);
    EXPECT_TRUE(Button("btnUpdate")->isEnabled());
    EXPECT_EQ(Memo(), QStringLiteral("a.txt\nUpdate.ini"));
    Select(0);
    EXPECT_EQ(Memo(), QStringLiteral("readme.txt\nlib\\libx.so\nUpdate.ini"));
    List()->clearSelection();
    EXPECT_FALSE(Button("btnUpdate")->isEnabled());

    // A new check starts from an empty list.
    Select(0);
    Button("btnCheck")->click();
    EXPECT_EQ(List()->topLevelItemCount(), 0);
    EXPECT_FALSE(Button("btnUpdate")->isEnabled());
    EXPECT_EQ(Memo(), QString());
    EXPECT_EQ(BoxTexts(mbError), QStringList());
}

TEST_F(CheckUpdateFormTest, StoredFilesAreMarkedAndTheInstallQuestionDecides) {
    const QByteArray updater = "#!/bin/sh\necho \"$1\" > \"$(dirname \"$0\")/installed\"\n";
    WriteFile(QStringLiteral("Update"), updater);
    WriteFile(QStringLiteral("lib/libx.so"), Elf);
    const QString list = PublishRelease({QStringLiteral("Update"), QStringLiteral("lib/libx.so")});
    Open();
    Offer(list);
    Select(0);
    Button("btnUpdate")->click();
    EXPECT_FALSE(Button("btnUpdate")->isEnabled());
    Serve(list);

    EXPECT_EQ(Memo(), QStringLiteral("Update\tok\nlib\\libx.so\tok\nUpdate.manifest\tok\n"
                                     "Update.manifest.sig\tok\nUpdate.ini\tok"));
    EXPECT_EQ(BoxTexts(mbError), QStringList());
    // No: nothing starts, and "Update Now" asks again later.
    EXPECT_EQ(BoxTexts(mbQuestion), QStringList{TUpdateCheck::InstallQuestion()});
    EXPECT_TRUE(Button("btnCallUpdateApp")->isEnabled());
    EXPECT_EQ(Exits, 0);
    EXPECT_FALSE(QFile::exists(Home() + QStringLiteral("installed")));

    Boxes->Answer = mrYes;
    Button("btnCallUpdateApp")->click();
    EXPECT_EQ(BoxTexts(mbQuestion).size(), 2);
    EXPECT_EQ(Exits, 1);
    QDeadlineTimer deadline(10000);
    while (ReadFile(QStringLiteral("installed")).isEmpty() && !deadline.hasExpired())
        QThread::msleep(20);
    EXPECT_EQ(ReadFile(QStringLiteral("installed")), QByteArray("1.0.0.0\n"));
}

TEST_F(CheckUpdateFormTest, FailedFetchesShowTheirErrorAndInstallNothing) {
    const struct {
        const char* What;
        bool Tampered;
        QString ServedList;
        QString Error; // how the error box begins
    } cases[] = {
        {"nothing served", false, QStringLiteral("Missing.txt\r\n"),
         QStringLiteral("Error to get update files.")},
        {"tampered library", true, QString(),
         QStringLiteral("The update files did not pass verification and were deleted")},
    };
    for (const auto& c : cases) {
        Boxes->Shown.clear();
        WriteFile(QStringLiteral("lib/libx.so"), Elf);
        const QString list = PublishRelease({QStringLiteral("lib/libx.so")});
        if (c.Tampered)
            WriteFile(QStringLiteral("lib/libx.so"), Elf + "!");
        Open();
        Offer(list);
        Select(0);
        Button("btnUpdate")->click();
        Serve(c.ServedList.isEmpty() ? list : c.ServedList);

        const QStringList errors = BoxTexts(mbError);
        ASSERT_EQ(errors.size(), 1) << c.What;
        EXPECT_TRUE(errors[0].startsWith(c.Error)) << c.What << ": " << errors[0].toStdString();
        EXPECT_EQ(BoxTexts(mbQuestion), QStringList()) << c.What;
        EXPECT_FALSE(Button("btnCallUpdateApp")->isEnabled()) << c.What;
        // The offer is still selected and may be fetched again.
        EXPECT_TRUE(Button("btnUpdate")->isEnabled()) << c.What;
        EXPECT_FALSE(QFile::exists(Home() + QStringLiteral("UPDATE/lib/libx.so"))) << c.What;
        delete Form.data();
    }
}

TEST_F(CheckUpdateFormTest, ASystemWideInstallationLeavesUpdatesToThePackageManager) {
    Open();
    EXPECT_FALSE(Control<QLabel>("lblPackageManager")->isVisible());
    EXPECT_TRUE(Button("btnUpdate")->isVisible());
    delete Form.data();

    TSystemInstall install;
    Open();
    const QString note =
        QStringLiteral("Updates of this installation come from the package manager of the system.");
    EXPECT_TRUE(Control<QLabel>("lblPackageManager")->isVisible());
    EXPECT_EQ(Control<QLabel>("lblPackageManager")->text(), note);
    EXPECT_FALSE(Button("btnUpdate")->isVisible());
    EXPECT_FALSE(Button("btnCallUpdateApp")->isVisible());
    // Nothing is fetched, whatever asks for it.
    EXPECT_FALSE(Form->Check()->RequestFiles(0));
    EXPECT_FALSE(QFileInfo::exists(TUpdateCheck::UpdateFolder()));
    EXPECT_EQ(BoxTexts(mbError), QStringList{note});
}

TEST_F(CheckUpdateFormTest, OneWindowAtATimeAndClosingReleasesIt) {
    const QString className = QStringLiteral("BRV_CHECKUPDATE_CLASS");
    QPointer<TCheckUpdateForm> first = TCheckUpdateForm::ShowCheckUpdateForm({});
    ASSERT_NE(first, nullptr);
    first->showMinimized();
    EXPECT_EQ(TCheckUpdateForm::ShowCheckUpdateForm({}), first.data());
    EXPECT_FALSE(first->isMinimized());
    EXPECT_EQ(WindowClassRegistry::Find(className), first->Check());

    Offer(QStringLiteral("a.txt\r\nUpdate.ini\r\n"));
    first->findChild<QPushButton*>(QStringLiteral("btnClose"))->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull());
    EXPECT_EQ(WindowClassRegistry::Find(className), nullptr);

    Form = TCheckUpdateForm::ShowCheckUpdateForm({});
    EXPECT_NE(Form.data(), nullptr);
    EXPECT_EQ(Form->findChild<QTreeWidget*>()->topLevelItemCount(), 0);
}

} // namespace
