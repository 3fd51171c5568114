#include "env/UILangUnit.h"

#include "env/ParamsUnit.h"
#include "platform/IniFile.h"
#include "platform/TextFormat.h"
#include "tests/TestSupport.h"

namespace {

class UILangTest : public TFreshInstallation {
protected:
    void SetUp() override {
        TFreshInstallation::SetUp();
        FBoxes = TRecordingMessageBoxes::Install();
    }
    void TearDown() override {
        TRecordingMessageBoxes::Uninstall();
        TFreshInstallation::TearDown();
    }
    void AddLanguage(const QString& file, const QByteArray& text) {
        WriteFile(QStringLiteral("Languages/") + file, text);
    }
    void UseLanguage(const QString& name) {
        ApplicationParams()->Str(spUserInterfaceLanguageInUse) = name;
        ApplicationParams()->SaveStringParam(spUserInterfaceLanguageInUse);
        ReleaseSingletons();
    }
    TRecordingMessageBoxes* FBoxes = nullptr;
};

const QByteArray german = "[Info]\n"
                          "Language=Deutsch\n"
                          "[String]\n"
                          "&File=&Datei\n"
                          "Total %d file(s).=Insgesamt Dateien.\n"
                          "Empty=\n"
                          "Two\\nlines=Zwei\\nZeilen\n";

TEST_F(UILangTest, WithoutLanguageFilesEverythingIsEnglish) {
    EXPECT_TRUE(UserInterfaceLang()->Languages().isEmpty());
    EXPECT_EQ(Translate(QStringLiteral("&File")), QStringLiteral("&File"));
    EXPECT_EQ(ApplicationParams()->Str(spUserInterfaceLanguageInUse), QStringLiteral("English"));
}

TEST_F(UILangTest, TheChosenLanguageTranslatesAndFallsBackToEnglish) {
    AddLanguage(QStringLiteral("German.lng"), german);
    UseLanguage(QStringLiteral("Deutsch"));
    EXPECT_EQ(UserInterfaceLang()->OpenFileName(), QStringLiteral("German.lng"));
    const struct {
        const char* English;
        const char* Expected;
    } cases[] = {
        {"&File", "&Datei"},    {"&FILE", "&Datei"}, // keys compare without case
        {"Empty", "Empty"},                          // an empty value is no translation
        {"Missing", "Missing"}, {"Two\nlines", "Zwei\nZeilen"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Translate(QString::fromUtf8(c.English)), QString::fromUtf8(c.Expected))
            << c.English;
    // A translation that dropped the placeholder shows its text without the number.
    EXPECT_EQ(Fmt(Translate(QStringLiteral("Total %d file(s).")), 5),
              QStringLiteral("Insgesamt Dateien."));
}

TEST_F(UILangTest, TheStoredLanguageMustMatchExactly) {
    AddLanguage(QStringLiteral("German.lng"), german);
    UseLanguage(QStringLiteral("deutsch"));
    EXPECT_EQ(Translate(QStringLiteral("&File")), QStringLiteral("&File"));
    EXPECT_EQ(ApplicationParams()->Str(spUserInterfaceLanguageInUse), QStringLiteral("English"));
    // Only in memory: the file still names the old language.
    EXPECT_TRUE(
        ReadFile(QStringLiteral("Config.ini")).contains("UserInterfaceLanguageInUse=deutsch"));
}

TEST_F(UILangTest, SetLanguageSwitchesAndSavesAtOnce) {
    AddLanguage(QStringLiteral("German.lng"), german);
    AddLanguage(QStringLiteral("Zz-German-copy.lng"),
                "[Info]\nLanguage=Deutsch\n[String]\n&File=KOPIE\n");
    AddLanguage(QStringLiteral("NotALanguage.txt"), "[Info]\nName=nothing\n");
    AddLanguage(QStringLiteral("Broken.lng"), QByteArray("\x00\x01\xFF\xFE garbage", 13));
    QDir().mkpath(Home() + QStringLiteral("Languages/Folder.lng"));
    TUserInterfaceLang* lang = UserInterfaceLang();
    ASSERT_EQ(lang->Languages().size(), 2);
    EXPECT_EQ(lang->Languages()[0].DisplayName, QStringLiteral("Deutsch"));
    EXPECT_EQ(lang->Languages()[1].FileName, QStringLiteral("Zz-German-copy.lng"));

    EXPECT_FALSE(lang->SetLanguage(QStringLiteral("English"))); // already in use
    EXPECT_FALSE(lang->SetLanguage(QStringLiteral("Klingon"))); // unknown
    EXPECT_FALSE(ReadFile(QStringLiteral("Config.ini")).contains("UserInterfaceLanguageInUse"));

    EXPECT_TRUE(lang->SetLanguage(QStringLiteral("Deutsch")));
    EXPECT_EQ(Translate(QStringLiteral("&File")), QStringLiteral("&Datei")); // the first file
    EXPECT_TRUE(
        ReadFile(QStringLiteral("Config.ini")).contains("UserInterfaceLanguageInUse=Deutsch"));
    const QByteArray saved = ReadFile(QStringLiteral("Config.ini"));
    EXPECT_FALSE(lang->SetLanguage(QStringLiteral("Deutsch")));
    EXPECT_EQ(ReadFile(QStringLiteral("Config.ini")), saved);
    EXPECT_TRUE(FBoxes->Shown.isEmpty());
}

TEST_F(UILangTest, ForeignEncodedFilesAreReadInTheSystemCodePage) {
    // A GBK file on an English system decodes as CP1252: no crash, English texts for its keys.
    AddLanguage(QStringLiteral("Chinese.lng"),
                "[Info]\nLanguage=\xBC\xF2\xCC\xE5\n[String]\n&File=\xCE\xC4\xBC\xFE\n");
    ASSERT_EQ(UserInterfaceLang()->Languages().size(), 1);
    EXPECT_EQ(Translate(QStringLiteral("E&xit")), QStringLiteral("E&xit"));
}

TEST_F(UILangTest, TheShippedChineseFilesLoad) {
    for (const char* name : {"ChineseSimplified.lng", "ChineseTraditional.lng", "English.lng"}) {
        QFile shipped(QStringLiteral(BREVIO_SOURCE_DIR "/resources/Languages/") +
                      QString::fromLatin1(name));
        ASSERT_TRUE(shipped.open(QIODevice::ReadOnly)) << name;
        AddLanguage(QString::fromLatin1(name), shipped.readAll());
    }
    TUserInterfaceLang* lang = UserInterfaceLang();
    ASSERT_EQ(lang->Languages().size(), 3);
    EXPECT_TRUE(lang->SetLanguage(QString::fromUtf8("简体中文")));
    EXPECT_EQ(Translate(QStringLiteral("&File")), QString::fromUtf8("文件(&F)"));
    EXPECT_TRUE(lang->SetLanguage(QString::fromUtf8("繁體中文")));
    EXPECT_EQ(Translate(QStringLiteral("&File")), QString::fromUtf8("檔案(&F)"));
    EXPECT_TRUE(lang->SetLanguage(QStringLiteral("English")));
    EXPECT_EQ(Translate(QStringLiteral("&File")), QStringLiteral("&File"));
}

} // namespace
