#include "transfer/CompressThreadUnit.h"

#include "env/ParamsUnit.h"
#include "env/UILangUnit.h"
#include "env/UtilsUnit.h"
#include "net/ReceivedFileUnit.h"
#include "platform/AnsiCodec.h"
#include "platform/TextFormat.h"
#include "transfer/ZipArchiveUnit.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRandomGenerator>
#include <QSet>
#include <QStorageInfo>

#include <sys/stat.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <vector>

namespace {

// The longest name of one path component, and of a whole path, in bytes.
using ReceivedFiles::NameMax;
constexpr qsizetype PathMax = 4000;
// Deflate turns one byte of input into at most about 1032 bytes of output; an entry that
// declares more than this per packed byte cannot be an honest deflate stream.
constexpr quint64 DeflateRatioMax = 1100;
// Archive entries are copied in blocks of this size.
constexpr qint64 CopyBlock = 256 * 1024;

QByteArray LocalName(const QString& path) {
    return QFile::encodeName(path);
}

// The name of an entry: UTF-8 when the archive says so or the bytes are UTF-8, else the
// sender's ANSI code page, as archives from Windows peers are written.
QString EntryName(const TZipEntryInfo& info) {
    if (info.NameIsUtf8)
        return QString::fromUtf8(info.RawName);
    return TAnsiCodec::Local().ToUnicode(info.RawName);
}

// Why a feature that needs the ZIP library cannot be used.
QString NoZipLibraryText() {
    return Translate(QStringLiteral("The ZIP library of the program (libbrevio_zip.so) is not "
                                    "installed."));
}

quint64 SaturatingAdd(quint64 a, quint64 b) {
    return a > std::numeric_limits<quint64>::max() - b ? std::numeric_limits<quint64>::max()
                                                       : a + b;
}

// A component that fits the file system, with "(n)" when n > 0.
QString FitComponent(const QString& name, int n) {
    if (n == 0)
        return ReceivedFiles::ShortenComponent(name, NameMax);
    const QString mark = Fmt(QStringLiteral("(%d)"), n);
    return ReceivedFiles::NumberedName(ReceivedFiles::ShortenComponent(name, NameMax - mark.size()),
                                       n);
}

enum TEntryVerdict { evUnpack, evUnsafePath, evLink, evUnsupported, evClash, evTooLong };

QString SkippedText(const QString& name, TEntryVerdict verdict) {
    switch (verdict) {
    case evUnsafePath:
        return Fmt(Translate(QStringLiteral("%s was not unpacked: its path leads outside the "
                                            "folder.")),
                   name);
    case evLink:
        return Fmt(Translate(QStringLiteral("%s was not unpacked: it is a link or a special "
                                            "file.")),
                   name);
    case evUnsupported:
        return Fmt(Translate(QStringLiteral("%s was not unpacked: it is encrypted or packed in "
                                            "an unsupported way.")),
                   name);
    case evClash:
        return Fmt(Translate(QStringLiteral("%s was not unpacked: a file of the archive has its "
                                            "place.")),
                   name);
    case evTooLong:
        return Fmt(Translate(QStringLiteral("%s was not unpacked: its path is too long.")), name);
    case evUnpack:
        break;
    }
    return QString();
}

// The components of an entry's path made safe, or empty when the path is absolute or climbs
// out of the folder.
QStringList SafeComponents(QString name) {
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const bool driveLetter = name.size() >= 2 && name[1] == QLatin1Char(':') && name[0].isLetter();
    if (name.startsWith(QLatin1Char('/')) || driveLetter)
        return {};
    QStringList components;
    for (const QString& component : name.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (component == QLatin1String("."))
            continue;
        if (component == QLatin1String(".."))
            return {};
        components.append(ReceivedFiles::SafeComponent(component));
    }
    return components;
}

struct TPlannedEntry {
    quint64 Index = 0;
    QString Name; // as stored in the archive, for messages
    QString Path; // relative to the target folder
    bool Directory = false;
    quint64 Size = 0;
    mode_t Mode = 0; // permission bits, 0 when the archive keeps none
    time_t ModifiedTime = 0;
};

// Where the entries go, checked one by one against what earlier entries took.
class TEntryPlanner {
public:
    explicit TEntryPlanner(qsizetype targetLength) : FTargetLength(targetLength) {}

    TEntryVerdict Place(const QStringList& components, bool directory, QString& path) {
        QString parent;
        for (qsizetype i = 0; i + 1 < components.size(); ++i) {
            const QString key = parent + components[i];
            auto found = FTaken.constFind(key);
            // A folder that an earlier entry already placed elsewhere because of a clash keeps
            // that place.
            const QString placed = found == FTaken.constEnd()
                                       ? parent + FitComponent(components[i], 0)
                                       : found.value().Path;
            if (found != FTaken.constEnd() && !found.value().Directory)
                return evClash;
            if (found == FTaken.constEnd())
                FTaken.insert(key, {placed, true});
            parent = placed + QLatin1Char('/');
            FDirectoryKeys.insert(placed);
        }
        const QString key = parent + components.back();
        auto found = FTaken.constFind(key);
        if (found != FTaken.constEnd()) {
            if (directory && found.value().Directory) {
                path = found.value().Path;
                return evUnpack;
            }
            if (directory || found.value().Directory)
                return evClash;
        }
        for (int n = 0;; ++n) {
            path = parent + FitComponent(components.back(), n);
            if (!FPlaced.contains(path) && !FDirectoryKeys.contains(path))
                break;
        }
        if (FTargetLength + LocalName(path).size() > PathMax)
            return evTooLong;
        FTaken.insert(key, {path, directory});
        FPlaced.insert(path);
        if (directory)
            FDirectoryKeys.insert(path);
        return evUnpack;
    }

private:
    struct TPlace {
        QString Path;
        bool Directory;
    };
    qsizetype FTargetLength;
    QHash<QString, TPlace> FTaken; // by the path the archive names (made safe)
    QSet<QString> FPlaced;         // paths given to files and folders
    QSet<QString> FDirectoryKeys;  // paths given to folders
};

// A folder name beside `target` that does not exist yet, made empty.
QString MakeWorkFolder(const QString& parent) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString candidate =
            parent + Fmt(QStringLiteral(".brv-unpack-%s"),
                         QString::number(QRandomGenerator::global()->generate64(), 36));
        if (QDir().mkdir(candidate))
            return candidate + QLatin1Char('/');
    }
    return QString();
}

} // namespace

namespace FolderArchive {

QString BaseName(const QString& folder, const QString& displayName) {
    QString path = folder;
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    QString base = QFileInfo(QDir::cleanPath(path)).fileName();
    if (base.isEmpty())
        base = ReceivedFiles::SafeComponent(displayName);
    if (base.isEmpty())
        base = Fmt(QStringLiteral("[BRV_AutoCreate]%s"), ReceivedFiles::SafeComponent(folder));
    return base;
}

QString ArchivePath(const QString& tempFolder, const QString& baseName) {
    return Fmt(QStringLiteral("%s%s.zip"), tempFolder, baseName);
}

TFolderToZip NameArchives(const QStringList& folders, const QString& displayName,
                          const QString& tempFolder) {
    TFolderToZip result;
    QDir().mkpath(tempFolder);
    QSet<QString> taken;
    for (const QString& folder : folders) {
        const QString base = BaseName(folder, displayName);
        QString name = base;
        for (int n = 1; taken.contains(name) || QFileInfo::exists(ArchivePath(tempFolder, name));
             ++n)
            name = Fmt(QStringLiteral("%s(%d)"), base, n);
        taken.insert(name);
        result.Folders.append(folder);
        result.Names.append(name);
    }
    return result;
}

void DeleteArchives(const QString& tempFolder, const QStringList& baseNames) {
    for (const QString& name : baseNames)
        QFile::remove(ArchivePath(tempFolder, name));
}

TUnpackResult Unpack(const QString& archive, const QString& targetFolder, qint64 reserve) {
    TUnpackResult result;
    const QString archiveName = QFileInfo(archive).fileName();
    auto fail = [&result, &archiveName](const QString& reason) {
        result.Ok = false;
        result.Error = Fmt(Translate(QStringLiteral("Can not unpack %s. %s")), archiveName, reason);
        return result;
    };

    const IZipArchives* archives = ZipArchives();
    if (!archives)
        return fail(NoZipLibraryText());
    QString openError;
    const std::unique_ptr<IZipReader> zip = archives->OpenReader(LocalName(archive), openError);
    if (!zip)
        return fail(openError);

    const QString target = QDir::cleanPath(QFileInfo(targetFolder).absoluteFilePath());
    if (QFileInfo::exists(target))
        return fail(Fmt(Translate(QStringLiteral("The folder %s exists already.")), target));
    const QString parent = QFileInfo(target).absolutePath() + QLatin1Char('/');

    // Every entry is judged before anything is written.
    const qint64 count = zip->Count();
    std::vector<TPlannedEntry> planned;
    TEntryPlanner planner(LocalName(target).size() + 1);
    quint64 declared = 0;
    quint64 packed = 0;
    bool overclaimed = false;
    for (qint64 i = 0; i < count; ++i) {
        TZipEntryInfo stat;
        if (!zip->Entry(quint64(i), stat))
            return fail(zip->Error());
        const QString name = EntryName(stat);
        packed = SaturatingAdd(packed, stat.PackedSize);

        const mode_t unixMode = stat.UnixAttributes ? mode_t(stat.Attributes >> 16) : 0;
        const mode_t type = unixMode & S_IFMT;
        const bool directory = name.endsWith(QLatin1Char('/')) ||
                               name.endsWith(QLatin1Char('\\')) || type == S_IFDIR ||
                               (!stat.UnixAttributes && (stat.Attributes & 0x10));

        TEntryVerdict verdict = evUnpack;
        const QStringList components = SafeComponents(name);
        if (type != 0 && type != S_IFREG && type != S_IFDIR)
            verdict = evLink;
        else if (components.isEmpty())
            verdict = evUnsafePath;
        else if (!directory && (stat.Encrypted || (!stat.Stored && !stat.Deflated)))
            verdict = evUnsupported;
        TPlannedEntry entry;
        if (verdict == evUnpack)
            verdict = planner.Place(components, directory, entry.Path);
        if (verdict != evUnpack) {
            result.Skipped.append(SkippedText(name, verdict));
            continue;
        }
        if (!directory) {
            const quint64 most =
                stat.Stored ? stat.PackedSize : SaturatingAdd(stat.PackedSize, 1) * DeflateRatioMax;
            overclaimed = overclaimed || stat.Size > most;
            declared = SaturatingAdd(declared, stat.Size);
        }
        entry.Index = quint64(i);
        entry.Name = name;
        entry.Directory = directory;
        entry.Size = directory ? 0 : stat.Size;
        entry.Mode = unixMode & 0777;
        entry.ModifiedTime = stat.ModifiedTime;
        planned.push_back(entry);
    }
    // Entries that share their packed data (or claim more of it than the file has), and sizes
    // that no deflate stream of their length can give, are the marks of an archive built to
    // fill the disk.
    if (overclaimed || packed > quint64(QFileInfo(archive).size()))
        return fail(Translate(QStringLiteral("The archive declares more data than it holds.")));

    if (!QDir().mkpath(parent))
        return fail(Fmt(Translate(QStringLiteral("Can not create the folder %s.")), parent));
    const QStorageInfo storage(parent);
    const qint64 available = storage.bytesAvailable();
    if (available < 0 || declared > quint64(std::numeric_limits<qint64>::max()) ||
        qint64(declared) > available - std::min(reserve, available))
        return fail(
            Fmt(Translate(QStringLiteral("There is not enough free space in %s.")), parent));

    const QString work = MakeWorkFolder(parent);
    if (work.isEmpty())
        return fail(Fmt(Translate(QStringLiteral("Can not create the folder %s.")), parent));
    auto abandon = [&work, &fail](const QString& reason) {
        QDir(work).removeRecursively();
        return fail(reason);
    };

    // Folders made so far, so that each is made (and its path looked up) once.
    QSet<QString> made;
    auto makeFolder = [&made](const QString& folder) {
        if (made.contains(folder))
            return true;
        if (!QDir().mkpath(folder))
            return false;
        made.insert(folder);
        return true;
    };
    std::vector<char> buffer(CopyBlock);
    for (const TPlannedEntry& entry : planned) {
        const QString path = work + entry.Path;
        if (entry.Directory) {
            if (!makeFolder(path))
                return abandon(
                    Fmt(Translate(QStringLiteral("Can not create the folder %s.")), entry.Path));
            continue;
        }
        if (!makeFolder(QFileInfo(path).absolutePath()))
            return abandon(Fmt(Translate(QStringLiteral("Can not create the folder %s.")),
                               QFileInfo(entry.Path).path()));
        const std::unique_ptr<IZipEntryReader> source = zip->Open(entry.Index);
        if (!source)
            return abandon(zip->Error());
        QFile out(path);
        if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return abandon(Fmt(QStringLiteral("%s: %s"), entry.Path, out.errorString()));
        quint64 written = 0;
        for (;;) {
            // One byte more than is left shows an entry that runs past its declared size.
            const quint64 wanted = std::min<quint64>(buffer.size(), entry.Size - written + 1);
            const qint64 got = source->Read(buffer.data(), wanted);
            if (got < 0)
                return abandon(Fmt(QStringLiteral("%s: %s"), entry.Name, source->Error()));
            if (got == 0)
                break;
            written += quint64(got);
            if (written > entry.Size)
                return abandon(Fmt(
                    Translate(QStringLiteral("%s holds more data than it declares.")), entry.Name));
            if (out.write(buffer.data(), got) != got)
                return abandon(Fmt(QStringLiteral("%s: %s"), entry.Path, out.errorString()));
        }
        if (written != entry.Size)
            return abandon(Fmt(QStringLiteral("%s: %s"), entry.Name, archives->InconsistentText()));
        if (!out.flush())
            return abandon(Fmt(QStringLiteral("%s: %s"), entry.Path, out.errorString()));
        if (entry.Mode)
            ::fchmod(out.handle(), entry.Mode | S_IRUSR | S_IWUSR);
        if (entry.ModifiedTime)
            out.setFileTime(QDateTime::fromSecsSinceEpoch(entry.ModifiedTime),
                            QFileDevice::FileModificationTime);
        out.close();
        if (out.error() != QFileDevice::NoError)
            return abandon(Fmt(QStringLiteral("%s: %s"), entry.Path, out.errorString()));
    }
    if (!QDir().rename(work, target))
        return abandon(Fmt(Translate(QStringLiteral("Can not create the folder %s.")), target));
    result.Ok = true;
    return result;
}

TUnpackedBatch UnpackBatch(const QString& batchFolder, const QString& storedNames, qint64 reserve) {
    TUnpackedBatch result;
    QStringList names;
    const QDir folder(batchFolder);
    int counter = 0; // goes on across the zipped folders of the batch
    for (const QString& stored : storedNames.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts)) {
        if (!stored.startsWith(QLatin1Char('\t'))) {
            names.append(stored);
            continue;
        }
        const QString archiveName = stored.mid(1);
        const qsizetype dot = archiveName.lastIndexOf(QLatin1Char('.'));
        const QString base = dot > 0 ? archiveName.left(dot) : archiveName;
        QString target = base;
        if (QFileInfo::exists(folder.filePath(target)) || target == archiveName) {
            do
                target = Fmt(QStringLiteral("%s(%d)"), base, ++counter);
            while (QFileInfo::exists(folder.filePath(target)));
        }
        const QString archive = folder.filePath(archiveName);
        const TUnpackResult unpacked = Unpack(archive, folder.filePath(target), reserve);
        if (!unpacked.Ok) {
            names.append(archiveName);
            result.Errors.append(unpacked.Error);
            continue;
        }
        QFile::remove(archive);
        names.append(QLatin1Char('\t') + target);
        result.Errors += unpacked.Skipped;
    }
    result.Names = names.join(QStringLiteral("\r\n"));
    return result;
}

} // namespace FolderArchive

TCompressFolderThread::TCompressFolderThread(QObject* dialog, TFolderToZip folders,
                                             QString tempFolder, int level)
    : FDialog(dialog), FFolders(std::move(folders)), FTempFolder(std::move(tempFolder)),
      FLevel(std::clamp(level, 0, 9)) {}

TCompressFolderThread::~TCompressFolderThread() {
    Cancel();
    wait();
}

void TCompressFolderThread::Cancel() {
    std::lock_guard<std::mutex> lock(FPauseLock);
    FCancelled = true;
    FPauseChanged.notify_all();
}

void TCompressFolderThread::Pause() {
    std::lock_guard<std::mutex> lock(FPauseLock);
    FPaused = true;
}

void TCompressFolderThread::Resume() {
    std::lock_guard<std::mutex> lock(FPauseLock);
    FPaused = false;
    FPauseChanged.notify_all();
}

bool TCompressFolderThread::Stopping() {
    std::unique_lock<std::mutex> lock(FPauseLock);
    FPauseChanged.wait(lock, [this] { return !FPaused || FCancelled; });
    return FCancelled;
}

namespace {

void Post(const QPointer<QObject>& dialog, int message, qintptr lParam = 0,
          std::unique_ptr<TMessageRecord> record = nullptr) {
    // The dialog is looked up on its own thread, where it may be closed.
    PostToMainThreadTarget([dialog] { return dialog.data(); }, message, 0, lParam,
                           std::move(record));
}

} // namespace

namespace {

// A file handed to the archive writer, read only when its entry is written: the thread learns
// when each file starts, counts the bytes for the percentage and can hold or stop in the middle
// of a file.
class TFileFeed : public IZipFileFeed {
public:
    TFileFeed(TCompressFolderThread* thread, const QString& path, const QString& name)
        : FThread(thread), FFile(path), FName(name) {}

    TZipFeedResult Open() override {
        if (FThread->Stopping())
            return zfCancelled;
        if (!FFile.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
            return zfOpenFailed;
        FThread->FileStarted(FName);
        return zfOk;
    }

    qint64 Read(char* data, quint64 length, TZipFeedResult& failure) override {
        if (FThread->Stopping()) {
            failure = zfCancelled;
            return -1;
        }
        const qint64 got = length ? FFile.read(data, qint64(length)) : 0;
        if (got < 0) {
            failure = zfReadFailed;
            return -1;
        }
        FThread->BytesRead(quint64(got));
        return got;
    }

    void Close() override { FFile.close(); }

private:
    TCompressFolderThread* FThread;
    QFile FFile;
    QString FName;
};

// One thing found in a folder to pack.
struct TFolderItem {
    QString Path;
    QString Name; // relative to the folder, "/" between components
    bool Directory;
    quint64 Size;
    mode_t Mode;
    time_t ModifiedTime;
};

// Files and folders below `folder`, sorted by name. Links are neither followed nor listed, and
// neither are sockets, pipes and devices: their paths go to `leftOut`.
std::vector<TFolderItem> ListFolder(const QString& folder, QStringList& leftOut) {
    std::vector<TFolderItem> items;
    const QDir root(folder);
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat info;
        if (::lstat(LocalName(path).constData(), &info) != 0)
            continue;
        const bool directory = S_ISDIR(info.st_mode);
        if (!directory && !S_ISREG(info.st_mode)) {
            leftOut.append(path);
            continue;
        }
        items.push_back({path, root.relativeFilePath(path), directory,
                         directory ? 0 : quint64(info.st_size), info.st_mode & 07777,
                         info.st_mtime});
    }
    std::sort(items.begin(), items.end(),
              [](const TFolderItem& a, const TFolderItem& b) { return a.Name < b.Name; });
    leftOut.sort();
    return items;
}

// An archive with no entries: libzip writes none, so its end record is written here.
bool WriteEmptyArchive(const QString& path) {
    static const char endRecord[22] = {'P', 'K', 5, 6};
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(endRecord, sizeof endRecord) == qint64(sizeof endRecord) && file.flush();
}

} // namespace

void TCompressFolderThread::FileStarted(const QString& name) {
    Post(FDialog, WM_BRV_ZIPFILE, 0, std::make_unique<TCurrentFile>(name));
}

void TCompressFolderThread::BytesRead(quint64 count) {
    FDone += count;
    if (FTotal)
        ReportPercent(double(FDone) / double(FTotal));
}

QString TCompressFolderThread::PackFolder(const QString& folder, const QString& archivePath,
                                          QStringList& leftOut) {
    if (!QFileInfo(folder).isDir())
        return Fmt(Translate(QStringLiteral("Unable to open the folder %s")), folder);
    const std::vector<TFolderItem> items = ListFolder(folder, leftOut);
    FTotal = 0;
    FDone = 0;
    for (const TFolderItem& item : items)
        FTotal += item.Size;
    if (items.empty())
        return WriteEmptyArchive(archivePath)
                   ? QString()
                   : Fmt(Translate(QStringLiteral("Unable to write to %s")), archivePath);

    const IZipArchives* archives = ZipArchives();
    if (!archives)
        return NoZipLibraryText();
    QString openError;
    const std::unique_ptr<IZipWriter> zip = archives->CreateWriter(
        LocalName(archivePath), [this] { return Stopping(); }, openError);
    if (!zip)
        return openError;
    auto failed = [&zip, &archivePath] {
        const QString text = zip->Error();
        QFile::remove(archivePath);
        return text;
    };
    for (const TFolderItem& item : items) {
        const QByteArray name = item.Name.toUtf8();
        const bool added =
            item.Directory
                ? zip->AddFolder(name, item.Mode, item.ModifiedTime)
                : zip->AddFile(name, std::make_unique<TFileFeed>(this, item.Path, item.Name),
                               item.Size, item.ModifiedTime, item.Mode, FLevel);
        if (!added)
            return failed();
    }
    if (!zip->Close())
        return failed();
    return QString();
}

void TCompressFolderThread::ReportPercent(double folderFraction) {
    const int count = std::max<int>(1, FFolders.Folders.size());
    const int percent = std::clamp(int((FIndex + folderFraction) * 100 / count), 0, 100);
    if (percent == FLastPercent)
        return;
    FLastPercent = percent;
    Post(FDialog, WM_BRV_ZIPPERCENT, percent);
}

void TCompressFolderThread::run() {
    TZipDone done;
    for (FIndex = 0; FIndex < FFolders.Folders.size() && !Stopping(); ++FIndex) {
        const QString& folder = FFolders.Folders[FIndex];
        Post(FDialog, WM_BRV_ZIPFOLDER, 0, std::make_unique<TCurrentFile>(folder));
        const QString archive =
            FolderArchive::ArchivePath(FTempFolder, FFolders.Names.value(FIndex));
        QStringList leftOut;
        const QString error = PackFolder(folder, archive, leftOut);
        if (!error.isEmpty() && !FCancelled) {
            done.FailedFolders.append(folder);
            done.Errors.append(error);
        } else {
            done.LeftOut += leftOut;
        }
        ReportPercent(1);
    }
    if (FCancelled) {
        FolderArchive::DeleteArchives(FTempFolder, FFolders.Names);
        Post(FDialog, WM_BRV_ZIPCANCELED);
        return;
    }
    Post(FDialog, WM_BRV_ZIPDONE, 0, std::make_unique<TZipDone>(std::move(done)));
}

TFolderPacker::TFolderPacker(const QStringList& folders, const QString& displayName,
                             QObject* parent)
    : QObject(parent), FTempFolder(Utilities()->GetTempFolder()) {
    QDir().mkpath(FTempFolder);
    FFolders = FolderArchive::NameArchives(folders, displayName, FTempFolder);
}

TFolderPacker::~TFolderPacker() = default; // the thread's destructor cancels and waits

void TFolderPacker::Start() {
    const int level = std::clamp(ApplicationParams()->Int(ipCompressionRatio), 0, 9);
    FThread = std::make_unique<TCompressFolderThread>(this, FFolders, FTempFolder, level);
    FThread->start();
}

void TFolderPacker::Cancel() {
    if (FThread)
        FThread->Cancel();
}

void TFolderPacker::Pause() {
    if (FThread)
        FThread->Pause();
}

void TFolderPacker::Resume() {
    if (FThread)
        FThread->Resume();
}

bool TFolderPacker::Running() const {
    return FThread && FThread->isRunning();
}

void TFolderPacker::customEvent(QEvent* event) {
    auto* message = static_cast<TWindowMessage*>(event);
    switch (message->Message()) {
    case WM_BRV_ZIPFOLDER:
        if (auto current = message->TakeRecord<TCurrentFile>())
            Q_EMIT FolderStarted(current->Text);
        break;
    case WM_BRV_ZIPFILE:
        if (auto current = message->TakeRecord<TCurrentFile>())
            Q_EMIT FileStarted(current->Text);
        break;
    case WM_BRV_ZIPPERCENT:
        Q_EMIT PercentDone(static_cast<int>(message->LParam()));
        break;
    case WM_BRV_ZIPCANCELED:
        FThread->wait();
        Q_EMIT Canceled();
        break;
    case WM_BRV_ZIPDONE: {
        FThread->wait();
        const std::unique_ptr<TZipDone> done = message->TakeRecord<TZipDone>();
        QList<TSendFileEntry> entries;
        for (qsizetype i = 0; i < FFolders.Folders.size(); ++i) {
            const QString& folder = FFolders.Folders[i];
            if (done && done->FailedFolders.contains(folder))
                continue;
            entries.append({FolderArchive::ArchivePath(FTempFolder, FFolders.Names[i]), true, false,
                            QDir::cleanPath(QFileInfo(folder).absoluteFilePath())});
        }
        FLeftOut = done ? done->LeftOut : QStringList();
        Q_EMIT Finished(entries, done ? done->Errors : QStringList());
        break;
    }
    default:
        break;
    }
}
