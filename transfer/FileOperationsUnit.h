#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>

class QThread;

// The file operations of the file window on received files and folders: copy, move and delete,
// each of a file or a whole folder. A link is handled as itself, never followed into what it
// leads to.
namespace FileOperations {

// Whether two paths name the same file or folder, however each is reached (links, another
// spelling of the path).
bool SameFile(const QString& first, const QString& second);
bool RemovePath(const QString& path);

// What one copy or move run shares between its steps: the stop flag, the progress report and
// the errors met (one translated line each).
struct TRun {
    const std::atomic<bool>* Stop = nullptr;
    // The file being handled and the bytes of the run handled so far.
    std::function<void(const QString& path, qint64 done)> Progress;
    qint64 Done = 0;
    QStringList Errors;

    bool Stopped() const { return Stop && Stop->load(); }
};

// The bytes of the files below `path` (the file itself for a file; links count nothing).
qint64 SizeOf(const QString& path);

// Copies a file or a whole folder; a folder onto an existing folder merges into it, a file
// replaces an existing target. Each file is written beside its target and renamed over it when
// complete, so that a stop or an error never leaves part of a file. False when something was
// not copied (listed in run.Errors) or the run was stopped.
bool CopyPath(const QString& source, const QString& target, TRun& run);
// Moves a file or a whole folder the same way: renamed where source and target share a file
// system; otherwise each file is copied whole, then its source removed. So whatever stops the
// run, every file is either still at its source or wholly at its target.
bool MovePath(const QString& source, const QString& target, TRun& run);

} // namespace FileOperations

// "Copy to..." and "Move to..." of the file window: the entries are copied or moved on a thread
// of their own, reporting their progress, and can be stopped.
class TFileOperation : public QObject {
    Q_OBJECT
public:
    struct TItem {
        QString Source;
        QString Target;
    };

    TFileOperation(QList<TItem> items, bool move, QObject* parent = nullptr);
    // A run still going is stopped and waited for.
    ~TFileOperation() override;

    bool IsMove() const { return FMove; }
    void Start();
    // From any thread: stops before the next file, and in the middle of a file's copy (that
    // copy is thrown away).
    void Cancel();

Q_SIGNALS:
    // The file being handled and the bytes done of `total`.
    void Progress(const QString& path, qint64 done, qint64 total);
    // The run ended: stopped by Cancel, or with the errors met (empty when all went well).
    void Finished(bool canceled, const QStringList& errors);

private:
    void Run();

    QList<TItem> FItems;
    bool FMove;
    std::atomic<bool> FStop{false};
    QThread* FWorker = nullptr;
};
