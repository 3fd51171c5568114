#include "env/GB2Big5Unit.h"
#include "env/MsgLangUnit.h"
#include "env/ParamsUnit.h"
#include "tests/TestSupport.h"

#include <QByteArray>
#include <QFile>
#include <QHash>

#include <string>
#include <thread>
#include <vector>

namespace {

QByteArray Hex(const char* hex) {
    return QByteArray::fromHex(hex);
}

// Byte strings compared and printed as hexadecimal text.
std::string HexOf(const QByteArray& bytes) {
    return bytes.toHex(' ').toStdString();
}

QByteArray Pair(int lead, int trail) {
    const char bytes[] = {static_cast<char>(lead), static_cast<char>(trail)};
    return QByteArray(bytes, 2);
}

// A table of a few entries, enough to see which key each pair is looked up under.
const QByteArray FixtureTable = "; test table\n"
                                "[BIG5Orders]\n"
                                "537=54992\n"   // Big5 A4A4 -> GB D6D0
                                "471=0xB0A1\n"  // Big5 A440 -> GB B0A1, hexadecimal value
                                "0=41377\n"     // Big5 A140 -> GB A1A1
                                "14757=41378\n" // Big5 FEFE -> GB A1A2
                                "\n"
                                "[GBOrders]\n"
                                "5029=42148\n"  // GB D6D0 -> Big5 A4A4
                                "0=41280\n"     // GB A1A1 -> Big5 A140
                                "8177=41281\n"  // GB F7FE -> Big5 A141
                                "1249=42050\n"  // GB B0 + 00 -> Big5 A442
                                "1346=42051\n"; // GB B0 + 'a' -> Big5 A443

// Big5 level 1, A440..C67E: the common characters, 5401 codes.
std::vector<QByteArray> Big5LevelOne() {
    std::vector<QByteArray> codes;
    for (int lead = 0xA4; lead <= 0xC6; ++lead)
        for (int trail = 0x40; trail <= 0xFE; ++trail) {
            if (!TGBBig5Convert::IsBig5Pair(lead, trail) || (lead << 8 | trail) > 0xC67E)
                continue;
            codes.push_back(Pair(lead, trail));
        }
    return codes;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Index formulas

TEST(GB2Big5Index, FormulasAtTheBoundaries) {
    struct TCase {
        int Lead, Trail, GB, Big5;
        bool Big5Pair;
    };
    const TCase cases[] = {
        {0xA1, 0xA1, 0, 63, true},       // first GB cell; first Big5 cell of the upper half
        {0xF7, 0xFE, 8177, 13658, true}, // last GB cell
        {0xF8, 0xA1, 8178, 13722, true}, // one past the last GB cell
        {0xA1, 0x40, -97, 0, true},      // first Big5 cell
        {0xA1, 0x7E, -35, 62, true},     // last trail of the lower half
        {0xA4, 0xA4, 285, 537, true},    // Big5 A4A4
        {0xFE, 0xFE, 8835, 14757, true}, // last Big5 cell
        {0xA4, 0x7F, 248, -1, false},    // trails between the two halves
        {0xA4, 0xA0, 281, -1, false},
        {0xA4, 0x3F, 184, -1, false},       // trail below the lower half
        {0xA4, 0xFF, 376, -1, false},       // trail above the upper half
        {0xA0, 0xA1, -94, -94, false},      // lead too low for a Big5 character
        {0x41, 0x42, -9119, -15070, false}, // ASCII
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.Lead << " " << c.Trail);
        EXPECT_EQ(TGBBig5Convert::GBIndex(c.Lead, c.Trail), c.GB);
        EXPECT_EQ(TGBBig5Convert::Big5Index(c.Lead, c.Trail), c.Big5);
        EXPECT_EQ(TGBBig5Convert::IsBig5Pair(c.Lead, c.Trail), c.Big5Pair);
    }
}

// ---------------------------------------------------------------------------------------------
// Conversion with a small table

class GB2Big5Fixture : public TFreshInstallation {
protected:
    void SetUp() override {
        TFreshInstallation::SetUp();
        WriteFile(QStringLiteral("GB_BIG5.ini"), FixtureTable);
    }
};

TEST_F(GB2Big5Fixture, TableFileIsTheProgramFoldersOne) {
    EXPECT_EQ(GBBig5Convert()->FileName(), Home() + QStringLiteral("GB_BIG5.ini"));
    EXPECT_TRUE(GBBig5Convert()->Available());
}

TEST_F(GB2Big5Fixture, Big5ToGBWalksTheBytes) {
    struct TCase {
        const char* Name;
        QByteArray Input, Expected;
    };
    const TCase cases[] = {
        {"ascii then one character", "abc" + Hex("A4A4"), "abc" + Hex("D6D0")},
        {"hexadecimal value, ASCII-range trail", Hex("A440"), Hex("B0A1")},
        {"first and last index", Hex("A140FEFE"), Hex("A1A1A1A2")},
        {"missing key gives two zero bytes", "x" + Hex("A4A5") + "y", "x" + Hex("0000") + "y"},
        {"lone lead byte at the end", "ab" + Hex("A4"), "ab" + Hex("A4")},
        {"lead byte before a byte that is no trail", Hex("A420A4A4"), Hex("A420D6D0")},
        {"trail 0x7F, 0xA0, 0x3F: no pair", Hex("A47FA4A0A43F"), Hex("A47FA4A0A43F")},
        {"lead 0xFF is past the last index", Hex("FF40"), Hex("FF40")},
        {"pairs start after a copied byte", Hex("A0A4A4"), Hex("A0D6D0")},
        {"empty", QByteArray(), QByteArray()},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(HexOf(GBBig5Convert()->Big5ToGB(c.Input)), HexOf(c.Expected)) << c.Name;
}

TEST_F(GB2Big5Fixture, GBToBig5LooksUpEveryGB2312Pair) {
    struct TCase {
        const char* Name;
        QByteArray Input, Expected;
    };
    const TCase cases[] = {
        {"ascii then one character", "abc" + Hex("D6D0"), "abc" + Hex("A4A4")},
        {"first and last index", Hex("A1A1F7FE"), Hex("A140A141")},
        {"missing key gives two zero bytes", "x" + Hex("D6D1") + "y", "x" + Hex("0000") + "y"},
        {"row 0xF8 is past the last index", Hex("F8A1"), Hex("F8A1")},
        {"lone 0xA2 at the end: negative index", "ab" + Hex("A2"), "ab" + Hex("A2")},
        // A stray lead byte stays as it is; it neither pairs with what lies beyond the text
        // (index 1249 with a 0) nor swallows the letter after it (index 1346 with 'a').
        {"lone 0xB0 at the end stays", "ab" + Hex("B0"), "ab" + Hex("B0")},
        {"0xB0 then 'a' keeps the letter", Hex("B0") + "a", Hex("B0") + "a"},
        {"a trail byte below 0xA1 makes no pair", Hex("B050"), Hex("B050")},
        {"empty", QByteArray(), QByteArray()},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(HexOf(GBBig5Convert()->GBToBig5(c.Input)), HexOf(c.Expected)) << c.Name;
}

TEST_F(GB2Big5Fixture, ConversionDependsOnBothLanguagesAndTheSwitch) {
    struct TCase {
        quint16 Local, Sender;
        bool AutoConvert;
        bool Needed;
        QByteArray Received; // the text as the receiver shows it
    };
    const QByteArray big5Text = "abc" + Hex("A4A4");
    const QByteArray gbText = "abc" + Hex("D6D0");
    const TCase cases[] = {
        {2052, 1028, true, true, gbText}, // traditional sender, simplified receiver
        {4100, 5124, true, true, gbText},
        {2052, 4100, true, false, big5Text}, // both simplified
        {1028, 3076, true, false, big5Text}, // both traditional
        {2052, 2052, true, false, big5Text},
        {2052, 1033, true, false, big5Text},  // English sender
        {1033, 1028, true, false, big5Text},  // English receiver
        {2052, 1028, false, false, big5Text}, // conversion switched off
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.Local << " <- " << c.Sender << " auto " << c.AutoConvert);
        ApplicationParams()->Bool(bpAutoCodeConvert) = c.AutoConvert;
        const TMessageLang lang(c.Local);
        EXPECT_EQ(lang.NeedsConversion(c.Sender), c.Needed);
        const QByteArray received =
            lang.NeedsConversion(c.Sender) ? lang.ConvertFromSender(c.Sender, big5Text) : big5Text;
        EXPECT_EQ(HexOf(received), HexOf(c.Received));
    }
    // The other direction: a simplified sender's GB2312 text to a traditional receiver.
    ApplicationParams()->Bool(bpAutoCodeConvert) = true;
    const TMessageLang traditional(1028);
    ASSERT_TRUE(traditional.NeedsConversion(2052));
    EXPECT_EQ(HexOf(traditional.ConvertFromSender(2052, gbText)), HexOf(big5Text));
    // Languages that call for no conversion leave the text as it is.
    EXPECT_EQ(HexOf(traditional.ConvertFromSender(1033, gbText)), HexOf(gbText));
    EXPECT_EQ(HexOf(TMessageLang(2052).ConvertFromSender(4100, big5Text)), HexOf(big5Text));
}

TEST_F(GB2Big5Fixture, SwitchIsOnInAFreshInstallation) {
    EXPECT_TRUE(TMessageLang(2052).NeedsConversion(1028));
}

TEST_F(GB2Big5Fixture, MessageLangTakesTheSystemLanguage) {
    const QByteArray oldLangId = qgetenv("BREVIO_LANGID");
    for (const quint16 id : {1028, 2052, 1033}) {
        qputenv("BREVIO_LANGID", QByteArray::number(id));
        ReleaseMessageLang();
        EXPECT_EQ(MessageLang()->LocalLangId(), id);
    }
    qputenv("BREVIO_LANGID", oldLangId);
    ReleaseMessageLang();
}

class GB2Big5NoTable : public TFreshInstallation {};

TEST_F(GB2Big5NoTable, NothingIsConverted) {
    EXPECT_FALSE(GBBig5Convert()->Available());
    ASSERT_TRUE(ApplicationParams()->Bool(bpAutoCodeConvert));
    for (const auto& [local, sender] : {std::pair<quint16, quint16>{2052, 1028}, {1028, 2052}})
        EXPECT_FALSE(TMessageLang(local).NeedsConversion(sender)) << local << " " << sender;
    const QByteArray text = "abc" + Hex("A4A4D6D0");
    EXPECT_EQ(HexOf(GBBig5Convert()->Big5ToGB(text)), HexOf(text));
    EXPECT_EQ(HexOf(GBBig5Convert()->GBToBig5(text)), HexOf(text));
}

// ---------------------------------------------------------------------------------------------
// The shipped table

class GB2Big5ShippedTable : public TFreshInstallation {
protected:
    void SetUp() override {
        TFreshInstallation::SetUp();
        QFile table(QStringLiteral(BREVIO_SOURCE_DIR "/resources/GB_BIG5.ini"));
        ASSERT_TRUE(table.open(QIODevice::ReadOnly)) << qPrintable(table.fileName());
        WriteFile(QStringLiteral("GB_BIG5.ini"), table.readAll());
        ASSERT_TRUE(GBBig5Convert()->Available());
    }
};

TEST_F(GB2Big5ShippedTable, CommonCharacters) {
    struct TCase {
        const char* Name;
        QByteArray GB, Big5;
        bool GBToBig5, Big5ToGB;
    };
    const TCase cases[] = {
        {"zhe", Hex("D5E2"), Hex("B36F"), true, true},        // 这 / 這
        {"guo", Hex("B9FA"), Hex("B0EA"), true, true},        // 国 / 國
        {"wei", Hex("CEAA"), Hex("ACB0"), true, true},        // 为 / 為
        {"ti", Hex("CCE5"), Hex("C5E9"), true, true},         // 体 / 體
        {"fa", Hex("B7A2"), Hex("B56F"), true, true},         // 发 / 發
        {"fa (hair)", Hex("B7A2"), Hex("BE76"), false, true}, // 发 <- 髮
        {"zhong", Hex("D6D0"), Hex("A4A4"), true, true},      // 中, the same in both scripts
        {"full-width space", Hex("A1A1"), Hex("A140"), true, true},
    };
    for (const TCase& c : cases) {
        if (c.GBToBig5) {
            EXPECT_EQ(HexOf(GBBig5Convert()->GBToBig5("a" + c.GB + "b")), HexOf("a" + c.Big5 + "b"))
                << c.Name;
        }
        if (c.Big5ToGB) {
            EXPECT_EQ(HexOf(GBBig5Convert()->Big5ToGB("a" + c.Big5 + "b")), HexOf("a" + c.GB + "b"))
                << c.Name;
        }
    }
}

TEST_F(GB2Big5ShippedTable, EveryIndexHasAnEntry) {
    QByteArray gb, big5;
    for (int lead = 0xA1; lead <= 0xFE; ++lead)
        for (int trail = 0x40; trail <= 0xFE; ++trail) {
            if (lead <= 0xF7 && trail >= 0xA1)
                gb += Pair(lead, trail);
            if (TGBBig5Convert::IsBig5Pair(lead, trail))
                big5 += Pair(lead, trail);
        }
    ASSERT_EQ(gb.size(), 2 * 8178);
    ASSERT_EQ(big5.size(), 2 * 14758);
    // A missing or zero entry would show as a zero byte.
    EXPECT_FALSE(GBBig5Convert()->GBToBig5(gb).contains('\0'));
    EXPECT_FALSE(GBBig5Convert()->Big5ToGB(big5).contains('\0'));
}

// One-to-one Big5 characters: Big5 code b of level 1 whose GB code g = BIG5Orders[b] is not the
// question mark and is reached from no other Big5 index at all. Each of them must come back as
// b through GBOrders, which the table's generator builds independently of BIG5Orders.
TEST_F(GB2Big5ShippedTable, LevelOneRoundTrip) {
    const QByteArray gbQuestionMark = Hex("A3BF");
    QHash<QByteArray, int> preimages;
    for (int lead = 0xA1; lead <= 0xFE; ++lead)
        for (int trail = 0x40; trail <= 0xFE; ++trail)
            if (TGBBig5Convert::IsBig5Pair(lead, trail))
                ++preimages[GBBig5Convert()->Big5ToGB(Pair(lead, trail))];

    const std::vector<QByteArray> levelOne = Big5LevelOne();
    ASSERT_EQ(levelOne.size(), 5401u);
    QByteArray text;
    for (const QByteArray& code : levelOne)
        text += code;
    const QByteArray gb = GBBig5Convert()->Big5ToGB(text);
    const QByteArray back = GBBig5Convert()->GBToBig5(gb);
    ASSERT_EQ(gb.size(), text.size());
    ASSERT_EQ(back.size(), text.size());

    int oneToOne = 0;
    int convertedToQuestionMark = 0;
    for (std::size_t i = 0; i < levelOne.size(); ++i) {
        const QByteArray g = gb.mid(2 * i, 2);
        if (g == gbQuestionMark)
            ++convertedToQuestionMark;
        if (g == gbQuestionMark || preimages.value(g) != 1)
            continue;
        ++oneToOne;
        EXPECT_EQ(HexOf(back.mid(2 * i, 2)), HexOf(levelOne[i])) << "via GB " << HexOf(g);
    }
    EXPECT_GE(oneToOne, 4000);
    EXPECT_LE(convertedToQuestionMark, 300);
}

TEST_F(GB2Big5ShippedTable, ConvertsOnSeveralThreadsFromTheFirstCall) {
    // A fresh converter: the table is loaded by whichever thread comes first.
    ReleaseGBBig5Convert();
    TGBBig5Convert* convert = GBBig5Convert();
    QByteArray text;
    for (const QByteArray& code : Big5LevelOne())
        text += code + "a";
    std::vector<QByteArray> results(4);
    std::vector<std::thread> threads;
    for (QByteArray& result : results)
        threads.emplace_back([&] { result = convert->Big5ToGB(text); });
    for (std::thread& thread : threads)
        thread.join();
    const TGBBig5Convert reference(Home());
    const QByteArray expected = reference.Big5ToGB(text);
    ASSERT_FALSE(expected.contains('\0'));
    for (const QByteArray& result : results)
        EXPECT_EQ(result, expected);
}
