// The full-text index of the chat log: what it finds, how input is kept from acting as query
// syntax, how it follows deletions, and how it is rebuilt when its file is gone or damaged.
#include "tests/chatlog/ChatLogTestSupport.h"

#include "chatlog/ChatLogDatabaseUnit.h"
#include "chatlog/ChatLogSearchUnit.h"
#include "messaging/RtfDocumentUnit.h"

#include <QDir>
#include <QFile>

#include <atomic>
#include <memory>
#include <utility>

namespace {

// A body as the rich-edit control writes it, `text` in the code page of the row's language.
QString RtfBody(const QString& text, const QString& extra = QString()) {
    return QStringLiteral(
               "{\\rtf1\\ansi\\ansicpg936\\deff0\\deflang1033\\deflangfe2052{\\fonttbl{"
               "\\f0\\fnil\\fcharset134 \\'cb\\'ce\\'cc\\'e5;}}\r\n\\viewkind4\\uc1\\pard"
               "\\lang2052\\f0\\fs20 ") +
           text + extra + QStringLiteral("\\par\r\n}\r\n");
}

using TIds = QList<std::pair<int, qint32>>; // (category, ID), newest first

class TChatLogSearchTest : public TChatLogTest {
protected:
    void SetUp() override {
        TChatLogTest::SetUp();
        CreateDatabase();
    }
    void TearDown() override {
        Search.reset();
        TChatLogTest::TearDown();
    }

    void StartSearch() {
        Search = std::make_unique<TChatLogSearch>(*ChatLog(), RtfPlainText);
        Search->Open();
        Search->Flush();
        ASSERT_TRUE(Search->IsReady());
    }
    void Settle() {
        ChatLog()->Flush();
        Search->Flush();
    }
    TIds Find(const QString& words, const TLogSearchFilter& filter = {}) const {
        TIds ids;
        QString error;
        const bool ok = Search->Search(
            words, filter, -1,
            [&ids](const TLogSearchHit& hit) {
                ids.append({hit.LogType, hit.ID});
                return true;
            },
            &error);
        EXPECT_TRUE(ok) << error.toStdString();
        return ids;
    }

    // Four rows of every kind, logged one minute apart: single 1, broadcast 1, group 1, file 1.
    void LogSample() {
        Insert(ltSingle, false, QStringLiteral("Alice"), QStringLiteral("PC-ALICE"),
               RtfBody(QStringLiteral("Meeting about the budget tomorrow"),
                       QStringLiteral("{\\pict\\pngblip 89504e470d0a1a0a}")),
               QStringLiteral("Meeting"), FixedTime(1), 2052, QStringLiteral("192.168.1.7"));
        Insert(ltBroadcast, false, QStringLiteral("Bob"), QStringLiteral("PC-BOB"),
               QStringLiteral("Lunch is served in the Café"), QStringLiteral("Lunch"), FixedTime(2),
               1033, QStringLiteral("192.168.1.8"));
        Insert(ltGroup, true, QStringLiteral("Alice(PC-ALICE);Bob(PC-BOB)"), QString(),
               RtfBody(QStringLiteral("我们明天开会讨论预算")), QStringLiteral("我们"),
               FixedTime(3), 2052, QString());
        Insert(ltFile, true, QStringLiteral("Carol"), QStringLiteral("PC-CAROL"),
               QStringLiteral("<File>/home/carol/quarterly-report.pdf"),
               QStringLiteral("quarterly-report.pdf"), FixedTime(4));
        Settle();
    }

    std::unique_ptr<TChatLogSearch> Search;
};

TEST_F(TChatLogSearchTest, WordsAreFoundInBodiesAndNames) {
    StartSearch();
    LogSample();
    const TIds single{{ltSingle, 1}};
    const TIds none;
    const std::pair<const char*, TIds> cases[] = {
        {"budget", single},
        {"BUDGET tomorrow", single},                  // every word, in any case
        {"meet", single},                             // words match as prefixes
        {"alice", TIds{{ltGroup, 1}, {ltSingle, 1}}}, // names, newest first
        {"pc-alice", TIds{{ltGroup, 1}, {ltSingle, 1}}},
        {"192.168.1.7", single},
        {"cafe", TIds{{ltBroadcast, 1}}}, // accents ignored
        {"开会", TIds{{ltGroup, 1}}},     // a two-character Chinese word
        {"预算 我们", TIds{{ltGroup, 1}}},
        {"会开", none}, // its characters, but not together
        {"quarterly-report", TIds{{ltFile, 1}}},
        {"89504e470d0a1a0a", none}, // picture data is not text
        {"budget lunch", none},
        {"", none},
    };
    for (const auto& [words, expected] : cases)
        EXPECT_EQ(Find(QString::fromUtf8(words)), expected) << words;

    const auto first = Search->First(QStringLiteral("budget"));
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->Nick, QStringLiteral("Alice"));
    EXPECT_EQ(first->LogTime, QStringLiteral("2024-06-07 14:01:05"));
    EXPECT_TRUE(first->Snippet.contains(TChatLogSearch::MatchStart + QStringLiteral("budget") +
                                        TChatLogSearch::MatchEnd))
        << first->Snippet.toStdString();
    const auto chinese = Search->First(QStringLiteral("开会"));
    ASSERT_TRUE(chinese.has_value());
    EXPECT_TRUE(QString(chinese->Snippet)
                    .remove(TChatLogSearch::MatchStart)
                    .remove(TChatLogSearch::MatchEnd)
                    .contains(QStringLiteral("明天开会讨论")))
        << chinese->Snippet.toStdString();
}

TEST_F(TChatLogSearchTest, FiltersLimitAndNewestFirst) {
    StartSearch();
    Insert(ltSingle, false, QStringLiteral("Alice"), QStringLiteral("PC1"),
           RtfBody(QStringLiteral("project alpha")), QStringLiteral("a"), FixedTime(1));
    Insert(ltSingle, false, QStringLiteral("Bob"), QStringLiteral("PC2"),
           RtfBody(QStringLiteral("project beta")), QStringLiteral("b"), FixedTime(2));
    Insert(ltGroup, true, QStringLiteral("Alice(PC1);Bob(PC2)"), QString(),
           RtfBody(QStringLiteral("project gamma")), QStringLiteral("g"), FixedTime(3));
    Settle();
    EXPECT_EQ(Find(QStringLiteral("project")), (TIds{{ltGroup, 1}, {ltSingle, 2}, {ltSingle, 1}}));
    EXPECT_EQ(Find(QStringLiteral("project"), {ltSingle, QString()}),
              (TIds{{ltSingle, 2}, {ltSingle, 1}}));
    EXPECT_EQ(Find(QStringLiteral("project"), {ltRelation, QStringLiteral("Alice")}),
              (TIds{{ltSingle, 1}}));
    EXPECT_EQ(Search->Search(QStringLiteral("project"), {}, 2).size(), 2);
    EXPECT_EQ(Search->First(QStringLiteral("project"))->LogType, ltGroup);
}

TEST_F(TChatLogSearchTest, InputNeverActsAsQuerySyntax) {
    StartSearch();
    LogSample();
    const TIds single{{ltSingle, 1}};
    const TIds none;
    const std::pair<const char*, TIds> cases[] = {
        {"\"", none},
        {")", none},
        {"*", none},
        {"budget*", single},
        {"\"budget", single},
        {"budget)", single},
        {"NEAR(budget tomorrow)", none}, // NEAR is a word here, and no row holds it
        {"budget OR lunch", none},
        {"budget NOT tomorrow", none},
        {"Names:alice", none},
        {"{Names Body}:budget", none},
        {"^budget", single},
        {"'; DROP TABLE Items; --", none},
        {"\" OR \"\"", none},
    };
    for (const auto& [words, expected] : cases)
        EXPECT_EQ(Find(QString::fromUtf8(words)), expected) << words;
    EXPECT_EQ(Find(QStringLiteral("budget")), single);
    EXPECT_EQ(TChatLogSearch::MatchQuery(QStringLiteral("a\"b NEAR")),
              QStringLiteral("\"a\"\"b\"* \"NEAR\"*"));
}

TEST_F(TChatLogSearchTest, DeletedItemsLeaveTheIndex) {
    StartSearch();
    LogSample();
    Insert(ltSingle, true, QStringLiteral("Dave"), QStringLiteral("PC-DAVE"),
           RtfBody(QStringLiteral("budget approved")), QStringLiteral("b"), FixedTime(5));
    Settle();
    ASSERT_EQ(Find(QStringLiteral("budget")), (TIds{{ltSingle, 2}, {ltSingle, 1}}));
    ASSERT_TRUE(ChatLog()->DeleteLog(nullptr, 1, ltSingle));
    ASSERT_TRUE(ChatLog()->DeleteAllLogs(nullptr, true, ltBroadcast, QString()));
    ASSERT_TRUE(ChatLog()->DeleteAllLogs(nullptr, true, ltRelation, QStringLiteral("Dave")));
    Search->Flush();
    EXPECT_EQ(Find(QStringLiteral("budget")), TIds());
    EXPECT_EQ(Find(QStringLiteral("lunch")), TIds());
    EXPECT_EQ(Find(QStringLiteral("开会")), (TIds{{ltGroup, 1}}));
}

TEST_F(TChatLogSearchTest, IndexCatchesUpWithChangesMadeWhileNotFollowing) {
    StartSearch();
    LogSample();
    Search.reset();
    Insert(ltSingle, false, QStringLiteral("Erin"), QStringLiteral("PC-ERIN"),
           RtfBody(QStringLiteral("holiday plans")), QStringLiteral("h"), FixedTime(6));
    ChatLog()->Flush();
    ASSERT_TRUE(ChatLog()->DeleteLog(nullptr, 1, ltBroadcast));
    StartSearch();
    EXPECT_EQ(Find(QStringLiteral("holiday")), (TIds{{ltSingle, 2}}));
    EXPECT_EQ(Find(QStringLiteral("lunch")), TIds());
    EXPECT_EQ(Find(QStringLiteral("budget")), (TIds{{ltSingle, 1}}));
}

// The threads of this process.
int ThreadCount() {
    return static_cast<int>(QDir(QStringLiteral("/proc/self/task"))
                                .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
                                .size());
}

// A start with a log and an index that exist opens neither and starts no thread. The first
// search opens the index, which catches up the rows logged before, and follows the log from then
// on.
TEST_F(TChatLogSearchTest, IdleStartOpensNothingAndTheFirstSearchOpensTheIndex) {
    StartSearch();
    LogSample();
    Search.reset();
    ReleaseChatLog();

    const long long opened = TChatLogDatabase::OpenAttempts();
    const int threads = ThreadCount();
    ChatLog()->CheckDatabase();
    Search = std::make_unique<TChatLogSearch>(*ChatLog(), RtfPlainText);
    QCoreApplication::processEvents();
    EXPECT_EQ(TChatLogDatabase::OpenAttempts(), opened);
    EXPECT_EQ(ThreadCount(), threads);
    EXPECT_FALSE(Search->IsOpen());

    Insert(ltSingle, false, QStringLiteral("Erin"), QStringLiteral("PC-ERIN"),
           RtfBody(QStringLiteral("holiday plans")), QStringLiteral("h"), FixedTime(6));
    ChatLog()->Flush();
    EXPECT_FALSE(Search->IsOpen());
    Search->Search(QStringLiteral("holiday"));
    EXPECT_TRUE(Search->IsOpen());
    Search->Flush();
    ASSERT_TRUE(Search->IsReady());
    EXPECT_EQ(Find(QStringLiteral("holiday")), (TIds{{ltSingle, 2}}));

    Insert(ltBroadcast, false, QStringLiteral("Bob"), QStringLiteral("PC-BOB"),
           QStringLiteral("fire drill at noon"), QStringLiteral("f"), FixedTime(9));
    Settle();
    EXPECT_EQ(Find(QStringLiteral("drill")), (TIds{{ltBroadcast, 2}}));
}

// A log found damaged while running is started anew: the index drops the rows that went with
// the old log and follows the new one.
TEST_F(TChatLogSearchTest, LogStartedAnewIsFollowed) {
    StartSearch();
    LogSample();
    WriteFile(QStringLiteral("ChatDB/chatlog.db"), QByteArray(5000, '\0') + "junk");
    Insert(ltBroadcast, false, QStringLiteral("Bob"), QStringLiteral("PC-BOB"),
           QStringLiteral("fire drill at noon"), QStringLiteral("f"), FixedTime(9));
    Settle();
    EXPECT_EQ(Find(QStringLiteral("budget")), TIds());
    EXPECT_EQ(Find(QStringLiteral("bob")), (TIds{{ltBroadcast, 2}}));
}

// A missing index file and one that is not a database are both rebuilt from the log in the
// background, with progress.
TEST_F(TChatLogSearchTest, MissingOrDamagedIndexIsRebuilt) {
    StartSearch();
    LogSample();
    const QString indexFile = Search->GetIndexFileName();
    EXPECT_EQ(indexFile, Home() + QStringLiteral("ChatDB/search.db"));
    Search.reset();
    const std::pair<const char*, QByteArray> damages[] = {
        {"missing", QByteArray()},
        {"garbage", QByteArray(8192, '\x5a')},
        {"cut off", QByteArray()}, // the file's first half, written below
    };
    for (const auto& [name, bytes] : damages) {
        SCOPED_TRACE(name);
        {
            QFile file(indexFile);
            ASSERT_TRUE(file.exists());
            const QByteArray whole = [&] {
                file.open(QIODevice::ReadOnly);
                return file.readAll();
            }();
            file.close();
            file.remove();
            if (QByteArray(name) == "garbage" || QByteArray(name) == "cut off") {
                ASSERT_TRUE(file.open(QIODevice::WriteOnly));
                file.write(QByteArray(name) == "garbage" ? bytes : whole.left(whole.size() / 2));
            }
        }
        Search = std::make_unique<TChatLogSearch>(*ChatLog(), RtfPlainText);
        std::atomic<int> done{-1};
        std::atomic<int> total{-1};
        QObject::connect(
            Search.get(), &TChatLogSearch::RebuildProgress, Search.get(),
            [&](int d, int t) {
                done = d;
                total = t;
            },
            Qt::DirectConnection);
        Search->Open();
        Search->Flush();
        EXPECT_TRUE(Search->IsReady());
        EXPECT_EQ(total.load(), 4);
        EXPECT_EQ(done.load(), 4);
        EXPECT_EQ(Find(QStringLiteral("budget")), (TIds{{ltSingle, 1}}));
        EXPECT_EQ(Find(QStringLiteral("开会")), (TIds{{ltGroup, 1}}));
        EXPECT_FALSE(QFileInfo::exists(indexFile + QStringLiteral(".tmp")));
        EXPECT_EQ(ModeOf(indexFile), 0600);
        // Followed again once rebuilt.
        Insert(ltBroadcast, false, QStringLiteral("Bob"), QStringLiteral("PC-BOB"),
               QStringLiteral("fire drill at noon"), QStringLiteral("f"), FixedTime(9));
        Settle();
        EXPECT_EQ(Find(QStringLiteral("drill")).size(), 1);
        ASSERT_TRUE(ChatLog()->DeleteAllLogs(nullptr, true, ltBroadcast, QString()));
        Insert(ltBroadcast, false, QStringLiteral("Bob"), QStringLiteral("PC-BOB"),
               QStringLiteral("Lunch is served"), QStringLiteral("Lunch"), FixedTime(2));
        Settle();
        Search.reset();
    }
}

} // namespace
