#pragma once

#include "chatlog/ChatLogUnit.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

class TChatLogDatabase;

// One row found.
struct TLogSearchHit {
    TLogType LogType = ltSingle; // ltSingle to ltFile
    qint32 ID = 0;
    bool SentOut = false;
    QString LogTime; // as stored: "yyyy-MM-dd HH:mm:ss"
    QString Nick;
    QString Computer;
    // A piece of the names or the body around the words found, each found word between
    // TChatLogSearch::MatchStart and MatchEnd, cut text marked with "…", line ends as blanks.
    QString Snippet;
};

// Which rows are searched: every row (LogType -1), one category, or with ltRelation the
// single-message rows whose Nick is Nick.
struct TLogSearchFilter {
    int LogType = -1;
    QString Nick;
};

// Full-text search over the whole chat log: names (nickname, computer name, IP address) and the
// plain text of every row's content, in an SQLite FTS5 index of its own, "ChatDB/search.db"
// beside the log. The log itself is never changed by it.
//
// Nothing is opened and no thread runs until the index is first needed: Open (or EnsureOpen,
// or the first search) starts one worker thread that keeps the index from then on. It follows
// the log (TChatLog::SetFollower): rows the writer has stored are indexed, deleted rows leave
// the index, a log started anew is checked again. Opening checks the index in the background:
// a missing or damaged index is rebuilt from the log (RebuildProgress tells how far), one that
// has fallen behind (rows logged or deleted while nothing followed, before it was opened too)
// is brought level. Searching runs on the calling thread with a connection of its own and may
// go on while the worker writes.
//
// Words are matched as the index splits text: letters and digits outside Chinese, Japanese and
// similar scripts form words (case and accents ignored), every character of those scripts is a
// word of its own, so that a Chinese word matches wherever its characters stand together.
// Every word of a search must occur; each matches the words of the log that begin with it.
class TChatLogSearch : public QObject, public IChatLogFollower {
    Q_OBJECT
public:
    // The plain text of an RTF body written by a sender of a language id, without pictures.
    using TRtfTextReader = std::function<QString(const QByteArray& rtf, quint16 langId)>;

    static constexpr QChar MatchStart = QChar(0x0002);
    static constexpr QChar MatchEnd = QChar(0x0003);

    // The index of `chatLog` (which must outlive this object); `rtfText` reads the bodies of
    // single and group messages. Touches no file and starts no thread.
    TChatLogSearch(TChatLog& chatLog, TRtfTextReader rtfText);
    // Stops following and ends the worker; work not done is found again by the next Open.
    ~TChatLogSearch() override;

    QString GetIndexFileName() const;
    // Follows the log from now on and starts checking the index (rebuilding or bringing it
    // level); returns at once.
    void Open();
    // Open, the first time only: for whoever needs the index (the log window, a search).
    void EnsureOpen();
    // Whether the index was opened (Open, EnsureOpen, Rebuild or a search).
    bool IsOpen() const { return FOpened.load(); }
    // Follows the log from now on and starts building the index anew from it; returns at once.
    void Rebuild();
    // Waits until the work handed to the worker so far is done. From any thread.
    void Flush();
    // Whether the index is complete: false before the first check and while it is rebuilt.
    bool IsReady() const { return FReady.load(); }

    // Rows that hold every word of `words`, newest first, at most `limit` (all when negative),
    // each handed to `each` as soon as it is found; `each` returns false to stop. False after
    // an error of the index (its message in `error`); no words, or no index yet, find nothing.
    // Opens the index when it was not (EnsureOpen): until IsReady, what the index held before
    // is searched (Flush waits for it to be complete).
    bool Search(const QString& words, const TLogSearchFilter& filter, int limit,
                const std::function<bool(const TLogSearchHit&)>& each, QString* error = nullptr);
    QList<TLogSearchHit> Search(const QString& words, const TLogSearchFilter& filter = {},
                                int limit = -1);
    // The newest row found, as soon as it is found.
    std::optional<TLogSearchHit> First(const QString& words, const TLogSearchFilter& filter = {});

    // The FTS5 query of what the user typed: every word a quoted phrase (quotes doubled) that
    // matches as a prefix, so that no operator, column name or bracket of the input acts as
    // one; words without a letter or digit are left out. Empty when nothing is left.
    static QString MatchQuery(const QString& words);

    // IChatLogFollower, called by the chat log.
    void ItemsLogged(const std::vector<TLoggedItem>& items) override;
    void ItemsDeleted(TLogType logType, const std::vector<qint64>& ids) override;
    void LogReplaced() override;

Q_SIGNALS:
    // While the index is rebuilt: rows indexed so far of `total`. From the worker thread.
    void RebuildProgress(int done, int total);
    // The index is complete (after a check or a rebuild). From the worker thread.
    void Ready();
    // The index could not be read, built or written: the engine's or the system's message.
    void Error(const QString& text);

private:
    enum TJobKind { jkCheck, jkRebuild, jkIndex, jkRemove };
    struct TJob {
        TJobKind Kind = jkCheck;
        std::vector<TLoggedItem> Items;
        TLogType LogType = ltSingle;
        std::vector<qint64> IDs;
    };
    struct TSource; // one row of the log to index

    // From now on rows the log writes or deletes come here as jobs.
    void Follow();

    void Post(TJob job);
    void Run();
    void Do(TJob& job);
    void Check();
    void RebuildIndex();
    // Makes the index hold exactly the log's rows; false when stopped.
    bool Level(TChatLogDatabase& index, bool reportProgress);
    void Index(TChatLogDatabase& index, const std::vector<TSource>& rows);
    void Remove(TChatLogDatabase& index, TLogType logType, const std::vector<qint64>& ids);
    // Opens the index of the file; null when the file is missing, damaged or of another layout.
    std::unique_ptr<TChatLogDatabase> OpenChecked() const;
    QString BodyText(TLogType logType, quint16 langId, const QString& content) const;
    QString FileBodyText(TLogType logType, quint16 langId, qint64 id, const QString& first2Line,
                         bool& found) const;

    TChatLog& FChatLog;
    TRtfTextReader FRtfText;
    QString FIndexFileName;
    std::atomic<bool> FReady{false};
    std::atomic<bool> FOpened{false};

    std::mutex FLock;
    std::condition_variable FChanged;
    std::deque<TJob> FJobs;
    bool FBusy = false;
    std::atomic<bool> FStopping{false};
    std::thread FWorker; // started with the first job

    std::unique_ptr<TChatLogDatabase> FIndex; // the worker's connection
};
