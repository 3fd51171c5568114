#include "platform/UserRegistry.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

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

TEST_F(UserRegistryTest, AnEntryTheDesktopSkipsReadsAsOff) {
    const struct {
        const char* From;
        const char* To;
        bool Enabled;
    } cases[] = {
        {"X-GNOME-Autostart-enabled=true\n", "X-GNOME-Autostart-enabled=true\nHidden=true\n",
         false},
        {"X-GNOME-Autostart-enabled=true\n", "X-GNOME-Autostart-enabled=false\n", false},
        {"X-GNOME-Autostart-enabled=true\n", "Hidden=false\n", true},
        {"X-GNOME-Autostart-enabled=true\n", "X-GNOME-Autostart-enabled=true\n", true},
    };
    for (const auto& c : cases) {
        UserRegistry::EnableAutoStart(QStringLiteral("/usr/bin/Brevio"));
        QFile file(UserRegistry::AutoStartEntryPath());
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        QByteArray text = file.readAll();
        ASSERT_TRUE(text.contains(c.From));
        text.replace(c.From, c.To);
        file.resize(0);
        file.write(text);
        file.close();
        EXPECT_EQ(UserRegistry::AutoStartEnabled(), c.Enabled) << c.To;
    }
}

// The written entry as the desktop reads it: GLib's launcher parses the Exec line and starts
// the program, which writes down the arguments it got.
TEST_F(UserRegistryTest, TheDesktopStartsAProgramWhosePathNeedsEscaping) {
    QTemporaryDir programs;
    const QString folder =
        programs.path() + QStringLiteral("/my apps %d \"q\" back\\slash $HOME `x`");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString program = folder + QStringLiteral("/Brevio");
    const QString record = programs.path() + QStringLiteral("/arguments");
    {
        QFile script(program);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > '%1.part'\n"
                                    "mv '%1.part' '%1'\n")
                         .arg(record)
                         .toUtf8());
        script.setPermissions(script.permissions() | QFile::ExeOwner);
    }
    // GLib looks the program up by the path as written, before "%%" becomes "%": that path
    // must name a program too. It is a link to the same folder, so only the Exec line decides
    // which path the program is started by.
    QString written = folder;
    written.replace(QStringLiteral("%"), QStringLiteral("%%"));
    ASSERT_TRUE(QFile::link(folder, written));

    UserRegistry::EnableAutoStart(program);
    QProcess validate;
    validate.start(QStringLiteral("desktop-file-validate"), {UserRegistry::AutoStartEntryPath()});
    ASSERT_TRUE(validate.waitForFinished(10000));
    EXPECT_EQ(validate.exitCode(), 0) << validate.readAll().constData();

    QProcess launch;
    launch.start(QStringLiteral("gio"),
                 {QStringLiteral("launch"), UserRegistry::AutoStartEntryPath()});
    ASSERT_TRUE(launch.waitForFinished(10000));
    ASSERT_EQ(launch.exitCode(), 0) << launch.readAllStandardError().constData();
    QElapsedTimer clock;
    clock.start();
    while (!QFile::exists(record) && clock.elapsed() < 10000)
        QThread::msleep(20);
    QFile arguments(record);
    ASSERT_TRUE(arguments.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(arguments.readAll()), program + QStringLiteral("\n-min\n"));
}

TEST_F(UserRegistryTest, AutoStartCommandEscapesSpecialCharacters) {
    EXPECT_EQ(UserRegistry::AutoStartCommand(QStringLiteral("/a/b")),
              QStringLiteral("\"/a/b\" -min"));
    // In a quoted Exec argument ", `, $ and \ take a backslash, which the key file doubles.
    EXPECT_EQ(UserRegistry::AutoStartCommand(QStringLiteral("/x$y\"z")),
              QStringLiteral("\"/x\\\\$y\\\\\"z\" -min"));
    EXPECT_EQ(UserRegistry::AutoStartCommand(QStringLiteral("/100%/b\\c")),
              QStringLiteral("\"/100%%/b\\\\\\\\c\" -min"));
}

} // namespace
