#include "platform/VersionResource.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TEST(VersionResourceTest, ReadsTheBlockCompiledIntoAnExecutable) {
    // This test program carries a version block of its own.
    const QString self = QCoreApplication::applicationFilePath();
    const auto strings = VersionResource::ReadStrings(self);
    EXPECT_EQ(strings.value(QStringLiteral("ProductName")), QStringLiteral("Brevio"));
    EXPECT_EQ(strings.value(QStringLiteral("FileDescription")),
              QStringLiteral("Brevio platform tests"));
    const auto version = VersionResource::ReadFixedFileVersion(self);
    ASSERT_TRUE(version.has_value());
    EXPECT_EQ(version->Major, BREVIO_VERSION_MAJOR);
    EXPECT_EQ(version->Build, BREVIO_VERSION_BUILD);
}

TEST(VersionResourceTest, FilesWithoutABlockHaveNoVersion) {
    QTemporaryDir dir;
    const QString plain = dir.path() + QStringLiteral("/plain.bin");
    QFile file(plain);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("no version here");
    file.close();
    EXPECT_FALSE(VersionResource::ReadFixedFileVersion(plain).has_value());
    EXPECT_FALSE(
        VersionResource::ReadFixedFileVersion(dir.path() + QStringLiteral("/missing")).has_value());
    EXPECT_TRUE(VersionResource::ReadStrings(plain).isEmpty());
}

TEST(VersionResourceTest, ParsesFourNumbers) {
    EXPECT_TRUE(VersionResource::ParseVersion(QStringLiteral("1.2.3.65535")).has_value());
    for (const char* bad : {"1.2.3", "1.2.3.65536", "a.b.c.d", "", "1.2.3.4.5"})
        EXPECT_FALSE(VersionResource::ParseVersion(QString::fromLatin1(bad)).has_value()) << bad;
}

} // namespace
