#include "chatlog/ChatLogSearchUnit.h"

#include "chatlog/ChatLogDatabaseUnit.h"
#include "chatlog/ChatLogThreadUnit.h"
#include "env/UILangUnit.h"
#include "platform/DurableFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <set>

#include <fcntl.h>
#include <unistd.h>

namespace {

// The layout of the index file; another value means the file is rebuilt.
constexpr int IndexLayout = 1;
// Rows indexed per transaction (and per progress report) while the index is built.
constexpr std::size_t RowsPerTransaction = 500;
// Tokens in a snippet.
constexpr int SnippetTokens = 16;

const char* const TokenizerName = "logwords";

// --- The tokenizer -------------------------------------------------------------------------
//
// FTS5's unicode61 tokenizer (case folded, accents removed) for all text but the scripts that
// write words without blanks between them: there every character becomes a token of its own,
// with its own place in the text, so that phrases of such characters match as words do.

bool IsUnspacedScript(char32_t c) {
    return (c >= 0x3040 && c <= 0x30FF) || // Hiragana, Katakana
           (c >= 0x31F0 && c <= 0x31FF) || // Katakana phonetic extensions
           (c >= 0x3400 && c <= 0x4DBF) || // CJK extension A
           (c >= 0x4E00 && c <= 0x9FFF) || // CJK unified ideographs
           (c >= 0xF900 && c <= 0xFAFF) || // CJK compatibility ideographs
           (c >= 0xFF66 && c <= 0xFF9D) || // half-width Katakana
           (c >= 0x20000 && c <= 0x3FFFF); // CJK extensions B and beyond
}

// The code point at text[at] and its length in bytes; a byte that starts no valid sequence is
// read as one character outside the scripts above.
char32_t DecodeUtf8(const unsigned char* text, int size, int at, int& length) {
    const unsigned char lead = text[at];
    int count = 0;
    char32_t c = 0;
    if (lead < 0x80) {
        length = 1;
        return lead;
    }
    if ((lead & 0xE0) == 0xC0) {
        count = 1;
        c = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        count = 2;
        c = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        count = 3;
        c = lead & 0x07;
    } else {
        length = 1;
        return 0xFFFD;
    }
    for (int i = 1; i <= count; ++i) {
        if (at + i >= size || (text[at + i] & 0xC0) != 0x80) {
            length = 1;
            return 0xFFFD;
        }
        c = (c << 6) | (text[at + i] & 0x3F);
    }
    length = count + 1;
    return c;
}

struct TWordsTokenizer {
    fts5_tokenizer Parent{};
    Fts5Tokenizer* ParentInstance = nullptr;
};

using TTokenCallback = int (*)(void*, int, const char*, int, int, int);

// Hands the tokens of a stretch of the text on with their places in the whole text.
struct TShiftedTokens {
    void* Context;
    TTokenCallback Token;
    int Offset;
};

int ShiftedToken(void* context, int flags, const char* token, int size, int start, int end) {
    auto* shifted = static_cast<TShiftedTokens*>(context);
    return shifted->Token(shifted->Context, flags, token, size, start + shifted->Offset,
                          end + shifted->Offset);
}

int WordsCreate(void* context, const char** /*args*/, int /*argCount*/, Fts5Tokenizer** out) {
    auto* api = static_cast<fts5_api*>(context);
    auto tokenizer = std::make_unique<TWordsTokenizer>();
    void* parentContext = nullptr;
    int rc = api->xFindTokenizer(api, "unicode61", &parentContext, &tokenizer->Parent);
    if (rc != SQLITE_OK)
        return rc;
    const char* parentArgs[] = {"remove_diacritics", "2"};
    rc = tokenizer->Parent.xCreate(parentContext, parentArgs, 2, &tokenizer->ParentInstance);
    if (rc != SQLITE_OK)
        return rc;
    *out = reinterpret_cast<Fts5Tokenizer*>(tokenizer.release());
    return SQLITE_OK;
}

void WordsDelete(Fts5Tokenizer* instance) {
    auto* tokenizer = reinterpret_cast<TWordsTokenizer*>(instance);
    tokenizer->Parent.xDelete(tokenizer->ParentInstance);
    delete tokenizer;
}

int WordsTokenize(Fts5Tokenizer* instance, void* context, int flags, const char* text, int size,
                  TTokenCallback token) {
    auto* tokenizer = reinterpret_cast<TWordsTokenizer*>(instance);
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    int runStart = 0; // the stretch of other text not yet handed to unicode61
    auto flushRun = [&](int end) {
        if (end <= runStart)
            return SQLITE_OK;
        TShiftedTokens shifted{context, token, runStart};
        return tokenizer->Parent.xTokenize(tokenizer->ParentInstance, &shifted, flags,
                                           text + runStart, end - runStart, ShiftedToken);
    };
    int at = 0;
    while (at < size) {
        int length = 1;
        const char32_t c = DecodeUtf8(bytes, size, at, length);
        if (!IsUnspacedScript(c)) {
            at += length;
            continue;
        }
        int rc = flushRun(at);
        if (rc == SQLITE_OK)
            rc = token(context, 0, text + at, length, at, at + length);
        if (rc != SQLITE_OK)
            return rc == SQLITE_DONE ? SQLITE_OK : rc;
        at += length;
        runStart = at;
    }
    const int rc = flushRun(size);
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

// Makes the tokenizer known to one connection.
void RegisterTokenizer(TChatLogDatabase& database) {
    fts5_api* api = nullptr;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(database.Handle(), "SELECT fts5(?1)", -1, &statement, nullptr) ==
        SQLITE_OK) {
        sqlite3_bind_pointer(statement, 1, static_cast<void*>(&api), "fts5_api_ptr", nullptr);
        sqlite3_step(statement);
    }
    sqlite3_finalize(statement);
    if (!api)
        throw EChatLogError(
            Translate(QStringLiteral("The SQLite library has no full-text search (FTS5).")));
    fts5_tokenizer tokenizer{WordsCreate, WordsDelete, WordsTokenize};
    if (api->xCreateTokenizer(api, TokenizerName, api, &tokenizer, nullptr) != SQLITE_OK)
        throw database.LastError();
}

std::unique_ptr<TChatLogDatabase> OpenIndex(const QString& fileName,
                                            TChatLogDatabase::TOpenMode mode) {
    auto database = std::make_unique<TChatLogDatabase>(fileName, mode);
    RegisterTokenizer(*database);
    return database;
}

void CreateLayout(TChatLogDatabase& index) {
    index.Execute("BEGIN");
    index.Execute("CREATE TABLE Items (Seq INTEGER PRIMARY KEY, LogType int NOT NULL, ID int NOT "
                  "NULL, SentOut int, LogTime text, Nick text, Computer text, UNIQUE (LogType, "
                  "ID))");
    index.Execute("CREATE VIRTUAL TABLE Words USING fts5(Names, Body, tokenize='logwords')");
    index.Execute(QStringLiteral("PRAGMA user_version=%1").arg(IndexLayout).toUtf8().constData());
    index.Execute("COMMIT");
}

QString SystemError(const QString& path) {
    return QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path),
                                        QString::fromLocal8Bit(std::strerror(errno)));
}

bool IsRtfCategory(TLogType logType) {
    return logType == ltSingle || logType == ltGroup;
}

QString NamesOf(const QString& nick, const QString& computer, const QString& ip) {
    return nick + QLatin1Char(' ') + computer + QLatin1Char(' ') + ip;
}

const TLogType StoredTypes[] = {ltSingle, ltBroadcast, ltGroup, ltFile};

// Takes one log item out of the index, when it is there.
class TItemRemover {
public:
    explicit TItemRemover(TChatLogDatabase& index)
        : FFind(index, QStringLiteral("SELECT Seq FROM Items WHERE LogType=?1 AND ID=?2")),
          FRemoveWords(index, QStringLiteral("DELETE FROM Words WHERE rowid=?1")),
          FRemoveItem(index, QStringLiteral("DELETE FROM Items WHERE Seq=?1")) {}

    void Remove(TLogType logType, qint64 id) {
        FFind.Reset();
        FFind.Bind(1, static_cast<qint64>(logType));
        FFind.Bind(2, id);
        if (!FFind.Step())
            return;
        const qint64 seq = FFind.Integer(0);
        FFind.Reset();
        FRemoveWords.Reset();
        FRemoveWords.Bind(1, seq);
        FRemoveWords.Run();
        FRemoveItem.Reset();
        FRemoveItem.Bind(1, seq);
        FRemoveItem.Run();
    }

private:
    TChatLogStatement FFind;
    TChatLogStatement FRemoveWords;
    TChatLogStatement FRemoveItem;
};

} // namespace

// One row of the log on its way into the index.
struct TChatLogSearch::TSource {
    TLogType LogType = ltSingle;
    qint64 ID = 0;
    quint16 LangID = 0;
    bool SentOut = false;
    QString LogTime;
    QString Nick;
    QString Computer;
    QString IP;
    QString First2Line;
    // The content as logged; empty with FromFile set when it is read from the content file.
    QString Content;
    bool FromFile = false;
};

TChatLogSearch::TChatLogSearch(TChatLog& chatLog, TRtfTextReader rtfText)
    : FChatLog(chatLog), FRtfText(std::move(rtfText)),
      FIndexFileName(QFileInfo(chatLog.GetDatabaseFileName()).absolutePath() +
                     QStringLiteral("/search.db")) {}

TChatLogSearch::~TChatLogSearch() {
    if (FOpened)
        FChatLog.SetFollower(nullptr);
    {
        const std::lock_guard<std::mutex> lock(FLock);
        FStopping = true;
        FJobs.clear();
    }
    FChanged.notify_all();
    if (FWorker.joinable())
        FWorker.join();
}

QString TChatLogSearch::GetIndexFileName() const {
    return FIndexFileName;
}

void TChatLogSearch::Post(TJob job) {
    {
        const std::lock_guard<std::mutex> lock(FLock);
        if (FStopping)
            return;
        FJobs.push_back(std::move(job));
        if (!FWorker.joinable())
            FWorker = std::thread([this] { Run(); });
    }
    FChanged.notify_all();
}

void TChatLogSearch::Follow() {
    FOpened = true;
    FChatLog.SetFollower(this);
}

void TChatLogSearch::Open() {
    // Rows logged from here on come as jobs after the check, which finds the ones before.
    Follow();
    Post(TJob{jkCheck, {}, ltSingle, {}});
}

void TChatLogSearch::EnsureOpen() {
    if (!FOpened)
        Open();
}

void TChatLogSearch::Rebuild() {
    Follow();
    Post(TJob{jkRebuild, {}, ltSingle, {}});
}

void TChatLogSearch::Flush() {
    std::unique_lock<std::mutex> lock(FLock);
    FChanged.wait(lock, [this] { return FJobs.empty() && !FBusy; });
}

void TChatLogSearch::ItemsLogged(const std::vector<TLoggedItem>& items) {
    Post(TJob{jkIndex, items, ltSingle, {}});
}

void TChatLogSearch::ItemsDeleted(TLogType logType, const std::vector<qint64>& ids) {
    Post(TJob{jkRemove, {}, logType, ids});
}

void TChatLogSearch::LogReplaced() {
    // Called while the log holds its follower lock: only the check is posted.
    Post(TJob{jkCheck, {}, ltSingle, {}});
}

void TChatLogSearch::Run() {
    for (;;) {
        TJob job;
        {
            std::unique_lock<std::mutex> lock(FLock);
            FChanged.wait(lock, [this] { return FStopping || !FJobs.empty(); });
            if (FStopping)
                break;
            job = std::move(FJobs.front());
            FJobs.pop_front();
            FBusy = true;
        }
        try {
            Do(job);
        } catch (const EChatLogError& failure) {
            // A damaged index is built anew; anything else waits for the next check.
            if (failure.IsDamage() && !FStopping) {
                try {
                    RebuildIndex();
                } catch (const EChatLogError& again) {
                    Q_EMIT Error(again.Message());
                }
            } else {
                Q_EMIT Error(failure.Message());
            }
        }
        {
            const std::lock_guard<std::mutex> lock(FLock);
            FBusy = false;
        }
        FChanged.notify_all();
    }
    FIndex.reset();
}

void TChatLogSearch::Do(TJob& job) {
    switch (job.Kind) {
    case jkCheck:
        Check();
        return;
    case jkRebuild:
        RebuildIndex();
        return;
    case jkIndex: {
        if (!FIndex)
            return; // the next check finds these rows
        std::vector<TSource> rows;
        rows.reserve(job.Items.size());
        for (TLoggedItem& item : job.Items)
            rows.push_back(TSource{item.LogType, item.ID, item.LangID, item.SentOut,
                                   std::move(item.LogTime), std::move(item.Nick),
                                   std::move(item.Computer), std::move(item.IP),
                                   std::move(item.First2Line), std::move(item.Content), false});
        Index(*FIndex, rows);
        return;
    }
    case jkRemove:
        if (FIndex)
            Remove(*FIndex, job.LogType, job.IDs);
        return;
    }
}

std::unique_ptr<TChatLogDatabase> TChatLogSearch::OpenChecked() const {
    if (!QFileInfo::exists(FIndexFileName))
        return nullptr;
    try {
        auto index = OpenIndex(FIndexFileName, TChatLogDatabase::omReadWrite);
        {
            TChatLogStatement check(*index, QStringLiteral("PRAGMA quick_check"));
            if (!check.Step() || check.Text(0) != QLatin1String("ok"))
                return nullptr;
        }
        TChatLogStatement layout(*index, QStringLiteral("PRAGMA user_version"));
        if (!layout.Step() || layout.Integer(0) != IndexLayout)
            return nullptr;
        // Reading the tables proves that they are there and that the index can be read.
        TChatLogStatement read(*index, QStringLiteral("SELECT (SELECT COUNT(*) FROM Items), "
                                                      "(SELECT rowid FROM Words WHERE Words "
                                                      "MATCH 'log' LIMIT 1)"));
        read.Step();
        return index;
    } catch (const EChatLogError& failure) {
        if (failure.IsDamage() || failure.Code() == SQLITE_ERROR)
            return nullptr;
        throw;
    }
}

void TChatLogSearch::Check() {
    FIndex.reset();
    FIndex = OpenChecked();
    if (!FIndex) {
        RebuildIndex();
        return;
    }
    if (Level(*FIndex, false)) {
        FReady = true;
        Q_EMIT Ready();
    }
}

void TChatLogSearch::RebuildIndex() {
    FReady = false;
    FIndex.reset();
    // Built under another name and put in place when complete; searches meanwhile read what
    // was there.
    const QString temporary = FIndexFileName + QStringLiteral(".tmp");
    const QByteArray temporaryPath = QFile::encodeName(temporary);
    ::unlink(temporaryPath.constData());
    ::unlink(QFile::encodeName(temporary + QStringLiteral("-journal")).constData());
    if (!TChatLogCreateDBThread::EnsureFolder(QFileInfo(FIndexFileName).absolutePath()))
        throw EChatLogError(SystemError(QFileInfo(FIndexFileName).absolutePath()));
    const int fd = ::open(temporaryPath.constData(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0)
        throw EChatLogError(SystemError(temporary));
    ::close(fd);
    bool complete = false;
    try {
        auto index = OpenIndex(temporary, TChatLogDatabase::omReadWrite);
        CreateLayout(*index);
        complete = Level(*index, true);
    } catch (const EChatLogError&) {
        ::unlink(temporaryPath.constData());
        throw;
    }
    if (!complete) {
        ::unlink(temporaryPath.constData());
        return;
    }
    // The journal of a damaged file must not be applied to the new one.
    ::unlink(QFile::encodeName(FIndexFileName + QStringLiteral("-journal")).constData());
    if (!DurableFile::Replace(temporary, FIndexFileName)) {
        const QString error = SystemError(FIndexFileName);
        ::unlink(temporaryPath.constData());
        throw EChatLogError(error);
    }
    FIndex = OpenIndex(FIndexFileName, TChatLogDatabase::omReadWrite);
    FReady = true;
    Q_EMIT Ready();
}

bool TChatLogSearch::Level(TChatLogDatabase& index, bool reportProgress) {
    // What the index holds.
    std::set<std::pair<int, qint64>> indexed;
    {
        TChatLogStatement items(index, QStringLiteral("SELECT LogType, ID FROM Items"));
        while (items.Step())
            indexed.emplace(static_cast<int>(items.Integer(0)), items.Integer(1));
    }
    // What the log holds, read in one transaction. A log that is not there holds nothing.
    std::vector<TSource> missing;
    std::set<std::pair<int, qint64>> logged;
    // The log may not have been used yet in this run: it is checked first (a damaged one is
    // started anew, and the log then followed is checked again).
    if (QFileInfo::exists(FChatLog.GetDatabaseFileName()))
        FChatLog.EnsureDatabase();
    if (QFileInfo::exists(FChatLog.GetDatabaseFileName())) {
        TChatLogDatabase log(FChatLog.GetDatabaseFileName(), TChatLogDatabase::omReadOnly);
        log.Execute("BEGIN");
        for (const TLogType logType : StoredTypes) {
            TChatLogStatement rows(
                log, QStringLiteral("SELECT ID, LangID, IfSendOut, LogTime, Nick, Computer, IP, "
                                    "First2Line FROM %1")
                         .arg(LogTableName(logType)));
            while (rows.Step()) {
                const qint64 id = rows.Integer(0);
                logged.emplace(logType, id);
                if (indexed.count({logType, id}))
                    continue;
                missing.push_back(TSource{logType, id, static_cast<quint16>(rows.Integer(1)),
                                          rows.Integer(2) != 0, rows.Text(3), rows.Text(4),
                                          rows.Text(5), rows.Text(6), rows.Text(7), QString(),
                                          true});
            }
        }
        log.Execute("COMMIT");
    }
    // Rows that the log no longer holds leave the index.
    std::map<TLogType, std::vector<qint64>> gone;
    for (const auto& [logType, id] : indexed)
        if (!logged.count({logType, id}))
            gone[static_cast<TLogType>(logType)].push_back(id);
    for (const auto& [logType, ids] : gone)
        Remove(index, logType, ids);
    // Missing rows go in in the order they were logged, so that the newest ends last.
    std::stable_sort(missing.begin(), missing.end(), [](const TSource& a, const TSource& b) {
        return a.LogTime != b.LogTime ? a.LogTime < b.LogTime : a.ID < b.ID;
    });
    const int total = static_cast<int>(missing.size());
    if (reportProgress)
        Q_EMIT RebuildProgress(0, total);
    for (std::size_t done = 0; done < missing.size(); done += RowsPerTransaction) {
        if (FStopping)
            return false;
        const std::size_t end = std::min(missing.size(), done + RowsPerTransaction);
        Index(index, std::vector<TSource>(std::make_move_iterator(missing.begin() + done),
                                          std::make_move_iterator(missing.begin() + end)));
        if (reportProgress)
            Q_EMIT RebuildProgress(static_cast<int>(end), total);
    }
    return true;
}

QString TChatLogSearch::BodyText(TLogType logType, quint16 langId, const QString& content) const {
    if (IsRtfCategory(logType) && FRtfText)
        return FRtfText(TChatLog::AnsiOf(langId, content), langId);
    return content;
}

QString TChatLogSearch::FileBodyText(TLogType logType, quint16 langId, qint64 id,
                                     const QString& first2Line, bool& found) const {
    QFile file(FChatLog.GetContentFileName(logType, id));
    found = file.open(QIODevice::ReadOnly);
    if (!found)
        return first2Line;
    const QByteArray bytes = file.readAll();
    if (IsRtfCategory(logType) && FRtfText)
        return FRtfText(bytes, langId);
    return TChatLog::TextOf(langId, bytes);
}

void TChatLogSearch::Index(TChatLogDatabase& index, const std::vector<TSource>& rows) {
    if (rows.empty())
        return;
    // The texts are made before the transaction, so that searches wait no longer than the
    // writing itself.
    std::vector<QString> bodies;
    bodies.reserve(rows.size());
    for (const TSource& row : rows) {
        bool found = true;
        bodies.push_back(row.FromFile
                             ? FileBodyText(row.LogType, row.LangID, row.ID, row.First2Line, found)
                             : BodyText(row.LogType, row.LangID, row.Content));
    }
    index.ExecuteRetrying("BEGIN IMMEDIATE", 10);
    {
        // A row indexed before (by a check that read it first) is replaced.
        TItemRemover old(index);
        TChatLogStatement item(index,
                               QStringLiteral("INSERT INTO Items (LogType, ID, SentOut, LogTime, "
                                              "Nick, Computer) VALUES (?1,?2,?3,?4,?5,?6)"));
        TChatLogStatement words(
            index, QStringLiteral("INSERT INTO Words (rowid, Names, Body) VALUES (?1,?2,?3)"));
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const TSource& row = rows[i];
            old.Remove(row.LogType, row.ID);
            item.Reset();
            item.Bind(1, static_cast<qint64>(row.LogType));
            item.Bind(2, row.ID);
            item.Bind(3, static_cast<qint64>(row.SentOut ? 1 : 0));
            item.Bind(4, row.LogTime);
            item.Bind(5, row.Nick);
            item.Bind(6, row.Computer);
            item.Run();
            words.Reset();
            words.Bind(1, index.LastInsertId());
            words.Bind(2, NamesOf(row.Nick, row.Computer, row.IP));
            words.Bind(3, bodies[i]);
            words.Run();
        }
    }
    index.ExecuteRetrying("COMMIT", 10);
}

void TChatLogSearch::Remove(TChatLogDatabase& index, TLogType logType,
                            const std::vector<qint64>& ids) {
    index.ExecuteRetrying("BEGIN IMMEDIATE", 10);
    {
        TItemRemover remover(index);
        for (const qint64 id : ids)
            remover.Remove(logType, id);
    }
    index.ExecuteRetrying("COMMIT", 10);
}

// --- Searching -------------------------------------------------------------------------------

QString TChatLogSearch::MatchQuery(const QString& words) {
    QStringList phrases;
    QString word;
    auto take = [&] {
        if (std::any_of(word.begin(), word.end(), [](QChar c) { return c.isLetterOrNumber(); }))
            phrases.append(QLatin1Char('"') +
                           word.replace(QLatin1Char('"'), QStringLiteral("\"\"")) +
                           QStringLiteral("\"*"));
        word.clear();
    };
    for (const QChar c : words) {
        if (c.isSpace())
            take();
        else
            word += c;
    }
    take();
    return phrases.join(QLatin1Char(' '));
}

bool TChatLogSearch::Search(const QString& words, const TLogSearchFilter& filter, int limit,
                            const std::function<bool(const TLogSearchHit&)>& each, QString* error) {
    EnsureOpen();
    const QString query = MatchQuery(words);
    if (query.isEmpty() || limit == 0 || !QFileInfo::exists(FIndexFileName))
        return true;
    try {
        auto index = OpenIndex(FIndexFileName, TChatLogDatabase::omReadOnly);
        QString sql = QStringLiteral(
            "SELECT Items.LogType, Items.ID, Items.SentOut, Items.LogTime, Items.Nick, "
            "Items.Computer, snippet(Words, -1, ?1, ?2, ?3, ?4) FROM Words JOIN Items ON "
            "Items.Seq=Words.rowid WHERE Words MATCH ?5");
        if (filter.LogType >= 0)
            sql += QStringLiteral(" AND Items.LogType=?6");
        if (filter.LogType == ltRelation)
            sql += QStringLiteral(" AND Items.Nick=?7");
        sql += QStringLiteral(" ORDER BY Words.rowid DESC");
        TChatLogStatement statement(*index, sql);
        statement.Bind(1, QString(MatchStart));
        statement.Bind(2, QString(MatchEnd));
        statement.Bind(3, QString(QChar(0x2026)));
        statement.Bind(4, static_cast<qint64>(SnippetTokens));
        statement.Bind(5, query);
        if (filter.LogType >= 0)
            statement.Bind(
                6, static_cast<qint64>(filter.LogType == ltRelation ? ltSingle : filter.LogType));
        if (filter.LogType == ltRelation)
            statement.Bind(7, filter.Nick);
        int found = 0;
        while ((limit < 0 || found < limit) && statement.Step()) {
            TLogSearchHit hit;
            hit.LogType = static_cast<TLogType>(statement.Integer(0));
            hit.ID = static_cast<qint32>(statement.Integer(1));
            hit.SentOut = statement.Integer(2) != 0;
            hit.LogTime = statement.Text(3);
            hit.Nick = statement.Text(4);
            hit.Computer = statement.Text(5);
            hit.Snippet = statement.Text(6);
            hit.Snippet.replace(QLatin1String("\r\n"), QLatin1String(" "));
            hit.Snippet.replace(QLatin1Char('\n'), QLatin1Char(' '));
            hit.Snippet.replace(QLatin1Char('\r'), QLatin1Char(' '));
            ++found;
            if (!each(hit))
                break;
        }
    } catch (const EChatLogError& failure) {
        if (error)
            *error = failure.Message();
        return false;
    }
    return true;
}

QList<TLogSearchHit> TChatLogSearch::Search(const QString& words, const TLogSearchFilter& filter,
                                            int limit) {
    QList<TLogSearchHit> hits;
    Search(words, filter, limit, [&hits](const TLogSearchHit& hit) {
        hits.append(hit);
        return true;
    });
    return hits;
}

std::optional<TLogSearchHit> TChatLogSearch::First(const QString& words,
                                                   const TLogSearchFilter& filter) {
    std::optional<TLogSearchHit> first;
    Search(words, filter, 1, [&first](const TLogSearchHit& hit) {
        first = hit;
        return false;
    });
    return first;
}
