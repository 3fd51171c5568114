#include "env/UtilsUnit.h"

#include "env/ParamsUnit.h"
#include "platform/WindowClassRegistry.h"
#include "tests/TestSupport.h"

#include <QCoreApplication>
#include <QRegularExpression>

namespace {

TEST(UtilsTest, IsOlderVersionComparesFieldByField) {
    const TFixedFileVersion own{3, 4, 2, 120};
    const struct {
        TFixedFileVersion Other;
        bool Older;
    } cases[] = {
        {{3, 4, 2, 119}, true}, {{3, 3, 9, 999}, true}, {{3, 4, 2, 120}, false},
        {{3, 10, 0, 0}, false}, {{4, 0, 0, 0}, false},  {{2, 65535, 65535, 65535}, true},
        {{3, 4, 3, 0}, false},  {{0, 0, 0, 0}, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TUtilities::IsOlderThan(own, c.Other), c.Older)
            << c.Other.Major << "." << c.Other.Minor << "." << c.Other.Release << "."
            << c.Other.Build;
    const TUtilities* utilities = Utilities();
    EXPECT_FALSE(utilities->IsOlderVersion(utilities->Major(), utilities->Minor(),
                                           utilities->Release(), utilities->Build()));
    EXPECT_EQ(utilities->VersionText(), QStringLiteral("%1.%2.%3.%4")
                                            .arg(BREVIO_VERSION_MAJOR)
                                            .arg(BREVIO_VERSION_MINOR)
                                            .arg(BREVIO_VERSION_RELEASE)
                                            .arg(BREVIO_VERSION_BUILD));
}

TEST(UtilsTest, FormatUserName) {
    const struct {
        bool HasNickname;
        bool OnlyNickname;
        const char* Expected;
    } cases[] = {
        {false, false, "PC1"}, // no nickname: the computer name even when both would be shown
        {false, true, "PC1"},
        {true, true, "Bob"},
        {true, false, "Bob(PC1)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TUtilities::FormatUserName(c.HasNickname, QStringLiteral("Bob"),
                                             QStringLiteral("PC1"), c.OnlyNickname),
                  QString::fromLatin1(c.Expected));
}

// A peer may announce no nickname, or only blanks: its label is never blank.
TEST(UtilsTest, ALabelFallsBackToTheComputerNameAndNeverStaysBlank) {
    const struct {
        const char* Nickname;
        const char* ComputerName;
        bool OnlyNickname;
        const char* Expected;
    } cases[] = {
        {"", "PC1", true, "PC1"},       {"", "PC1", false, "PC1"}, {"  ", "PC1", true, "PC1"},
        {"Bob", "", false, "Bob"},      {"Bob", " ", true, "Bob"}, {"", "", false, "(no name)"},
        {" ", "\t", true, "(no name)"},
    };
    for (const auto& c : cases) {
        const QString nickname = QString::fromLatin1(c.Nickname);
        const QString computer = QString::fromLatin1(c.ComputerName);
        EXPECT_EQ(TUtilities::FormatUserName(true, nickname, computer, c.OnlyNickname),
                  QString::fromLatin1(c.Expected))
            << c.Nickname << "|" << c.ComputerName;
    }
    EXPECT_EQ(TUtilities::ShownNickname(QString(), QStringLiteral("PC1")), QStringLiteral("PC1"));
    EXPECT_EQ(TUtilities::ShownNickname(QStringLiteral("Bob"), QStringLiteral("PC1")),
              QStringLiteral("Bob"));
}

TEST(UtilsTest, AddBackslashUsesTheLocalSeparator) {
    EXPECT_EQ(TUtilities::AddBackslash(QStringLiteral("/home/a")), QStringLiteral("/home/a/"));
    EXPECT_EQ(TUtilities::AddBackslash(QStringLiteral("/")), QStringLiteral("/"));
    EXPECT_EQ(TUtilities::AddBackslash(QString()), QStringLiteral("/"));
}

TEST(UtilsTest, InstallationIdIsAnAdapterAddressOrAGuid) {
    const QString id = Utilities()->CreateInstallationId();
    const QRegularExpression mac(QStringLiteral("^([0-9A-F]{2}-){5}[0-9A-F]{2}$"));
    const QRegularExpression guid(
        QStringLiteral("^\\{[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}\\}$"));
    EXPECT_TRUE(mac.match(id).hasMatch() || guid.match(id).hasMatch()) << qPrintable(id);
    const QString address = Utilities()->GetMACAddress();
    if (!address.isEmpty()) {
        EXPECT_TRUE(mac.match(address).hasMatch()) << qPrintable(address);
        EXPECT_EQ(address, Utilities()->GetMACAddress()); // stable
        EXPECT_EQ(address, id);
    }
}

TEST(UtilsTest, ActivateExistingWindowLooksUpTheClassOfItsKind) {
    EXPECT_EQ(TUtilities::ExistingWindowClass(ewMessage, QStringLiteral("abc")),
              QStringLiteral("WM_ABC"));
    EXPECT_EQ(TUtilities::ExistingWindowClass(ewBroadcast, {}),
              QStringLiteral("BRV_BROADCAST_CLASS"));
    EXPECT_EQ(TUtilities::ExistingWindowClass(ewFile, QStringLiteral("pc1{x}")),
              QStringLiteral("WF_PC1{X}"));
    EXPECT_EQ(TUtilities::ExistingWindowClass(ewReceivedFiles, {}),
              QStringLiteral("BRV_FILEMANAGE_CLASS"));
    EXPECT_EQ(TUtilities::ExistingWindowClass(ewLogManage, {}),
              QStringLiteral("BRV_LOGMANAGE_CLASS"));
    int raised = 0;
    QObject window;
    WindowClassRegistry::Register(QStringLiteral("WM_ABC"), &window, [&] { ++raised; });
    EXPECT_TRUE(Utilities()->ActivateExistingWindow(ewMessage, QStringLiteral("abc")));
    EXPECT_FALSE(Utilities()->ActivateExistingWindow(ewFile, QStringLiteral("abc")));
    EXPECT_EQ(raised, 1);
}

TEST(UtilsTest, VersionTextOfTheExecutable) {
    // The test program carries the version block the build compiles into each executable.
    const QStringList texts = Utilities()->GetVersionText();
    ASSERT_EQ(texts.size(), 3);
    EXPECT_EQ(texts[0], QStringLiteral("Version: ") + Utilities()->VersionText());
    EXPECT_TRUE(texts[1].startsWith(QStringLiteral("Copyright")));
    TFixedFileVersion version;
    EXPECT_TRUE(TUtilities::GetFixedFileVersion(QCoreApplication::applicationFilePath(), version));
    EXPECT_EQ(version.Major, Utilities()->Major());
}

class UtilsFolderTest : public TFreshInstallation {};

TEST_F(UtilsFolderTest, TempFolderIsMadeBelowTheProgramFolder) {
    EXPECT_EQ(Utilities()->GetAppPath(), Home());
    EXPECT_EQ(Utilities()->GetTempFolder(), Home() + QStringLiteral("TempFolder/"));
    EXPECT_TRUE(QFileInfo(Home() + QStringLiteral("TempFolder")).isDir());
}

TEST_F(UtilsFolderTest, MessageBoxesCarryTheApplicationTitle) {
    TRecordingMessageBoxes* boxes = TRecordingMessageBoxes::Install(mrYes);
    EXPECT_EQ(Utilities()->ShowMessageBox(nullptr, false, mbQuestion, QStringLiteral("Sure?")),
              mrYes);
    EXPECT_EQ(Utilities()->ShowMessageBox(nullptr, false, mbInformation, QStringLiteral("Done.")),
              mrOk);
    ASSERT_EQ(boxes->Shown.size(), 2);
    EXPECT_EQ(boxes->Shown[0].Caption, QStringLiteral("Brevio"));
    EXPECT_EQ(boxes->Shown[1].Kind, mbInformation);
    TRecordingMessageBoxes::Uninstall();
}

TEST(UtilsTest, ResolveHostAddressGivesIPv4OrFails) {
    QString address;
    EXPECT_TRUE(TUtilities::ResolveHostAddress(QStringLiteral("127.0.0.1"), address));
    EXPECT_EQ(address, QStringLiteral("127.0.0.1"));
    address.clear();
    EXPECT_FALSE(TUtilities::ResolveHostAddress(QStringLiteral("no-such-host.invalid"), address));
    EXPECT_TRUE(address.isEmpty());
}

} // namespace
