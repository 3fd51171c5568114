#include "platform/UserRegistry.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class UserRegistryTest : public ::testing::Test {
protected:
    void SetUp() override {
        FOld = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", FConfig.path().toUtf8());
    }
    void TearDown() override { qputenv("XDG_CONFIG_HOME", FOld); }
    QTemporaryDir FConfig;
    QByteArray FOld;
};

TEST_F(UserRegistryTest, ValuesPersistPerUser) {
    const QString key = QStringLiteral("SOFTWARE\\Corvane\\Brevio");
    EXPECT_FALSE(UserRegistry::ReadString(key, QStringLiteral("UDPBroadcastIPList")).has_value());
    UserRegistry::WriteString(key, QStringLiteral("UDPBroadcastIPList"),
                              QStringLiteral("+1.2.3.255\t-4.5.6.255"));
    EXPECT_EQ(UserRegistry::ReadString(QStringLiteral("software\\corvane\\brevio"),
                                       QStringLiteral("udpbroadcastiplist")),
              QStringLiteral("+1.2.3.255\t-4.5.6.255"));
    EXPECT_TRUE(QFile::exists(FConfig.path() + QStringLiteral("/Brevio/Registry.ini")));
    UserRegistry::DeleteValue(key, QStringLiteral("UDPBroadcastIPList"));
    EXPECT_FALSE(UserRegistry::ReadString(key, QStringLiteral("UDPBroadcastIPList")).has_value());
}

TEST_F(UserRegistryTest, AutoStartEntryExistsExactlyWhileEnabled) {
    const QString entry = FConfig.path() + QStringLiteral("/autostart/Brevio.desktop");
    EXPECT_EQ(UserRegistry::AutoStartEntryPath(), entry);
    EXPECT_FALSE(UserRegistry::AutoStartEnabled());
    UserRegistry::EnableAutoStart(QStringLiteral("/opt/my apps/Brevio"));
    EXPECT_TRUE(UserRegistry::AutoStartEnabled());
    QFile file(entry);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    EXPECT_TRUE(text.startsWith("[Desktop Entry]\n"));
    EXPECT_TRUE(text.contains("\nExec=\"/opt/my apps/Brevio\" -min\n")) << text.constData();
    file.close();
    UserRegistry::DisableAutoStart();
    EXPECT_FALSE(UserRegistry::AutoStartEnabled());
    UserRegistry::DisableAutoStart(); // disabling twice is fine
}

TEST_F(UserRegistryTest, AutoStartCommandEscapesSpecialCharacters) {
    EXPECT_EQ(UserRegistry::AutoStartCommand(QStringLiteral("/a/b")),
              QStringLiteral("\"/a/b\" -min"));
    // In a quoted Exec argument ", `, $ and \ take a backslash, which the key file doubles.
    EXPECT_EQ(UserRegistry::AutoStartCommand(QStringLiteral("/x$y\"z")),
              QStringLiteral("\"/x\\\\$y\\\\\"z\" -min"));
}

} // namespace
