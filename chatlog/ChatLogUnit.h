#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

// The chat log: one row per message, broadcast and file transfer sent or received, kept in the
// SQLite database "ChatDB/chatlog.db" of the user data folder, plus one content file per row,
// "ChatDB/Content/<ID>.<type name>.db", holding the event's full content.
//
// How text is stored. The program works in Unicode; the rows keep the ANSI meaning that peers
// exchange. The database columns are SQLite TEXT (UTF-8). A content file holds the content as
// the bytes of the code page of the row's language id (CP936 for 2052, CP950 for 1028, ...,
// see TAnsiCodec::CodePageOfLangId), which is what the sender typed and what the files of
// earlier installations hold. Reading a row back decodes with that code page again, unless the
// GB2312/Big5 conversion applies to the row: then the bytes are converted and decoded with the
// own code page. Exports write the program's own texts (titles, header lines) in the own code
// page and copy the content files' bytes unchanged.
//
// Threads. Inserting never blocks: InsertLog hands the row to one writer thread
// (TChatLogInsertDBThread) that writes rows in the order they were handed over, in
// transactions, waits while another connection holds the database, and then writes the
// content files. At start CheckDatabase only creates a missing database (TChatLogCreateDBThread);
// rows handed over while it runs wait for it. A database that exists is not opened at start:
// the first use of the log in a run (writing, listing, reading, deleting, exporting,
// compacting, the search index) checks it once (EnsureDatabase) and replaces it when damaged.
// Every other operation runs on the calling thread with a connection of its own, closed before
// it returns, and needs no event loop. What the threads report is delivered as posted messages
// to this object, so it arrives once the thread that made ChatLog() runs its event loop.
//
// Errors of listing, deleting, exporting and compacting are shown in error boxes
// (TUtilities::ShowMessageBox) owned by the window that asked, and so is a failed creation.
// What the user must hear of while rows are being logged (a damaged database put aside, rows
// that cannot be written and wait for another try, content files that cannot be written) is
// announced by the signal Error, on the thread of this object. Rows that still cannot be
// written at the end of a run (FlushAtExit, or the destructor) are not dropped: they are saved
// to a text file beside the database (ChatLogUnsavedUnit), and Error tells where.

// The chat log categories. Rows are stored with values 1 to 4; ltRelation means the rows of the
// single-message table that belong to one peer.
enum TLogType { ltRelation = 0, ltSingle = 1, ltBroadcast = 2, ltGroup = 3, ltFile = 4 };

// The enumerator's name without its prefix: "Relation", "Single", "Broadcast", "Group", "File".
QString LogTypeName(TLogType logType);
// The table of a category: "Message", "Message", "Broadcast", "GroupMsg", "File".
QString LogTableName(TLogType logType);

// The record behind one listed row.
struct TLogListItem {
    qint32 ID = 0;
    bool SentOut = false;
};

// A list that the chat log fills: the owner-drawn lists of the windows and the plain list of
// the headless peer implement it. The list owns the records of its items.
class ILogListSink {
public:
    virtual ~ILogListSink() = default;
    virtual int Count() const = 0;
    virtual void InsertItem(int index, const QString& text,
                            std::unique_ptr<TLogListItem> record) = 0;
    // The record of an item, null when the index is out of range.
    virtual TLogListItem* Record(int index) const = 0;
    // Removes one item and frees its record.
    virtual void RemoveItem(int index) = 0;
    // Removes every item and frees the records.
    virtual void Clear() = 0;
};

// A list of items held in memory (the headless peer, the tests).
class TLogItemList : public ILogListSink {
public:
    int Count() const override { return static_cast<int>(FItems.size()); }
    void InsertItem(int index, const QString& text, std::unique_ptr<TLogListItem> record) override;
    TLogListItem* Record(int index) const override;
    void RemoveItem(int index) override;
    void Clear() override { FItems.clear(); }

    QString Text(int index) const;
    // Moves every item of `rows` in front of this list's items; `rows` ends empty.
    void TakeInFront(TLogItemList& rows);

private:
    struct TEntry {
        QString Text;
        std::unique_ptr<TLogListItem> Record;
    };
    std::vector<TEntry> FItems;
};

// One row as the writer has just stored it.
struct TLoggedItem {
    TLogType LogType = ltSingle; // ltSingle to ltFile
    qint64 ID = 0;
    quint16 LangID = 0;
    bool SentOut = false;
    QString LogTime; // as stored: "yyyy-MM-dd HH:mm:ss"
    QString Nick;
    QString Computer;
    QString IP;
    QString First2Line;
    QString Content; // the text handed to InsertLog
};

// Whoever keeps something derived from the rows (the search index) hears here what changes.
// Calls come from the thread that made the change and must return quickly.
class IChatLogFollower {
public:
    virtual ~IChatLogFollower() = default;
    // Rows just committed, with their content files written, in the order they were written.
    virtual void ItemsLogged(const std::vector<TLoggedItem>& items) = 0;
    // Rows deleted together with their content files; logType is ltSingle to ltFile.
    virtual void ItemsDeleted(TLogType logType, const std::vector<qint64>& ids) = 0;
    // The database was found damaged and a new one started in its place.
    virtual void LogReplaced() = 0;
};

class TChatLogCreateDBThread;
class TChatLogInsertDBThread;
struct TChatLogPreparation;
struct TChatLogRow;
struct TChatLogUnwritten;

class TChatLog : public QObject {
    Q_OBJECT
public:
    // The program folder ends with "/".
    explicit TChatLog(const QString& programFolder);
    ~TChatLog() override;

    QString GetDatabaseFileName() const;
    // The address the engine opens: an SQLite URI of the database file.
    QString GetConnectionString() const;
    QString GetContentFolder() const;
    // "<content folder><ID>.<type name>.db"; ltRelation names the file of ltSingle.
    QString GetContentFileName(TLogType logType, qint64 id) const;

    // When the database file is missing, starts creating it; returns at once. A file that
    // exists is left alone here: it is checked when the log is first used (EnsureDatabase).
    void CheckDatabase();
    // The first call in a run checks the database (TChatLogCreateDBThread::Prepare): a missing
    // one is created, a damaged one put aside (reported as crDamaged through Error) and started
    // anew. Later calls return at once once that succeeded. From any thread; concurrent callers
    // wait for the one that checks. False, with the engine's or the system's message in
    // `error`, when the database cannot be made ready.
    bool EnsureDatabase(QString* error = nullptr) const;
    // Prepares the database again (the writer found it damaged or gone), reporting a database
    // put aside as EnsureDatabase does.
    TChatLogPreparation PrepareDatabase() const;
    // Hands one row to the writer and returns at once. Nothing happens for ltRelation.
    void InsertLog(TLogType logType, quint16 langId, bool sentOut, bool broadcast,
                   const QDateTime& logTime, const QString& nick, const QString& computer,
                   const QString& ip, const QString& first2Line, const QString& content);
    // A received row whose content is the bytes as they came, in the code page of `langId`:
    // they are written as they are, and nothing is converted on the calling thread. `holding`
    // is kept alive until the row is written.
    void InsertReceivedLog(TLogType logType, quint16 langId, bool broadcast,
                           const QDateTime& logTime, const QString& nick, const QString& computer,
                           const QString& ip, const QString& first2Line,
                           const QByteArray& contentBytes,
                           std::shared_ptr<const void> holding = nullptr);
    // Waits until the check (if one runs) has ended and every row handed over so far has been
    // written or tried and kept for another try. From any thread.
    void Flush();
    // Flush for the end of a run, while someone still listens to Error: the kept rows are
    // tried once more, and those that still cannot be written are saved to a text file and
    // reported through Error at once, on the calling thread (the thread of this object). Rows
    // handed over later are written as usual.
    void FlushAtExit();
    // Rows kept for another try after their writing failed.
    int PendingCount() const;
    // Sets (or, with null, removes) the one follower; from any thread. Once this returns, the
    // follower removed is called no more.
    void SetFollower(IChatLogFollower* follower);
    // Rewrites the database into "chatlog.db.bak" and puts that in its place. Rows handed over
    // meanwhile wait. False after an error (shown in an error box owned by `owner`).
    bool CompactDatabase(QObject* owner);

    // Lists the rows of a category whose ID is greater than afterId, newest at index 0, in front
    // of the items already in the list. For ltRelation the key is the nickname (byNickname) or
    // the computer name, which is then matched together with the IP address. False after a
    // database error (shown); items listed before it stay.
    bool LoadLogList(QObject* owner, bool byNickname, ILogListSink& list, const QString& ip,
                     const QString& key, TLogType logType, qint32 afterId) const;
    // How a listed row's first line is made: the translated template ("To %s Time %s%s%s", ...)
    // filled with the listed name, the time text, a line break and the row's summary.
    static QString ListHeaderFormat(TLogType logType, bool sentOut);
    // The name in a listed row's first line: Nick alone for group rows and sent broadcasts,
    // otherwise "Nick(Computer)".
    static QString ListedName(TLogType logType, bool sentOut, const QString& nick,
                              const QString& computer);
    static void AddListItem(qint32 id, bool sentOut, ILogListSink& list, const QString& text);
    static void ClearLogList(ILogListSink& list);
    static void RemoveListItem(int index, ILogListSink& list);

    // The content of one row. Throws EChatLogError (the file-open error) when its content file
    // cannot be read, and for a broadcast row whose language id cannot be read.
    QString LoadContent(TLogType logType, qint32 id) const;
    // Deletes one row and its content file.
    bool DeleteLog(QObject* owner, qint32 id, TLogType logType) const;
    // Deletes every row of a category (for ltRelation: of the nickname, or of the computer
    // name alone) and their content files.
    bool DeleteAllLogs(QObject* owner, bool byNickname, TLogType logType, const QString& key) const;
    // Writes a category (for ltRelation: the key's rows) to a file: RTF for ltRelation, ltSingle
    // and ltGroup, plain text for ltBroadcast and ltFile; lines end with CR LF.
    bool ExportLog(QObject* owner, bool byNickname, TLogType logType, const QString& fileName,
                   const QString& key) const;
    // Appends every distinct Nick of the single-message table.
    bool GetNickList(QObject* owner, QStringList& list) const;

    // A stored LogTime as the user reads it: the locale's short date and long time.
    static QString LogTimeText(const QString& storedLogTime);
    // How a date and time is stored in LogTime: "yyyy-MM-dd HH:mm:ss", local time.
    static QString StoredLogTime(const QDateTime& logTime);
    // Text as the bytes of the code page of a language id, and back.
    static QByteArray AnsiOf(quint16 langId, const QString& text);
    static QString TextOf(quint16 langId, const QByteArray& bytes);
    // The database password of the build (SQLite files have none; kept for the setting's sake).
    // Never shown or logged.
    static QString DatabasePassword();

Q_SIGNALS:
    // A failure of logging, translated, for the user.
    void Error(const QString& text);

protected:
    bool event(QEvent* event) override;

private:
    void ShowError(QObject* owner, const QString& text) const;
    void CheckFinished(const TChatLogPreparation& outcome);
    // From any thread: delivers one report, concerning `count` rows, to this object's thread.
    void Report(int kind, const QString& argument, int count = 1) const;
    // Saves rows the writer gave up on to a text file and says so through Error.
    void SaveUnwritten(const TChatLogUnwritten& unwritten);
    // Prepare with FPrepareLock held: reports a database put aside, remembers success.
    TChatLogPreparation PrepareHeld() const;
    // EnsureDatabase for the readers, when the file exists: throws EChatLogError with the
    // message.
    void RequireDatabase() const;
    QString DisplayText(quint16 langId, const QString& text) const;
    QByteArray ReadContentFile(TLogType logType, qint64 id) const;
    void NotifyWritten(const std::vector<std::pair<qint64, const TChatLogRow*>>& written);
    void NotifyDeleted(TLogType logType, const std::vector<qint64>& ids) const;
    void NotifyReplaced() const;

    QString FProgramFolder;
    mutable std::mutex FFollowerLock;
    IChatLogFollower* FFollower = nullptr;
    // Held while the database is prepared; FPrepared tells that it was, in this run.
    mutable std::mutex FPrepareLock;
    mutable std::atomic<bool> FPrepared{false};
    std::unique_ptr<TChatLogInsertDBThread> FWriter;
    std::unique_ptr<TChatLogCreateDBThread> FCreator;
};

// The single chat log, made on first use for the user data folder.
TChatLog* ChatLog();
// Frees it after writing what is queued (program end, tests).
void ReleaseChatLog();
