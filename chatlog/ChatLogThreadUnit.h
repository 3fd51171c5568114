#pragma once

#include "chatlog/ChatLogUnit.h"

#include <QDateTime>
#include <QString>
#include <QThread>

#include <condition_variable>
#include <deque>
#include <functional>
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
};

// Creates the database with its four tables, then reports the engine's message (empty on
// success) to `finished`, on this thread. The file appears under its own name only when it is
// complete: it is built as "chatlog.db.tmp" and renamed. Files are readable by their owner
// only; the folders "ChatDB" and "Content" are made (owner only) when missing.
class TChatLogCreateDBThread : public QThread {
public:
    TChatLogCreateDBThread(const TChatLog& chatLog, std::function<void(const QString&)> finished);

    // The statement that makes one table ("Message", "Broadcast", "GroupMsg", "File").
    static QString CreateTableStatement(const QString& table);
    static const QStringList& TableNames();
    // Makes a folder readable by its owner only when it is missing; false when that fails.
    static bool EnsureFolder(const QString& folder);

protected:
    void run() override;

private:
    QString FDatabaseFileName;
    QString FContentFolder;
    std::function<void(const QString&)> FFinished;
};

// The writer: takes rows from any thread and writes them in the order handed over, on one
// connection per batch, one transaction per batch, waiting (and retrying) while another
// connection holds the database, so that no row is lost to a busy engine. After each commit it
// writes the content files of the batch's rows. A row whose insert fails, and every row while
// the database file does not exist, is dropped silently.
class TChatLogInsertDBThread : public QThread {
public:
    explicit TChatLogInsertDBThread(const TChatLog& chatLog);
    ~TChatLogInsertDBThread() override;

    void Enqueue(TChatLogRow row);
    // Waits until nothing is queued or being written (and no creation is awaited).
    void Flush();
    // While held (the database is being created) queued rows wait.
    void Hold();
    void Release();
    // Waits until the writer is between batches with its connection closed and keeps it
    // there until Resume (compaction replaces the file meanwhile).
    void Suspend();
    void Resume();

    // Rows written per transaction at most.
    static constexpr std::size_t MaxBatch = 2000;

protected:
    void run() override;

private:
    void WriteBatch(std::vector<TChatLogRow>& batch);
    void WriteContentFile(const TChatLogRow& row, qint64 id);

    QString FDatabaseFileName;
    QString FContentFolder;
    const TChatLog& FChatLog;

    std::mutex FLock;
    std::condition_variable FChanged;
    std::deque<TChatLogRow> FQueue;
    bool FStarted = false;
    bool FStopping = false;
    bool FWriting = false;
    int FHolds = 0;
    int FSuspends = 0;
};
