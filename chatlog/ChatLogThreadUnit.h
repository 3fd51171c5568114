#pragma once

#include "chatlog/ChatLogUnit.h"

#include <QDateTime>
#include <QString>
#include <QThread>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// One row on its way to the database.
struct TChatLogRow {
    TLogType LogType = ltSingle;
    quint16 LangID = 0;
    bool SentOut = false;
    bool Broadcast = false;
    QDateTime LogTime;
    QString Nick;
    QString Computer;
    QString IP;
    QString First2Line;
    QString Content;
    // Content as it came from a peer, in the code page of LangID: written to the content file as
    // it is, and turned into text only where text is needed (ContentText), off the window thread.
    QByteArray ContentBytes;
    // What the row keeps alive until it is written (a received body's share of its budget).
    std::shared_ptr<const void> Holding;
};

// The row's content as text.
QString ContentText(const TChatLogRow& row);

// What preparing the database found and did.
struct TChatLogPreparation {
    QString Error;   // the engine's or the system's message when it failed
    QString MovedTo; // where a damaged database was put aside, empty when none was
};

// Makes a missing database at start (TChatLog::PrepareDatabase) and reports the outcome to
// `finished`, on this thread. Prepare does the work: a database that exists is checked (the
// engine's quick check and the four tables); a damaged one is renamed to
// "chatlog-damaged-<date>-<time>.db" beside it (its journal files with it) and a new one is created
// in its place. The content files are kept: a new database counts its IDs on from the highest ID of
// the content files of each table, so that no content file is ever written twice. The file appears
// under its own name only when it is complete: it is built as "chatlog.db.tmp" and renamed. Files
// are readable by their owner only; the folders "ChatDB" and "Content" are made (owner only) when
// missing.
class TChatLogCreateDBThread : public QThread {
public:
    TChatLogCreateDBThread(const TChatLog& chatLog,
                           std::function<void(const TChatLogPreparation&)> finished);

    // The work of the thread, also done when the log is first used in a run and when the
    // writer finds the database damaged or gone (always through TChatLog, one at a time).
    static TChatLogPreparation Prepare(const QString& databaseFileName,
                                       const QString& contentFolder);
    // The statement that makes one table ("Message", "Broadcast", "GroupMsg", "File").
    static QString CreateTableStatement(const QString& table);
    static const QStringList& TableNames();
    // Makes a folder readable by its owner only when it is missing; false when that fails.
    static bool EnsureFolder(const QString& folder);

protected:
    void run() override;

private:
    const TChatLog& FChatLog;
    std::function<void(const TChatLogPreparation&)> FFinished;
};

// What the writer tells the user of (through TChatLog::Error), with how many rows it concerns.
enum TChatLogReport {
    crDamaged,       // the database was damaged and put aside; argument: its new name
    crInsertFailed,  // rows could not be written and wait; argument: the engine's message
    crContentFailed, // content files of a batch could not be written; argument: the system's
                     // message for the first of them
};

// Rows that the writer gave up on, in the order they were handed over, and why the last try
// failed.
struct TChatLogUnwritten {
    std::vector<TChatLogRow> Rows;
    QString Reason;
};

// The writer: takes rows from any thread and writes them in the order handed over, on one
// connection per batch, one transaction per batch, waiting (and retrying) while another
// connection holds the database, so that no row is lost to a busy engine. After each commit it
// writes the content files of the batch's rows, each on its own: one that fails costs only its
// own row's content, and the batch's failures are reported once. An existing content file is
// never replaced.
// Before its first batch in a run it has the database checked (TChatLog::EnsureDatabase); a
// database found damaged or gone later is prepared again (TChatLog::PrepareDatabase).
// Rows that still cannot be written are kept, in order, together with the rows queued behind
// them, and tried again with the next row handed over, after RetryInterval, or at once when
// asked (TryKeptOnceMore, Stop); the failure is reported once until a batch succeeds. Rows that
// fail the try asked for are handed over to the caller, who keeps them by other means.
class TChatLogInsertDBThread : public QThread {
public:
    // The kind of report, its argument, and how many rows it concerns.
    using TReporter = std::function<void(TChatLogReport, const QString&, int)>;
    // Told of the rows of each committed batch with their IDs, after their content files.
    using TWritten = std::function<void(const std::vector<std::pair<qint64, const TChatLogRow*>>&)>;

    TChatLogInsertDBThread(const TChatLog& chatLog, TReporter report, TWritten written = {});
    // Stops the thread; rows it could not write are dropped unless Stop handed them over first.
    ~TChatLogInsertDBThread() override;

    void Enqueue(TChatLogRow row);
    // Waits until every row handed over has been written or tried and kept for another try
    // (and no creation is awaited).
    void Flush();
    // Rows kept after a failed try.
    std::size_t PendingCount();
    // Tries the kept rows once more at once and waits for that (and for every row queued
    // before); hands over, in order, the rows that still could not be written, which are kept
    // no more.
    TChatLogUnwritten TryKeptOnceMore();
    // Ends the thread after it has written what is queued and tried the kept rows once more;
    // hands over, in order, the rows that could not be written.
    TChatLogUnwritten Stop();
    // While held (the database is being created) queued rows wait.
    void Hold();
    void Release();
    // Waits until the writer is between batches with its connection closed and keeps it
    // there until Resume (compaction replaces the file meanwhile).
    void Suspend();
    void Resume();

    // Rows written per transaction at most.
    static constexpr std::size_t MaxBatch = 2000;
    // How long kept rows wait for another try when no new row comes.
    static constexpr std::chrono::seconds RetryInterval{10};

protected:
    void run() override;

private:
    // False, with the engine's or the system's message in `failure`, when the rows could not
    // be written (nothing of them was).
    bool WriteBatch(const std::vector<TChatLogRow>& batch, QString& failure);
    void InsertRows(const std::vector<TChatLogRow>& batch,
                    std::vector<std::pair<qint64, const TChatLogRow*>>& written);
    // Writes the content file of every row written; returns how many could not be written,
    // with the error of the first in `firstError`.
    int WriteContentFiles(const std::vector<std::pair<qint64, const TChatLogRow*>>& written,
                          QString& firstError);
    // False when the file could not be written.
    bool WriteContentFile(const TChatLogRow& row, qint64 id, QString& error);
    // Takes the kept rows, then the queued ones; with FLock held.
    TChatLogUnwritten TakeUnwritten();

    QString FDatabaseFileName;
    QString FContentFolder;
    const TChatLog& FChatLog;
    TReporter FReport;
    TWritten FWritten;
    bool FFailureReported = false; // by the writer thread only

    std::mutex FLock;
    std::condition_variable FChanged;
    std::deque<TChatLogRow> FQueue;
    std::deque<TChatLogRow> FPending; // older than every queued row
    QString FLastFailure;             // why the kept rows could not be written
    std::chrono::steady_clock::time_point FRetryAt;
    // The kept rows are tried now, whatever their interval, until they are written or fail.
    bool FRetryNow = false;
    bool FStarted = false;
    bool FStopping = false;
    bool FWriting = false;
    int FHolds = 0;
    int FSuspends = 0;
};
