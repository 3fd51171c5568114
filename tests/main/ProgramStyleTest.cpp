#include "main/ProgramStyle.h"

#include <QFile>
#include <QStyleFactory>
#include <QStyleOption>

#include <gtest/gtest.h>

#include <memory>

namespace {

bool ImageFormatPluginLoaded() {
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("/imageformats/");
}

} // namespace

// The tool bar arrows come without the image-format plugins and look as the default style's do,
// in every size and direction.
TEST(ProgramStyleTest, ToolBarArrowsMatchTheDefaultStyleWithoutImagePlugins) {
    TProgramStyle style;
    QStyleOption leftToRight;
    QStyleOption rightToLeft;
    rightToLeft.direction = Qt::RightToLeft;
    const struct {
        QStyle::StandardPixmap Which;
        const QStyleOption* Option;
    } cases[] = {
        {QStyle::SP_ToolBarHorizontalExtensionButton, nullptr},
        {QStyle::SP_ToolBarHorizontalExtensionButton, &leftToRight},
        {QStyle::SP_ToolBarHorizontalExtensionButton, &rightToLeft},
        {QStyle::SP_ToolBarVerticalExtensionButton, nullptr},
    };
    QList<QIcon> ours;
    for (const auto& c : cases)
        ours.append(style.standardIcon(c.Which, c.Option));
    EXPECT_FALSE(ImageFormatPluginLoaded());

    const std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    ASSERT_TRUE(fusion);
    for (qsizetype i = 0; i < ours.size(); ++i) {
        SCOPED_TRACE(i);
        const QIcon theirs = fusion->standardIcon(cases[i].Which, cases[i].Option);
        ASSERT_FALSE(theirs.availableSizes().isEmpty());
        EXPECT_EQ(ours[i].availableSizes(), theirs.availableSizes());
        for (const QSize& size : theirs.availableSizes())
            EXPECT_EQ(ours[i].pixmap(size).toImage().convertToFormat(QImage::Format_ARGB32),
                      theirs.pixmap(size).toImage().convertToFormat(QImage::Format_ARGB32))
                << size.width() << "x" << size.height();
    }
}
