#include "chatlog/ChatLogDatabaseUnit.h"

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {
std::atomic<long long> openAttempts{0};
} // namespace

EChatLogError::EChatLogError(const QString& message, int code)
    : std::runtime_error(message.toUtf8().toStdString()), FCode(code) {}

bool EChatLogError::IsDamage() const {
    return FCode == SQLITE_NOTADB || FCode == SQLITE_CORRUPT;
}

TChatLogDatabase::TChatLogDatabase(const QString& fileName, TOpenMode mode) {
    openAttempts.fetch_add(1, std::memory_order_relaxed);
    int flags =
        (mode == omReadOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) | SQLITE_OPEN_NOMUTEX;
    if (mode == omCreate)
        flags |= SQLITE_OPEN_CREATE;
    const int rc = sqlite3_open_v2(fileName.toUtf8().constData(), &FHandle, flags, nullptr);
    if (rc != SQLITE_OK) {
        const QString message = FHandle ? ErrorMessage() : QString::fromUtf8(sqlite3_errstr(rc));
        sqlite3_close(FHandle);
        FHandle = nullptr;
        throw EChatLogError(message, rc & 0xFF);
    }
    sqlite3_busy_timeout(FHandle, BusyTimeoutMs);
}

long long TChatLogDatabase::OpenAttempts() {
    return openAttempts.load(std::memory_order_relaxed);
}

TChatLogDatabase::~TChatLogDatabase() {
    sqlite3_close_v2(FHandle);
}

void TChatLogDatabase::Execute(const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(FHandle, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        const QString message = error ? QString::fromUtf8(error) : ErrorMessage();
        sqlite3_free(error);
        throw EChatLogError(message, sqlite3_errcode(FHandle) & 0xFF);
    }
}

void TChatLogDatabase::ExecuteRetrying(const char* sql, int attempts) {
    for (int attempt = 1;; ++attempt) {
        const int rc = sqlite3_exec(FHandle, sql, nullptr, nullptr, nullptr);
        if (rc == SQLITE_OK)
            return;
        const int primary = rc & 0xFF;
        if ((primary != SQLITE_BUSY && primary != SQLITE_LOCKED) || attempt >= attempts)
            throw LastError();
        std::this_thread::sleep_for(std::chrono::milliseconds(20 * attempt));
    }
}

qint64 TChatLogDatabase::LastInsertId() const {
    return sqlite3_last_insert_rowid(FHandle);
}

QString TChatLogDatabase::ErrorMessage() const {
    return QString::fromUtf8(sqlite3_errmsg(FHandle));
}

EChatLogError TChatLogDatabase::LastError() const {
    return EChatLogError(ErrorMessage(), sqlite3_errcode(FHandle) & 0xFF);
}

TChatLogStatement::TChatLogStatement(TChatLogDatabase& database, const QString& sql)
    : FDatabase(database) {
    const QByteArray text = sql.toUtf8();
    if (sqlite3_prepare_v2(database.Handle(), text.constData(), static_cast<int>(text.size()),
                           &FHandle, nullptr) != SQLITE_OK) {
        const EChatLogError error = database.LastError();
        sqlite3_finalize(FHandle);
        FHandle = nullptr;
        throw error;
    }
}

TChatLogStatement::~TChatLogStatement() {
    sqlite3_finalize(FHandle);
}

void TChatLogStatement::Bind(int index, const QString& text) {
    const QByteArray bytes = text.toUtf8();
    if (sqlite3_bind_text(FHandle, index, bytes.constData(), static_cast<int>(bytes.size()),
                          SQLITE_TRANSIENT) != SQLITE_OK)
        throw FDatabase.LastError();
}

void TChatLogStatement::Bind(int index, qint64 value) {
    if (sqlite3_bind_int64(FHandle, index, value) != SQLITE_OK)
        throw FDatabase.LastError();
}

bool TChatLogStatement::Step() {
    const int rc = sqlite3_step(FHandle);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    throw FDatabase.LastError();
}

void TChatLogStatement::Run() {
    while (Step()) {
    }
}

void TChatLogStatement::Reset() {
    sqlite3_reset(FHandle);
    sqlite3_clear_bindings(FHandle);
}

QString TChatLogStatement::Text(int column) const {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(FHandle, column));
    return QString::fromUtf8(text, sqlite3_column_bytes(FHandle, column));
}

std::pair<const char*, int> TChatLogStatement::Utf8(int column) const {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(FHandle, column));
    return {text, sqlite3_column_bytes(FHandle, column)};
}

qint64 TChatLogStatement::Integer(int column) const {
    return sqlite3_column_int64(FHandle, column);
}

bool TChatLogStatement::IsNull(int column) const {
    return sqlite3_column_type(FHandle, column) == SQLITE_NULL;
}
