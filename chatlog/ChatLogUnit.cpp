#include "chatlog/ChatLogUnit.h"

#include "chatlog/ChatLogDatabaseUnit.h"
#include "chatlog/ChatLogFormatUnit.h"
#include "chatlog/ChatLogThreadUnit.h"
#include "chatlog/ChatLogUnsavedUnit.h"
#include "env/MsgLangUnit.h"
#include "env/UILangUnit.h"
#include "env/UtilsUnit.h"
#include "platform/AnsiCodec.h"
#include "platform/DurableFile.h"
#include "platform/GlobalInstance.h"
#include "platform/TextFormat.h"
#include "platform/WindowMessages.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#ifndef BREVIO_CHATLOG_PASSWORD
#define BREVIO_CHATLOG_PASSWORD "KTM_350481"
#endif

namespace {

// Deliver the error of a failed creation, and the reports of the threads, from the thread
// that met them to this object's thread.
constexpr int CreationFailedMessage = 0x6101;
constexpr int ReportMessage = 0x6102;

struct TChatLogErrorRecord : TMessageRecord {
    explicit TChatLogErrorRecord(QString text, int kind = 0, int count = 1)
        : Text(std::move(text)), Kind(kind), Count(count) {}
    QString Text;
    int Kind;
    int Count; // the rows concerned
};

const QByteArray LineEnd = QByteArrayLiteral("\r\n");

bool IsAscii(const QString& text) {
    for (const QChar c : text)
        if (c.unicode() >= 0x80)
            return false;
    return true;
}

bool IsAscii(const QByteArray& bytes) {
    for (const char c : bytes)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

// The lines of a text file as a reader of text files takes them: each ends at CR LF, LF or CR.
QList<QByteArray> SplitLines(const QByteArray& bytes) {
    QList<QByteArray> lines;
    qsizetype start = 0;
    const qsizetype size = bytes.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char c = bytes[i];
        if (c != '\r' && c != '\n')
            continue;
        lines.append(bytes.mid(start, i - start));
        if (c == '\r' && i + 1 < size && bytes[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    if (start < size)
        lines.append(bytes.mid(start));
    return lines;
}

// The first line of a stored RTF document without the document's opening brace and header
// control words: the first "{" goes, then everything before the next "{".
QByteArray UnwrapFirstLine(QByteArray line) {
    const qsizetype first = line.indexOf('{');
    if (first >= 0)
        line.remove(0, first + 1);
    const qsizetype next = line.indexOf('{');
    if (next > 0)
        line.remove(0, next);
    return line;
}

QString NativePath(const QString& path) {
    return QDir::toNativeSeparators(path);
}

// The part of a statement that picks one peer's rows of the single-message table.
QString KeyCondition(TLogType logType, bool byNickname, bool withIP) {
    if (logType != ltRelation)
        return QString();
    if (byNickname)
        return QStringLiteral(" WHERE Nick=?");
    return withIP ? QStringLiteral(" WHERE Computer=? AND IP=?")
                  : QStringLiteral(" WHERE Computer=?");
}

bool IsRtfCategory(TLogType logType) {
    return logType == ltRelation || logType == ltSingle || logType == ltGroup;
}

// Plain text as RTF text: the control characters "\", "{" and "}" escaped, everything beyond
// ASCII as "\uN?" (N the signed 16-bit UTF-16 unit, "?" the one fallback character of \uc1),
// so that the bytes written are ASCII whatever the code page.
QByteArray RtfText(const QString& text) {
    QByteArray result;
    result.reserve(text.size() + 16);
    for (const QChar c : text) {
        const char16_t unit = c.unicode();
        if (unit == u'\\' || unit == u'{' || unit == u'}') {
            result += '\\';
            result += static_cast<char>(unit);
        } else if (unit < 0x80) {
            result += static_cast<char>(unit);
        } else {
            result += "\\u";
            result += QByteArray::number(static_cast<qint16>(unit));
            result += '?';
        }
    }
    return result;
}

} // namespace

QString LogTypeName(TLogType logType) {
    switch (logType) {
    case ltRelation:
        return QStringLiteral("Relation");
    case ltSingle:
        return QStringLiteral("Single");
    case ltBroadcast:
        return QStringLiteral("Broadcast");
    case ltGroup:
        return QStringLiteral("Group");
    case ltFile:
        return QStringLiteral("File");
    }
    return QString();
}

QString LogTableName(TLogType logType) {
    switch (logType) {
    case ltRelation:
    case ltSingle:
        return QStringLiteral("Message");
    case ltBroadcast:
        return QStringLiteral("Broadcast");
    case ltGroup:
        return QStringLiteral("GroupMsg");
    case ltFile:
        return QStringLiteral("File");
    }
    return QString();
}

// --- The in-memory list ----------------------------------------------------------------------

void TLogItemList::InsertItem(int index, const QString& text,
                              std::unique_ptr<TLogListItem> record) {
    index = std::clamp(index, 0, Count());
    FItems.insert(FItems.begin() + index, TEntry{text, std::move(record)});
}

TLogListItem* TLogItemList::Record(int index) const {
    return index >= 0 && index < Count() ? FItems[static_cast<std::size_t>(index)].Record.get()
                                         : nullptr;
}

void TLogItemList::RemoveItem(int index) {
    if (index >= 0 && index < Count())
        FItems.erase(FItems.begin() + index);
}

void TLogItemList::TakeInFront(TLogItemList& rows) {
    FItems.insert(FItems.begin(), std::make_move_iterator(rows.FItems.begin()),
                  std::make_move_iterator(rows.FItems.end()));
    rows.FItems.clear();
}

QString TLogItemList::Text(int index) const {
    return index >= 0 && index < Count() ? FItems[static_cast<std::size_t>(index)].Text : QString();
}

// --- The chat log ----------------------------------------------------------------------------

TChatLog::TChatLog(const QString& programFolder)
    : FProgramFolder(programFolder),
      FWriter(std::make_unique<TChatLogInsertDBThread>(
          *this,
          [this](TChatLogReport kind, const QString& argument, int count) {
              Report(kind, argument, count);
          },
          [this](const std::vector<std::pair<qint64, const TChatLogRow*>>& written) {
              NotifyWritten(written);
          })) {}

TChatLog::~TChatLog() {
    if (FCreator)
        FCreator->wait();
    // The writer writes what is queued and ends; what it could not write is saved elsewhere.
    SaveUnwritten(FWriter->Stop());
}

QString TChatLog::GetDatabaseFileName() const {
    return Fmt(QStringLiteral("%s%s%s"), FProgramFolder, QStringLiteral("ChatDB/"),
               QStringLiteral("chatlog.db"));
}

QString TChatLog::GetConnectionString() const {
    return QUrl::fromLocalFile(GetDatabaseFileName()).toString();
}

QString TChatLog::GetContentFolder() const {
    return FProgramFolder + QStringLiteral("ChatDB/Content/");
}

QString TChatLog::GetContentFileName(TLogType logType, qint64 id) const {
    return Fmt(QStringLiteral("%s%s.%s.db"), GetContentFolder(), id,
               LogTypeName(logType == ltRelation ? ltSingle : logType));
}

QString TChatLog::DatabasePassword() {
    return QStringLiteral(BREVIO_CHATLOG_PASSWORD);
}

void TChatLog::CheckDatabase() {
    if (FCreator) {
        if (FCreator->isRunning())
            return;
        FCreator->wait();
    }
    if (QFileInfo::exists(GetDatabaseFileName()))
        return;
    FWriter->Hold();
    FCreator = std::make_unique<TChatLogCreateDBThread>(
        *this, [this](const TChatLogPreparation& outcome) { CheckFinished(outcome); });
    FCreator->start();
}

TChatLogPreparation TChatLog::PrepareHeld() const {
    TChatLogPreparation outcome =
        TChatLogCreateDBThread::Prepare(GetDatabaseFileName(), GetContentFolder());
    if (!outcome.MovedTo.isEmpty())
        Report(crDamaged, outcome.MovedTo);
    if (outcome.Error.isEmpty())
        FPrepared = true;
    return outcome;
}

TChatLogPreparation TChatLog::PrepareDatabase() const {
    const std::lock_guard<std::mutex> lock(FPrepareLock);
    return PrepareHeld();
}

bool TChatLog::EnsureDatabase(QString* error) const {
    if (FPrepared)
        return true;
    const std::lock_guard<std::mutex> lock(FPrepareLock);
    // Another caller may have prepared it while this one waited.
    if (FPrepared)
        return true;
    const TChatLogPreparation outcome = PrepareHeld();
    if (error)
        *error = outcome.Error;
    return outcome.Error.isEmpty();
}

void TChatLog::RequireDatabase() const {
    // A reader never makes a missing database: opening it reports that it is not there.
    if (FPrepared || !QFileInfo::exists(GetDatabaseFileName()))
        return;
    QString error;
    if (!EnsureDatabase(&error))
        throw EChatLogError(error);
}

void TChatLog::CheckFinished(const TChatLogPreparation& outcome) {
    if (!outcome.Error.isEmpty())
        PostWindowMessage(this, CreationFailedMessage, 0, 0,
                          std::make_unique<TChatLogErrorRecord>(outcome.Error));
    FWriter->Release();
}

void TChatLog::SetFollower(IChatLogFollower* follower) {
    const std::lock_guard<std::mutex> lock(FFollowerLock);
    FFollower = follower;
}

void TChatLog::NotifyWritten(const std::vector<std::pair<qint64, const TChatLogRow*>>& written) {
    const std::lock_guard<std::mutex> lock(FFollowerLock);
    if (!FFollower)
        return;
    std::vector<TLoggedItem> items;
    items.reserve(written.size());
    for (const auto& [id, row] : written)
        items.push_back(TLoggedItem{row->LogType, id, row->LangID, row->SentOut,
                                    StoredLogTime(row->LogTime), row->Nick, row->Computer, row->IP,
                                    row->First2Line, ContentText(*row)});
    FFollower->ItemsLogged(items);
}

void TChatLog::NotifyDeleted(TLogType logType, const std::vector<qint64>& ids) const {
    const std::lock_guard<std::mutex> lock(FFollowerLock);
    if (FFollower && !ids.empty())
        FFollower->ItemsDeleted(logType == ltRelation ? ltSingle : logType, ids);
}

void TChatLog::NotifyReplaced() const {
    const std::lock_guard<std::mutex> lock(FFollowerLock);
    if (FFollower)
        FFollower->LogReplaced();
}

void TChatLog::Report(int kind, const QString& argument, int count) const {
    if (kind == crDamaged)
        NotifyReplaced();
    // Posting to this object changes nothing of it until its own thread takes the message.
    PostWindowMessage(const_cast<TChatLog*>(this), ReportMessage, 0, 0,
                      std::make_unique<TChatLogErrorRecord>(argument, kind, count));
}

bool TChatLog::event(QEvent* event) {
    const int type = event->type();
    if (type != CreationFailedMessage && type != ReportMessage)
        return QObject::event(event);
    auto* message = static_cast<TWindowMessage*>(event);
    const auto record = message->TakeRecord<TChatLogErrorRecord>();
    if (!record)
        return true;
    if (type == CreationFailedMessage) {
        ShowError(nullptr, record->Text);
        return true;
    }
    const QString argument = NativePath(record->Text);
    switch (record->Kind) {
    case crDamaged:
        Q_EMIT Error(Fmt(Translate(QStringLiteral("The chat log database was damaged. It was kept "
                                                  "as %s and a new one was started.")),
                         argument));
        break;
    case crInsertFailed:
        Q_EMIT Error(Fmt(Translate(QStringLiteral("The chat log cannot save new entries: %s. "
                                                  "They are kept and will be saved later.")),
                         record->Text));
        break;
    default:
        if (record->Count == 1)
            Q_EMIT Error(Fmt(Translate(QStringLiteral("The content of a chat log entry could not "
                                                      "be saved: %s")),
                             record->Text));
        else
            Q_EMIT Error(Fmt(Translate(QStringLiteral("The content of %d chat log entries could "
                                                      "not be saved. The first failure: %s")),
                             record->Count, record->Text));
        break;
    }
    return true;
}

void TChatLog::ShowError(QObject* owner, const QString& text) const {
    Utilities()->ShowMessageBox(owner, false, mbError, text);
}

void TChatLog::InsertLog(TLogType logType, quint16 langId, bool sentOut, bool broadcast,
                         const QDateTime& logTime, const QString& nick, const QString& computer,
                         const QString& ip, const QString& first2Line, const QString& content) {
    if (logType == ltRelation || logType > ltFile)
        return;
    FWriter->Enqueue(TChatLogRow{logType,
                                 langId,
                                 sentOut,
                                 broadcast,
                                 logTime,
                                 nick,
                                 computer,
                                 ip,
                                 first2Line,
                                 content,
                                 {},
                                 {}});
}

void TChatLog::InsertReceivedLog(TLogType logType, quint16 langId, bool broadcast,
                                 const QDateTime& logTime, const QString& nick,
                                 const QString& computer, const QString& ip,
                                 const QString& first2Line, const QByteArray& contentBytes,
                                 std::shared_ptr<const void> holding) {
    if (logType == ltRelation || logType > ltFile)
        return;
    FWriter->Enqueue(TChatLogRow{logType, langId, false, broadcast, logTime, nick, computer, ip,
                                 first2Line, QString(), contentBytes, std::move(holding)});
}

void TChatLog::Flush() {
    FWriter->Flush();
}

void TChatLog::FlushAtExit() {
    FWriter->Flush();
    SaveUnwritten(FWriter->TryKeptOnceMore());
}

void TChatLog::SaveUnwritten(const TChatLogUnwritten& unwritten) {
    if (unwritten.Rows.empty())
        return;
    // Beside the database, or in the program folder when the database's folder is unusable.
    const TUnsavedFile saved = SaveUnsavedRows(
        unwritten.Rows, {QFileInfo(GetDatabaseFileName()).absolutePath(), FProgramFolder});
    const int count = static_cast<int>(unwritten.Rows.size());
    if (saved.Error.isEmpty())
        Q_EMIT Error(Fmt(Translate(QStringLiteral("The chat log could not save %d of its "
                                                  "entries: %s. They were written to %s.")),
                         count, unwritten.Reason, NativePath(saved.FileName)));
    else
        Q_EMIT Error(Fmt(Translate(QStringLiteral("The chat log could not save %d of its "
                                                  "entries: %s. They could not be written to a "
                                                  "file either and are lost: %s")),
                         count, unwritten.Reason, saved.Error));
}

int TChatLog::PendingCount() const {
    return static_cast<int>(FWriter->PendingCount());
}

bool TChatLog::CompactDatabase(QObject* owner) {
    const QString fileName = GetDatabaseFileName();
    const QString backup = fileName + QStringLiteral(".bak");
    const QByteArray backupPath = QFile::encodeName(backup);
    bool backupIsOurs = false;
    try {
        RequireDatabase();
    } catch (const EChatLogError& error) {
        ShowError(owner, error.Message());
        return false;
    }
    FWriter->Suspend();
    try {
        // The copy must start as a new, empty file (readable by the owner only); one left over
        // from an interrupted compaction stops the compaction.
        const int fd =
            ::open(backupPath.constData(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
        if (fd < 0)
            throw EChatLogError(Fmt(QStringLiteral("%s: %s"), NativePath(backup),
                                    QString::fromLocal8Bit(std::strerror(errno))));
        ::close(fd);
        backupIsOurs = true;
        {
            TChatLogDatabase database(fileName, TChatLogDatabase::omReadWrite);
            TChatLogStatement vacuum(database, QStringLiteral("VACUUM INTO ?"));
            vacuum.Bind(1, backup);
            vacuum.Run();
        }
        // The copy is on the disk before it takes the log's name, and the new name before the
        // compaction counts as done: a power loss leaves the old log or the whole new one.
        if (!DurableFile::Replace(backup, fileName))
            throw EChatLogError(Fmt(QStringLiteral("%s: %s"), NativePath(fileName),
                                    QString::fromLocal8Bit(std::strerror(errno))));
    } catch (const EChatLogError& error) {
        if (backupIsOurs)
            ::unlink(backupPath.constData());
        FWriter->Resume();
        ShowError(owner, error.Message());
        return false;
    }
    FWriter->Resume();
    return true;
}

// --- Text ------------------------------------------------------------------------------------

QString TChatLog::StoredLogTime(const QDateTime& logTime) {
    return logTime.toString(StoredTimeFormat);
}

QString TChatLog::LogTimeText(const QString& storedLogTime) {
    return TLogTimeFormat().Text(storedLogTime);
}

QByteArray TChatLog::AnsiOf(quint16 langId, const QString& text) {
    if (IsAscii(text))
        return text.toLatin1();
    return TAnsiCodec(TAnsiCodec::CodePageOfLangId(langId)).FromUnicode(text);
}

QString TChatLog::TextOf(quint16 langId, const QByteArray& bytes) {
    if (IsAscii(bytes))
        return QString::fromLatin1(bytes);
    return TAnsiCodec(TAnsiCodec::CodePageOfLangId(langId)).ToUnicode(bytes);
}

// Text of a row written on a computer of another Chinese script, converted for this one.
QString TChatLog::DisplayText(quint16 langId, const QString& text) const {
    TMessageLang* messageLang = MessageLang();
    if (!messageLang->NeedsConversion(langId))
        return text;
    return TextOf(messageLang->LocalLangId(),
                  messageLang->ConvertFromSender(langId, AnsiOf(langId, text)));
}

QByteArray TChatLog::ReadContentFile(TLogType logType, qint64 id) const {
    const QString fileName = GetContentFileName(logType, id);
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw EChatLogError(Fmt(Translate(QStringLiteral("Cannot open file \"%s\". %s")),
                                NativePath(fileName), file.errorString()));
    return file.readAll();
}

// --- Reading ---------------------------------------------------------------------------------

QString TChatLog::ListHeaderFormat(TLogType logType, bool sentOut) {
    switch (logType) {
    case ltGroup:
        return Translate(QStringLiteral("<Group>To %s Time %s%s%s"));
    case ltBroadcast:
        return sentOut ? Translate(QStringLiteral("<Broadcast>To %s Time %s%s%s"))
                       : Translate(QStringLiteral("<Broadcast>From %s Time %s%s%s"));
    default:
        return sentOut ? Translate(QStringLiteral("To %s Time %s%s%s"))
                       : Translate(QStringLiteral("From %s Time %s%s%s"));
    }
}

QString TChatLog::ListedName(TLogType logType, bool sentOut, const QString& nick,
                             const QString& computer) {
    if (logType == ltGroup || (logType == ltBroadcast && sentOut))
        return nick;
    QString name;
    name.reserve(nick.size() + computer.size() + 2);
    name += nick;
    name += QLatin1Char('(');
    name += computer;
    name += QLatin1Char(')');
    return name;
}

bool TChatLog::LoadLogList(QObject* owner, bool byNickname, ILogListSink& list, const QString& ip,
                           const QString& key, TLogType logType, qint32 afterId) const {
    struct TReadItem {
        qint32 ID;
        bool SentOut;
        QString Text;
    };
    std::vector<TReadItem> read;
    QString error;
    try {
        RequireDatabase();
        TChatLogDatabase database(GetDatabaseFileName(), TChatLogDatabase::omReadWrite);
        QString sql = Fmt(QStringLiteral("SELECT ID,LangID,IfSendOut,LogTime,Nick,Computer,"
                                         "First2Line FROM %s"),
                          LogTableName(logType)) +
                      KeyCondition(logType, byNickname, true);
        sql += logType == ltRelation ? QStringLiteral(" AND ID>? ORDER BY ID")
                                     : QStringLiteral(" WHERE ID>? ORDER BY ID");
        TChatLogStatement query(database, sql);
        int parameter = 1;
        if (logType == ltRelation) {
            query.Bind(parameter++, key);
            if (!byNickname)
                query.Bind(parameter++, ip);
        }
        query.Bind(parameter, static_cast<qint64>(afterId));

        const TPreparedFormat sentFormat(ListHeaderFormat(logType, true));
        const TPreparedFormat receivedFormat(ListHeaderFormat(logType, false));
        const QString lineBreak = QStringLiteral("\r\n");
        TLogTimeFormat timeFormat;
        // Whether rows of a language id are converted, asked once per id.
        QHash<quint16, bool> converts;
        while (query.Step()) {
            const auto id = static_cast<qint32>(query.Integer(0));
            const auto langId = static_cast<quint16>(query.Integer(1));
            const bool sentOut = query.Integer(2) != 0;
            const QString name = ListedName(logType, sentOut, query.Text(4), query.Text(5));
            QString first2Line = query.Text(6);
            if (logType != ltFile) {
                auto found = converts.find(langId);
                if (found == converts.end())
                    found = converts.insert(langId, MessageLang()->NeedsConversion(langId));
                if (*found)
                    first2Line = DisplayText(langId, first2Line);
            }
            const auto [timeBytes, timeSize] = query.Utf8(3);
            const QString time = timeFormat.Text(timeBytes, timeSize);
            read.push_back({id, sentOut,
                            (sentOut ? sentFormat : receivedFormat)
                                .Fill({&name, &time, &lineBreak, &first2Line})});
        }
    } catch (const EChatLogError& failure) {
        error = failure.Message();
    }
    // Each row goes in front of the ones before it: the newest ends at the top.
    const int count = static_cast<int>(read.size());
    for (int i = 0; i < count; ++i) {
        TReadItem& item = read[static_cast<std::size_t>(count - 1 - i)];
        list.InsertItem(i, item.Text,
                        std::make_unique<TLogListItem>(TLogListItem{item.ID, item.SentOut}));
    }
    if (error.isEmpty())
        return true;
    ShowError(owner, error);
    return false;
}

void TChatLog::AddListItem(qint32 id, bool sentOut, ILogListSink& list, const QString& text) {
    list.InsertItem(0, text, std::make_unique<TLogListItem>(TLogListItem{id, sentOut}));
}

void TChatLog::ClearLogList(ILogListSink& list) {
    list.Clear();
}

void TChatLog::RemoveListItem(int index, ILogListSink& list) {
    if (index >= 0 && index < list.Count())
        list.RemoveItem(index);
}

QString TChatLog::LoadContent(TLogType logType, qint32 id) const {
    const QByteArray bytes = ReadContentFile(logType, id);
    // The bytes are in the code page of the row's language.
    quint16 langId = MessageLang()->LocalLangId();
    try {
        RequireDatabase();
        TChatLogDatabase database(GetDatabaseFileName(), TChatLogDatabase::omReadWrite);
        TChatLogStatement query(database, Fmt(QStringLiteral("SELECT LangID FROM %s WHERE ID=?"),
                                              LogTableName(logType)));
        query.Bind(1, static_cast<qint64>(id));
        if (query.Step())
            langId = static_cast<quint16>(query.Integer(0));
    } catch (const EChatLogError&) {
        // Without the row the content is read in the own code page.
    }
    // Broadcasts are plain text and follow the other script; RTF is never converted.
    if (logType == ltBroadcast && MessageLang()->NeedsConversion(langId))
        return TextOf(MessageLang()->LocalLangId(),
                      MessageLang()->ConvertFromSender(langId, bytes));
    return TextOf(langId, bytes);
}

bool TChatLog::GetNickList(QObject* owner, QStringList& list) const {
    try {
        RequireDatabase();
        TChatLogDatabase database(GetDatabaseFileName(), TChatLogDatabase::omReadWrite);
        TChatLogStatement query(database, QStringLiteral("SELECT DISTINCT Nick From Message"));
        while (query.Step())
            list.append(query.Text(0));
    } catch (const EChatLogError& failure) {
        ShowError(owner, failure.Message());
        return false;
    }
    return true;
}

// --- Deleting --------------------------------------------------------------------------------

bool TChatLog::DeleteLog(QObject* owner, qint32 id, TLogType logType) const {
    try {
        RequireDatabase();
        TChatLogDatabase database(GetDatabaseFileName(), TChatLogDatabase::omReadWrite);
        TChatLogStatement statement(
            database, Fmt(QStringLiteral("DELETE FROM %s WHERE ID=?"), LogTableName(logType)));
        statement.Bind(1, static_cast<qint64>(id));
        statement.Run();
    } catch (const EChatLogError& failure) {
        ShowError(owner, failure.Message());
        return false;
    }
    QFile::remove(GetContentFileName(logType, id));
    NotifyDeleted(logType, {id});
    return true;
}

bool TChatLog::DeleteAllLogs(QObject* owner, bool byNickname, TLogType logType,
                             const QString& key) const {
    std::vector<qint64> ids;
    try {
        RequireDatabase();
        TChatLogDatabase database(GetDatabaseFileName(), TChatLogDatabase::omReadWrite);
        const QString condition = KeyCondition(logType, byNickname, false);
        // One transaction: a row that the writer adds meanwhile is either in both the
        // selection and the deletion or in neither.
        database.Execute("BEGIN IMMEDIATE");
        {
            TChatLogStatement select(
                database,
                Fmt(QStringLiteral("SELECT ID FROM %s"), LogTableName(logType)) + condition);
            if (logType == ltRelation)
                select.Bind(1, key);
            while (select.Step())
                ids.push_back(select.Integer(0));
        }
        if (ids.empty())
            return true; // closing the connection ends the transaction
        {
            TChatLogStatement remove(
                database, Fmt(QStringLiteral("DELETE FROM %s"), LogTableName(logType)) + condition);
            if (logType == ltRelation)
                remove.Bind(1, key);
            remove.Run();
        }
        database.Execute("COMMIT");
    } catch (const EChatLogError& failure) {
        ShowError(owner, failure.Message());
        return false;
    }
    for (const qint64 id : ids)
        QFile::remove(GetContentFileName(logType, id));
    NotifyDeleted(logType, ids);
    return true;
}

// --- Export ----------------------------------------------------------------------------------

bool TChatLog::ExportLog(QObject* owner, bool byNickname, TLogType logType, const QString& fileName,
                         const QString& key) const {
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        ShowError(owner, Fmt(Translate(QStringLiteral("Cannot create file \"%s\". %s")),
                             NativePath(fileName), file.errorString()));
        return false;
    }
    const quint16 ownLangId = MessageLang()->LocalLangId();
    const bool rtf = IsRtfCategory(logType);
    QByteArray text;
    auto writeLine = [&text](const QByteArray& line) {
        text += line;
        text += LineEnd;
    };
    // The program's own texts: in the own code page in text files, escaped in RTF files.
    auto own = [ownLangId, rtf](const QString& line) {
        return rtf ? RtfText(line) : AnsiOf(ownLangId, line);
    };
    const QByteArray rtfParagraphs = QByteArrayLiteral("\\par\\par");

    // Head and category line.
    const QString title = Translate(QStringLiteral("Brevio Chat Log"));
    if (rtf) {
        // The code page named is the one that raw bytes of the content files are in when they
        // were written here.
        QByteArray codePage = TAnsiCodec::CodePageOfLangId(ownLangId);
        if (codePage.startsWith("CP"))
            codePage.remove(0, 2);
        writeLine(QByteArrayLiteral("{\\rtf1\\ansi\\ansicpg") + codePage +
                  QByteArrayLiteral("\\deff0\\deflang1033\\deflangfe2052"));
        writeLine(QByteArrayLiteral("{\\fonttbl{\\f0\\fnil\\fcharset134 \\'cb\\'ce\\'cc\\'e5;}}"));
        writeLine(QByteArrayLiteral("\\viewkind4\\uc1\\pard\\cf1\\lang2052\\b\\f0\\fs24 "));
        writeLine(own(title) + rtfParagraphs);
    } else {
        writeLine(own(title + QStringLiteral("\r\n")));
    }
    const QString crLf = QStringLiteral("\r\n");
    switch (logType) {
    case ltRelation:
        writeLine(own(Fmt(QStringLiteral("---%s: %s---"), Translate(QStringLiteral("Related Log")),
                          key)) +
                  rtfParagraphs);
        break;
    case ltSingle:
        writeLine(
            own(Fmt(QStringLiteral("---%s---"), Translate(QStringLiteral("All Single Log")))) +
            rtfParagraphs);
        break;
    case ltBroadcast:
        writeLine(own(
            Fmt(QStringLiteral("---%s---%s"), Translate(QStringLiteral("Broadcast Log")), crLf)));
        break;
    case ltGroup:
        writeLine(own(Fmt(QStringLiteral("---%s---"), Translate(QStringLiteral("Group Log")))) +
                  rtfParagraphs);
        break;
    case ltFile:
        writeLine(
            own(Fmt(QStringLiteral("---%s---%s"), Translate(QStringLiteral("File Log")), crLf)));
        break;
    }

    QString error;
    try {
        RequireDatabase();
        TChatLogDatabase database(GetDatabaseFileName(), TChatLogDatabase::omReadWrite);
        TChatLogStatement query(
            database, Fmt(QStringLiteral("SELECT ID,IfSendOut,LogTime,Nick,Computer FROM %s"),
                          LogTableName(logType)) +
                          KeyCondition(logType, byNickname, false) +
                          QStringLiteral(" ORDER BY ID DESC"));
        if (logType == ltRelation)
            query.Bind(1, key);

        QString sentTemplate;
        QString receivedTemplate;
        switch (logType) {
        case ltGroup:
            sentTemplate = Translate(QStringLiteral("<Group>To %s Time %s%s%s"));
            receivedTemplate = sentTemplate;
            break;
        case ltBroadcast:
            sentTemplate = Translate(QStringLiteral("<Broadcast>To %s Time %s%s%s"));
            receivedTemplate = sentTemplate;
            break;
        case ltFile:
            sentTemplate = Translate(QStringLiteral("<File>To %s Time %s%s%s"));
            receivedTemplate = Translate(QStringLiteral("<File>From %s Time %s%s%s"));
            break;
        default:
            sentTemplate = Translate(QStringLiteral("To %s Time %s%s%s"));
            receivedTemplate = Translate(QStringLiteral("From %s Time %s%s%s"));
            break;
        }
        TLogTimeFormat timeFormat;
        while (query.Step()) {
            const qint64 id = query.Integer(0);
            const bool sentOut = query.Integer(1) != 0;
            const QString nick = query.Text(3);
            const QString name = logType == ltGroup || logType == ltBroadcast
                                     ? nick
                                     : Fmt(QStringLiteral("%s(%s)"), nick, query.Text(4));
            const QByteArray header =
                own(Fmt(sentOut ? sentTemplate : receivedTemplate, name,
                        timeFormat.Text(query.Text(2)), QString(), QString()));
            if (rtf) {
                writeLine(QByteArrayLiteral("\\viewkind4\\uc1\\pard\\cf1\\lang2052\\b\\f0\\fs18 "));
                writeLine(header + QByteArrayLiteral("\\par"));
            } else {
                writeLine(header);
            }
            QFile content(GetContentFileName(logType, id));
            if (content.open(QIODevice::ReadOnly)) {
                const QList<QByteArray> lines = SplitLines(content.readAll());
                for (qsizetype i = 0; i < lines.size(); ++i) {
                    if (!rtf) {
                        writeLine(lines[i]);
                        continue;
                    }
                    // The stored document goes in without its own braces and header.
                    if (lines[i] == "}")
                        break;
                    writeLine(i == 0 ? UnwrapFirstLine(lines[i]) : lines[i]);
                }
            }
            writeLine(rtf ? QByteArrayLiteral("\\par\\par") : QByteArray());
            if (text.size() >= 1 << 20) {
                file.write(text);
                text.clear();
            }
        }
        if (rtf)
            writeLine(QByteArrayLiteral("}"));
    } catch (const EChatLogError& failure) {
        error = failure.Message();
    }
    file.write(text);
    file.close();
    if (error.isEmpty() && file.error() != QFileDevice::NoError)
        error = Fmt(Translate(QStringLiteral("Unable to write to %s")), NativePath(fileName)) +
                QStringLiteral(": ") + file.errorString();
    if (error.isEmpty())
        return true;
    ShowError(owner, error);
    return false;
}

// --- The single instance ---------------------------------------------------------------------

namespace {
TGlobalInstance<TChatLog> chatLogInstance;
} // namespace

TChatLog* ChatLog() {
    return chatLogInstance.Get(
        [] { return std::make_unique<TChatLog>(Utilities()->GetUserDataPath()); });
}

void ReleaseChatLog() {
    chatLogInstance.Release();
}
