#include "platform/AnsiCodec.h"

#include <gtest/gtest.h>

namespace {

TEST(AnsiCodecTest, CodePageOfLanguageIds) {
    const struct {
        quint16 LangId;
        const char* CodePage;
    } cases[] = {
        {2052, "CP936"},  {4100, "CP936"},  {1028, "CP950"},  {3076, "CP950"},  {5124, "CP950"},
        {1033, "CP1252"}, {1031, "CP1252"}, {1041, "CP932"},  {1042, "CP949"},  {1049, "CP1251"},
        {1045, "CP1250"}, {1032, "CP1253"}, {1055, "CP1254"}, {1037, "CP1255"}, {1025, "CP1256"},
        {1062, "CP1257"}, {1066, "CP1258"}, {1054, "CP874"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TAnsiCodec::CodePageOfLangId(c.LangId), QByteArray(c.CodePage)) << c.LangId;
}

TEST(AnsiCodecTest, RoundTripsTextOfItsCodePage) {
    const struct {
        const char* CodePage;
        const char* Utf8;
        QByteArray Bytes;
    } cases[] = {
        {"CP936", "这是中文", QByteArray("\xD5\xE2\xCA\xC7\xD6\xD0\xCE\xC4")},
        {"CP950", "這是中文", QByteArray("\xB3\x6F\xAC\x4F\xA4\xA4\xA4\xE5")},
        {"CP1252", "Größe €",
         QByteArray("Gr\xF6\xDF"
                    "e \x80")},
        {"CP1252", "plain ASCII\tTAB", QByteArray("plain ASCII\tTAB")},
    };
    for (const auto& c : cases) {
        const TAnsiCodec codec(c.CodePage);
        EXPECT_EQ(codec.FromUnicode(QString::fromUtf8(c.Utf8)), c.Bytes) << c.CodePage;
        EXPECT_EQ(codec.ToUnicode(c.Bytes), QString::fromUtf8(c.Utf8)) << c.CodePage;
    }
}

TEST(AnsiCodecTest, UnencodableAndUndecodableTextIsReplacedNotLost) {
    const TAnsiCodec cp1252("CP1252");
    // Characters the code page lacks become "?", and the rest of the text survives.
    EXPECT_EQ(cp1252.FromUnicode(QString::fromUtf8("a中b😀c")), QByteArray("a?b?c"));
    const TAnsiCodec cp936("CP936");
    // A lone lead byte at the end and an invalid pair in the middle.
    EXPECT_EQ(cp936.ToUnicode(QByteArray("ok\xFF\x30x\xD5")), QString::fromUtf8("ok\xEF\xBF\xBD"
                                                                                "0x\xEF\xBF\xBD"));
    EXPECT_TRUE(cp936.ToUnicode(QByteArray()).isEmpty());
}

} // namespace
