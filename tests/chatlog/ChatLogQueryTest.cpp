// The read side of the chat log: listing into a list, reading, deleting, exporting and the
// nickname list.
#include "tests/chatlog/ChatLogTestSupport.h"

#include "chatlog/ChatLogDatabaseUnit.h"
#include "env/MsgLangUnit.h"

#include <algorithm>

namespace {

using TChatLogQueryTest = TChatLogTest;

QStringList TextsOf(const TLogItemList& list) {
    QStringList texts;
    for (int i = 0; i < list.Count(); ++i)
        texts.append(list.Text(i));
    return texts;
}

QList<qint32> IdsOf(const TLogItemList& list) {
    QList<qint32> ids;
    for (int i = 0; i < list.Count(); ++i)
        ids.append(list.Record(i)->ID);
    return ids;
}

const QString Lines = QStringLiteral("\r\nline one\r\nline two");

TEST_F(TChatLogQueryTest, EachCategoryListsWithItsHeaderNewestOnTop) {
    CreateDatabase();
    for (const TLogType type : {ltSingle, ltGroup, ltFile}) {
        const QString nick =
            type == ltGroup ? QStringLiteral("Ann(PC1);Bob(PC2)") : QStringLiteral("Ann");
        Insert(type, true, nick, type == ltGroup ? QString() : QStringLiteral("PC1"),
               QStringLiteral("t"), QStringLiteral("line one\r\nline two"), FixedTime(1));
        Insert(type, false, QStringLiteral("Bob"), QStringLiteral("PC2"), QStringLiteral("t"),
               QStringLiteral("line one\r\nline two"), FixedTime(2));
    }
    Insert(ltBroadcast, true, QStringLiteral("All(Broadcast)"), QString(), QStringLiteral("t"),
           QStringLiteral("line one\r\nline two"), FixedTime(1));
    Insert(ltBroadcast, false, QStringLiteral("Bob"), QStringLiteral("PC2"), QStringLiteral("t"),
           QStringLiteral("line one\r\nline two"), FixedTime(2));
    ChatLog()->Flush();

    const struct {
        TLogType Type;
        QString Newest, Oldest;
    } cases[] = {
        {ltSingle, "From Bob(PC2) Time 6/7/24 2:02:05 PM", "To Ann(PC1) Time 6/7/24 2:01:05 PM"},
        {ltGroup, "<Group>To Bob Time 6/7/24 2:02:05 PM",
         "<Group>To Ann(PC1);Bob(PC2) Time 6/7/24 2:01:05 PM"},
        {ltBroadcast, "<Broadcast>From Bob(PC2) Time 6/7/24 2:02:05 PM",
         "<Broadcast>To All(Broadcast) Time 6/7/24 2:01:05 PM"},
        {ltFile, "From Bob(PC2) Time 6/7/24 2:02:05 PM", "To Ann(PC1) Time 6/7/24 2:01:05 PM"},
    };
    for (const auto& c : cases) {
        TLogItemList list;
        EXPECT_TRUE(ChatLog()->LoadLogList(nullptr, true, list, QString(), QString(), c.Type, 0));
        EXPECT_EQ(TextsOf(list), (QStringList{c.Newest + Lines, c.Oldest + Lines}))
            << qPrintable(LogTypeName(c.Type));
        EXPECT_EQ(IdsOf(list), (QList<qint32>{2, 1}));
        EXPECT_FALSE(list.Record(0)->SentOut);
        EXPECT_TRUE(list.Record(1)->SentOut);
    }
    EXPECT_TRUE(Boxes->Shown.isEmpty());
}

TEST_F(TChatLogQueryTest, RelatedRowsByNicknameOrByComputerAndAddress) {
    CreateDatabase();
    Insert(ltSingle, true, QStringLiteral("O'Brien"), QStringLiteral("PC1"), QStringLiteral("a"),
           QStringLiteral("1"), FixedTime(), 1033, QStringLiteral("10.0.0.1"));
    Insert(ltSingle, false, QStringLiteral("Bob"), QStringLiteral("PC2"), QStringLiteral("b"),
           QStringLiteral("2"), FixedTime(), 1033, QStringLiteral("10.0.0.2"));
    Insert(ltSingle, false, QStringLiteral("O'Brien"), QStringLiteral("PC1"), QStringLiteral("c"),
           QStringLiteral("3"), FixedTime(), 1033, QStringLiteral("10.0.0.1"));
    Insert(ltSingle, false, QStringLiteral("Other"), QStringLiteral("PC1"), QStringLiteral("d"),
           QStringLiteral("4"), FixedTime(), 1033, QStringLiteral("10.0.0.9"));
    ChatLog()->Flush();

    const struct {
        bool ByNickname;
        QString IP, Key;
        QList<qint32> Ids;
    } cases[] = {
        {true, QString(), "O'Brien", {3, 1}}, {true, QString(), "O'Brien' OR '1'='1", {}},
        {false, "10.0.0.1", "PC1", {3, 1}},   {false, "10.0.0.9", "PC1", {4}},
        {false, "10.0.0.2", "PC1", {}},
    };
    for (const auto& c : cases) {
        TLogItemList list;
        EXPECT_TRUE(
            ChatLog()->LoadLogList(nullptr, c.ByNickname, list, c.IP, c.Key, ltRelation, 0));
        EXPECT_EQ(IdsOf(list), c.Ids) << qPrintable(c.Key) << " " << qPrintable(c.IP);
    }
}

TEST_F(TChatLogQueryTest, IncrementalRefreshAddsOnlyNewerRowsOnTop) {
    CreateDatabase();
    Insert(ltSingle, true, QStringLiteral("Ann"), QStringLiteral("PC1"));
    Insert(ltSingle, true, QStringLiteral("Ann"), QStringLiteral("PC1"));
    ChatLog()->Flush();
    TLogItemList list;
    ASSERT_TRUE(ChatLog()->LoadLogList(nullptr, true, list, QString(), QString(), ltSingle, 0));
    ASSERT_EQ(IdsOf(list), (QList<qint32>{2, 1}));

    ASSERT_TRUE(ChatLog()->LoadLogList(nullptr, true, list, QString(), QString(), ltSingle,
                                       list.Record(0)->ID));
    EXPECT_EQ(IdsOf(list), (QList<qint32>{2, 1}));

    for (int i = 0; i < 3; ++i)
        Insert(ltSingle, false, QStringLiteral("Bob"), QStringLiteral("PC2"));
    ChatLog()->Flush();
    ASSERT_TRUE(ChatLog()->LoadLogList(nullptr, true, list, QString(), QString(), ltSingle,
                                       list.Record(0)->ID));
    EXPECT_EQ(IdsOf(list), (QList<qint32>{5, 4, 3, 2, 1}));
}

// The listing's times read as QLocale writes the short date and the long time (without its
// time zone) of the user's locale, at every hour and across the day.
TEST_F(TChatLogQueryTest, LogTimesReadAsTheLocaleWritesThem) {
    auto withoutZone = [](const QString& format) {
        QString result;
        bool quoted = false;
        for (const QChar c : format) {
            if (c == QLatin1Char('\''))
                quoted = !quoted;
            if (quoted || c != QLatin1Char('t'))
                result += c;
        }
        return result.replace(QChar(0x202F), QLatin1Char(' '))
            .replace(QChar(0x00A0), QLatin1Char(' '))
            .trimmed();
    };
    for (const char* name : {"en_US", "en_GB", "zh_CN", "zh_TW", "de_DE", "ko_KR", "ja_JP", "fr_CA",
                             "ar_EG", "hi_IN", "sq_AL", "fa_IR"}) {
        const QLocale locale(QString::fromLatin1(name));
        QLocale::setDefault(locale);
        const QString dateFormat = locale.dateFormat(QLocale::ShortFormat);
        const QString timeFormat = withoutZone(locale.timeFormat(QLocale::LongFormat));
        for (int second = 0; second < 86400; second += 37) {
            for (const QTime time : {QTime(0, 0).addSecs(second), QTime(second / 3600, 0, 0)}) {
                const QDate date = QDate(2023, 1, 1).addDays(second / 300);
                const QString stored = date.toString(QStringLiteral("yyyy-MM-dd")) +
                                       time.toString(QStringLiteral(" HH:mm:ss"));
                ASSERT_EQ(TChatLog::LogTimeText(stored), locale.toString(date, dateFormat) +
                                                             QLatin1Char(' ') +
                                                             locale.toString(time, timeFormat))
                    << name << ' ' << qPrintable(timeFormat);
            }
        }
    }
    // What is not a stored time stays as it is.
    for (const QString odd : {"", "yesterday", "2024-13-01 10:00:00", "2024-06-07 25:00:00"})
        EXPECT_EQ(TChatLog::LogTimeText(odd), odd);
}

TEST_F(TChatLogQueryTest, ListItemsAreAddedRemovedAndCleared) {
    TLogItemList list;
    TChatLog::AddListItem(7, true, list, QStringLiteral("seven"));
    TChatLog::AddListItem(9, false, list, QStringLiteral("nine"));
    EXPECT_EQ(TextsOf(list), (QStringList{"nine", "seven"}));
    EXPECT_EQ(IdsOf(list), (QList<qint32>{9, 7}));
    TChatLog::RemoveListItem(0, list);
    TChatLog::RemoveListItem(5, list); // no such item
    EXPECT_EQ(IdsOf(list), (QList<qint32>{7}));
    EXPECT_TRUE(list.Record(0)->SentOut);
    TChatLog::ClearLogList(list);
    EXPECT_EQ(list.Count(), 0);
}

// A computer of the simplified script reads rows written on one of the traditional script.
TEST_F(TChatLogQueryTest, TraditionalRowsAreConvertedForASimplifiedReader) {
    QFile table(QStringLiteral(BREVIO_SOURCE_DIR "/resources/GB_BIG5.ini"));
    ASSERT_TRUE(table.open(QIODevice::ReadOnly));
    WriteFile(QStringLiteral("GB_BIG5.ini"), table.readAll());
    const QByteArray oldLangId = qgetenv("BREVIO_LANGID");
    qputenv("BREVIO_LANGID", "2052");
    ReleaseMessageLang();
    ASSERT_EQ(MessageLang()->LocalLangId(), 2052);

    CreateDatabase();
    const QString traditional = QStringLiteral("華語");
    const QString simplified = QStringLiteral("华语");
    for (const TLogType type : {ltSingle, ltBroadcast, ltFile})
        Insert(type, false, QStringLiteral("Bob"), QStringLiteral("PC2"), traditional,
               traditional + QStringLiteral("\r\n"), FixedTime(), 1028);
    ChatLog()->Flush();

    const struct {
        TLogType Type;
        QString Listed, Content;
    } cases[] = {
        {ltSingle, simplified, traditional}, // RTF content is never converted
        {ltBroadcast, simplified, simplified},
        {ltFile, traditional, traditional}, // file rows are not converted
    };
    for (const auto& c : cases) {
        TLogItemList list;
        ASSERT_TRUE(ChatLog()->LoadLogList(nullptr, true, list, QString(), QString(), c.Type, 0));
        ASSERT_EQ(list.Count(), 1);
        EXPECT_TRUE(
            list.Text(0).endsWith(QStringLiteral("\r\n") + c.Listed + QStringLiteral("\r\n")))
            << qPrintable(list.Text(0));
        EXPECT_EQ(ChatLog()->LoadContent(c.Type, 1), c.Content) << qPrintable(LogTypeName(c.Type));
    }
    qputenv("BREVIO_LANGID", oldLangId);
    ReleaseMessageLang();
}

TEST_F(TChatLogQueryTest, MissingContentFileRaisesTheOpenError) {
    CreateDatabase();
    Insert(ltSingle, true, QStringLiteral("Ann"), QStringLiteral("PC1"), QStringLiteral("x"));
    ChatLog()->Flush();
    ASSERT_EQ(ChatLog()->LoadContent(ltRelation, 1), QStringLiteral("x"));
    ASSERT_TRUE(QFile::remove(Home() + QStringLiteral("ChatDB/Content/1.Single.db")));
    try {
        ChatLog()->LoadContent(ltSingle, 1);
        ADD_FAILURE() << "no error";
    } catch (const EChatLogError& error) {
        EXPECT_TRUE(error.Message().contains(QStringLiteral("1.Single.db"))) << error.what();
    }
}

TEST_F(TChatLogQueryTest, DeleteLogRemovesOneRowAndItsFile) {
    CreateDatabase();
    Insert(ltGroup, true, QStringLiteral("A;B"), QString());
    Insert(ltGroup, true, QStringLiteral("C;D"), QString());
    ChatLog()->Flush();
    EXPECT_TRUE(ChatLog()->DeleteLog(nullptr, 1, ltGroup));
    EXPECT_EQ(Rows(QStringLiteral("SELECT ID FROM GroupMsg")), (QList<QStringList>{{"2"}}));
    EXPECT_FALSE(ContentExists(QStringLiteral("1.Group.db")));
    EXPECT_TRUE(ContentExists(QStringLiteral("2.Group.db")));
    // A row whose file is already gone is deleted all the same.
    ASSERT_TRUE(QFile::remove(Home() + QStringLiteral("ChatDB/Content/2.Group.db")));
    EXPECT_TRUE(ChatLog()->DeleteLog(nullptr, 2, ltGroup));
    EXPECT_EQ(CountOf(QStringLiteral("GroupMsg")), 0);
    EXPECT_TRUE(Boxes->Shown.isEmpty());
}

TEST_F(TChatLogQueryTest, DeleteAllLogsKeepsWhatItDoesNotSelect) {
    CreateDatabase();
    Insert(ltSingle, true, QStringLiteral("O'Brien"), QStringLiteral("PC1")); // 1
    Insert(ltSingle, true, QStringLiteral("Bob"), QStringLiteral("PC1"));     // 2
    Insert(ltSingle, true, QStringLiteral("O'Brien"), QStringLiteral("PC3")); // 3
    Insert(ltSingle, true, QStringLiteral("Carol"), QStringLiteral("PC4"));   // 4
    Insert(ltBroadcast, true, QStringLiteral("All(Broadcast)"), QString());   // 1
    ChatLog()->Flush();

    EXPECT_TRUE(ChatLog()->DeleteAllLogs(nullptr, true, ltRelation, QStringLiteral("O'Brien")));
    EXPECT_EQ(Rows(QStringLiteral("SELECT ID FROM Message")), (QList<QStringList>{{"2"}, {"4"}}));
    EXPECT_FALSE(ContentExists(QStringLiteral("1.Single.db")));
    EXPECT_FALSE(ContentExists(QStringLiteral("3.Single.db")));
    EXPECT_TRUE(ContentExists(QStringLiteral("2.Single.db")));
    EXPECT_TRUE(ContentExists(QStringLiteral("4.Single.db")));

    EXPECT_TRUE(ChatLog()->DeleteAllLogs(nullptr, false, ltRelation, QStringLiteral("PC1")));
    EXPECT_EQ(Rows(QStringLiteral("SELECT ID FROM Message")), (QList<QStringList>{{"4"}}));
    EXPECT_TRUE(ChatLog()->DeleteAllLogs(nullptr, false, ltRelation, QStringLiteral("nobody")));

    EXPECT_TRUE(ChatLog()->DeleteAllLogs(nullptr, true, ltBroadcast, QString()));
    EXPECT_EQ(CountOf(QStringLiteral("Broadcast")), 0);
    EXPECT_FALSE(ContentExists(QStringLiteral("1.Broadcast.db")));
    EXPECT_EQ(CountOf(QStringLiteral("Message")), 1);
    EXPECT_TRUE(ContentExists(QStringLiteral("4.Single.db")));
    EXPECT_TRUE(Boxes->Shown.isEmpty());
}

TEST_F(TChatLogQueryTest, NickListHoldsEachNicknameOnce) {
    CreateDatabase();
    for (const char* nick : {"Ann", "<No_Nick>", "Ann", "O'Brien", "<No_Nick>"})
        Insert(ltSingle, true, QString::fromLatin1(nick), QStringLiteral("PC"));
    Insert(ltBroadcast, false, QStringLiteral("Zed"), QStringLiteral("PC"));
    ChatLog()->Flush();
    QStringList nicks{QStringLiteral("kept")};
    EXPECT_TRUE(ChatLog()->GetNickList(nullptr, nicks));
    ASSERT_EQ(nicks.size(), 4);
    EXPECT_EQ(nicks.first(), QStringLiteral("kept"));
    nicks.removeFirst();
    nicks.sort();
    EXPECT_EQ(nicks, (QStringList{"<No_Nick>", "Ann", "O'Brien"}));
}

// Without a database every operation reports the engine's error in an error box.
TEST_F(TChatLogQueryTest, DatabaseErrorsReachTheErrorBox) {
    QObject owner;
    TLogItemList list;
    QStringList nicks;
    const QString exported = Home() + QStringLiteral("out.rtf");
    EXPECT_FALSE(ChatLog()->LoadLogList(&owner, true, list, QString(), QString(), ltSingle, 0));
    EXPECT_FALSE(ChatLog()->DeleteLog(&owner, 1, ltSingle));
    EXPECT_FALSE(ChatLog()->DeleteAllLogs(&owner, true, ltGroup, QString()));
    EXPECT_FALSE(ChatLog()->ExportLog(&owner, true, ltGroup, exported, QString()));
    EXPECT_FALSE(ChatLog()->GetNickList(&owner, nicks));
    EXPECT_FALSE(ChatLog()->ExportLog(&owner, true, ltGroup, Home() + QStringLiteral("no/such/x"),
                                      QString()));
    ASSERT_EQ(Boxes->Shown.size(), 6);
    for (const auto& shown : Boxes->Shown) {
        EXPECT_EQ(shown.Kind, mbError);
        EXPECT_FALSE(shown.Text.isEmpty());
    }
    EXPECT_TRUE(Boxes->Shown[5].Text.contains(QStringLiteral("no/such/x")));
    // The export written until the error keeps its head and category line.
    QFile file(exported);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().endsWith("---Group Log---\\par\\par\r\n"));
}

// --- Exports, compared with the files kept beside the tests -----------------------------------

class TChatLogExportTest : public TChatLogTest {
protected:
    // RTF exports name the own code page: the expected files are those of a simplified
    // Chinese system.
    void SetUp() override {
        TChatLogTest::SetUp();
        FOldLangId = qgetenv("BREVIO_LANGID");
        UseLangId("2052");
    }
    void TearDown() override {
        UseLangId(FOldLangId);
        TChatLogTest::TearDown();
    }
    static void UseLangId(const QByteArray& langId) {
        qputenv("BREVIO_LANGID", langId);
        ReleaseMessageLang();
    }
    static QByteArray Fixture(const QString& name) {
        QFile file(QStringLiteral(BREVIO_CHATLOG_FIXTURES) + name);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << qPrintable(name);
        return file.readAll();
    }
    QByteArray Export(TLogType type, bool byNickname, const QString& key,
                      const QString& fileName = QStringLiteral("export.out")) {
        const QString path = Home() + fileName;
        EXPECT_TRUE(ChatLog()->ExportLog(nullptr, byNickname, type, path, key));
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    QByteArray FOldLangId;

    // The log that the expected files show.
    void FillLog() {
        CreateDatabase();
        const QString rtfA = QStringLiteral(
            "{\\rtf1\\ansi\\ansicpg936\\deff0\\deflang1033\\deflangfe2052{\\fonttbl{\\f0\\fnil"
            "\\fcharset134 \\'cb\\'ce\\'cc\\'e5;}}\r\n"
            "{\\colortbl ;\\red0\\green0\\blue0;}\r\n"
            "\\viewkind4\\uc1\\pard\\cf1\\lang2052\\f0\\fs20 Hello O'Brien\\par\r\n"
            "}\r\n");
        const QString rtfB = QStringLiteral("{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\n"
                                            "\\pard hi Ann\\par\n"
                                            "}\n"
                                            "after the document\n");
        Insert(ltSingle, true, QStringLiteral("O'Brien"), QStringLiteral("PC1"), rtfA,
               QStringLiteral("Hello O'Brien\r\n"), FixedTime(1));
        Insert(ltSingle, false, QStringLiteral("Bob"), QStringLiteral("PC2"), rtfB,
               QStringLiteral("hi Ann\r\n"), FixedTime(2));
        Insert(ltSingle, false, QStringLiteral("O'Brien"), QStringLiteral("PC1"), rtfA,
               QStringLiteral("gone\r\n"), FixedTime(3));
        Insert(ltBroadcast, true, QStringLiteral("All(Broadcast)"), QString(),
               QStringLiteral("Hello all\r\nsecond line"),
               QStringLiteral("Hello all\r\nsecond line"), FixedTime(4));
        Insert(ltBroadcast, false, QStringLiteral("Bob"), QStringLiteral("PC2"),
               QStringLiteral("plain from Bob\n"), QStringLiteral("plain from Bob\r\n"),
               FixedTime(5));
        Insert(ltGroup, true, QStringLiteral("Ann(PC1);Bob(PC2);Carol(PC3)"), QString(),
               QStringLiteral(
                   "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\r\n\\pard to all three\\par\r\n}"),
               QStringLiteral("to all three\r\n"), FixedTime(6));
        Insert(ltFile, true, QStringLiteral("Bob"), QStringLiteral("PC2"),
               QStringLiteral("<File>/home/ann/a.txt\r\n<Folder>/home/ann/pictures"),
               QStringLiteral("<File>/home/ann/a.txt\r\n<Folder>/home/ann/pictures"), FixedTime(7));
        Insert(ltFile, false, QStringLiteral("Carol"), QStringLiteral("PC3"),
               QStringLiteral("<Saved In Folder>\r\n/home/ann/Received/Carol/\r\n<File>b.txt\r\n"),
               QStringLiteral("/home/ann/Received/Carol/\r\n"), FixedTime(8));
        ChatLog()->Flush();
        // The third message's content is gone: its header stays, its content is skipped.
        ASSERT_TRUE(QFile::remove(Home() + QStringLiteral("ChatDB/Content/3.Single.db")));
    }
};

TEST_F(TChatLogExportTest, EveryCategoryExportsAsTheExpectedFile) {
    FillLog();
    const struct {
        TLogType Type;
        bool ByNickname;
        QString Key, FileName, Expected;
    } cases[] = {
        {ltRelation, true, "O'Brien", "related.rtf", "related-obrien.rtf"},
        {ltRelation, false, "PC2", "related.rtf", "related-pc2.rtf"},
        {ltSingle, true, QString(), "single.rtf", "single.rtf"},
        {ltBroadcast, true, QString(), "broadcast.rtf", "broadcast.txt"}, // plain text all the same
        {ltGroup, true, QString(), "group.rtf", "group.rtf"},
        {ltFile, true, QString(), "file.txt", "file.txt"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Export(c.Type, c.ByNickname, c.Key, c.FileName), Fixture(c.Expected))
            << qPrintable(c.Expected);
    EXPECT_TRUE(Boxes->Shown.isEmpty());
}

TEST_F(TChatLogExportTest, EmptyRtfExportHoldsHeadCategoryAndClosingLine) {
    CreateDatabase();
    EXPECT_EQ(Export(ltGroup, true, QString()), Fixture(QStringLiteral("empty-group.rtf")));
}

TEST_F(TChatLogExportTest, ExportOverwritesAnOlderFile) {
    FillLog();
    WriteFile(QStringLiteral("export.out"), QByteArray(100000, 'x'));
    EXPECT_EQ(Export(ltGroup, true, QString()), Fixture(QStringLiteral("group.rtf")));
}

// Whether every brace of an RTF file outside of escapes closes one opened before, and all close.
bool BracesBalance(const QByteArray& rtf) {
    int depth = 0;
    for (qsizetype i = 0; i < rtf.size(); ++i) {
        if (rtf[i] == '\\')
            ++i;
        else if (rtf[i] == '{')
            ++depth;
        else if (rtf[i] == '}' && --depth < 0)
            return false;
    }
    return depth == 0;
}

TEST_F(TChatLogExportTest, RtfExportEscapesPeerTextsAndNamesTheOwnCodePage) {
    CreateDatabase();
    const QString nick = QStringLiteral("a}b{c\\d");
    Insert(ltSingle, false, nick, QStringLiteral("电脑"),
           QStringLiteral("{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\r\n\\pard hi\\par\r\n}\r\n"));
    ChatLog()->Flush();
    const struct {
        QByteArray LangId, Head;
    } cases[] = {
        {"2052", "{\\rtf1\\ansi\\ansicpg936\\deff0"},
        {"1028", "{\\rtf1\\ansi\\ansicpg950\\deff0"},
        {"1033", "{\\rtf1\\ansi\\ansicpg1252\\deff0"},
    };
    for (const auto& c : cases) {
        UseLangId(c.LangId);
        const QByteArray exported = Export(ltRelation, true, nick);
        EXPECT_TRUE(exported.startsWith(c.Head)) << exported.left(60).constData();
        EXPECT_TRUE(exported.contains("---Related Log: a\\}b\\{c\\\\d---\\par\\par\r\n"));
        // U+7535 and U+8111, the second beyond 0x7FFF and so negative.
        EXPECT_TRUE(exported.contains("From a\\}b\\{c\\\\d(\\u30005?\\u-32495?) Time "));
        EXPECT_TRUE(BracesBalance(exported)) << exported.constData();
        EXPECT_TRUE(std::all_of(exported.begin(), exported.end(),
                                [](char b) { return static_cast<unsigned char>(b) < 0x80; }));
    }
}

} // namespace
