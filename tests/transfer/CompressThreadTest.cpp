#include "transfer/CompressThreadUnit.h"

#include "tests/TestSupport.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <zip.h>

#include <sys/stat.h>

#include <functional>
#include <map>

namespace {

// Keeps what the packing thread reports, in order; `OnMessage` may act on each as it comes.
class TProgressRecorder : public QObject {
public:
    struct TReport {
        int Message;
        qintptr LParam;
        QString Text;
    };
    std::vector<TReport> Reports;
    std::unique_ptr<TZipDone> Done;
    std::function<void(const TReport&)> OnMessage;

    bool Finished() const {
        return !Reports.empty() && (Reports.back().Message == WM_BRV_ZIPDONE ||
                                    Reports.back().Message == WM_BRV_ZIPCANCELED);
    }
    // Delivers reports until the run has ended; false after 60 s.
    bool WaitFinished() {
        QDeadlineTimer deadline(60000);
        while (!Finished() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return Finished();
    }
    QStringList Texts(int message) const {
        QStringList texts;
        for (const TReport& report : Reports)
            if (report.Message == message)
                texts.append(report.Text);
        return texts;
    }

protected:
    void customEvent(QEvent* event) override {
        auto* message = static_cast<TWindowMessage*>(event);
        TReport report{message->Message(), message->LParam(), QString()};
        if (auto* current = dynamic_cast<TCurrentFile*>(message->Record()))
            report.Text = current->Text;
        if (message->Message() == WM_BRV_ZIPDONE)
            Done = message->TakeRecord<TZipDone>();
        Reports.push_back(report);
        if (OnMessage)
            OnMessage(report);
    }
};

void WriteBytes(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QByteArray ReadBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Every file and folder below `root` (links included, not followed) with its content ("<dir>"
// for folders, "-> target" for links).
using TTree = std::map<std::string, std::string>;

TTree Tree(const QString& root) {
    TTree tree;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        const std::string name = QDir(root).relativeFilePath(path).toStdString();
        if (info.isSymLink())
            tree[name] = "-> " + info.symLinkTarget().toStdString();
        else if (info.isDir())
            tree[name] = "<dir>";
        else
            tree[name] = ReadBytes(path).toStdString();
    }
    return tree;
}

QByteArray RandomBytes(qsizetype size) {
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(7);
    for (char& c : bytes)
        c = char(generator.generate());
    return bytes;
}

class CompressThreadTest : public TFreshInstallation {
protected:
    static QDateTime OldTime() { return QDateTime(QDate(2001, 2, 3), QTime(4, 5, 6)); }
    QString Work() const { return Home() + QStringLiteral("work/"); }
    QString Temp() const { return Home() + QStringLiteral("TempFolder/"); }

    // A folder like a small project: text, binary, an empty sub-folder, a hidden file, a link
    // to a file inside and a link to a folder outside.
    QString MakeProject(const QString& name) {
        const QString root = Work() + name + QLatin1Char('/');
        WriteBytes(root + "README.txt", QByteArray("read me\n").repeated(200));
        WriteBytes(root + "src/main.cpp", "int main() { return 0; }\n");
        WriteBytes(root + "src/deep/data.bin", RandomBytes(70000));
        WriteBytes(root + ".hidden", "h");
        WriteBytes(root + QString::fromUtf8("文档/说明.txt"), "unicode");
        QDir().mkpath(root + "empty");
        QFile::link(root + "README.txt", root + "inside-link");
        QFile::link(QStringLiteral("/etc"), root + "outside-link");
        QFile main(root + "src/main.cpp");
        main.open(QIODevice::ReadWrite);
        main.setFileTime(OldTime(), QFileDevice::FileModificationTime);
        return root;
    }

    // Packs the folders on a thread and waits until it ends.
    void Pack(const TFolderToZip& folders, int level, TProgressRecorder& recorder) {
        TCompressFolderThread thread(&recorder, folders, Temp(), level);
        thread.start();
        ASSERT_TRUE(recorder.WaitFinished());
        thread.wait();
        QCoreApplication::processEvents();
    }
};

TEST_F(CompressThreadTest, BaseNamesFollowTheFolderOrTheDisplayName) {
    struct TCase {
        QString Folder;
        QString DisplayName;
        QString Expected;
    } cases[] = {
        {"/home/ann/Data", "", "Data"},
        {"/home/ann/Data/", "ignored", "Data"},
        {"/", "Disk: \"A\" <1>", "Disk_ _A_ _1_"},
        {"/", "", "[BRV_AutoCreate]_"},
        {"//", "", "[BRV_AutoCreate]__"},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(FolderArchive::BaseName(c.Folder, c.DisplayName), c.Expected)
            << c.Folder.toStdString();
}

TEST_F(CompressThreadTest, ArchiveNamesAreNumberedPastExistingArchivesAndEachOther) {
    WriteBytes(Temp() + "Data.zip", "x");
    WriteBytes(Temp() + "Data(2).zip", "x");
    const TFolderToZip named =
        FolderArchive::NameArchives({"/a/Data", "/b/Data", "/c/Other", "/d/Other/"}, "", Temp());
    EXPECT_EQ(named.Folders, QStringList({"/a/Data", "/b/Data", "/c/Other", "/d/Other/"}));
    EXPECT_EQ(named.Names, QStringList({"Data(1)", "Data(3)", "Other", "Other(1)"}));
    EXPECT_EQ(FolderArchive::ArchivePath(Temp(), "Data(1)"), Temp() + "Data(1).zip");
}

TEST_F(CompressThreadTest, PackedFoldersUnpackToTheSameTreeWithoutLinks) {
    const QString project = MakeProject("Project");
    TTree expected = Tree(project);
    expected.erase("inside-link");
    expected.erase("outside-link");
    for (int level : {0, 1, 9}) {
        SCOPED_TRACE(level);
        TProgressRecorder recorder;
        const TFolderToZip folders = FolderArchive::NameArchives({project}, "", Temp());
        Pack(folders, level, recorder);
        ASSERT_TRUE(recorder.Done);
        EXPECT_TRUE(recorder.Done->FailedFolders.isEmpty())
            << recorder.Done->Errors.join("; ").toStdString();
        EXPECT_EQ(recorder.Texts(WM_BRV_ZIPFOLDER), QStringList{project});
        QStringList files = recorder.Texts(WM_BRV_ZIPFILE);
        files.sort();
        EXPECT_EQ(files, QStringList({".hidden", "README.txt", "src/deep/data.bin", "src/main.cpp",
                                      QString::fromUtf8("文档/说明.txt")}));
        EXPECT_EQ(recorder.Reports.back().Message, WM_BRV_ZIPDONE);
        ASSERT_GE(recorder.Reports.size(), 2u);
        const auto& last = recorder.Reports[recorder.Reports.size() - 2];
        EXPECT_EQ(last.Message, WM_BRV_ZIPPERCENT);
        EXPECT_EQ(last.LParam, 100);

        // The level decides the method of every file.
        const QString archive = FolderArchive::ArchivePath(Temp(), folders.Names[0]);
        int error = 0;
        zip_t* zip = zip_open(QFile::encodeName(archive).constData(), ZIP_RDONLY, &error);
        ASSERT_TRUE(zip);
        zip_stat_t stat;
        ASSERT_EQ(zip_stat(zip, "README.txt", 0, &stat), 0);
        EXPECT_EQ(stat.comp_method, level == 0 ? ZIP_CM_STORE : ZIP_CM_DEFLATE);
        EXPECT_EQ(stat.comp_size < stat.size, level != 0);
        zip_discard(zip);

        const QString target = Work() + "out" + QString::number(level);
        const FolderArchive::TUnpackResult result = FolderArchive::Unpack(archive, target);
        ASSERT_TRUE(result.Ok) << result.Error.toStdString();
        EXPECT_TRUE(result.Skipped.isEmpty());
        EXPECT_EQ(Tree(target), expected);
        // ZIP keeps times to two seconds.
        EXPECT_LE(std::abs(QFileInfo(target + "/src/main.cpp").lastModified().secsTo(OldTime())),
                  2);
    }
}

TEST_F(CompressThreadTest, AnEmptyFolderGivesAnEmptyArchive) {
    QDir().mkpath(Work() + "Nothing");
    TProgressRecorder recorder;
    const TFolderToZip folders = FolderArchive::NameArchives({Work() + "Nothing"}, "", Temp());
    Pack(folders, 1, recorder);
    ASSERT_TRUE(recorder.Done && recorder.Done->FailedFolders.isEmpty());
    const FolderArchive::TUnpackResult result =
        FolderArchive::Unpack(Temp() + "Nothing.zip", Work() + "Unpacked");
    ASSERT_TRUE(result.Ok) << result.Error.toStdString();
    EXPECT_TRUE(Tree(Work() + "Unpacked").empty());
}

TEST_F(CompressThreadTest, AFolderThatFailsDoesNotStopTheRun) {
    const QString project = MakeProject("Good");
    const QString missing = Work() + "Missing";
    TProgressRecorder recorder;
    const TFolderToZip folders = FolderArchive::NameArchives({missing, project}, "", Temp());
    Pack(folders, 1, recorder);
    ASSERT_TRUE(recorder.Done);
    EXPECT_EQ(recorder.Done->FailedFolders, QStringList{missing});
    EXPECT_EQ(recorder.Done->Errors.size(), 1);
    EXPECT_EQ(recorder.Texts(WM_BRV_ZIPFOLDER), QStringList({missing, project}));
    EXPECT_FALSE(QFileInfo::exists(Temp() + "Missing.zip"));
    EXPECT_TRUE(QFileInfo::exists(Temp() + "Good.zip"));
}

TEST_F(CompressThreadTest, CancellingInTheMiddleStopsAndDeletesTheRunsArchives) {
    MakeProject("First");
    // A sparse file too big to pack before the cancel arrives, costing no disk.
    QDir().mkpath(Work() + "Second");
    QFile big(Work() + "Second/big.bin");
    ASSERT_TRUE(big.open(QIODevice::WriteOnly) && big.resize(qint64(64) << 30));
    big.close();
    MakeProject("Third");
    WriteBytes(Temp() + "Older.zip", "kept");

    TCompressFolderThread* threadSeen = nullptr;
    TProgressRecorder recorder;
    recorder.OnMessage = [&threadSeen](const TProgressRecorder::TReport& report) {
        if (report.Message == WM_BRV_ZIPFILE && report.Text == "big.bin")
            threadSeen->Cancel();
    };
    const TFolderToZip folders = FolderArchive::NameArchives(
        {Work() + "First", Work() + "Second", Work() + "Third"}, "", Temp());
    TCompressFolderThread thread(&recorder, folders, Temp(), 9);
    threadSeen = &thread;
    thread.start();
    ASSERT_TRUE(recorder.WaitFinished());
    thread.wait();
    EXPECT_EQ(recorder.Reports.back().Message, WM_BRV_ZIPCANCELED);
    EXPECT_EQ(recorder.Texts(WM_BRV_ZIPFOLDER), QStringList({Work() + "First", Work() + "Second"}));
    EXPECT_EQ(QDir(Temp()).entryList(QDir::Files | QDir::Hidden), QStringList{"Older.zip"});
}

TEST_F(CompressThreadTest, CancelReachesAPausedThread) {
    MakeProject("First");
    TProgressRecorder recorder;
    TCompressFolderThread thread(
        &recorder, FolderArchive::NameArchives({Work() + "First"}, "", Temp()), Temp(), 1);
    thread.Pause();
    thread.start();
    thread.Cancel();
    ASSERT_TRUE(recorder.WaitFinished());
    EXPECT_EQ(recorder.Reports.size(), 1u);
    EXPECT_EQ(recorder.Reports.back().Message, WM_BRV_ZIPCANCELED);
    EXPECT_FALSE(QFileInfo::exists(Temp() + "First.zip"));
}

// Archives crafted entry by entry, as a hostile or a foreign sender could write them.
struct TEntry {
    QByteArray Name;
    QByteArray Data;
    zip_int32_t Method = ZIP_CM_DEFLATE;
    mode_t UnixMode = 0; // type and permissions; 0 keeps libzip's default
};

void MakeArchive(const QString& path, const std::vector<TEntry>& entries) {
    int error = 0;
    zip_t* zip = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_TRUE(zip);
    for (const TEntry& entry : entries) {
        zip_int64_t index = -1;
        if (entry.Name.endsWith('/')) {
            index = zip_dir_add(zip, entry.Name.constData(), ZIP_FL_ENC_UTF_8);
        } else {
            zip_source_t* source =
                zip_source_buffer(zip, entry.Data.constData(), entry.Data.size(), 0);
            index = zip_file_add(zip, entry.Name.constData(), source, ZIP_FL_ENC_UTF_8);
            ASSERT_GE(index, 0) << zip_strerror(zip);
            zip_set_file_compression(zip, index, entry.Method, 9);
        }
        ASSERT_GE(index, 0) << zip_strerror(zip);
        if (entry.UnixMode)
            zip_file_set_external_attributes(zip, index, 0, ZIP_OPSYS_UNIX,
                                             zip_uint32_t(entry.UnixMode) << 16);
    }
    ASSERT_EQ(zip_close(zip), 0);
}

// Puts `size` into the uncompressed size (and with `packedToo` the compressed size) of the
// entry `name` in its local and its central header.
void DeclareSize(const QString& path, const QByteArray& name, quint32 size, bool packedToo) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    QByteArray bytes = file.readAll();
    auto put = [&bytes](qsizetype at, quint32 value) {
        for (int i = 0; i < 4; ++i)
            bytes[at + i] = char((value >> (8 * i)) & 0xff);
    };
    // Signature, offset of the name length, of the name, of the packed and the unpacked size.
    const struct {
        const char* Signature;
        int NameLength, Name, Packed, Unpacked;
    } headers[] = {{"PK\x03\x04", 26, 30, 18, 22}, {"PK\x01\x02", 28, 46, 20, 24}};
    for (const auto& h : headers)
        for (qsizetype at = 0; (at = bytes.indexOf(h.Signature, at)) >= 0; at += 4) {
            const int length =
                quint8(bytes[at + h.NameLength]) | quint8(bytes[at + h.NameLength + 1]) << 8;
            if (bytes.mid(at + h.Name, length) != name)
                continue;
            put(at + h.Unpacked, size);
            if (packedToo)
                put(at + h.Packed, size);
        }
    file.seek(0);
    file.write(bytes);
}

// Gives an entry another name of the same length in its local and its central header.
void RenameEntry(const QString& path, const QByteArray& from, const QByteArray& to) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    QByteArray bytes = file.readAll();
    ASSERT_EQ(bytes.count(from), 2);
    bytes.replace(from, to);
    file.seek(0);
    file.write(bytes);
}

class UnpackTest : public CompressThreadTest {
protected:
    QString Archive() const { return Work() + "in.zip"; }
    QString Target() const { return Work() + "out/Folder"; }
    // What the target's parent holds after unpacking: the target alone, or nothing.
    QStringList Parent() const {
        return QDir(Work() + "out")
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }
    void SetUp() override {
        CompressThreadTest::SetUp();
        QDir().mkpath(Work() + "out");
    }
};

TEST_F(UnpackTest, UnsafeEntriesAreLeftOutAndTheRestIsUnpacked) {
    const QByteArray longAscii = QByteArray(296, 'n') + ".txt";
    const QByteArray longChinese = QString::fromUtf8("长").repeated(100).toUtf8() + ".txt";
    struct TCase {
        const char* What;
        TEntry Entry;
        QString Stored; // where it lands; empty when left out
    } cases[] = {
        {"climbs out", {"../../x", "evil"}, ""},
        {"climbs out deeper", {"a/../../x", "evil"}, ""},
        {"absolute", {"/tmp/abs-x", "evil"}, ""},
        {"drive letter", {"C:\\x", "evil"}, ""},
        {"link", {"link", "/etc/passwd", ZIP_CM_STORE, S_IFLNK | 0777}, ""},
        {"device", {"dev", "", ZIP_CM_STORE, S_IFCHR | 0666}, ""},
        {"unsafe characters", {"x/a:b*c?.txt", "chars"}, "x/a_b_c_.txt"},
        {"backslashes", {"win\\sub\\f.txt", "win"}, "win/sub/f.txt"},
        {"dot components", {"./d/./e.txt", "dots"}, "d/e.txt"},
        {"300-byte name", {longAscii, "long"}, QString(251, 'n') + ".txt"},
        {"a name alike when shortened",
         {QByteArray(297, 'n') + ".txt", "alike"},
         QString(248, 'n') + "(1).txt"},
        {"300-byte CJK name", {longChinese, "cjk"}, QString::fromUtf8("长").repeated(83) + ".txt"},
        {"file in place of a folder", {"clash", "file"}, "clash"},
        {"below that file", {"clash/inner.txt", "inner"}, ""},
        {"executable", {"run.sh", "#!/bin/sh\n", ZIP_CM_DEFLATE, S_IFREG | 0755}, "run.sh"},
    };
    std::vector<TEntry> entries;
    for (const TCase& c : cases)
        entries.push_back(c.Entry);
    MakeArchive(Archive(), entries);

    const FolderArchive::TUnpackResult result = FolderArchive::Unpack(Archive(), Target());
    ASSERT_TRUE(result.Ok) << result.Error.toStdString();
    EXPECT_EQ(Parent(), QStringList{"Folder"});
    TTree expected;
    int skipped = 0;
    for (const TCase& c : cases) {
        if (c.Stored.isEmpty()) {
            ++skipped;
            continue;
        }
        expected[c.Stored.toStdString()] = c.Entry.Data.toStdString();
        for (QString dir = QFileInfo(c.Stored).path(); dir != "."; dir = QFileInfo(dir).path())
            expected[dir.toStdString()] = "<dir>";
    }
    EXPECT_EQ(Tree(Target()), expected);
    EXPECT_EQ(result.Skipped.size(), skipped) << result.Skipped.join("\n").toStdString();
    EXPECT_TRUE(
        result.Skipped.join("\n").contains("../../x was not unpacked: its path leads outside"))
        << result.Skipped.join("\n").toStdString();
    EXPECT_TRUE(QFileInfo(Target() + "/run.sh").isExecutable());
    EXPECT_FALSE(QFileInfo::exists("/tmp/abs-x"));
    EXPECT_FALSE(QFileInfo::exists(Work() + "x"));
}

TEST_F(UnpackTest, TenThousandEntriesUnpack) {
    std::vector<TEntry> entries;
    for (int i = 0; i < 10000; ++i)
        entries.push_back(
            {"d" + QByteArray::number(i % 50) + "/f" + QByteArray::number(i), "x", ZIP_CM_STORE});
    MakeArchive(Archive(), entries);
    const FolderArchive::TUnpackResult result = FolderArchive::Unpack(Archive(), Target());
    ASSERT_TRUE(result.Ok) << result.Error.toStdString();
    EXPECT_EQ(Tree(Target()).size(), 10050u);
}

TEST_F(UnpackTest, FailuresLeaveNothingBehind) {
    struct TCase {
        const char* What;
        std::function<void(const QString&)> Make;
        qint64 Reserve;
        const char* Error;
    } cases[] = {
        {"declares 4 GiB per deflated entry",
         [](const QString& path) {
             MakeArchive(path, {{"ok.txt", "fine", ZIP_CM_STORE},
                                {"a.bin", QByteArray(1000, 'a')},
                                {"b.bin", QByteArray(1000, 'b')},
                                {"c.bin", QByteArray(1000, 'c')}});
             for (const char* name : {"a.bin", "b.bin", "c.bin"})
                 DeclareSize(path, name, 0xFFFFFFF0u, false);
         },
         FolderArchive::DefaultReserve, "declares more data than it holds"},
        {"declares more packed bytes than the file has",
         [](const QString& path) {
             MakeArchive(path, {{"a.bin", QByteArray(100, 'a'), ZIP_CM_STORE}});
             DeclareSize(path, "a.bin", 1 << 20, true);
         },
         FolderArchive::DefaultReserve, "Can not unpack in.zip"},
        {"inflates past its declared size",
         [](const QString& path) {
             MakeArchive(path, {{"first.txt", "written first", ZIP_CM_STORE},
                                {"bomb.bin", QByteArray(4 << 20, '\0')}});
             DeclareSize(path, "bomb.bin", 1000, false);
         },
         FolderArchive::DefaultReserve, "bomb.bin holds more data than it declares."},
        {"needs more than the free space",
         [](const QString& path) {
             MakeArchive(path, {{"a.txt", "a"}});
         },
         std::numeric_limits<qint64>::max() / 2, "not enough free space"},
        {"names one entry twice",
         [](const QString& path) {
             MakeArchive(path, {{"same.txt", "one"}, {"samf.txt", "two"}});
             RenameEntry(path, "samf.txt", "same.txt"); // libzip writes no such archive
         },
         FolderArchive::DefaultReserve, "Can not unpack in.zip"},
        {"is no archive", [](const QString& path) { WriteBytes(path, QByteArray(100, 'z')); },
         FolderArchive::DefaultReserve, "Can not unpack in.zip"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        c.Make(Archive());
        ASSERT_LT(QFileInfo(Archive()).size(), 20000);
        const FolderArchive::TUnpackResult result =
            FolderArchive::Unpack(Archive(), Target(), c.Reserve);
        EXPECT_FALSE(result.Ok);
        EXPECT_TRUE(result.Error.startsWith("Can not unpack in.zip. "))
            << result.Error.toStdString();
        EXPECT_TRUE(result.Error.contains(c.Error)) << result.Error.toStdString();
        EXPECT_EQ(Parent(), QStringList());
        QFile::remove(Archive());
    }
}

TEST_F(UnpackTest, AnExistingTargetIsNotTouched) {
    MakeArchive(Archive(), {{"a.txt", "new"}});
    WriteBytes(Target() + "/a.txt", "old");
    const FolderArchive::TUnpackResult result = FolderArchive::Unpack(Archive(), Target());
    EXPECT_FALSE(result.Ok);
    EXPECT_TRUE(result.Error.contains("exists already")) << result.Error.toStdString();
    EXPECT_EQ(ReadBytes(Target() + "/a.txt"), "old");
}

TEST_F(UnpackTest, ABatchUnpacksItsZippedFoldersBesideTakenNamesAndKeepsWhatFails) {
    const QString batch = Work() + "out/";
    WriteBytes(batch + "Docs/old.txt", "kept");
    WriteBytes(batch + "a.txt", "plain");
    MakeArchive(batch + "Docs.zip", {{"inner/new.txt", "new"}, {"../../x", "escape"}});
    MakeArchive(batch + "Notes.zip", {{"n.txt", "notes"}});
    WriteBytes(batch + "Bad.zip", QByteArray(100, 'z'));
    const FolderArchive::TUnpackedBatch unpacked = FolderArchive::UnpackBatch(
        batch, QStringLiteral("a.txt\r\n\tDocs.zip\r\n\tBad.zip\r\n\tNotes.zip"));
    // The folder counter goes on across the batch; a broken archive stays as a plain file.
    EXPECT_EQ(unpacked.Names, QStringLiteral("a.txt\r\n\tDocs(1)\r\nBad.zip\r\n\tNotes"));
    EXPECT_EQ(ReadBytes(batch + "Docs/old.txt"), "kept");
    EXPECT_EQ(ReadBytes(batch + "Docs(1)/inner/new.txt"), "new");
    EXPECT_EQ(ReadBytes(batch + "Notes/n.txt"), "notes");
    EXPECT_FALSE(QFileInfo::exists(batch + "Docs.zip"));
    EXPECT_FALSE(QFileInfo::exists(batch + "Notes.zip"));
    EXPECT_TRUE(QFileInfo::exists(batch + "Bad.zip"));
    EXPECT_FALSE(QFileInfo::exists(Work() + "x"));
    ASSERT_EQ(unpacked.Errors.size(), 2) << unpacked.Errors.join("|").toStdString();
    EXPECT_TRUE(unpacked.Errors[0].contains("../../x")) << unpacked.Errors[0].toStdString();
    EXPECT_TRUE(unpacked.Errors[1].startsWith("Can not unpack Bad.zip. "));
}

} // namespace
