// Starts the real program in an empty program folder, as a new user would.
#include "platform/IniFile.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

// Runs Brevio in `home` until "Config.ini" has been written, then ends it.
QByteArray StartOnce(const QString& home, const QString& configHome) {
    QFile::remove(home + QStringLiteral("/started"));
    QProcess brevio;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("BREVIO_HOME"), home);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome);
    environment.insert(QStringLiteral("BREVIO_COMPUTERNAME"), QStringLiteral("FIRSTSTART"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    brevio.setProcessEnvironment(environment);
    brevio.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // In a network namespace of its own where the system allows it, so that the program's
    // self-test and logon stay off the machine's network.
    if (geteuid() == 0 && !QStandardPaths::findExecutable(QStringLiteral("unshare")).isEmpty())
        brevio.start(QStringLiteral("unshare"),
                     {QStringLiteral("--net"), QStringLiteral(BREVIO_BIN_DIR "/Brevio")});
    else
        brevio.start(QStringLiteral(BREVIO_BIN_DIR "/Brevio"), {});
    EXPECT_TRUE(brevio.waitForStarted(10000));
    const QString config = home + QStringLiteral("/Config.ini");
    QElapsedTimer clock;
    clock.start();
    while (!QFile::exists(config) && clock.elapsed() < 20000 && brevio.state() == QProcess::Running)
        QThread::msleep(20);
    QThread::msleep(300); // let the start finish
    EXPECT_EQ(brevio.state(), QProcess::Running) << "Brevio ended on its own";
    brevio.kill();
    brevio.waitForFinished(10000);
    QFile file(config);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(FirstStartTest, LeavesOnlyTheInstallationIdAndKeepsIt) {
    QTemporaryDir home;
    QTemporaryDir configHome;
    const QByteArray first = StartOnce(home.path(), configHome.path());
    const QString id =
        TIniFile(home.path() + QStringLiteral("/Config.ini"))
            .ReadString(QStringLiteral("Brevio Settings"), QStringLiteral("BRVId"), {});
    ASSERT_FALSE(id.isEmpty());
    EXPECT_EQ(first, QStringLiteral("[Brevio Settings]\nBRVId=%1\n").arg(id).toUtf8());
    EXPECT_TRUE(QFileInfo(home.path() + QStringLiteral("/Files")).isDir());
    EXPECT_EQ(StartOnce(home.path(), configHome.path()), first);
}

} // namespace
