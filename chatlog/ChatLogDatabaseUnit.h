#pragma once

#include <QByteArray>
#include <QString>

#include <stdexcept>
#include <utility>

struct sqlite3;
struct sqlite3_stmt;

// A failure of the chat log's database engine or of one of its files. The text is the
// engine's or the system's own message, shown to the user as it stands.
class EChatLogError : public std::runtime_error {
public:
    // `code` is the engine's primary result code, 0 for failures outside the engine.
    explicit EChatLogError(const QString& message, int code = 0);
    QString Message() const { return QString::fromUtf8(what()); }
    int Code() const { return FCode; }
    // Whether the engine found that the file is not a sound database.
    bool IsDamage() const;

private:
    int FCode = 0;
};

// One connection to the chat log database (SQLite), closed when the object goes. Every
// connection waits for a writer of another connection instead of failing at once.
class TChatLogDatabase {
public:
    enum TOpenMode { omReadWrite, omCreate, omReadOnly };

    // Throws EChatLogError when the file cannot be opened (or, for omReadWrite, does not exist).
    TChatLogDatabase(const QString& fileName, TOpenMode mode);
    ~TChatLogDatabase();
    TChatLogDatabase(const TChatLogDatabase&) = delete;
    TChatLogDatabase& operator=(const TChatLogDatabase&) = delete;

    sqlite3* Handle() const { return FHandle; }
    // Runs statements without parameters; throws EChatLogError.
    void Execute(const char* sql);
    // Runs `sql` and retries while the database is busy, up to `attempts` times; throws the
    // last error.
    void ExecuteRetrying(const char* sql, int attempts);
    qint64 LastInsertId() const;
    QString ErrorMessage() const;
    // The error of the last call, to throw.
    EChatLogError LastError() const;

    // Milliseconds a statement waits for another connection's lock before it reports "busy".
    static constexpr int BusyTimeoutMs = 5000;
    // How many connections this process has tried to open so far (every mode, every file).
    static long long OpenAttempts();

private:
    sqlite3* FHandle = nullptr;
};

// A prepared statement whose parameters are bound by position (1-based); user texts never
// become part of the SQL text.
class TChatLogStatement {
public:
    TChatLogStatement(TChatLogDatabase& database, const QString& sql);
    ~TChatLogStatement();
    TChatLogStatement(const TChatLogStatement&) = delete;
    TChatLogStatement& operator=(const TChatLogStatement&) = delete;

    void Bind(int index, const QString& text);
    void Bind(int index, qint64 value);
    // Steps once: true when a row is ready, false when done; throws EChatLogError.
    bool Step();
    // Runs a statement that yields no rows.
    void Run();
    void Reset();

    QString Text(int column) const;
    // The column's text as the engine keeps it (UTF-8), valid until the next step.
    std::pair<const char*, int> Utf8(int column) const;
    qint64 Integer(int column) const;
    bool IsNull(int column) const;

private:
    TChatLogDatabase& FDatabase;
    sqlite3_stmt* FHandle = nullptr;
};
