// The chat log's files on the disk: a database put in place by a rename is there whole after a
// power loss. The system calls that make it so are watched as they happen: this test program
// puts its own fsync, fdatasync and rename in front of the C library's, and each records what
// it did and then passes the call on unchanged.
#include "tests/chatlog/ChatLogTestSupport.h"

#include <QDir>

#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <dlfcn.h>
#include <unistd.h>

namespace {

// One call that succeeded: a file or folder synced, or a file renamed.
struct TDiskCall {
    bool Rename = false;
    std::string Path;   // what was synced, or the old name
    std::string Target; // the new name
};

std::mutex diskCallsLock;
bool recordingCalls = false;
std::vector<TDiskCall> diskCalls;

void Record(TDiskCall call) {
    const std::lock_guard<std::mutex> lock(diskCallsLock);
    if (recordingCalls)
        diskCalls.push_back(std::move(call));
}

std::string PathOfDescriptor(int fd) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char path[4096];
    const ssize_t size = ::readlink(link, path, sizeof path);
    return size > 0 ? std::string(path, static_cast<std::size_t>(size)) : std::string();
}

template <typename TFunction> TFunction* Original(const char* name) {
    return reinterpret_cast<TFunction*>(::dlsym(RTLD_NEXT, name));
}

int RecordedSync(int (*sync)(int), int fd) {
    const int result = sync(fd);
    if (result == 0)
        Record({false, PathOfDescriptor(fd), {}});
    return result;
}

} // namespace

extern "C" int fsync(int fd) {
    static auto* const original = Original<int(int)>("fsync");
    return RecordedSync(original, fd);
}

extern "C" int fdatasync(int fd) {
    static auto* const original = Original<int(int)>("fdatasync");
    return RecordedSync(original, fd);
}

extern "C" int rename(const char* from, const char* to) noexcept {
    static auto* const original = Original<int(const char*, const char*) noexcept>("rename");
    const int result = original(from, to);
    if (result == 0)
        Record({true, from, to});
    return result;
}

namespace {

// Records the calls made while it lives.
class TDiskCallRecording {
public:
    TDiskCallRecording() {
        const std::lock_guard<std::mutex> lock(diskCallsLock);
        diskCalls.clear();
        recordingCalls = true;
    }
    ~TDiskCallRecording() { Take(); }
    std::vector<TDiskCall> Take() {
        const std::lock_guard<std::mutex> lock(diskCallsLock);
        recordingCalls = false;
        return std::move(diskCalls);
    }
};

// A path with its folder's links resolved, as the system names an open file.
QString Resolved(const std::string& path) {
    const QFileInfo info(QString::fromStdString(path));
    return QFileInfo(info.absolutePath()).canonicalFilePath() + QLatin1Char('/') + info.fileName();
}

std::string Listing(const std::vector<TDiskCall>& calls) {
    std::string text;
    for (const TDiskCall& call : calls)
        text += call.Rename ? "rename " + call.Path + " -> " + call.Target + "\n"
                            : "sync " + call.Path + "\n";
    return text;
}

using TChatLogDurabilityTest = TChatLogTest;

// Creation and compaction each build the new database under another name and rename it over
// the log. The new file is on the disk before it takes the log's name, and the folder's new
// name on the disk after the rename, before either counts as done.
TEST_F(TChatLogDurabilityTest, NewDatabaseIsSyncedBeforeItsRenameAndTheFolderAfter) {
    const struct {
        const char* Name;
        const char* Built; // the name it is built under
        std::function<void()> Before;
        std::function<void()> Replace;
    } cases[] = {
        {"creation", "chatlog.db.tmp", [] {}, [this] { CreateDatabase(); }},
        {"compaction", "chatlog.db.bak",
         [this] {
             CreateDatabase();
             Insert(ltSingle, true, QStringLiteral("Ann"), QStringLiteral("PC1"));
             ChatLog()->Flush();
         },
         [] { EXPECT_TRUE(ChatLog()->CompactDatabase(nullptr)); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        ReleaseChatLog();
        QDir(Home() + QStringLiteral("ChatDB")).removeRecursively();
        c.Before();
        TDiskCallRecording recording;
        c.Replace();
        const std::vector<TDiskCall> calls = recording.Take();

        const QString folder = QFileInfo(Home() + QStringLiteral("ChatDB")).canonicalFilePath();
        const QString built = folder + QLatin1Char('/') + QLatin1String(c.Built);
        const QString log = folder + QStringLiteral("/chatlog.db");
        auto synced = [&calls](const QString& path, std::size_t from, std::size_t to) {
            for (std::size_t i = from; i < to; ++i)
                if (!calls[i].Rename && QString::fromStdString(calls[i].Path) == path)
                    return true;
            return false;
        };
        std::size_t renamed = 0;
        while (renamed < calls.size() &&
               !(calls[renamed].Rename && Resolved(calls[renamed].Path) == built &&
                 Resolved(calls[renamed].Target) == log))
            ++renamed;
        ASSERT_LT(renamed, calls.size()) << Listing(calls);
        EXPECT_TRUE(synced(built, 0, renamed)) << Listing(calls);
        EXPECT_TRUE(synced(folder, renamed + 1, calls.size())) << Listing(calls);
        EXPECT_TRUE(Boxes->Shown.isEmpty());
    }
}

} // namespace
