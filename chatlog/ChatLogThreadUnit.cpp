#include "chatlog/ChatLogThreadUnit.h"

#include "chatlog/ChatLogDatabaseUnit.h"
#include "platform/TextFormat.h"

#include <sqlite3.h>

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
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

TChatLogCreateDBThread::TChatLogCreateDBThread(const TChatLog& chatLog,
                                               std::function<void(const QString&)> finished)
    : FDatabaseFileName(chatLog.GetDatabaseFileName()), FContentFolder(chatLog.GetContentFolder()),
      FFinished(std::move(finished)) {}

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

void TChatLogCreateDBThread::run() {
    QString error;
    const QString temporary = FDatabaseFileName + QStringLiteral(".tmp");
    const QByteArray temporaryPath = QFile::encodeName(temporary);
    try {
        const QString folder = ParentFolder(FDatabaseFileName);
        if (!EnsureFolder(folder))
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
            for (const QString& table : TableNames())
                database.Execute(CreateTableStatement(table).toUtf8().constData());
            database.Execute("COMMIT");
        }
        if (::rename(temporaryPath.constData(), QFile::encodeName(FDatabaseFileName).constData()) !=
            0)
            throw EChatLogError(SystemError(FDatabaseFileName, errno));
    } catch (const EChatLogError& failure) {
        ::unlink(temporaryPath.constData());
        error = failure.Message();
    }
    FFinished(error);
}

// --- Inserting -------------------------------------------------------------------------------

TChatLogInsertDBThread::TChatLogInsertDBThread(const TChatLog& chatLog)
    : FDatabaseFileName(chatLog.GetDatabaseFileName()), FContentFolder(chatLog.GetContentFolder()),
      FChatLog(chatLog) {}

TChatLogInsertDBThread::~TChatLogInsertDBThread() {
    {
        const std::lock_guard<std::mutex> lock(FLock);
        FStopping = true;
    }
    FChanged.notify_all();
    wait();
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
        {
            std::unique_lock<std::mutex> lock(FLock);
            auto ready = [this] { return !FQueue.empty() && FHolds == 0 && FSuspends == 0; };
            FChanged.wait(lock, [&] { return ready() || FStopping; });
            if (!ready()) {
                // Stopping while the database is being created or replaced: what is queued
                // can no longer be written.
                FQueue.clear();
                return;
            }
            const std::size_t count = std::min(FQueue.size(), MaxBatch);
            batch.reserve(count);
            for (std::size_t i = 0; i < count; ++i) {
                batch.push_back(std::move(FQueue.front()));
                FQueue.pop_front();
            }
            FWriting = true;
        }
        WriteBatch(batch);
        {
            const std::lock_guard<std::mutex> lock(FLock);
            FWriting = false;
        }
        FChanged.notify_all();
    }
}

void TChatLogInsertDBThread::WriteBatch(std::vector<TChatLogRow>& batch) {
    std::vector<std::pair<qint64, const TChatLogRow*>> written;
    written.reserve(batch.size());
    try {
        // Never creates the file: until the creation has made it, rows are dropped.
        TChatLogDatabase database(FDatabaseFileName, TChatLogDatabase::omReadWrite);
        std::map<int, std::unique_ptr<TChatLogStatement>> inserts;
        database.ExecuteRetrying("BEGIN IMMEDIATE", BusyAttempts);
        for (const TChatLogRow& row : batch) {
            try {
                auto& insert = inserts[row.LogType];
                if (!insert)
                    insert = std::make_unique<TChatLogStatement>(
                        database, Fmt(QStringLiteral("INSERT INTO %s (LangID,IfSendOut,"
                                                     "IfBroadcast,LogTime,Nick,Computer,IP,"
                                                     "First2Line) VALUES (?,?,?,?,?,?,?,?)"),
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
            } catch (const EChatLogError&) {
                // This row is lost; the others go on unless the engine ended the transaction.
                if (sqlite3_get_autocommit(database.Handle()))
                    throw;
            }
        }
        inserts.clear();
        database.ExecuteRetrying("COMMIT", BusyAttempts);
    } catch (const EChatLogError&) {
        // Insert errors are silent; closing the connection rolls back what was not committed.
        return;
    }
    if (written.empty() || !TChatLogCreateDBThread::EnsureFolder(FContentFolder))
        return;
    for (const auto& [id, row] : written)
        WriteContentFile(*row, id);
}

void TChatLogInsertDBThread::WriteContentFile(const TChatLogRow& row, qint64 id) {
    const QByteArray path = QFile::encodeName(FChatLog.GetContentFileName(row.LogType, id));
    const int fd = ::open(path.constData(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0)
        return; // the row stays without its content, as with any insert error
    const QByteArray bytes = TChatLog::AnsiOf(row.LangID, row.Content);
    const char* data = bytes.constData();
    std::size_t left = static_cast<std::size_t>(bytes.size());
    while (left > 0) {
        const ssize_t n = ::write(fd, data, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        data += n;
        left -= static_cast<std::size_t>(n);
    }
    ::close(fd);
}
