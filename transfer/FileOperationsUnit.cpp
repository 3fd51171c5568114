#include "transfer/FileOperationsUnit.h"

#include "env/UILangUnit.h"
#include "platform/TextFormat.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QThread>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <sys/stat.h>

namespace FileOperations {

namespace {

constexpr qint64 CopyBlock = 256 * 1024;

std::filesystem::path LocalPath(const QString& path) {
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

// One line for the user: what failed, with the system's reason.
bool Fail(TRun& run, const QString& what, const QString& reason) {
    run.Errors.append(Fmt(QStringLiteral("%s (%s)"), what, reason));
    return false;
}

bool IsRealFolder(const QFileInfo& info) {
    return info.isDir() && !info.isSymLink();
}

// Something of another kind (a folder or a link where a file goes, a file or a link where a
// folder goes) is removed from the target first: the user agreed to replace it.
bool ClearTarget(const QString& target, bool forFolder, TRun& run) {
    const QFileInfo info(target);
    if (!info.exists() && !info.isSymLink())
        return true;
    const bool fits = forFolder ? IsRealFolder(info) : info.isFile() && !info.isSymLink();
    if (fits || RemovePath(target))
        return true;
    return Fail(run, Fmt(Translate(QStringLiteral("Unable to remove %s")), target),
                QString::fromLocal8Bit(std::strerror(errno)));
}

bool CopyLink(const QString& source, const QString& target, TRun& run) {
    std::error_code error;
    const std::filesystem::path leadsTo = std::filesystem::read_symlink(LocalPath(source), error);
    if (error)
        return Fail(run, Fmt(Translate(QStringLiteral("Unable to read %s")), source),
                    QString::fromStdString(error.message()));
    if (QFileInfo(target).isSymLink() || QFileInfo::exists(target)) {
        if (!RemovePath(target))
            return Fail(run, Fmt(Translate(QStringLiteral("Unable to remove %s")), target),
                        QString::fromLocal8Bit(std::strerror(errno)));
    }
    std::filesystem::create_symlink(leadsTo, LocalPath(target), error);
    if (error)
        return Fail(run, Fmt(Translate(QStringLiteral("Unable to write to %s")), target),
                    QString::fromStdString(error.message()));
    return true;
}

bool CopyFile(const QString& source, const QString& target, TRun& run) {
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return Fail(run, Fmt(Translate(QStringLiteral("Unable to read %s")), source),
                    in.errorString());
    if (!ClearTarget(target, false, run))
        return false;
    // Written beside the target and renamed over it once complete; dropped when not committed.
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly))
        return Fail(run, Fmt(Translate(QStringLiteral("Unable to write to %s")), target),
                    out.errorString());
    QByteArray block(CopyBlock, Qt::Uninitialized);
    for (;;) {
        if (run.Stopped())
            return false;
        const qint64 got = in.read(block.data(), block.size());
        if (got < 0)
            return Fail(run, Fmt(Translate(QStringLiteral("Unable to read %s")), source),
                        in.errorString());
        if (got == 0)
            break;
        if (out.write(block.constData(), got) != got)
            return Fail(run, Fmt(Translate(QStringLiteral("Unable to write to %s")), target),
                        out.errorString());
        run.Done += got;
        if (run.Progress)
            run.Progress(source, run.Done);
    }
    if (!out.commit())
        return Fail(run, Fmt(Translate(QStringLiteral("Unable to write to %s")), target),
                    out.errorString());
    QFile::setPermissions(target, in.permissions());
    return true;
}

enum TRenamed { rnDone, rnOtherFileSystem, rnFailed };

// `source` renamed to `target` in one step, counted as done; one on another file system is left
// to the caller, any other failure is named.
TRenamed RenameWhole(const QString& source, const QString& target, TRun& run) {
    const qint64 size = SizeOf(source);
    std::error_code error;
    std::filesystem::rename(LocalPath(source), LocalPath(target), error);
    if (!error) {
        run.Done += size;
        if (run.Progress)
            run.Progress(source, run.Done);
        return rnDone;
    }
    if (error == std::errc::cross_device_link)
        return rnOtherFileSystem;
    Fail(run, Fmt(Translate(QStringLiteral("Unable to move %s to %s")), source, target),
         QString::fromStdString(error.message()));
    return rnFailed;
}

// A file or a link moved: renamed, or on another file system copied whole and then removed.
bool MoveEntry(const QString& source, const QString& target, TRun& run) {
    if (!ClearTarget(target, false, run))
        return false;
    const TRenamed renamed = RenameWhole(source, target, run);
    if (renamed != rnOtherFileSystem)
        return renamed == rnDone;
    if (!CopyPath(source, target, run))
        return false;
    if (!QFile::remove(source))
        return Fail(run, Fmt(Translate(QStringLiteral("Unable to remove %s")), source),
                    QString::fromLocal8Bit(std::strerror(errno)));
    return true;
}

QFileInfoList Entries(const QString& folder) {
    return QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                      QDir::NoDotAndDotDot);
}

} // namespace

bool SameFile(const QString& first, const QString& second) {
    struct stat a {};
    struct stat b {};
    return ::stat(QFile::encodeName(first).constData(), &a) == 0 &&
           ::stat(QFile::encodeName(second).constData(), &b) == 0 && a.st_dev == b.st_dev &&
           a.st_ino == b.st_ino;
}

bool RemovePath(const QString& path) {
    if (IsRealFolder(QFileInfo(path)))
        return QDir(path).removeRecursively();
    return QFile::remove(path);
}

qint64 SizeOf(const QString& path) {
    const QFileInfo info(path);
    if (info.isSymLink())
        return 0;
    if (!info.isDir())
        return info.size();
    qint64 total = 0;
    QDirIterator it(path, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        total += it.fileInfo().size();
    }
    return total;
}

bool CopyPath(const QString& source, const QString& target, TRun& run) {
    if (run.Stopped())
        return false;
    const QFileInfo info(source);
    if (info.isSymLink())
        return CopyLink(source, target, run);
    if (!info.isDir()) {
        // A pipe or a device would never end or is no file to copy.
        if (!info.isFile())
            return Fail(run, Fmt(Translate(QStringLiteral("Unable to read %s")), source),
                        Translate(QStringLiteral("not a regular file")));
        return CopyFile(source, target, run);
    }
    if (!ClearTarget(target, true, run))
        return false;
    if (!QDir().mkpath(target))
        return Fail(run, Fmt(Translate(QStringLiteral("Unable to create the folder %s")), target),
                    QString::fromLocal8Bit(std::strerror(errno)));
    bool ok = true;
    for (const QFileInfo& entry : Entries(source)) {
        ok = CopyPath(entry.filePath(), QDir(target).filePath(entry.fileName()), run) && ok;
        if (run.Stopped())
            return false;
    }
    return ok;
}

bool MovePath(const QString& source, const QString& target, TRun& run) {
    if (run.Stopped())
        return false;
    if (!IsRealFolder(QFileInfo(source)))
        return MoveEntry(source, target, run);
    if (!ClearTarget(target, true, run))
        return false;
    if (!QFileInfo::exists(target)) {
        // The whole folder at once where it can be renamed.
        const TRenamed renamed = RenameWhole(source, target, run);
        if (renamed != rnOtherFileSystem)
            return renamed == rnDone;
        if (!QDir().mkpath(target))
            return Fail(run,
                        Fmt(Translate(QStringLiteral("Unable to create the folder %s")), target),
                        QString::fromLocal8Bit(std::strerror(errno)));
    }
    // Into an existing folder, or onto another file system: entry by entry, then the emptied
    // folder goes.
    bool ok = true;
    for (const QFileInfo& entry : Entries(source)) {
        ok = MovePath(entry.filePath(), QDir(target).filePath(entry.fileName()), run) && ok;
        if (run.Stopped())
            return false;
    }
    if (ok && !QDir().rmdir(source))
        return Fail(run, Fmt(Translate(QStringLiteral("Unable to remove %s")), source),
                    QString::fromLocal8Bit(std::strerror(errno)));
    return ok;
}

} // namespace FileOperations

TFileOperation::TFileOperation(QList<TItem> items, bool move, QObject* parent)
    : QObject(parent), FItems(std::move(items)), FMove(move) {}

TFileOperation::~TFileOperation() {
    if (FWorker) {
        FStop = true;
        FWorker->wait();
    }
}

void TFileOperation::Cancel() {
    FStop = true;
}

void TFileOperation::Start() {
    if (FWorker)
        return;
    FWorker = QThread::create([this] { Run(); });
    FWorker->setParent(this);
    FWorker->start();
}

void TFileOperation::Run() {
    FileOperations::TRun run;
    run.Stop = &FStop;
    qint64 total = 0;
    for (const TItem& item : std::as_const(FItems))
        total += FileOperations::SizeOf(item.Source);
    run.Progress = [this, total](const QString& path, qint64 done) {
        Q_EMIT Progress(path, done, total);
    };
    for (const TItem& item : std::as_const(FItems)) {
        if (run.Stopped())
            break;
        // A folder cannot hold a copy of itself.
        const QString source = QDir::cleanPath(QFileInfo(item.Source).absoluteFilePath());
        const QString target = QDir::cleanPath(QFileInfo(item.Target).absoluteFilePath());
        if (target.startsWith(source + QLatin1Char('/'))) {
            run.Errors.append(
                Fmt(Translate(QStringLiteral("A folder cannot be copied or moved into itself: %s")),
                    source));
            continue;
        }
        if (FMove)
            FileOperations::MovePath(item.Source, item.Target, run);
        else
            FileOperations::CopyPath(item.Source, item.Target, run);
    }
    const bool canceled = run.Stopped();
    const QStringList errors = run.Errors;
    QMetaObject::invokeMethod(this, [this, canceled, errors] {
        FWorker->wait();
        Q_EMIT Finished(canceled, errors);
    });
}
