#pragma once

#include "net/CommClientUnit.h"
#include "platform/WindowMessages.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

// Folders travel as ZIP archives: the sender packs each folder into one archive in its temporary
// folder, the receiver unpacks the archive into a folder of the same name.

// Messages of the packing thread to its progress dialog.
enum TCompressMessage : int {
    WM_BRV_ZIPFILE = 0x1801,     // record TCurrentFile: the file being packed
    WM_BRV_ZIPPERCENT = 0x1802,  // lParam: total percent done, 0..100
    WM_BRV_ZIPCANCELED = 0x1803, // the run was cancelled; its archives are deleted
    WM_BRV_ZIPDONE = 0x1804,     // record TZipDone: every folder was tried
    WM_BRV_ZIPFOLDER = 0x1805,   // record TCurrentFile: the folder being packed
};

// One text carried by a progress message: a folder path or a file name.
struct TCurrentFile : TMessageRecord {
    explicit TCurrentFile(QString text) : Text(std::move(text)) {}
    QString Text;
};

// The folders of one run and the base names of their archives, in the same order.
struct TFolderToZip : TMessageRecord {
    QStringList Folders;
    QStringList Names;
};

// The end of a run: the folders whose archive could not be written, each with the reason, and
// the paths in the packed folders that were left out (links, sockets, pipes, devices).
struct TZipDone : TMessageRecord {
    QStringList FailedFolders;
    QStringList Errors;
    QStringList LeftOut;
};

namespace FolderArchive {

// The base name of a folder's archive: the last component of its path; for a path without one
// (the root) the display name made safe; failing both "[BRV_AutoCreate]" and the path made safe.
QString BaseName(const QString& folder, const QString& displayName);
// "<tempFolder><baseName>.zip".
QString ArchivePath(const QString& tempFolder, const QString& baseName);
// The folders with the base names of their archives in `tempFolder`: a name whose archive
// exists, or that an earlier folder of the same call took, is numbered "<name>(n)".
// `displayName` is used for folders whose path has no last component.
TFolderToZip NameArchives(const QStringList& folders, const QString& displayName,
                          const QString& tempFolder);
// Removes the archives of a run that exist.
void DeleteArchives(const QString& tempFolder, const QStringList& baseNames);

// What unpacking an archive did.
struct TUnpackResult {
    bool Ok = false;
    // Why nothing was unpacked (translated); empty when Ok.
    QString Error;
    // Entries left out, one translated line each (unsafe paths, links, special files, ...).
    QStringList Skipped;
};

// Space kept free on the target's file system beyond what the archive declares.
constexpr qint64 DefaultReserve = 64 * 1024 * 1024;

// Unpacks an archive into `targetFolder`, which must not exist yet; the archive is left alone.
// Every entry is checked first: names that are absolute or climb out with "..", links, special
// files, encrypted entries and methods other than store and deflate are left out (listed in
// Skipped); names are made safe as received file names are and components longer than the
// file system allows are shortened, keeping the extension. An archive whose entries declare
// more data than it can hold, or more than the free space less `reserve`, is refused. Entries
// are written into a hidden sibling folder that is renamed to `targetFolder` at the end; an
// entry that yields more bytes than it declared, a damaged archive or a write failure removes
// everything written and leaves no target folder.
TUnpackResult Unpack(const QString& archive, const QString& targetFolder,
                     qint64 reserve = DefaultReserve);

// A received batch with its zipped folders unpacked.
struct TUnpackedBatch {
    // The stored names, CR LF separated as the batch carries them: a zipped folder (announced
    // with a leading TAB) is replaced by the folder it was unpacked into, still after a TAB; an
    // archive that could not be unpacked stays as the file it is, without the TAB.
    QString Names;
    // One translated line for each archive that could not be unpacked and each entry left out.
    QStringList Errors;
};

// Unpacks the zipped folders of a batch stored in `batchFolder`: each archive goes into the
// folder named like it without its extension, or "<name>(n)" when that is taken (the counter
// going on across the batch), and is then deleted. An archive that cannot be unpacked (hostile,
// damaged, too big for the disk) is kept, and nothing of it is written.
TUnpackedBatch UnpackBatch(const QString& batchFolder, const QString& storedNames,
                           qint64 reserve = DefaultReserve);

} // namespace FolderArchive

// Packs folders, one after another, into the archives named for them in `tempFolder`, each
// with its files and sub-folders (paths relative to the folder) at the given level (0 stores,
// 1..9 deflate). Symbolic links inside a folder are not packed at all (neither followed nor
// stored), nor are sockets, pipes and devices; TZipDone lists them. Reports go to `dialog` as
// posted messages (TCompressMessage); a folder that fails does not stop the run, its archive is
// removed and the reason is listed in TZipDone. Cancel stops at once (also in the middle of an
// archive), deletes every archive of the run and posts WM_BRV_ZIPCANCELED instead of
// WM_BRV_ZIPDONE.
class TCompressFolderThread : public QThread {
public:
    TCompressFolderThread(QObject* dialog, TFolderToZip folders, QString tempFolder, int level);
    ~TCompressFolderThread() override;

    // From any thread.
    void Cancel();
    // Holds the packing at the next block of data (while the user is asked) until Resume.
    void Pause();
    void Resume();

    // Called on this thread while an archive is written. Stopping blocks while paused and
    // tells whether the run is cancelled.
    bool Stopping();
    void FileStarted(const QString& name);
    void BytesRead(quint64 count);

protected:
    void run() override;

private:
    // Empty when packed, else the reason; what the archive leaves out goes to `leftOut`.
    QString PackFolder(const QString& folder, const QString& archive, QStringList& leftOut);
    void ReportPercent(double folderFraction);

    QPointer<QObject> FDialog;
    TFolderToZip FFolders;
    QString FTempFolder;
    int FLevel;
    // The folder being packed: its place in the run, its bytes and those read so far.
    int FIndex = 0;
    quint64 FTotal = 0;
    quint64 FDone = 0;
    int FLastPercent = -1;
    std::atomic<bool> FCancelled{false};
    std::mutex FPauseLock;
    std::condition_variable FPauseChanged;
    bool FPaused = false;
};

// One packing run as the program's faces see it: folders in, zipped-folder entries for a send
// list out. It names the archives in the temporary folder, packs at `ipCompressionRatio` on a
// TCompressFolderThread and turns the thread's messages into signals.
class TFolderPacker : public QObject {
    Q_OBJECT
public:
    // `displayName` names a folder whose path has no last component (see BaseName).
    TFolderPacker(const QStringList& folders, const QString& displayName,
                  QObject* parent = nullptr);
    // A run still going is cancelled (its archives deleted) and waited for.
    ~TFolderPacker() override;

    void Start();
    void Cancel();
    void Pause();
    void Resume();
    bool Running() const;
    // Once Finished: the paths in the packed folders that no archive holds (links are neither
    // followed nor stored, nor are sockets, pipes and devices).
    const QStringList& LeftOut() const { return FLeftOut; }

Q_SIGNALS:
    void FolderStarted(const QString& folder);
    void FileStarted(const QString& name);
    void PercentDone(int percent);
    // Every folder was tried: the archives made, as send-list entries, and one line for each
    // folder that could not be packed.
    void Finished(const QList<TSendFileEntry>& entries, const QStringList& errors);
    // Cancelled: no archive of the run is left.
    void Canceled();

protected:
    void customEvent(QEvent* event) override;

private:
    TFolderToZip FFolders;
    QString FTempFolder;
    QStringList FLeftOut;
    std::unique_ptr<TCompressFolderThread> FThread;
};
