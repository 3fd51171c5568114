// The libraries the program loads on first use, seen from brevio-cli copied into a folder of its
// own: without a library its feature says what is missing, with it beside the program it works.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace {

const QString BinDir = QStringLiteral(BREVIO_BIN_DIR "/");

struct TRun {
    int ExitCode = -1;
    QString Output;
};

// `wrapper` (a program and its arguments) runs brevio-cli when given.
TRun RunCli(const QString& folder, const QStringList& arguments, const QStringList& wrapper = {}) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("BREVIO_HOME"));
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(folder);
    QStringList command = wrapper + QStringList{folder + QStringLiteral("brevio-cli")} + arguments;
    const QString program = command.takeFirst();
    process.start(program, command);
    TRun run;
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    run.ExitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.Output = QString::fromUtf8(process.readAll());
    return run;
}

TEST(ProgramLibrariesTest, AFeatureWithoutItsLibrarySaysSoAndWorksOnceTheLibraryIsBeside) {
    const struct {
        const char* Library;
        QStringList Arguments;
        const char* Missing; // what the feature says without its library
        int ExitWithout;
    } cases[] = {
        {"libbrevio_sign.so",
         {QStringLiteral("keygen"), QStringLiteral("publisher")},
         "the signature library (libbrevio_sign.so) is not installed",
         1},
        {"libbrevio_mdns.so",
         {QStringLiteral("neighbourhood"), QStringLiteral("--source"), QStringLiteral("avahi"),
          QStringLiteral("--timeout"), QStringLiteral("1")},
         "mDNS browsing is not installed",
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Library);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString folder = dir.path() + QLatin1Char('/');
        ASSERT_TRUE(QFile::copy(BinDir + QStringLiteral("brevio-cli"),
                                folder + QStringLiteral("brevio-cli")));

        const TRun without = RunCli(folder, c.Arguments);
        EXPECT_EQ(without.ExitCode, c.ExitWithout) << without.Output.toStdString();
        EXPECT_TRUE(without.Output.contains(QLatin1String(c.Missing)))
            << without.Output.toStdString();

        const QString library = QString::fromLatin1(c.Library);
        ASSERT_TRUE(QFile::copy(BinDir + library, folder + library));
        const TRun with = RunCli(folder, c.Arguments);
        EXPECT_EQ(with.ExitCode, 0) << with.Output.toStdString();
        EXPECT_FALSE(with.Output.contains(QLatin1String("not installed")))
            << with.Output.toStdString();
    }
}

// Packing a folder for sending needs the network up first: the peer runs in a network namespace
// of its own, where nothing it sends leaves the process's sight.
TEST(ProgramLibrariesTest, PackingAFolderWithoutTheZipLibrarySaysSoAndSendsNothing) {
    const QStringList isolated = {QStringLiteral("unshare"), QStringLiteral("-n")};
    if (QProcess::execute(isolated.first(), {isolated.last(), QStringLiteral("true")}) != 0)
        GTEST_SKIP() << "no network namespace can be made here";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.path() + QLatin1Char('/');
    ASSERT_TRUE(
        QFile::copy(BinDir + QStringLiteral("brevio-cli"), folder + QStringLiteral("brevio-cli")));
    ASSERT_TRUE(QDir(folder).mkpath(QStringLiteral("photos")));
    QFile file(folder + QStringLiteral("photos/a.txt"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write("a") == 1);
    file.close();
    const QStringList arguments = {QStringLiteral("send-files"), QStringLiteral("--to"),
                                   QStringLiteral("127.0.0.1"),  QStringLiteral("--timeout"),
                                   QStringLiteral("2"),          folder + QStringLiteral("photos")};
    const QString missing =
        QStringLiteral("The ZIP library of the program (libbrevio_zip.so) is not installed.");

    const TRun without = RunCli(folder, arguments, isolated);
    EXPECT_EQ(without.ExitCode, 1);
    EXPECT_TRUE(without.Output.contains(missing)) << without.Output.toStdString();
    EXPECT_FALSE(without.Output.contains(QLatin1String("Can not connect")))
        << without.Output.toStdString();

    // With the library the folder is packed and the send goes on, to find nobody listening.
    ASSERT_TRUE(QFile::copy(BinDir + QStringLiteral("libbrevio_zip.so"),
                            folder + QStringLiteral("libbrevio_zip.so")));
    const TRun with = RunCli(folder, arguments, isolated);
    EXPECT_FALSE(with.Output.contains(missing)) << with.Output.toStdString();
    EXPECT_TRUE(with.Output.contains(QLatin1String("Can not connect to 127.0.0.1.")))
        << with.Output.toStdString();
}

} // namespace
