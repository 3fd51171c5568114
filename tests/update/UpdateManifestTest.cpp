#include "update/UpdateManifest.h"

#include "net/CommLocalUnit.h"
#include "tests/TestSupport.h"
#include "update/UpdateSignature.h"

#include <QCryptographicHash>

using namespace UpdateManifest;

namespace {

const QStringList UserData = UserDataNames(QStringLiteral("/opt/brevio/"), QString());

QByteArray Hex(const QByteArray& bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

TEST(UpdateManifestTest, TheTextReadsBackAndEveryBrokenRuleIsRefused) {
    const TManifest manifest{{1, 2, 0, 3},
                             {{1, 1, 0, 0}, {1, 2, 0, 1}},
                             {{QStringLiteral("Brevio"), 7,
                               QCryptographicHash::hash("program", QCryptographicHash::Sha256)},
                              {QStringLiteral("Help/read me.txt"), 0,
                               QCryptographicHash::hash("", QCryptographicHash::Sha256)}}};
    const QByteArray text = Text(manifest);
    EXPECT_EQ(text, "BREVIO-UPDATE-MANIFEST 1\nVERSION 1.2.0.3\nUPDATES 1.1.0.0 1.2.0.1\n"
                    "FILE " +
                        Hex("program") + " 7 Brevio\nFILE " + Hex("") + " 0 Help/read me.txt\n");
    const auto read = Parse(text, UserData, nullptr);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(Text(*read), text);

    const QString broken = QStringLiteral("The manifest is not well-formed.");
    const QByteArray head = "BREVIO-UPDATE-MANIFEST 1\nVERSION 1.2.0.3\nUPDATES 1.1.0.0\n";
    const QByteArray file = "FILE " + Hex("x") + " 1 ";
    const struct {
        const char* What;
        QByteArray Text;
        QString Error;
    } cases[] = {
        {"another header",
         "BREVIO-UPDATE-MANIFEST 2\nVERSION 1.2.0.3\nUPDATES 1.1.0.0\n" + file + "x\n", broken},
        {"CR LF lines", QByteArray(head + file + "x\n").replace("\n", "\r\n"), broken},
        {"no last line end", head + file + "x", broken},
        {"no file", head, broken},
        {"three numbers",
         "BREVIO-UPDATE-MANIFEST 1\nVERSION 1.2.3\nUPDATES 1.1.0.0\n" + file + "x\n", broken},
        {"no older version", "BREVIO-UPDATE-MANIFEST 1\nVERSION 1.2.0.3\nUPDATES \n" + file + "x\n",
         broken},
        {"upper-case hash", head + "FILE " + Hex("x").toUpper() + " 1 x\n", broken},
        {"negative size", head + "FILE " + Hex("x") + " -1 x\n", broken},
        {"another line", head + file + "x\nSIGNER me\n", broken},
        {"empty line", head + file + "x\n\n", broken},
        {"three levels", head + file + "a/b/c\n",
         QStringLiteral("The manifest names a file that is not a plain name in the program "
                        "folder or one of its folders (a/b/c).")},
        {"parent", head + file + "../x\n",
         QStringLiteral("The manifest names a file that is not a plain name in the program "
                        "folder or one of its folders (../x).")},
        {"backslash", head + file + "lib\\x\n",
         QStringLiteral("The manifest names a file that is not a plain name in the program "
                        "folder or one of its folders (lib\\x).")},
        {"control character", head + file + "a\tb\n",
         QStringLiteral("The manifest names a file that is not a plain name in the program "
                        "folder or one of its folders (a\tb).")},
        {"twice", head + file + "lib/x\n" + file + "LIB/X\n",
         QStringLiteral("The manifest names LIB/X twice.")},
        {"itself", head + file + "update.manifest.SIG\n",
         QStringLiteral("The manifest names itself (update.manifest.SIG).")},
        {"settings", head + file + "Config.ini\n",
         QStringLiteral("The manifest names the user's own data (Config.ini), which no update "
                        "replaces.")},
        {"chat log", head + file + "ChatDB/chatlog.db\n",
         QStringLiteral("The manifest names the user's own data (ChatDB/chatlog.db), which no "
                        "update replaces.")},
        {"backup", head + file + "BACKUP/Brevio\n",
         QStringLiteral("The manifest names the user's own data (BACKUP/Brevio), which no update "
                        "replaces.")},
        {"too large", head + file + QByteArray(MaxManifestBytes, 'x') + "\n", broken},
    };
    for (const auto& c : cases) {
        QString error;
        EXPECT_FALSE(Parse(c.Text, UserData, &error).has_value()) << c.What;
        EXPECT_EQ(error, c.Error) << c.What;
    }
}

TEST(UpdateManifestTest, TheReceivedFilesFolderIsUserDataWhenItLiesInTheProgramFolder) {
    const QString home = QStringLiteral("/opt/brevio/");
    EXPECT_EQ(UserDataNames(home, home + QStringLiteral("Files/")), UserData);
    EXPECT_EQ(UserDataNames(home, QStringLiteral("/home/ann/Received/")), UserData);
    EXPECT_EQ(UserDataNames(home, home + QStringLiteral("Received/From/")),
              UserData + QStringList{QStringLiteral("Received")});
    EXPECT_FALSE(NameProblem(QStringLiteral("Received/x"),
                             UserDataNames(home, home + QStringLiteral("Received/")))
                     .isEmpty());
}

class UpdatePublishTest : public TFreshInstallation {
protected:
    TPublication Release(const QStringList& files) const {
        TPublication publication;
        publication.Folder = Home();
        publication.SecretKey = Keys.SecretKey;
        publication.Version = QStringLiteral("2.0.0.1");
        publication.From = {QStringLiteral("1.0.0.0"), QStringLiteral("2.0.0.0")};
        publication.Files = files;
        return publication;
    }

    UpdateSignature::TKeyPair Keys = UpdateSignature::GenerateKeyPair();
};

TEST_F(UpdatePublishTest, APublishedReleaseIsDescribedSignedAndServedWhole) {
    WriteFile(QStringLiteral("Brevio"), "program");
    WriteFile(QStringLiteral("lib/liba.so"), "a");
    WriteFile(QStringLiteral("lib/libb.so"), "bb");
    QString error;
    const auto manifest =
        Publish(Release({QStringLiteral("Brevio"), Home() + QStringLiteral("lib")}), &error);
    ASSERT_TRUE(manifest.has_value()) << error.toStdString();

    const QByteArray section = "File1=Brevio\r\nFile2=lib\\liba.so\r\nFile3=lib\\libb.so\r\n"
                               "File4=Update.manifest\r\nFile5=Update.manifest.sig\r\n";
    EXPECT_EQ(ReadFile(QStringLiteral("Update.ini")),
              "[2.0.0.1_1.0.0.0]\r\n" + section + "[2.0.0.1_2.0.0.0]\r\n" + section);
    const QByteArray text = ReadFile(QStringLiteral("Update.manifest"));
    EXPECT_EQ(text, Text(*manifest));
    EXPECT_TRUE(UpdateSignature::Verify(text, ReadFile(QStringLiteral("Update.manifest.sig")),
                                        Keys.PublicKey));
    QStringList names;
    for (const TEntry& entry : manifest->Files) {
        names.append(entry.Name);
        EXPECT_EQ(entry.Sha256.toHex(), Hex(ReadFile(entry.Name))) << entry.Name.toStdString();
        EXPECT_EQ(entry.Size, ReadFile(entry.Name).size()) << entry.Name.toStdString();
    }
    EXPECT_EQ(names, (QStringList{QStringLiteral("Brevio"), QStringLiteral("lib/liba.so"),
                                  QStringLiteral("lib/libb.so"), QStringLiteral("Update.ini")}));
}

TEST_F(UpdatePublishTest, AReleaseThatCannotBeServedWholeIsRefused) {
    WriteFile(QStringLiteral("Brevio"), "program");
    WriteFile(QStringLiteral("Config.ini"), "[Brevio Settings]");
    WriteFile(QStringLiteral("deep/er/x"), "x");
    WriteFile(QStringLiteral("Update.ini"), "[old]");
    for (int i = 0; i <= MaxFiles - 3; ++i)
        WriteFile(QStringLiteral("many/%1").arg(i), "m");
    QTemporaryDir elsewhere;
    const struct {
        const char* What;
        QStringList Files;
        QString Version;
        QString From;
        QString Error;
    } cases[] = {
        {"missing file", {QStringLiteral("Gone")}, {}, {}, QStringLiteral("Gone does not exist.")},
        {"outside",
         {elsewhere.path()},
         {},
         {},
         QStringLiteral("%1 is not inside the release folder %2.").arg(elsewhere.path(), Home())},
        {"deeper folder",
         {QStringLiteral("deep")},
         {},
         {},
         QStringLiteral("deep/er is not a file: an update carries the files of the program "
                        "folder and of its folders, one level deep.")},
        {"user data",
         {QStringLiteral("Config.ini")},
         {},
         {},
         QStringLiteral("The manifest names the user's own data (Config.ini), which no update "
                        "replaces.")},
        {"description",
         {QStringLiteral("Update.ini")},
         {},
         {},
         QStringLiteral("Update.ini is written by this command; leave it out.")},
        {"twice",
         {QStringLiteral("Brevio"), QStringLiteral("./Brevio")},
         {},
         {},
         QStringLiteral("The manifest names Brevio twice.")},
        {"bad version",
         {QStringLiteral("Brevio")},
         QStringLiteral("2.0"),
         {},
         QStringLiteral("2.0 is not a version of four numbers such as 1.2.0.3.")},
        {"not older",
         {QStringLiteral("Brevio")},
         {},
         QStringLiteral("2.0.0.1"),
         QStringLiteral("Version 2.0.0.1 is not older than the update's version 2.0.0.1.")},
    };
    for (const auto& c : cases) {
        TPublication publication = Release(c.Files);
        if (!c.Version.isEmpty())
            publication.Version = c.Version;
        if (!c.From.isEmpty())
            publication.From = {c.From};
        QString error;
        EXPECT_FALSE(Publish(publication, &error).has_value()) << c.What;
        EXPECT_EQ(error, c.Error) << c.What;
        EXPECT_EQ(ReadFile(QStringLiteral("Update.ini")), QByteArray("[old]")) << c.What;
        EXPECT_FALSE(QFile::exists(Home() + ManifestName)) << c.What;
    }
}

} // namespace
