// The stall probe that benchmarks switch on in the window program.
#include "main/StallProbeUnit.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

namespace {

// The longest stall the probe's file states, or -1 when the file is missing or malformed.
qint64 WrittenLongest(const QString& fileName) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = file.readAll().trimmed().split(' ');
    return fields.size() == 2 && fields[0] == "max_ms" ? fields[1].toLongLong() : -1;
}

TEST(StallProbeTest, AThreadBlockedFor300MsIsItsLongestStall) {
    QTemporaryDir folder;
    const QString fileName = folder.filePath(QStringLiteral("probe.txt"));
    {
        TStallProbe probe(fileName);
        EXPECT_EQ(WrittenLongest(fileName), 0);
        QTest::qWait(50);
        QThread::msleep(300); // the thread is busy elsewhere: no tick can come
        QTest::qWait(50);     // the late tick
        // The tick due at most 10 ms after the block began came at least 290 ms late.
        EXPECT_GE(probe.LongestLatenessMs(), 290);
    }
    EXPECT_GE(WrittenLongest(fileName), 290); // written as the probe ends
}

TEST(StallProbeTest, RunsOnlyWhenTheEnvironmentNamesItsFile) {
    QTemporaryDir folder;
    const QString fileName = folder.filePath(QStringLiteral("probe.txt"));
    qunsetenv("BREVIO_STALL_PROBE");
    EXPECT_EQ(TStallProbe::StartFromEnvironment(), nullptr);
    EXPECT_FALSE(QFile::exists(fileName));

    qputenv("BREVIO_STALL_PROBE", QFile::encodeName(fileName));
    const auto probe = TStallProbe::StartFromEnvironment();
    qunsetenv("BREVIO_STALL_PROBE");
    ASSERT_NE(probe, nullptr);
    EXPECT_EQ(WrittenLongest(fileName), 0);
}

} // namespace
