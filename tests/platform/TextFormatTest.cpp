#include "platform/TextFormat.h"

#include <gtest/gtest.h>

namespace {

TEST(TextFormatTest, FillsPlaceholdersInOrder) {
    const struct {
        const char* Format;
        QStringList Arguments;
        const char* Expected;
    } cases[] = {
        {"%s - %s", {QStringLiteral("Brevio"), QStringLiteral("bob")}, "Brevio - bob"},
        {"Total %d file(s).", {QStringLiteral("3")}, "Total 3 file(s)."},
        {"Total file(s).", {QStringLiteral("3")}, "Total file(s)."}, // a translation without %d
        {"100%% of %s", {QStringLiteral("x")}, "100% of x"},
        {"%s and %s", {QStringLiteral("one")}, "one and "},
        {"trailing %", {}, "trailing %"},
        {"%x stays", {}, "%x stays"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatText(QString::fromUtf8(c.Format), c.Arguments),
                  QString::fromUtf8(c.Expected))
            << c.Format;
    EXPECT_EQ(Fmt(QStringLiteral("%d.%d.%d.%d"), 3, 4, 2, 120), QStringLiteral("3.4.2.120"));
    EXPECT_EQ(Fmt(QStringLiteral("%s(%s)"), QStringLiteral("Bob"), QStringLiteral("PC1")),
              QStringLiteral("Bob(PC1)"));
}

} // namespace
