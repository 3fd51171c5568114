// The chat log database: creation, inserting rows with their content files, concurrent
// inserts and compaction.
#include "tests/chatlog/ChatLogTestSupport.h"

#include "chatlog/ChatLogDatabaseUnit.h"
#include "chatlog/ChatLogThreadUnit.h"

#include <QDir>

#include <chrono>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

namespace {

using TChatLogDatabaseTest = TChatLogTest;

TEST_F(TChatLogDatabaseTest, FirstStartCreatesTheFourTablesOwnerOnly) {
    ASSERT_FALSE(QFileInfo::exists(Home() + QStringLiteral("ChatDB")));
    CreateDatabase();

    EXPECT_EQ(ModeOf(DatabaseFile()), 0600);
    EXPECT_EQ(ModeOf(Home() + QStringLiteral("ChatDB")), 0700);
    EXPECT_FALSE(QFileInfo::exists(DatabaseFile() + QStringLiteral(".tmp")));
    const auto tables = Rows(QStringLiteral(
        "SELECT name FROM sqlite_master WHERE type='table' AND name<>'sqlite_sequence' "
        "ORDER BY rowid"));
    ASSERT_EQ(tables.size(), 4);
    EXPECT_EQ(tables[0].first(), QStringLiteral("Message"));
    EXPECT_EQ(tables[1].first(), QStringLiteral("Broadcast"));
    EXPECT_EQ(tables[2].first(), QStringLiteral("GroupMsg"));
    EXPECT_EQ(tables[3].first(), QStringLiteral("File"));
    for (const QString table : {"Message", "Broadcast", "GroupMsg", "File"}) {
        QStringList columns;
        for (const auto& column : Rows(QStringLiteral("PRAGMA table_info(%1)").arg(table)))
            columns.append((column[1] + QLatin1Char(' ') + column[2]).toLower());
        const QString nick = table == QLatin1String("GroupMsg") ? QStringLiteral("text")
                                                                : QStringLiteral("varchar (20)");
        EXPECT_EQ(columns,
                  (QStringList{"id integer", "langid int", "ifsendout bit", "ifbroadcast bit",
                               "logtime datetime", "nick " + nick, "computer varchar (64)",
                               "ip varchar (20)", "first2line text", "content text"}))
            << qPrintable(table);
    }
    EXPECT_TRUE(Boxes->Shown.isEmpty());
}

TEST_F(TChatLogDatabaseTest, SecondStartKeepsTheDatabase) {
    CreateDatabase();
    Insert(ltSingle, true, QStringLiteral("Ann"), QStringLiteral("PC1"));
    ChatLog()->Flush();
    ReleaseChatLog();

    ChatLog()->CheckDatabase();
    ChatLog()->Flush();
    EXPECT_EQ(CountOf(QStringLiteral("Message")), 1);
}

TEST_F(TChatLogDatabaseTest, RowsHandedOverDuringCreationWaitForIt) {
    ChatLog()->CheckDatabase();
    for (int i = 0; i < 20; ++i)
        Insert(ltBroadcast, false, QStringLiteral("Ann"), QStringLiteral("PC1"));
    ChatLog()->Flush();
    EXPECT_EQ(CountOf(QStringLiteral("Broadcast")), 20);
}

TEST_F(TChatLogDatabaseTest, RowsThatCannotBeWrittenAreReportedOnceAndWrittenLater) {
    QStringList reported;
    QObject::connect(ChatLog(), &TChatLog::Error,
                     [&reported](const QString& text) { reported.append(text); });
    WriteFile(QStringLiteral("ChatDB"), "not a folder");
    ChatLog()->CheckDatabase();
    Insert(ltSingle, true, QStringLiteral("Ann"), QStringLiteral("PC1"));
    ChatLog()->Flush();
    Insert(ltSingle, true, QStringLiteral("Bob"), QStringLiteral("PC2"));
    ChatLog()->Flush();
    QCoreApplication::sendPostedEvents(ChatLog());

    // The creation error in a box, the rows that wait told of once.
    ASSERT_EQ(Boxes->Shown.size(), 1);
    EXPECT_EQ(Boxes->Shown[0].Kind, mbError);
    EXPECT_TRUE(Boxes->Shown[0].Text.contains(QStringLiteral("ChatDB")));
    EXPECT_FALSE(QFileInfo::exists(DatabaseFile()));
    ASSERT_EQ(reported.size(), 1);
    EXPECT_TRUE(reported[0].startsWith(QStringLiteral("The chat log cannot save new entries: ")) &&
                reported[0].contains(QStringLiteral("ChatDB")))
        << qPrintable(reported[0]);
    EXPECT_EQ(ChatLog()->PendingCount(), 2);

    // Once the folder can be made, the next row takes the waiting ones along, in order.
    ASSERT_TRUE(QFile::remove(Home() + QStringLiteral("ChatDB")));
    Insert(ltSingle, true, QStringLiteral("Carol"), QStringLiteral("PC3"));
    ChatLog()->Flush();
    EXPECT_EQ(ChatLog()->PendingCount(), 0);
    EXPECT_EQ(Rows(QStringLiteral("SELECT ID,Nick FROM Message ORDER BY ID")),
              (QList<QStringList>{{"1", "Ann"}, {"2", "Bob"}, {"3", "Carol"}}));
    EXPECT_EQ(ContentOf(QStringLiteral("3.Single.db")), QByteArray("text"));
}

// A damaged database is put aside at start and a new one started; the content files stay and
// the new IDs go on above them. The same holds when the file is gone.
TEST_F(TChatLogDatabaseTest, DamagedOrMissingDatabaseIsStartedAnewAboveTheContentFiles) {
    for (const bool damaged : {true, false}) {
        SCOPED_TRACE(damaged ? "damaged" : "missing");
        QDir(Home() + QStringLiteral("ChatDB")).removeRecursively();
        CreateDatabase();
        Insert(ltSingle, true, QStringLiteral("Ann"), QStringLiteral("PC1"),
               QStringLiteral("first"));
        Insert(ltSingle, true, QStringLiteral("Ann"), QStringLiteral("PC1"),
               QStringLiteral("second"));
        Insert(ltGroup, true, QStringLiteral("Ann;Bob"), QString(), QStringLiteral("group"));
        ChatLog()->Flush();
        ReleaseChatLog();
        if (damaged)
            WriteFile(QStringLiteral("ChatDB/chatlog.db"), QByteArray(3000, 'j'));
        else
            ASSERT_TRUE(QFile::remove(DatabaseFile()));

        QStringList reported;
        QObject::connect(ChatLog(), &TChatLog::Error,
                         [&reported](const QString& text) { reported.append(text); });
        ChatLog()->CheckDatabase();
        Insert(ltSingle, false, QStringLiteral("Bob"), QStringLiteral("PC2"),
               QStringLiteral("third"));
        Insert(ltGroup, true, QStringLiteral("Ann;Carol"), QString(), QStringLiteral("again"));
        ChatLog()->Flush();
        QCoreApplication::sendPostedEvents(ChatLog());

        EXPECT_EQ(Rows(QStringLiteral("SELECT ID,Nick FROM Message")),
                  (QList<QStringList>{{"3", "Bob"}}));
        EXPECT_EQ(Rows(QStringLiteral("SELECT ID,Nick FROM GroupMsg")),
                  (QList<QStringList>{{"2", "Ann;Carol"}}));
        EXPECT_EQ(ContentOf(QStringLiteral("1.Single.db")), QByteArray("first"));
        EXPECT_EQ(ContentOf(QStringLiteral("2.Single.db")), QByteArray("second"));
        EXPECT_EQ(ContentOf(QStringLiteral("3.Single.db")), QByteArray("third"));
        EXPECT_EQ(ContentOf(QStringLiteral("1.Group.db")), QByteArray("group"));
        EXPECT_EQ(ContentOf(QStringLiteral("2.Group.db")), QByteArray("again"));
        const QStringList aside = QDir(Home() + QStringLiteral("ChatDB"))
                                      .entryList({QStringLiteral("chatlog-damaged-*.db")});
        if (damaged) {
            ASSERT_EQ(aside.size(), 1);
            EXPECT_EQ(ReadFile(QStringLiteral("ChatDB/") + aside[0]), QByteArray(3000, 'j'));
            ASSERT_EQ(reported.size(), 1);
            EXPECT_TRUE(reported[0].contains(aside[0])) << qPrintable(reported[0]);
        } else {
            EXPECT_TRUE(aside.isEmpty());
            EXPECT_TRUE(reported.isEmpty());
        }
        EXPECT_TRUE(Boxes->Shown.isEmpty());
        ReleaseChatLog();
    }
}

TEST_F(TChatLogDatabaseTest, DatabaseDamagedWhileRunningIsReplacedAndTheRowsGoThere) {
    CreateDatabase();
    Insert(ltBroadcast, false, QStringLiteral("Ann"), QStringLiteral("PC1"));
    ChatLog()->Flush();
    QStringList reported;
    QObject::connect(ChatLog(), &TChatLog::Error,
                     [&reported](const QString& text) { reported.append(text); });
    WriteFile(QStringLiteral("ChatDB/chatlog.db"), QByteArray(5000, '\0') + "junk");
    Insert(ltBroadcast, false, QStringLiteral("Bob"), QStringLiteral("PC2"),
           QStringLiteral("after"));
    ChatLog()->Flush();
    QCoreApplication::sendPostedEvents(ChatLog());

    EXPECT_EQ(Rows(QStringLiteral("SELECT ID,Nick FROM Broadcast")),
              (QList<QStringList>{{"2", "Bob"}}));
    EXPECT_EQ(ContentOf(QStringLiteral("2.Broadcast.db")), QByteArray("after"));
    ASSERT_EQ(reported.size(), 1);
    EXPECT_TRUE(reported[0].startsWith(QStringLiteral("The chat log database was damaged.")));
}

// A damaged database found at start is left as it is: nothing opens it until the log is first
// used. Whatever uses it first puts it aside with the one report, then works on a new database.
TEST_F(TChatLogDatabaseTest, DamagedDatabaseAtStartIsHandledByItsFirstUse) {
    const QByteArray junk(3000, 'j');
    QString exported = Home() + QStringLiteral("export.txt");
    const std::pair<const char*, std::function<void()>> firstUses[] = {
        {"write",
         [] {
             Insert(ltSingle, false, QStringLiteral("Bob"), QStringLiteral("PC2"),
                    QStringLiteral("after"));
             ChatLog()->Flush();
         }},
        {"list",
         [] {
             TLogItemList items;
             EXPECT_TRUE(ChatLog()->LoadLogList(nullptr, false, items, {}, {}, ltSingle, 0));
             EXPECT_EQ(items.Count(), 0);
         }},
        {"content", [] { EXPECT_EQ(ChatLog()->LoadContent(ltSingle, 1), QStringLiteral("text")); }},
        {"nicknames",
         [] {
             QStringList nicks;
             EXPECT_TRUE(ChatLog()->GetNickList(nullptr, nicks));
             EXPECT_TRUE(nicks.isEmpty());
         }},
        {"delete", [] { EXPECT_TRUE(ChatLog()->DeleteAllLogs(nullptr, false, ltSingle, {})); }},
        {"export",
         [&exported] {
             EXPECT_TRUE(ChatLog()->ExportLog(nullptr, false, ltBroadcast, exported, {}));
         }},
        {"compact", [] { EXPECT_TRUE(ChatLog()->CompactDatabase(nullptr)); }},
    };
    for (const auto& [name, use] : firstUses) {
        SCOPED_TRACE(name);
        QDir(Home() + QStringLiteral("ChatDB")).removeRecursively();
        CreateDatabase();
        Insert(ltSingle, true, QStringLiteral("Ann"), QStringLiteral("PC1"));
        ChatLog()->Flush();
        ReleaseChatLog();
        WriteFile(QStringLiteral("ChatDB/chatlog.db"), junk);

        QStringList reported;
        QObject::connect(ChatLog(), &TChatLog::Error,
                         [&reported](const QString& text) { reported.append(text); });
        const long long opened = TChatLogDatabase::OpenAttempts();
        ChatLog()->CheckDatabase();
        QCoreApplication::processEvents();
        EXPECT_EQ(TChatLogDatabase::OpenAttempts(), opened);
        EXPECT_EQ(ReadFile(QStringLiteral("ChatDB/chatlog.db")), junk);
        EXPECT_TRUE(reported.isEmpty());

        use();
        QCoreApplication::sendPostedEvents(ChatLog());
        const QStringList aside = QDir(Home() + QStringLiteral("ChatDB"))
                                      .entryList({QStringLiteral("chatlog-damaged-*.db")});
        ASSERT_EQ(aside.size(), 1);
        EXPECT_EQ(ReadFile(QStringLiteral("ChatDB/") + aside[0]), junk);
        ASSERT_EQ(reported.size(), 1);
        EXPECT_TRUE(reported[0].startsWith(QStringLiteral("The chat log database was damaged.")) &&
                    reported[0].contains(aside[0]))
            << qPrintable(reported[0]);
        // A new database took its place; a row written to it goes on above the old content file.
        EXPECT_EQ(CountOf(QStringLiteral("Broadcast")), 0);
        const bool written = QByteArray(name) == "write";
        EXPECT_EQ(Rows(QStringLiteral("SELECT ID,Nick FROM Message")),
                  (written ? QList<QStringList>{{"2", "Bob"}} : QList<QStringList>{}));
        EXPECT_TRUE(Boxes->Shown.isEmpty());
        ReleaseChatLog();
    }
}

// A content file that is there already belongs to another row: it is kept, and the user hears
// that the new row's content could not be saved.
TEST_F(TChatLogDatabaseTest, ExistingContentFileIsNeverOverwritten) {
    CreateDatabase();
    QStringList reported;
    QObject::connect(ChatLog(), &TChatLog::Error,
                     [&reported](const QString& text) { reported.append(text); });
    WriteFile(QStringLiteral("ChatDB/Content/1.Single.db"), "older");
    Insert(ltSingle, true, QStringLiteral("Ann"), QStringLiteral("PC1"), QStringLiteral("newer"));
    ChatLog()->Flush();
    QCoreApplication::sendPostedEvents(ChatLog());

    EXPECT_EQ(ContentOf(QStringLiteral("1.Single.db")), QByteArray("older"));
    ASSERT_EQ(reported.size(), 1);
    EXPECT_TRUE(reported[0].contains(QStringLiteral("1.Single.db"))) << qPrintable(reported[0]);
}

// A content file that cannot be written costs only its own row's content: the rows written in
// the same batch after it get theirs, and the user hears once how many could not be saved.
TEST_F(TChatLogDatabaseTest, AFailedContentFileStopsNoOtherOfItsBatch) {
    CreateDatabase();
    QStringList reported;
    QObject::connect(ChatLog(), &TChatLog::Error,
                     [&reported](const QString& text) { reported.append(text); });
    // Rows 3 and 4 find their places taken, by a folder and by another row's file.
    ASSERT_TRUE(QDir().mkpath(Home() + QStringLiteral("ChatDB/Content/3.Single.db")));
    WriteFile(QStringLiteral("ChatDB/Content/4.Single.db"), "older");
    // While another connection holds the database, the writer waits with row 1 and the
    // others queue up behind it: rows 2 to 5 are then written as one batch.
    sqlite3* blocker = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(DatabaseFile()).constData(), &blocker), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(blocker, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    Insert(ltSingle, true, QStringLiteral("Ann"), QStringLiteral("PC1"), QStringLiteral("first"));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    for (const char* content : {"two", "three", "four", "five"})
        Insert(ltSingle, true, QStringLiteral("Ann"), QStringLiteral("PC1"),
               QString::fromLatin1(content));
    ASSERT_EQ(sqlite3_exec(blocker, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(blocker);
    ChatLog()->Flush();
    QCoreApplication::sendPostedEvents(ChatLog());

    EXPECT_EQ(CountOf(QStringLiteral("Message")), 5);
    EXPECT_EQ(ContentOf(QStringLiteral("1.Single.db")), QByteArray("first"));
    EXPECT_EQ(ContentOf(QStringLiteral("2.Single.db")), QByteArray("two"));
    EXPECT_EQ(ContentOf(QStringLiteral("4.Single.db")), QByteArray("older"));
    EXPECT_EQ(ContentOf(QStringLiteral("5.Single.db")), QByteArray("five"));
    ASSERT_EQ(reported.size(), 1);
    EXPECT_TRUE(reported[0].startsWith(
                    QStringLiteral("The content of 2 chat log entries could not be saved.")) &&
                reported[0].contains(QStringLiteral("3.Single.db")))
        << qPrintable(reported[0]);
}

// Rows that still cannot be written when the program ends are not dropped: whether the end is
// the session's last flush or the log's release, they go to a text file beside the database
// (in the program folder when the database's folder is unusable), and the user hears where.
TEST_F(TChatLogDatabaseTest, RowsUnwrittenAtTheEndAreSavedToAFileAndReported) {
    const struct {
        const char* Name;
        std::function<void()> Block;
        QString Folder; // where the file goes, below the program folder
        std::function<void()> End;
    } cases[] = {
        {"a folder in the database's place, the last flush",
         [this] { ASSERT_TRUE(QDir().mkpath(DatabaseFile())); }, QStringLiteral("ChatDB/"),
         [] { ChatLog()->FlushAtExit(); }},
        {"a file in the database folder's place, the release",
         [this] { WriteFile(QStringLiteral("ChatDB"), "not a folder"); }, QString(),
         [] { ReleaseChatLog(); }},
    };
    const QByteArray time = TChatLog::LogTimeText(QStringLiteral("2024-06-07 14:03:05")).toUtf8();
    // Title, then each row's header line, content and an empty line.
    const QByteArray expected = QByteArrayList{"Brevio Chat Log",
                                               "",
                                               "To Ann(PC1) Time " + time,
                                               "{\\rtf1 hello}",
                                               "",
                                               "<Broadcast>From Bob(PC2) Time " + time,
                                               QStringLiteral("你好").toUtf8(),
                                               "",
                                               ""}
                                    .join("\r\n");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        ReleaseChatLog();
        QDir(Home() + QStringLiteral("ChatDB")).removeRecursively();
        QFile::remove(Home() + QStringLiteral("ChatDB"));
        c.Block();
        QStringList reported;
        QObject::connect(ChatLog(), &TChatLog::Error,
                         [&reported](const QString& text) { reported.append(text); });
        Insert(ltSingle, true, QStringLiteral("Ann"), QStringLiteral("PC1"),
               QStringLiteral("{\\rtf1 hello}"));
        Insert(ltBroadcast, false, QStringLiteral("Bob"), QStringLiteral("PC2"),
               QStringLiteral("你好"), QStringLiteral("x"), FixedTime(), 2052);
        ChatLog()->Flush();
        QCoreApplication::sendPostedEvents(ChatLog());
        ASSERT_EQ(ChatLog()->PendingCount(), 2);
        reported.clear();

        c.End();

        const QStringList saved =
            QDir(Home() + c.Folder).entryList({QStringLiteral("chatlog-unsaved-*.txt")});
        ASSERT_EQ(saved.size(), 1);
        EXPECT_EQ(ReadFile(c.Folder + saved[0]), expected);
        EXPECT_EQ(ModeOf(Home() + c.Folder + saved[0]), 0600);
        ASSERT_EQ(reported.size(), 1);
        EXPECT_TRUE(reported[0].startsWith(
                        QStringLiteral("The chat log could not save 2 of its entries: ")) &&
                    reported[0].endsWith(QStringLiteral("They were written to ") +
                                         QDir::toNativeSeparators(Home() + c.Folder + saved[0]) +
                                         QLatin1Char('.')))
            << qPrintable(reported[0]);
        // Nothing is kept twice: a later end finds nothing left to save.
        ReleaseChatLog();
        EXPECT_EQ(reported.size(), 1);
    }
}

// What each event stores, and its content file named by the row's ID.
TEST_F(TChatLogDatabaseTest, EachEventIsStoredAsHandedOver) {
    CreateDatabase();
    const QString recipients =
        QStringLiteral("Ann(PC1);Bob(PC2);Carol(WORKSTATION-3)"); // longer than 20 characters
    struct TCase {
        TLogType Type;
        bool SentOut;
        bool Broadcast;
        QString Nick, Computer, IP, Content, Table, FileName;
    } cases[] = {
        {ltSingle, true, false, "<No_Nick>", "PC1", "10.0.0.1", "{\\rtf1 a}\r\n", "Message",
         "1.Single.db"},
        {ltGroup, true, false, recipients, "", "", "{\\rtf1 b}\r\n", "GroupMsg", "1.Group.db"},
        {ltBroadcast, true, true, "All(Broadcast)", "", "", "plain", "Broadcast", "1.Broadcast.db"},
        {ltFile, false, false, "Bob", "PC2", "10.0.0.2",
         "<Saved In Folder>/home/a/\r\n<File>/home/a/x.txt", "File", "1.File.db"},
    };
    for (const auto& c : cases)
        ChatLog()->InsertLog(c.Type, 2052, c.SentOut, c.Broadcast, FixedTime(), c.Nick, c.Computer,
                             c.IP, QStringLiteral("first\r\nsecond"), c.Content);
    ChatLog()->Flush();
    for (const auto& c : cases) {
        const auto rows = Rows(QStringLiteral("SELECT ID,LangID,IfSendOut,IfBroadcast,LogTime,"
                                              "Nick,Computer,IP,First2Line,Content IS NULL FROM ") +
                               c.Table);
        ASSERT_EQ(rows.size(), 1) << qPrintable(c.Table);
        EXPECT_EQ(rows[0], (QStringList{"1", "2052", c.SentOut ? "1" : "0", c.Broadcast ? "1" : "0",
                                        "2024-06-07 14:03:05", c.Nick, c.Computer, c.IP,
                                        "first\r\nsecond", "1"}));
        EXPECT_EQ(ContentOf(c.FileName), c.Content.toLatin1()) << qPrintable(c.FileName);
        EXPECT_EQ(ModeOf(Home() + QStringLiteral("ChatDB/Content/") + c.FileName), 0600);
    }
    EXPECT_EQ(ModeOf(Home() + QStringLiteral("ChatDB/Content")), 0700);
}

TEST_F(TChatLogDatabaseTest, ReceivedMessageWithId17HasItsContentFile) {
    CreateDatabase();
    for (int i = 0; i < 16; ++i)
        Insert(ltSingle, true, QStringLiteral("Ann"), QStringLiteral("PC1"));
    const QString rtf =
        QStringLiteral("{\\rtf1\\ansi\\ansicpg936\\deff0{\\fonttbl{\\f0\\fnil "
                       "\\'cb\\'ce\\'cc\\'e5;}}\r\n\\pard\\f0\\fs20 hi\\par\r\n}\r\n");
    Insert(ltSingle, false, QStringLiteral("Bob"), QStringLiteral("PC2"), rtf);
    ChatLog()->Flush();
    EXPECT_EQ(Rows(QStringLiteral("SELECT Nick FROM Message WHERE ID=17")),
              (QList<QStringList>{{"Bob"}}));
    EXPECT_EQ(ContentOf(QStringLiteral("17.Single.db")), rtf.toLatin1());
}

TEST_F(TChatLogDatabaseTest, ContentIsWrittenInTheCodePageOfTheRowsLanguage) {
    CreateDatabase();
    const QString text = QStringLiteral("你好 Brevio");
    Insert(ltBroadcast, false, QStringLiteral("Ann"), QStringLiteral("PC1"), text,
           QStringLiteral("x"), FixedTime(), 2052);
    Insert(ltBroadcast, false, QStringLiteral("Bob"), QStringLiteral("PC2"), text,
           QStringLiteral("x"), FixedTime(), 1028);
    ChatLog()->Flush();
    EXPECT_EQ(ContentOf(QStringLiteral("1.Broadcast.db")), QByteArray("\xC4\xE3\xBA\xC3 Brevio"));
    EXPECT_EQ(ContentOf(QStringLiteral("2.Broadcast.db")), QByteArray("\xA7\x41\xA6\x6E Brevio"));
    // No conversion table here: each is read back in its own code page.
    EXPECT_EQ(ChatLog()->LoadContent(ltBroadcast, 1), text);
    EXPECT_EQ(ChatLog()->LoadContent(ltBroadcast, 2), text);
}

TEST_F(TChatLogDatabaseTest, RelationRowsAreNeverStored) {
    CreateDatabase();
    Insert(ltRelation, true, QStringLiteral("Ann"), QStringLiteral("PC1"));
    ChatLog()->Flush();
    EXPECT_EQ(CountOf(QStringLiteral("Message")), 0);
    EXPECT_FALSE(QDir(Home() + QStringLiteral("ChatDB/Content")).exists() &&
                 !QDir(Home() + QStringLiteral("ChatDB/Content")).isEmpty());
}

// Many threads insert at once while another connection holds the database for a while: every
// row arrives, each with its own content file.
TEST_F(TChatLogDatabaseTest, ConcurrentInsertsLoseNoRow) {
    CreateDatabase();
    sqlite3* blocker = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(DatabaseFile()).constData(), &blocker), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(blocker, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);

    constexpr int threadCount = 8;
    constexpr int rowsPerThread = 250;
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < rowsPerThread; ++i) {
                const TLogType type = i % 2 ? ltSingle : ltGroup;
                Insert(type, true, QStringLiteral("T%1").arg(t), QStringLiteral("PC"),
                       QStringLiteral("thread %1 row %2").arg(t).arg(i),
                       QStringLiteral("%1/%2").arg(t).arg(i));
            }
        });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_EQ(sqlite3_exec(blocker, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(blocker);
    for (auto& thread : threads)
        thread.join();
    ChatLog()->Flush();

    int rows = 0;
    for (const auto& [table, type] :
         {std::pair{QStringLiteral("Message"), QStringLiteral("Single")},
          std::pair{QStringLiteral("GroupMsg"), QStringLiteral("Group")}}) {
        for (const auto& row : Rows(QStringLiteral("SELECT ID,First2Line FROM ") + table)) {
            const QStringList parts = row[1].split(QLatin1Char('/'));
            EXPECT_EQ(ContentOf(row[0] + QLatin1Char('.') + type + QStringLiteral(".db")),
                      QStringLiteral("thread %1 row %2").arg(parts[0], parts[1]).toLatin1());
            ++rows;
        }
    }
    EXPECT_EQ(rows, threadCount * rowsPerThread);
    EXPECT_EQ(
        Rows(QStringLiteral("SELECT COUNT(DISTINCT First2Line) FROM Message"))[0][0].toInt() +
            Rows(QStringLiteral("SELECT COUNT(DISTINCT First2Line) FROM GroupMsg"))[0][0].toInt(),
        threadCount * rowsPerThread);
}

TEST_F(TChatLogDatabaseTest, CompactionReplacesTheFileAndLeavesNoBackup) {
    CreateDatabase();
    const QString big(4000, QLatin1Char('x'));
    for (int i = 0; i < 300; ++i)
        Insert(ltBroadcast, false, QStringLiteral("Ann"), QStringLiteral("PC1"),
               QStringLiteral("c"), big);
    Insert(ltSingle, true, QStringLiteral("Keep"), QStringLiteral("PC9"));
    ChatLog()->Flush();
    ASSERT_TRUE(ChatLog()->DeleteAllLogs(nullptr, false, ltBroadcast, QString()));
    const qint64 before = QFileInfo(DatabaseFile()).size();

    EXPECT_TRUE(ChatLog()->CompactDatabase(nullptr));
    EXPECT_TRUE(Boxes->Shown.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(DatabaseFile() + QStringLiteral(".bak")));
    EXPECT_LT(QFileInfo(DatabaseFile()).size(), before / 4);
    EXPECT_EQ(ModeOf(DatabaseFile()), 0600);
    EXPECT_EQ(Rows(QStringLiteral("SELECT ID,Nick FROM Message")),
              (QList<QStringList>{{"1", "Keep"}}));

    // The writer goes on with the new file; numbers are not given out twice.
    Insert(ltBroadcast, false, QStringLiteral("Ann"), QStringLiteral("PC1"));
    ChatLog()->Flush();
    EXPECT_EQ(Rows(QStringLiteral("SELECT ID FROM Broadcast")), (QList<QStringList>{{"301"}}));
}

TEST_F(TChatLogDatabaseTest, CompactionStopsAtALeftOverBackup) {
    CreateDatabase();
    Insert(ltSingle, true, QStringLiteral("Ann"), QStringLiteral("PC1"));
    ChatLog()->Flush();
    WriteFile(QStringLiteral("ChatDB/chatlog.db.bak"), "left over");
    const QByteArray database = ReadFile(QStringLiteral("ChatDB/chatlog.db"));

    EXPECT_FALSE(ChatLog()->CompactDatabase(nullptr));
    ASSERT_EQ(Boxes->Shown.size(), 1);
    EXPECT_EQ(Boxes->Shown[0].Kind, mbError);
    EXPECT_TRUE(Boxes->Shown[0].Text.contains(QStringLiteral("chatlog.db.bak")));
    EXPECT_EQ(ReadFile(QStringLiteral("ChatDB/chatlog.db")), database);
    EXPECT_EQ(ReadFile(QStringLiteral("ChatDB/chatlog.db.bak")), QByteArray("left over"));

    // Inserts were only held up.
    Insert(ltSingle, true, QStringLiteral("Ann"), QStringLiteral("PC1"));
    ChatLog()->Flush();
    EXPECT_EQ(CountOf(QStringLiteral("Message")), 2);
}

TEST_F(TChatLogDatabaseTest, PasswordSettingKeepsItsDefault) {
    EXPECT_EQ(TChatLog::DatabasePassword(), QStringLiteral("KTM_350481"));
}

} // namespace
