#include "platform/Environment.h"

#include "tests/SystemInstallFixture.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

// Sets an environment variable for the life of the object.
class TScopedEnv {
public:
    TScopedEnv(const char* name, const QByteArray& value)
        : FName(name), FOld(qgetenv(name)), FWasSet(qEnvironmentVariableIsSet(name)) {
        qputenv(name, value);
    }
    ~TScopedEnv() {
        if (FWasSet)
            qputenv(FName, FOld);
        else
            qunsetenv(FName);
    }

private:
    const char* FName;
    QByteArray FOld;
    bool FWasSet;
};

TEST(EnvironmentTest, LanguageIdOfLocaleNames) {
    const struct {
        const char* Locale;
        quint16 LangId;
    } cases[] = {
        {"zh_CN.UTF-8", 2052}, {"zh_SG", 4100},       {"zh_TW.UTF-8", 1028}, {"zh_HK.Big5", 3076},
        {"zh_MO", 5124},       {"en_US.UTF-8", 1033}, {"en_GB", 2057},       {"de_DE.UTF-8", 1031},
        {"de_AT", 3079},       {"fr_FR@euro", 1036},  {"ja_JP.eucJP", 1041}, {"xx_YY", 1033},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Platform::LangIdOfLocaleName(QString::fromLatin1(c.Locale)), c.LangId)
            << c.Locale;
}

TEST(EnvironmentTest, SystemLanguageFromVariableThenLocale) {
    {
        TScopedEnv langId("BREVIO_LANGID", "1028");
        EXPECT_EQ(Platform::SystemLangId(), 1028);
    }
    {
        TScopedEnv langId("BREVIO_LANGID", "0x804");
        EXPECT_EQ(Platform::SystemLangId(), 2052);
    }
    TScopedEnv noLangId("BREVIO_LANGID", "");
    TScopedEnv all("LC_ALL", "zh_TW.UTF-8");
    EXPECT_EQ(Platform::SystemLangId(), 1028);
    TScopedEnv posix("LC_ALL", "C");
    EXPECT_EQ(Platform::SystemLangId(), 1033);
}

TEST(EnvironmentTest, ComputerNameIsANetBiosName) {
    {
        TScopedEnv name("BREVIO_COMPUTERNAME", "A-VERY-LONG-COMPUTER-NAME");
        EXPECT_EQ(Platform::ComputerName(), QStringLiteral("A-VERY-LONG-COM"));
    }
    TScopedEnv unset("BREVIO_COMPUTERNAME", "");
    const QString name = Platform::ComputerName();
    EXPECT_FALSE(name.isEmpty());
    EXPECT_LE(name.size(), 15);
    EXPECT_EQ(name, name.toUpper());
    EXPECT_FALSE(name.contains(QLatin1Char('.')));
}

TEST(EnvironmentTest, ProgramFolderEndsWithSlash) {
    {
        TScopedEnv home("BREVIO_HOME", "/tmp/some/where");
        EXPECT_EQ(Platform::ProgramFolder(), QStringLiteral("/tmp/some/where/"));
    }
    TScopedEnv unset("BREVIO_HOME", "");
    EXPECT_EQ(Platform::ProgramFolder(),
              QFileInfo(Platform::ExecutablePath()).absolutePath() + QLatin1Char('/'));
}

// One test: the marker lies beside the test executable, where no other test may see it.
TEST(EnvironmentTest, UserDataIsTheProgramFolderUnlessTheInstallationIsSystemWide) {
    {
        TScopedEnv home("BREVIO_HOME", "/tmp/some/where");
        EXPECT_FALSE(Platform::IsSystemInstall());
        EXPECT_EQ(Platform::UserDataFolder(), QStringLiteral("/tmp/some/where/"));
    }
    {
        TScopedEnv unset("BREVIO_HOME", "");
        EXPECT_FALSE(Platform::IsSystemInstall());
        EXPECT_EQ(Platform::UserDataFolder(), Platform::ProgramFolder());
    }

    TSystemInstall install;
    EXPECT_TRUE(Platform::IsSystemInstall());
    const QString expected = install.DataHome() + QStringLiteral("/Brevio/");
    EXPECT_EQ(Platform::UserDataFolder(), expected);
    EXPECT_TRUE(QFileInfo(expected).isDir());
    // The shipped files stay where the executable is.
    EXPECT_EQ(Platform::ProgramFolder(),
              QFileInfo(Platform::ExecutablePath()).absolutePath() + QLatin1Char('/'));
    // BREVIO_HOME still decides for tests and development.
    TScopedEnv home("BREVIO_HOME", "/tmp/some/where");
    EXPECT_FALSE(Platform::IsSystemInstall());
    EXPECT_EQ(Platform::UserDataFolder(), QStringLiteral("/tmp/some/where/"));
}

} // namespace
