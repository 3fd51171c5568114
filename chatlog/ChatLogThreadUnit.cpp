#include "chatlog/ChatLogThreadUnit.h"

#include "chatlog/ChatLogDatabaseUnit.h"
#include "platform/DurableFile.h"
#include "platform/TextFormat.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <map>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Attempts of a statement that finds the database busy (each waits BusyTimeoutMs first).
constexpr int BusyAttempts = 10;

QString SystemError(const QString& path, int error) {
    return QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path),
                                        QString::fromLocal8Bit(std::strerror(error)));
}

QString ParentFolder(const QString& fileName) {
    return QFileInfo(fileName).absolutePath() + QLatin1Char('/');
}

} // namespace

// --- Creation --------------------------------------------------------------------------------

TChatLogCreateDBThread::TChatLogCreateDBThread(
    const TChatLog& chatLog, std::function<void(const TChatLogPreparation&)> finished)
    : FChatLog(chatLog), FFinished(std::move(finished)) {}

const QStringList& TChatLogCreateDBThread::TableNames() {
    static const QStringList names{QStringLiteral("Message"), QStringLiteral("Broadcast"),
                                   QStringLiteral("GroupMsg"), QStringLiteral("File")};
    return names;
}

QString TChatLogCreateDBThread::CreateTableStatement(const QString& table) {
    // A group row's Nick lists several recipients and is a long text. Long texts are "text":
    // a column typed "memo" would take numeric affinity, and a nickname such as "007" would
    // come back as "7".
    const QString nickColumn = table == QLatin1String("GroupMsg")
                                   ? QStringLiteral("Nick text,")
                                   : QStringLiteral("Nick varchar (20),");
    return Fmt(QStringLiteral("CREATE TABLE %s (ID INTEGER PRIMARY KEY AUTOINCREMENT,LangID int,"
                              "IfSendOut bit,IfBroadcast bit,LogTime datetime,%sComputer varchar "
                              "(64),IP varchar (20),First2Line text,Content text)"),
               table, nickColumn);
}

bool TChatLogCreateDBThread::EnsureFolder(const QString& folder) {
    const QByteArray path = QFile::encodeName(folder);
    if (::mkdir(path.constData(), 0700) == 0 || errno == EEXIST)
        return QFileInfo(folder).isDir();
    return false;
}

namespace {

// Whether the database file is damaged: the engine cannot read it as a database, its quick
// check finds faults, or one of the four tables is missing. A database that cannot be checked
// for another reason (busy, unreadable) counts as sound; writing to it reports the reason.
bool IsDamaged(const QString& fileName) {
    try {
        TChatLogDatabase database(fileName, TChatLogDatabase::omReadWrite);
        {
            TChatLogStatement check(database, QStringLiteral("PRAGMA quick_check"));
            if (!check.Step() || check.Text(0) != QLatin1String("ok"))
                return true;
        }
        TChatLogStatement tables(database,
                                 QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE "
                                                "type='table' AND name IN (?,?,?,?)"));
        for (int i = 0; i < 4; ++i)
            tables.Bind(i + 1, TChatLogCreateDBThread::TableNames()[i]);
        return !tables.Step() || tables.Integer(0) != 4;
    } catch (const EChatLogError& failure) {
        return failure.IsDamage();
    }
}

// Renames a damaged database (and the engine's journal files beside it) to a dated name in
// its folder; returns the new name.
QString MoveAside(const QString& fileName) {
    const QString stem = ParentFolder(fileName) + QStringLiteral("chatlog-damaged-") +
                         QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString target = stem + QStringLiteral(".db");
    for (int n = 2; QFileInfo::exists(target); ++n)
        target = stem + QStringLiteral("-%1.db").arg(n);
    if (::rename(QFile::encodeName(fileName).constData(), QFile::encodeName(target).constData()) !=
        0)
        throw EChatLogError(SystemError(fileName, errno));
    for (const char* suffix : {"-journal", "-wal", "-shm"}) {
        const QByteArray from = QFile::encodeName(fileName + QLatin1String(suffix));
        if (::access(from.constData(), F_OK) == 0)
            ::rename(from.constData(),
                     QFile::encodeName(target + QLatin1String(suffix)).constData());
    }
    return target;
}

// The highest ID of the content files of each table ("17.Single.db" counts for "Message").
std::map<QString, qint64> HighestContentIds(const QString& contentFolder) {
    static const std::map<QString, QString> tableOfType{
        {QStringLiteral("Single"), QStringLiteral("Message")},
        {QStringLiteral("Broadcast"), QStringLiteral("Broadcast")},
        {QStringLiteral("Group"), QStringLiteral("GroupMsg")},
        {QStringLiteral("File"), QStringLiteral("File")}};
    std::map<QString, qint64> highest;
    const QStringList names = QDir(contentFolder).entryList(QDir::Files | QDir::Hidden);
    for (const QString& name : names) {
        const QStringList parts = name.split(QLatin1Char('.'));
        if (parts.size() != 3 || parts[2] != QLatin1String("db"))
            continue;
        bool ok = false;
        const qint64 id = parts[0].toLongLong(&ok);
        const auto table = tableOfType.find(parts[1]);
        if (!ok || id <= 0 || table == tableOfType.end())
            continue;
        qint64& top = highest[table->second];
        top = std::max(top, id);
    }
    return highest;
}

void CreateDatabase(const QString& fileName, const QString& contentFolder) {
    const QString temporary = fileName + QStringLiteral(".tmp");
    const QByteArray temporaryPath = QFile::encodeName(temporary);
    try {
        const QString folder = ParentFolder(fileName);
        if (!TChatLogCreateDBThread::EnsureFolder(folder))
            throw EChatLogError(SystemError(folder, errno));
        // A file left by an interrupted creation is not a database yet.
        ::unlink(temporaryPath.constData());
        const int fd =
            ::open(temporaryPath.constData(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
        if (fd < 0)
            throw EChatLogError(SystemError(temporary, errno));
        ::close(fd);
        {
            TChatLogDatabase database(temporary, TChatLogDatabase::omReadWrite);
            database.Execute("BEGIN");
            for (const QString& table : TChatLogCreateDBThread::TableNames())
                database.Execute(
                    TChatLogCreateDBThread::CreateTableStatement(table).toUtf8().constData());
            TChatLogStatement sequence(
                database, QStringLiteral("INSERT INTO sqlite_sequence (name,seq) VALUES (?,?)"));
            for (const auto& [table, id] : HighestContentIds(contentFolder)) {
                sequence.Reset();
                sequence.Bind(1, table);
                sequence.Bind(2, id);
                sequence.Run();
            }
            database.Execute("COMMIT");
        }
        if (!DurableFile::Replace(temporary, fileName))
            throw EChatLogError(SystemError(fileName, errno));
    } catch (const EChatLogError&) {
        ::unlink(temporaryPath.constData());
        throw;
    }
}

} // namespace

TChatLogPreparation TChatLogCreateDBThread::Prepare(const QString& databaseFileName,
                                                    const QString& contentFolder) {
    TChatLogPreparation outcome;
    try {
        if (QFileInfo::exists(databaseFileName)) {
            if (!IsDamaged(databaseFileName))
                return outcome;
            outcome.MovedTo = MoveAside(databaseFileName);
        }
        CreateDatabase(databaseFileName, contentFolder);
    } catch (const EChatLogError& failure) {
        outcome.Error = failure.Message();
    }
    return outcome;
}

void TChatLogCreateDBThread::run() {
    FFinished(FChatLog.PrepareDatabase());
}

// --- Inserting -------------------------------------------------------------------------------

TChatLogInsertDBThread::TChatLogInsertDBThread(const TChatLog& chatLog, TReporter report,
                                               TWritten written)
    : FDatabaseFileName(chatLog.GetDatabaseFileName()), FContentFolder(chatLog.GetContentFolder()),
      FChatLog(chatLog), FReport(std::move(report)), FWritten(std::move(written)) {}

TChatLogInsertDBThread::~TChatLogInsertDBThread() {
    Stop();
}

void TChatLogInsertDBThread::Enqueue(TChatLogRow row) {
    {
        const std::lock_guard<std::mutex> lock(FLock);
        FQueue.push_back(std::move(row));
        if (!FStarted) {
            FStarted = true;
            start();
        }
    }
    FChanged.notify_all();
}

void TChatLogInsertDBThread::Flush() {
    std::unique_lock<std::mutex> lock(FLock);
    FChanged.wait(lock, [this] { return FQueue.empty() && !FWriting && FHolds == 0; });
}

std::size_t TChatLogInsertDBThread::PendingCount() {
    const std::lock_guard<std::mutex> lock(FLock);
    return FPending.size();
}

TChatLogUnwritten TChatLogInsertDBThread::TryKeptOnceMore() {
    std::unique_lock<std::mutex> lock(FLock);
    FRetryNow = !FPending.empty();
    FChanged.notify_all();
    FChanged.wait(lock,
                  [this] { return !FRetryNow && FQueue.empty() && !FWriting && FHolds == 0; });
    return TakeUnwritten();
}

TChatLogUnwritten TChatLogInsertDBThread::Stop() {
    {
        const std::lock_guard<std::mutex> lock(FLock);
        FStopping = true;
        FRetryNow = !FPending.empty();
    }
    FChanged.notify_all();
    wait();
    const std::lock_guard<std::mutex> lock(FLock);
    return TakeUnwritten();
}

TChatLogUnwritten TChatLogInsertDBThread::TakeUnwritten() {
    TChatLogUnwritten unwritten{{}, FLastFailure};
    for (auto* source : {&FPending, &FQueue}) {
        std::move(source->begin(), source->end(), std::back_inserter(unwritten.Rows));
        source->clear();
    }
    return unwritten;
}

void TChatLogInsertDBThread::Hold() {
    const std::lock_guard<std::mutex> lock(FLock);
    ++FHolds;
}

void TChatLogInsertDBThread::Release() {
    {
        const std::lock_guard<std::mutex> lock(FLock);
        --FHolds;
    }
    FChanged.notify_all();
}

void TChatLogInsertDBThread::Suspend() {
    std::unique_lock<std::mutex> lock(FLock);
    ++FSuspends;
    FChanged.wait(lock, [this] { return !FWriting; });
}

void TChatLogInsertDBThread::Resume() {
    {
        const std::lock_guard<std::mutex> lock(FLock);
        --FSuspends;
    }
    FChanged.notify_all();
}

void TChatLogInsertDBThread::run() {
    for (;;) {
        std::vector<TChatLogRow> batch;
        bool lastTry = false;
        {
            std::unique_lock<std::mutex> lock(FLock);
            for (;;) {
                const bool free = FHolds == 0 && FSuspends == 0;
                // Kept rows go with the next new row, after their interval, or when asked.
                const bool retryDue = !FPending.empty() &&
                                      (FRetryNow || std::chrono::steady_clock::now() >= FRetryAt);
                if (free && (!FQueue.empty() || retryDue))
                    break;
                // Rows left now failed their last try, or are held up by a creation or a
                // compaction: Stop hands them over.
                if (FStopping)
                    return;
                // Held or suspended: Release and Resume wake the writer.
                if (!free || FPending.empty())
                    FChanged.wait(lock);
                else
                    FChanged.wait_until(lock, FRetryAt);
            }
            for (auto* source : {&FPending, &FQueue}) {
                while (batch.size() < MaxBatch && !source->empty()) {
                    batch.push_back(std::move(source->front()));
                    source->pop_front();
                }
            }
            FWriting = true;
            lastTry = FRetryNow;
        }
        QString failure;
        const bool written = WriteBatch(batch, failure);
        // Told once until a batch succeeds. Rows that fail a last try are told of by whoever
        // takes them over, not as rows that will be saved later.
        if (written) {
            FFailureReported = false;
        } else if (!FFailureReported && !lastTry) {
            FReport(crInsertFailed, failure, static_cast<int>(batch.size()));
            FFailureReported = true;
        }
        {
            const std::lock_guard<std::mutex> lock(FLock);
            FWriting = false;
            if (!written) {
                // What was queued behind the failed rows waits with them, so that only a row
                // handed over later, the interval or a request starts the next try.
                FPending.insert(FPending.begin(), std::make_move_iterator(batch.begin()),
                                std::make_move_iterator(batch.end()));
                std::move(FQueue.begin(), FQueue.end(), std::back_inserter(FPending));
                FQueue.clear();
                FLastFailure = failure;
                FRetryAt = std::chrono::steady_clock::now() + RetryInterval;
                FRetryNow = false;
            } else if (FPending.empty()) {
                FRetryNow = false;
            }
        }
        FChanged.notify_all();
    }
}

bool TChatLogInsertDBThread::WriteBatch(const std::vector<TChatLogRow>& batch, QString& failure) {
    std::vector<std::pair<qint64, const TChatLogRow*>> written;
    written.reserve(batch.size());
    // The first batch of a run meets the database as it was left: it is checked first.
    if (!FChatLog.EnsureDatabase(&failure))
        return false;
    for (int attempt = 1;; ++attempt) {
        try {
            written.clear();
            InsertRows(batch, written);
            break;
        } catch (const EChatLogError& error) {
            failure = error.Message();
            // A damaged or vanished database is made anew once, then the rows go there.
            if (attempt == 1 && (error.IsDamage() || !QFileInfo::exists(FDatabaseFileName))) {
                const TChatLogPreparation outcome = FChatLog.PrepareDatabase();
                if (outcome.Error.isEmpty())
                    continue;
                failure = outcome.Error;
            }
            return false;
        }
    }
    if (written.empty())
        return true;
    QString firstError;
    const int failedFiles = WriteContentFiles(written, firstError);
    if (failedFiles > 0)
        FReport(crContentFailed, firstError, failedFiles);
    if (FWritten)
        FWritten(written);
    return true;
}

void TChatLogInsertDBThread::InsertRows(
    const std::vector<TChatLogRow>& batch,
    std::vector<std::pair<qint64, const TChatLogRow*>>& written) {
    // Never creates the file: a missing database is the caller's to prepare.
    TChatLogDatabase database(FDatabaseFileName, TChatLogDatabase::omReadWrite);
    std::map<int, std::unique_ptr<TChatLogStatement>> inserts;
    database.ExecuteRetrying("BEGIN IMMEDIATE", BusyAttempts);
    for (const TChatLogRow& row : batch) {
        auto& insert = inserts[row.LogType];
        if (!insert)
            insert = std::make_unique<TChatLogStatement>(
                database, Fmt(QStringLiteral("INSERT INTO %s (LangID,IfSendOut,IfBroadcast,"
                                             "LogTime,Nick,Computer,IP,First2Line) VALUES "
                                             "(?,?,?,?,?,?,?,?)"),
                              LogTableName(row.LogType)));
        insert->Reset();
        insert->Bind(1, static_cast<qint64>(row.LangID));
        insert->Bind(2, static_cast<qint64>(row.SentOut ? 1 : 0));
        insert->Bind(3, static_cast<qint64>(row.Broadcast ? 1 : 0));
        insert->Bind(4, TChatLog::StoredLogTime(row.LogTime));
        insert->Bind(5, row.Nick);
        insert->Bind(6, row.Computer);
        insert->Bind(7, row.IP);
        insert->Bind(8, row.First2Line);
        insert->Run();
        written.emplace_back(database.LastInsertId(), &row);
    }
    inserts.clear();
    // Closing the connection after a failure rolls back what was not committed.
    database.ExecuteRetrying("COMMIT", BusyAttempts);
}

int TChatLogInsertDBThread::WriteContentFiles(
    const std::vector<std::pair<qint64, const TChatLogRow*>>& written, QString& firstError) {
    if (!TChatLogCreateDBThread::EnsureFolder(FContentFolder)) {
        firstError = SystemError(FContentFolder, errno);
        return static_cast<int>(written.size());
    }
    int failed = 0;
    for (const auto& [id, row] : written) {
        QString error;
        if (WriteContentFile(*row, id, error))
            continue;
        if (failed++ == 0)
            firstError = error;
    }
    return failed;
}

QString ContentText(const TChatLogRow& row) {
    return row.ContentBytes.isEmpty() ? row.Content
                                      : TChatLog::TextOf(row.LangID, row.ContentBytes);
}

bool TChatLogInsertDBThread::WriteContentFile(const TChatLogRow& row, qint64 id, QString& error) {
    const QString fileName = FChatLog.GetContentFileName(row.LogType, id);
    const QByteArray path = QFile::encodeName(fileName);
    // A file that exists belongs to another row and is kept as it is.
    const int fd = ::open(path.constData(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = SystemError(fileName, errno);
        return false;
    }
    const QByteArray bytes =
        row.ContentBytes.isEmpty() ? TChatLog::AnsiOf(row.LangID, row.Content) : row.ContentBytes;
    const char* data = bytes.constData();
    std::size_t left = static_cast<std::size_t>(bytes.size());
    while (left > 0) {
        const ssize_t n = ::write(fd, data, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            error = SystemError(fileName, n < 0 ? errno : ENOSPC);
            break;
        }
        data += n;
        left -= static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0 && error.isEmpty())
        error = SystemError(fileName, errno);
    return error.isEmpty();
}
