// Copy and move of received files: stopped or failing runs lose nothing and leave no part of a
// file behind.
#include "transfer/FileOperationsUnit.h"

#include "tests/TestSupport.h"
#include "tests/transfer/SmallDisk.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QByteArray RandomBytes(qsizetype size) {
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(bytes.data()),
                                          size / sizeof(quint32));
    return bytes;
}

bool Write(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray Read(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class FileOperationsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Source.isValid());
        for (const char* name : {"Docs/a.bin", "Docs/sub/b.bin", "Docs/sub/c.bin"}) {
            const QString path = Source.filePath(QString::fromLatin1(name));
            Contents[QString::fromLatin1(name)] = RandomBytes(512 * 1024);
            ASSERT_TRUE(Write(path, Contents[QString::fromLatin1(name)]));
        }
    }
    QTemporaryDir Source;
    QMap<QString, QByteArray> Contents;
};

TEST_F(FileOperationsTest, AStoppedMoveLeavesEveryFileWholeAtItsSourceOrItsTarget) {
    TSmallDisk disk(QStringLiteral("16m"));
    if (!disk.Mounted())
        GTEST_SKIP() << "no right to mount a file system";
    // Stopped in the middle of the second file, after the first was moved.
    for (const qint64 stopAt : {qint64(700 * 1024), qint64(100 * 1024)}) {
        const QString target = disk.Path(QStringLiteral("Docs%1").arg(stopAt));
        std::atomic<bool> stop{false};
        FileOperations::TRun run;
        run.Stop = &stop;
        run.Progress = [&stop, stopAt](const QString&, qint64 done) {
            if (done >= stopAt)
                stop = true;
        };
        EXPECT_FALSE(
            FileOperations::MovePath(Source.filePath(QStringLiteral("Docs")), target, run));
        EXPECT_TRUE(run.Errors.isEmpty()) << run.Errors.join(QLatin1Char('\n')).toStdString();
        int moved = 0;
        for (auto it = Contents.cbegin(); it != Contents.cend(); ++it) {
            const QString name = it.key().mid(5); // below Docs/
            const QString atSource = Source.filePath(it.key());
            const QString atTarget = QDir(target).filePath(name);
            const bool here = QFileInfo::exists(atSource);
            const bool there = QFileInfo::exists(atTarget);
            EXPECT_NE(here, there) << name.toStdString();
            EXPECT_EQ(Read(here ? atSource : atTarget), it.value()) << name.toStdString();
            moved += there;
            // Put back for the next case.
            if (there) {
                ASSERT_TRUE(Write(atSource, it.value()) && QFile::remove(atTarget));
            }
        }
        EXPECT_EQ(moved, stopAt > 512 * 1024 ? 1 : 0);
        // No part of a file is left in the target.
        EXPECT_TRUE(FilesBelow(target).isEmpty()) << FilesBelow(target).join(' ').toStdString();
    }
}

TEST_F(FileOperationsTest, AFullDiskIsReportedAndNothingIsLost) {
    TSmallDisk disk(QStringLiteral("256k"));
    if (!disk.Mounted())
        GTEST_SKIP() << "no right to mount a file system";
    const QString file = Source.filePath(QStringLiteral("Docs/a.bin"));
    for (const bool move : {false, true}) {
        FileOperations::TRun run;
        const QString target = disk.Path(QStringLiteral("a.bin"));
        const bool ok = move ? FileOperations::MovePath(file, target, run)
                             : FileOperations::CopyPath(file, target, run);
        EXPECT_FALSE(ok) << move;
        ASSERT_EQ(run.Errors.size(), 1) << move;
        EXPECT_TRUE(run.Errors.first().contains(QStringLiteral("No space left on device")))
            << run.Errors.first().toStdString();
        EXPECT_TRUE(run.Errors.first().contains(target)) << run.Errors.first().toStdString();
        EXPECT_EQ(Read(file), Contents[QStringLiteral("Docs/a.bin")]) << move;
        EXPECT_TRUE(FilesBelow(disk.Path()).isEmpty()) << move;
    }
}

TEST_F(FileOperationsTest, FoldersMergeFilesAreReplacedAndLinksStayLinks) {
    const QString docs = Source.filePath(QStringLiteral("Docs"));
    ASSERT_TRUE(QFile::link(QStringLiteral("a.bin"), docs + QStringLiteral("/link")));
    QTemporaryDir target;
    const QString into = target.filePath(QStringLiteral("Docs"));
    ASSERT_TRUE(Write(into + QStringLiteral("/sub/b.bin"), "old"));
    ASSERT_TRUE(Write(into + QStringLiteral("/kept.txt"), "kept"));
    FileOperations::TRun run;
    EXPECT_TRUE(FileOperations::CopyPath(docs, into, run)) << run.Errors.join(' ').toStdString();
    EXPECT_EQ(Read(into + QStringLiteral("/sub/b.bin")),
              Contents[QStringLiteral("Docs/sub/b.bin")]);
    EXPECT_EQ(Read(into + QStringLiteral("/kept.txt")), QByteArray("kept"));
    EXPECT_EQ(QFileInfo(into + QStringLiteral("/link")).symLinkTarget(),
              into + QStringLiteral("/a.bin"));
    EXPECT_EQ(run.Done, 3 * 512 * 1024);

    // Moved onto the copy: the folders merge and the source folder goes.
    EXPECT_TRUE(FileOperations::MovePath(docs, into, run)) << run.Errors.join(' ').toStdString();
    EXPECT_FALSE(QFileInfo::exists(docs));
    EXPECT_EQ(Read(into + QStringLiteral("/sub/c.bin")),
              Contents[QStringLiteral("Docs/sub/c.bin")]);
    EXPECT_TRUE(QFileInfo(into + QStringLiteral("/link")).isSymLink());
}

} // namespace
