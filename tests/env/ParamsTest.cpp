#include "env/ParamsUnit.h"

#include "platform/IniFile.h"
#include "platform/UserRegistry.h"
#include "tests/TestSupport.h"

#include <QDir>
#include <QFileInfo>

namespace {

class ParamsTest : public TFreshInstallation {
protected:
    void SetUp() override {
        TFreshInstallation::SetUp();
        FBoxes = TRecordingMessageBoxes::Install();
    }
    void TearDown() override {
        TRecordingMessageBoxes::Uninstall();
        TFreshInstallation::TearDown();
    }
    void WriteConfig(const QByteArray& settings) {
        WriteFile(QStringLiteral("Config.ini"), "[Brevio Settings]\n" + settings);
    }
    TApplicationParams* Load() {
        ReleaseSingletons();
        return ApplicationParams();
    }
    TRecordingMessageBoxes* FBoxes = nullptr;
};

TEST_F(ParamsTest, AFreshInstallationHasEveryDefault) {
    const TApplicationParams* params = ApplicationParams();
    for (int i = 0; i < ipCount; ++i)
        EXPECT_EQ(params->Int(TIntegerParams(i)),
                  TApplicationParams::DefaultInteger(TIntegerParams(i)))
            << qPrintable(TApplicationParams::ParamName(pkInteger, i));
    for (int i = 1; i < bpCount; ++i)
        EXPECT_EQ(params->Bool(TBooleanParams(i)),
                  TApplicationParams::DefaultBoolean(TBooleanParams(i)))
            << qPrintable(TApplicationParams::ParamName(pkBoolean, i));
    EXPECT_FALSE(params->Bool(bpAutoRun));
    EXPECT_EQ(params->Int(ipListeningPort), 7709);
    EXPECT_EQ(params->Int(ipRichEditFontColor), -16777208);
    EXPECT_EQ(params->Str(spNickname), QStringLiteral("TESTHOST"));
    EXPECT_EQ(params->Str(spMulticastGroup), QStringLiteral("234.0.0.1"));
    EXPECT_EQ(params->Str(spUserInterfaceLanguageInUse), QStringLiteral("English"));
    EXPECT_EQ(params->Str(spArrivedFilesFolder), Home() + QStringLiteral("Files/"));
    EXPECT_EQ(params->Str(spState_Busy_AutoReplyContent), QStringLiteral("Sorry, I'm busy now."));
    EXPECT_EQ(params->Str(spState_Away_AutoReplyContent),
              QStringLiteral("Sorry, I'm not at my desk."));
    EXPECT_EQ(params->Str(spUDPBroadcastIPList), QStringLiteral("+255.255.255.255"));
    EXPECT_EQ(params->Str(spColorScheme), QStringLiteral("Silver"));
    for (TStringParams empty : {spLastCopyToFolder, spLastMoveToFolder, spLastAddFolder,
                                spLocalInterfaceList, spMessageImageFolder, spRichEditFontName})
        EXPECT_TRUE(params->Str(empty).isEmpty());
    EXPECT_TRUE(QFileInfo(Home() + QStringLiteral("Files")).isDir());
    EXPECT_TRUE(FBoxes->Shown.isEmpty());

    // "Config.ini" holds the installation id and nothing else, and it stays the same.
    const QString id = params->Str(spBRVId);
    ASSERT_FALSE(id.isEmpty());
    EXPECT_EQ(ReadFile(QStringLiteral("Config.ini")),
              QStringLiteral("[Brevio Settings]\nBRVId=%1\n").arg(id).toUtf8());
    EXPECT_EQ(Load()->Str(spBRVId), id);
}

TEST_F(ParamsTest, KeyNamesAreTheEnumeratorsWithoutPrefix) {
    EXPECT_EQ(TApplicationParams::ParamName(pkInteger, ipListeningPort),
              QStringLiteral("ListeningPort"));
    EXPECT_EQ(TApplicationParams::ParamName(pkInteger, ipFileListColumn_5_Width),
              QStringLiteral("FileListColumn_5_Width"));
    EXPECT_EQ(TApplicationParams::ParamName(pkBoolean, bpOnlineListShowCompuerName),
              QStringLiteral("OnlineListShowCompuerName"));
    EXPECT_EQ(TApplicationParams::ParamName(pkBoolean, bpAutoRun), QStringLiteral("AutoRun"));
    EXPECT_EQ(TApplicationParams::ParamName(pkString, spBRVId), QStringLiteral("BRVId"));
    EXPECT_EQ(TApplicationParams::ParamName(pkString, spState_Away_AutoReplyContent),
              QStringLiteral("State_Away_AutoReplyContent"));
}

TEST_F(ParamsTest, LoadingKeepsTheInvariants) {
    const struct {
        QByteArray Stored;
        TStringParams Param;
        QString Expected;
    } strings[] = {
        {"ColorScheme=blue", spColorScheme, QStringLiteral("blue")}, // case ignored in the test
        {"ColorScheme=Purple", spColorScheme, QStringLiteral("Silver")},
        {"ArrivedFilesFolder=/data/in", spArrivedFilesFolder, QStringLiteral("/data/in/")},
        {"ArrivedFilesFolder=/data/in/", spArrivedFilesFolder, QStringLiteral("/data/in/")},
        {"Nickname=", spNickname, QStringLiteral("TESTHOST")},
        {"Nickname=b,o\tb,", spNickname, QStringLiteral("bob")},
        {"State_Busy_AutoReplyContent=in\ta meeting, sorry", spState_Busy_AutoReplyContent,
         QStringLiteral("ina meeting, sorry")},
        {"MulticastGroup=", spMulticastGroup, QStringLiteral("234.0.0.1")},
        {"UpdatePublisherKey=c2lnbmVy", spUpdatePublisherKey, QStringLiteral("c2lnbmVy")},
        {"UpdatePublisherKey=", spUpdatePublisherKey, QStringLiteral(BREVIO_UPDATE_PUBLISHER_KEY)},
    };
    for (const auto& c : strings) {
        WriteConfig(c.Stored + "\nBRVId=X\n");
        EXPECT_EQ(Load()->Str(c.Param), c.Expected) << c.Stored.constData();
    }
    const struct {
        QByteArray Stored;
        int Expected;
    } ratios[] = {{"12", 1}, {"-1", 1}, {"0", 0}, {"9", 9}, {"seven", 1}, {"0x5", 5}};
    for (const auto& c : ratios) {
        WriteConfig("CompressionRatio=" + c.Stored + "\nBRVId=X\n");
        EXPECT_EQ(Load()->Int(ipCompressionRatio), c.Expected) << c.Stored.constData();
    }
    // The received-files folder of the program folder is made even when another one is set.
    EXPECT_TRUE(QFileInfo(Home() + QStringLiteral("Files")).isDir());
}

TEST_F(ParamsTest, AutoRunFollowsTheAutoStartEntryNotTheFile) {
    WriteConfig("AutoRun=1\nBRVId=X\n");
    EXPECT_FALSE(Load()->Bool(bpAutoRun));
    WriteConfig("BRVId=X\n");
    UserRegistry::EnableAutoStart(QStringLiteral("/usr/bin/Brevio"));
    EXPECT_TRUE(Load()->Bool(bpAutoRun));
}

TEST_F(ParamsTest, BroadcastListComesFromThePerUserValues) {
    WriteConfig("UDPBroadcastIPList=-9.9.9.9\nBRVId=X\n"); // never read from the file
    EXPECT_EQ(Load()->Str(spUDPBroadcastIPList), QStringLiteral("+255.255.255.255"));
    UserRegistry::WriteString(TApplicationParams::RegistryKey,
                              TApplicationParams::BroadcastListValue, QString());
    EXPECT_EQ(Load()->Str(spUDPBroadcastIPList), QStringLiteral("+255.255.255.255"));
    UserRegistry::WriteString(TApplicationParams::RegistryKey,
                              TApplicationParams::BroadcastListValue,
                              QStringLiteral("+10.0.0.255\t-10.0.1.255"));
    EXPECT_EQ(Load()->Str(spUDPBroadcastIPList), QStringLiteral("+10.0.0.255\t-10.0.1.255"));
}

TEST_F(ParamsTest, SaveWindowParamsWritesItsKeysInOrder) {
    TApplicationParams* params = ApplicationParams();
    params->Int(ipMainFormLeft) = 12;
    params->Str(spColorScheme) = QStringLiteral("Black");
    params->SaveWindowParams();
    const TIniFile ini(params->ConfigFileName());
    const QStringList keys = ini.ReadSection(TApplicationParams::SectionName);
    ASSERT_EQ(keys.size(), 1 + 21 + 2 + 18 + 13 + 6);
    EXPECT_EQ(keys.mid(0, 3), (QStringList{QStringLiteral("BRVId"), QStringLiteral("MainFormLeft"),
                                           QStringLiteral("MainFormTop")}));
    EXPECT_EQ(keys[21], QStringLiteral("OnlineListShowIPAddress"));
    EXPECT_EQ(keys[22], QStringLiteral("ConsoleFormLeft"));
    EXPECT_EQ(keys[24], QStringLiteral("MessageFormLeft"));
    EXPECT_EQ(keys[41], QStringLiteral("HideWhenCaptureScreen"));
    EXPECT_EQ(keys[42], QStringLiteral("FileFormLeft"));
    EXPECT_EQ(keys.last(), QStringLiteral("LogManagementFormContentHeight"));
    EXPECT_FALSE(keys.contains(QStringLiteral("Nickname")));
    EXPECT_EQ(ini.ReadInteger(TApplicationParams::SectionName, QStringLiteral("MainFormLeft"), 0),
              12);
    EXPECT_EQ(
        ini.ReadString(TApplicationParams::SectionName, QStringLiteral("RichEditFontColor"), {}),
        QStringLiteral("-16777208"));
    EXPECT_EQ(Load()->Str(spColorScheme), QStringLiteral("Black"));
}

TEST_F(ParamsTest, SaveOptionParamsWritesRegistryAutoStartAndItsKeys) {
    TApplicationParams* params = ApplicationParams();
    params->Bool(bpAutoRun) = true;
    params->Str(spUDPBroadcastIPList) = QStringLiteral("+192.168.9.255");
    params->Bool(bpAutoDetectInterfaces) = false;
    params->Str(spLocalInterfaceList) = QStringLiteral("192.168.9.7=255.255.255.0");
    params->SaveOptionParams();
    EXPECT_TRUE(UserRegistry::AutoStartEnabled());
    EXPECT_EQ(UserRegistry::ReadString(TApplicationParams::RegistryKey,
                                       TApplicationParams::BroadcastListValue),
              QStringLiteral("+192.168.9.255"));
    QStringList keys =
        TIniFile(params->ConfigFileName()).ReadSection(TApplicationParams::SectionName);
    EXPECT_EQ(keys.mid(1, 10),
              (QStringList{
                  QStringLiteral("AutoRun"), QStringLiteral("MinimizeAfterStart"),
                  QStringLiteral("ClickCloseToMinimize"), QStringLiteral("MainWindowAlwaysOnTop"),
                  QStringLiteral("UseUDPIPMulticast"), QStringLiteral("MulticastGroup"),
                  QStringLiteral("TimeToLive"), QStringLiteral("ListeningPort"),
                  QStringLiteral("AutoDetectInterfaces"), QStringLiteral("LocalInterfaceList")}));
    EXPECT_EQ(keys.mid(keys.size() - 2), (QStringList{QStringLiteral("UseNotificationWindow"),
                                                      QStringLiteral("UseDesktopNotifications")}));
    EXPECT_EQ(TIniFile(params->ConfigFileName())
                  .ReadString(TApplicationParams::SectionName,
                              QStringLiteral("UseDesktopNotifications"), QString()),
              QStringLiteral("0"));

    // Back to automatic detection: the chosen interface stays in the file.
    params->Bool(bpAutoRun) = false;
    params->Bool(bpAutoDetectInterfaces) = true;
    params->Str(spLocalInterfaceList).clear();
    params->SaveOptionParams();
    EXPECT_FALSE(UserRegistry::AutoStartEnabled());
    EXPECT_EQ(Load()->Str(spLocalInterfaceList), QStringLiteral("192.168.9.7=255.255.255.0"));
}

TEST_F(ParamsTest, NicknameChangesAreCleanedAndSavedOnlyWhenDifferent) {
    TApplicationParams* params = ApplicationParams();
    const QByteArray before = ReadFile(QStringLiteral("Config.ini"));
    EXPECT_FALSE(params->SetNickname(QStringLiteral("TEST,HOST\t")));
    EXPECT_FALSE(params->SetNickname(QStringLiteral("testHost"))); // letter case alone
    EXPECT_FALSE(params->SetNickname(QStringLiteral(",\t")));      // nothing left
    EXPECT_EQ(ReadFile(QStringLiteral("Config.ini")), before);
    EXPECT_TRUE(params->SetNickname(QStringLiteral("bob,1")));
    EXPECT_EQ(params->Str(spNickname), QStringLiteral("bob1"));
    EXPECT_EQ(Load()->Str(spNickname), QStringLiteral("bob1"));
}

TEST_F(ParamsTest, MultiLineAutoReplyTextsAreOneSettingAndReadBackUnchanged) {
    const QString texts[] = {
        QStringLiteral("Out today.\nNickname=Mallory"),
        QStringLiteral("line one\r\nline two\n\n"),
        QStringLiteral("C:\\new\\\\n \\r"), // backslashes before n and r
        QStringLiteral("  padded  "),
        QStringLiteral("\"quoted\""),
        QStringLiteral("\n[Brevio Settings]\nListeningPort=1"),
    };
    for (const QString& text : texts) {
        TApplicationParams* params = ApplicationParams();
        params->Str(spState_Busy_AutoReplyContent) = text;
        params->Str(spState_Away_AutoReplyContent) = text;
        params->SaveWindowParams();
        const TApplicationParams* loaded = Load();
        EXPECT_EQ(loaded->Str(spState_Busy_AutoReplyContent), text);
        EXPECT_EQ(loaded->Str(spState_Away_AutoReplyContent), text);
        EXPECT_EQ(loaded->Str(spNickname), QStringLiteral("TESTHOST"));
        EXPECT_EQ(loaded->Int(ipListeningPort), 7709);
    }
    EXPECT_TRUE(
        ReadFile(QStringLiteral("Config.ini"))
            .contains("State_Busy_AutoReplyContent=\\n[Brevio Settings]\\nListeningPort=1\n"));

    // Texts written before, backslashes and all, read as they always did.
    WriteConfig("State_Away_AutoReplyContent=See C:\\temp\\x or \\t\n");
    EXPECT_EQ(Load()->Str(spState_Away_AutoReplyContent), QStringLiteral("See C:\\temp\\x or \\t"));
}

TEST_F(ParamsTest, AnUnreadableSettingsFileShowsTheErrorAndKeepsDefaults) {
    QDir().mkpath(Home() + QStringLiteral("Config.ini")); // a folder where the file should be
    const TApplicationParams* params = Load();
    ASSERT_EQ(FBoxes->Shown.size(), 1);
    EXPECT_EQ(FBoxes->Shown[0].Kind, mbError);
    EXPECT_EQ(FBoxes->Shown[0].Caption, QStringLiteral("Brevio"));
    EXPECT_EQ(FBoxes->Shown[0].Text,
              QStringLiteral("Error occurred when reading application settings from registry."));
    EXPECT_EQ(params->Int(ipListeningPort), 7709);
    EXPECT_TRUE(params->Bool(bpUseUDPIPMulticast));
    EXPECT_EQ(params->Str(spNickname), QStringLiteral("TESTHOST"));
    EXPECT_FALSE(params->Str(spBRVId).isEmpty());
}

} // namespace
