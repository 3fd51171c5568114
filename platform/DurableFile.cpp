#include "platform/DurableFile.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

namespace DurableFile {

namespace {

// fsync of a file opened by name; O_DIRECTORY asks for a folder.
bool SyncPath(const QString& path, int flags) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | flags);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    const int error = errno;
    ::close(fd);
    errno = error;
    return synced;
}

} // namespace

bool Sync(const QString& fileName) {
    return SyncPath(fileName, 0);
}

void SyncFolder(const QString& folder) {
    SyncPath(folder, O_DIRECTORY);
}

bool Replace(const QString& from, const QString& to) {
    if (!Sync(from))
        return false;
    if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0)
        return false;
    SyncFolder(QFileInfo(to).absolutePath());
    return true;
}

} // namespace DurableFile
