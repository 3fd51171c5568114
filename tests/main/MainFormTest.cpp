#include "main/MainUnit.h"

#include "main/HelpUnit.h"
#include "main/MainMenuUnit.h"

#include "env/ParamsUnit.h"
#include "env/UILangUnit.h"
#include "platform/IniFile.h"
#include "platform/WindowClassRegistry.h"
#include "platform/WindowMessages.h"
#include "tests/TestSupport.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

namespace {

class MainFormTest : public TFreshInstallation {
protected:
    QStringList MenuTitles(const TMainForm& form) const {
        return {form.MainMenu()->miMainFile->title(), form.MainMenu()->miMainView->title()};
    }
};

TEST_F(MainFormTest, CaptionIsTitleAndNickname) {
    TMainForm form;
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Brevio - TESTHOST"));
    ApplicationParams()->SetNickname(QStringLiteral("Alice"));
    form.UpdateTitle();
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Brevio - Alice"));
    EXPECT_EQ(WindowClassRegistry::Find(QStringLiteral("brevio window class")), &form);
    EXPECT_EQ(MainWindowTarget(), &form);
}

TEST_F(MainFormTest, ADroppedLanguageFileAppearsAndApplies) {
    WriteFile(QStringLiteral("Languages/English.lng"), "[Info]\nLanguage=English\n");
    WriteFile(QStringLiteral("Languages/Deutsch.lng"),
              "[Info]\nLanguage=Deutsch\n[String]\n&File=&Datei\n&view=&Ansicht\n");
    TMainForm form;
    const QList<QAction*> items = form.LanguagesMenu()->actions();
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0]->text(), QStringLiteral("Deutsch"));
    EXPECT_TRUE(items[1]->isChecked()); // English is in use
    EXPECT_EQ(MenuTitles(form).mid(0, 2),
              (QStringList{QStringLiteral("&File"), QStringLiteral("&View")}));

    items[0]->trigger();
    EXPECT_EQ(MenuTitles(form).mid(0, 2),
              (QStringList{QStringLiteral("&Datei"), QStringLiteral("&Ansicht")}));
    EXPECT_TRUE(items[0]->isChecked());
    EXPECT_FALSE(items[1]->isChecked());
    EXPECT_EQ(TIniFile(Home() + QStringLiteral("Config.ini"))
                  .ReadString(TApplicationParams::SectionName,
                              QStringLiteral("UserInterfaceLanguageInUse"), {}),
              QStringLiteral("Deutsch"));

    items[1]->trigger();
    EXPECT_EQ(MenuTitles(form)[0], QStringLiteral("&File"));
}

TEST_F(MainFormTest, CloseMinimisesWhileExitEndsForGood) {
    TMainForm form;
    form.show();
    form.close(); // the close button keeps the program running (here: no tray, so minimised)
    EXPECT_TRUE(form.isMinimized() || !form.isVisible());
    EXPECT_FALSE(QFile::exists(Home() + QStringLiteral("Config.ini")) &&
                 ReadFile(QStringLiteral("Config.ini")).contains("MainFormLeft"));
    form.ExitApplicationExecute();
    EXPECT_TRUE(ReadFile(QStringLiteral("Config.ini")).contains("MainFormLeft"));
}

TEST_F(MainFormTest, ClosingStoresTheNormalBoundsEvenWhenMaximised) {
    {
        TMainForm form;
        form.show();
        form.setGeometry(100, 120, 320, 480);
        form.showMaximized();
        form.ExitApplicationExecute();
    }
    ReleaseSingletons();
    const TApplicationParams* params = ApplicationParams();
    EXPECT_TRUE(params->Bool(bpMainFormMaximized));
    EXPECT_EQ(params->Int(ipActiveGroupIndex), 0);
    EXPECT_EQ(params->Int(ipMaxVisibleGroups), 1);
    EXPECT_EQ(params->Int(ipMainFormWidth), 320);
    EXPECT_EQ(params->Int(ipMainFormHeight), 480);
}

TEST_F(MainFormTest, WhatsThisTextsComeFromTheTopicFile) {
    WriteFile(QStringLiteral("Help/Content.txt"),
              ".topic 10001\nFirst line\nsecond line\n\n.topic 10002\nOther\n.topic 0\nnever\n");
    const auto topics = WhatsThisHelp::ReadTopics(Home() + QStringLiteral("Help/Content.txt"));
    EXPECT_EQ(topics.value(10001), QStringLiteral("First line\nsecond line"));
    EXPECT_EQ(topics.value(10002), QStringLiteral("Other"));
    EXPECT_FALSE(topics.contains(0));
    QWidget root;
    auto* withTopic = new QWidget(&root);
    withTopic->setProperty(WhatsThisHelp::ContextProperty, 10002);
    auto* without = new QWidget(&root);
    without->setProperty(WhatsThisHelp::ContextProperty, 777);
    WhatsThisHelp::Apply(&root);
    EXPECT_EQ(withTopic->whatsThis(), QStringLiteral("Other"));
    EXPECT_TRUE(without->whatsThis().isEmpty());
}

} // namespace
