#include "platform/IniFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class IniFileTest : public ::testing::Test {
protected:
    QString Path() const { return FDir.path() + QStringLiteral("/Test.ini"); }
    void Write(const QByteArray& bytes) {
        QFile file(Path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    QByteArray Read() const {
        QFile file(Path());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    QTemporaryDir FDir;
};

TEST_F(IniFileTest, ReadsWithPrivateProfileRules) {
    Write("; a comment\n"
          "[Brevio Settings]\n"
          "  ListeningPort = 7710  \n"
          "Nickname=\"  quoted  \"\n"
          "Hex=0x1F\n"
          "Colour=0xFF000008\n"
          "Junk=12abc\n"
          "Empty=\n"
          "Flag=5\n"
          "Off=0\n"
          "Huge=99999999999\n"
          "[Other]\n"
          "ListeningPort=1\n");
    const TIniFile ini(Path());
    struct TCase {
        const char* Section;
        const char* Key;
        int Expected;
    } cases[] = {
        {"brevio settings", "LISTENINGPORT", 7710}, // sections and keys without case
        {"Brevio Settings", "Hex", 31},
        {"Brevio Settings", "Colour", -16777208},
        {"Brevio Settings", "Junk", -5}, // not a number: the default
        {"Brevio Settings", "Empty", -5},
        {"Brevio Settings", "Huge", -5}, // out of range: the default
        {"Brevio Settings", "Missing", -5},
        {"Missing Section", "ListeningPort", -5},
        {"Other", "ListeningPort", 1},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(ini.ReadInteger(QString::fromLatin1(c.Section), QString::fromLatin1(c.Key), -5),
                  c.Expected)
            << c.Section << "/" << c.Key;
    EXPECT_EQ(ini.ReadString(QStringLiteral("Brevio Settings"), QStringLiteral("Nickname"), {}),
              QStringLiteral("  quoted  "));
    EXPECT_TRUE(ini.ReadBool(QStringLiteral("Brevio Settings"), QStringLiteral("Flag"), false));
    EXPECT_FALSE(ini.ReadBool(QStringLiteral("Brevio Settings"), QStringLiteral("Off"), true));
    EXPECT_TRUE(ini.ReadBool(QStringLiteral("Brevio Settings"), QStringLiteral("Junk"), true));
    EXPECT_TRUE(ini.ValueExists(QStringLiteral("Brevio Settings"), QStringLiteral("Empty")));
    EXPECT_EQ(ini.ReadSection(QStringLiteral("Other")),
              QStringList{QStringLiteral("ListeningPort")});
}

TEST_F(IniFileTest, WritingOneValueKeepsEveryOtherLine) {
    Write("; keep me\r\n[A]\r\nx=1\r\n\r\n[B]\r\ny=2\r\n");
    TIniFile ini(Path());
    ini.WriteString(QStringLiteral("a"), QStringLiteral("X"), QStringLiteral("10")); // replace
    ini.WriteString(QStringLiteral("A"), QStringLiteral("z"),
                    QStringLiteral("3")); // add to section
    ini.WriteString(QStringLiteral("C"), QStringLiteral("w"), QStringLiteral("4")); // new section
    EXPECT_EQ(
        Read(),
        QByteArray("; keep me\r\n[A]\r\nX=10\r\nz=3\r\n\r\n[B]\r\ny=2\r\n\r\n[C]\r\nw=4\r\n"));
    ini.DeleteKey(QStringLiteral("B"), QStringLiteral("Y"));
    ini.EraseSection(QStringLiteral("c"));
    EXPECT_EQ(Read(), QByteArray("; keep me\r\n[A]\r\nX=10\r\nz=3\r\n\r\n[B]\r\n\r\n"));
}

TEST_F(IniFileTest, CreatesTheFileOnFirstWrite) {
    TIniFile ini(Path());
    EXPECT_EQ(ini.ReadString(QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("def")),
              QStringLiteral("def"));
    EXPECT_FALSE(QFile::exists(Path()));
    ini.WriteInteger(QStringLiteral("S"), QStringLiteral("k"), 5);
    EXPECT_EQ(Read(), QByteArray("[S]\nk=5\n"));
    // A second object sees what the first one wrote.
    EXPECT_EQ(TIniFile(Path()).ReadInteger(QStringLiteral("s"), QStringLiteral("K"), 0), 5);
}

TEST_F(IniFileTest, WriteReplacesTheFileWholeKeepingItsPermissions) {
    Write("[S]\na=1\n");
    const QFileDevice::Permissions mode =
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup;
    ASSERT_TRUE(QFile::setPermissions(Path(), mode));
    QFile before(Path());
    ASSERT_TRUE(before.open(QIODevice::ReadOnly));
    TIniFile(Path()).WriteString(QStringLiteral("S"), QStringLiteral("b"), QStringLiteral("2"));
    // A reader that opened the file before the write still reads the old text, whole.
    EXPECT_EQ(before.readAll(), QByteArray("[S]\na=1\n"));
    EXPECT_EQ(Read(), QByteArray("[S]\na=1\nb=2\n"));
    const QFileDevice::Permissions all =
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
        QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
        QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    EXPECT_EQ(QFile::permissions(Path()) & all, mode);
    EXPECT_EQ(QDir(FDir.path()).entryList(QDir::Files), QStringList{QStringLiteral("Test.ini")});
}

TEST_F(IniFileTest, KeptObjectsSeeChangesMadeByOthers) {
    TIniFile kept(Path());
    TIniFile other(Path());
    other.WriteString(QStringLiteral("S"), QStringLiteral("a"), QStringLiteral("1"));
    EXPECT_FALSE(kept.ValueExists(QStringLiteral("S"), QStringLiteral("a"))); // read at creation
    kept.Refresh();
    EXPECT_EQ(kept.ReadString(QStringLiteral("S"), QStringLiteral("a"), {}), QStringLiteral("1"));
    // A write merges into what is on disk now, never over it.
    other.WriteString(QStringLiteral("S"), QStringLiteral("b"), QStringLiteral("2"));
    kept.WriteString(QStringLiteral("S"), QStringLiteral("c"), QStringLiteral("3"));
    EXPECT_EQ(Read(), QByteArray("[S]\na=1\nb=2\nc=3\n"));
}

TEST_F(IniFileTest, HeldWritesReachTheDiskOnlyByFlushAndSurviveARefresh) {
    TIniFile kept(Path());
    kept.SetWriteThrough(false);
    kept.WriteString(QStringLiteral("S"), QStringLiteral("a"), QStringLiteral("1"));
    kept.WriteInteger(QStringLiteral("S"), QStringLiteral("b"), 2);
    EXPECT_TRUE(kept.Modified());
    EXPECT_FALSE(QFile::exists(Path()));
    // Someone else writes meanwhile: the held lines are not thrown away for theirs.
    TIniFile(Path()).WriteString(QStringLiteral("T"), QStringLiteral("x"), QStringLiteral("9"));
    kept.Refresh();
    EXPECT_EQ(kept.ReadInteger(QStringLiteral("S"), QStringLiteral("b"), 0), 2);
    kept.Flush();
    EXPECT_FALSE(kept.Modified());
    EXPECT_EQ(Read(), QByteArray("[S]\na=1\nb=2\n"));
    // Switching write-through back on saves at once again.
    kept.SetWriteThrough(true);
    kept.DeleteKey(QStringLiteral("S"), QStringLiteral("a"));
    EXPECT_EQ(Read(), QByteArray("[S]\nb=2\n"));
}

TEST_F(IniFileTest, LookupsAfterWritesMatchAFreshRead) {
    Write("[S]\nA=1\n\n[t]\nb=2\n[S]\nc=3\n");
    TIniFile kept(Path());
    const QString sections[] = {QStringLiteral("S"), QStringLiteral("s"), QStringLiteral("T"),
                                QStringLiteral("New"), QStringLiteral("Ünï")};
    const QString keys[] = {QStringLiteral("a"),  QStringLiteral("B"),  QStringLiteral("c"),
                            QStringLiteral("ÄÖ"), QStringLiteral("[x"), QStringLiteral("k=v")};
    const struct {
        int Section;
        int Key;
        const char* Value;
    } writes[] = {{0, 0, "10"}, {1, 3, "11"}, {2, 1, "12"}, {3, 4, "13"}, {4, 3, "14"},
                  {3, 5, "15"}, {4, 0, "16"}, {2, 3, "17"}, {0, 5, "18"}, {1, 0, "19"}};
    for (const auto& write : writes) {
        kept.WriteString(sections[write.Section], keys[write.Key], QString::fromUtf8(write.Value));
        const TIniFile fresh(Path());
        for (const QString& section : sections)
            for (const QString& key : keys)
                EXPECT_EQ(kept.ReadString(section, key, QStringLiteral("-")),
                          fresh.ReadString(section, key, QStringLiteral("-")))
                    << qPrintable(section + QLatin1Char('/') + key);
    }
    EXPECT_EQ(kept.ReadString(QStringLiteral("s"), QStringLiteral("äö"), {}), QStringLiteral("11"));
}

TEST_F(IniFileTest, ReadsUtf8WithBomAndAnsiOtherwise) {
    Write("\xEF\xBB\xBF[Info]\nLanguage=\xE7\xAE\x80\xE4\xBD\x93\xE4\xB8\xAD\xE6\x96\x87\n");
    EXPECT_EQ(TIniFile(Path()).ReadString(QStringLiteral("Info"), QStringLiteral("Language"), {}),
              QString::fromUtf8("简体中文"));
    TIniFile(Path()).WriteString(QStringLiteral("Info"), QStringLiteral("Other"),
                                 QStringLiteral("x"));
    EXPECT_TRUE(Read().startsWith("\xEF\xBB\xBF[Info]")); // the mark stays

    // Not UTF-8: read in the code page of the system language (tests run with 1033, CP1252).
    Write("[Info]\nLanguage=Fran\xE7"
          "ais\n");
    EXPECT_EQ(TIniFile(Path()).ReadString(QStringLiteral("Info"), QStringLiteral("Language"), {}),
              QString::fromUtf8("Français"));
}

TEST_F(IniFileTest, ReportsFilesItCannotReadOrWrite) {
    TIniFile inMissingFolder(FDir.path() + QStringLiteral("/missing/folder/x.ini"));
    EXPECT_THROW(
        inMissingFolder.WriteString(QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("v")),
        EIniFileError);
    // A folder where a file is expected cannot be read.
    EXPECT_THROW(TIniFile{FDir.path()}, EIniFileError);
}

} // namespace
