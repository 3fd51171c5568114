#include "env/AppImagesUnit.h"
#include "env/SoundPlayerUnit.h"

#include "tests/TestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>

namespace {

bool HasSize(const QIcon& icon, const QSize& size) {
    return icon.availableSizes().contains(size);
}

// Runs the event loop until the player has no sound left or the (generous) deadline passes.
void WaitUntilSilent(const TEventSoundPlayer& player) {
    QDeadlineTimer deadline(20000);
    while (player.ActiveCount() > 0 && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

QString ShippedSound(const char* name) {
    return QStringLiteral(BREVIO_BIN_DIR "/Sounds/") + QLatin1String(name);
}

} // namespace

TEST(AppImagesTest, MainListHoldsEveryNameInOrderWithA16PixelIcon) {
    const QStringList& names = TAppImages::MainImageNames();
    ASSERT_EQ(names.size(), 53);
    EXPECT_EQ(names.first(), QStringLiteral("U_MAINGROUP_ONLINEUSER"));
    EXPECT_EQ(names.at(7), QStringLiteral("U_COMMAND_RefreshList"));
    EXPECT_EQ(names.at(8), QStringLiteral("ONLINESTATE_PRESENT"));
    EXPECT_EQ(names.last(), QStringLiteral("CHECK_UPDATE"));

    TAppImages images;
    ASSERT_EQ(images.Count(), names.size());
    for (int i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names.at(i).toStdString());
        EXPECT_EQ(images.IndexOf(names.at(i)), i);
        const QIcon icon = images.Icon(i);
        EXPECT_FALSE(icon.isNull());
        EXPECT_TRUE(HasSize(icon, QSize(16, 16)));
        EXPECT_EQ(icon.pixmap(16, 16).size(), QSize(16, 16));
        EXPECT_EQ(images.Icon(names.at(i)).cacheKey(), icon.cacheKey());
    }
}

TEST(AppImagesTest, NamesCompareWithoutCase) {
    TAppImages images;
    EXPECT_EQ(images.IndexOf(QStringLiteral("u_command_refreshlist")), 7);
    EXPECT_EQ(images.IndexOf(QStringLiteral("Online"
                                            "State_Busy")),
              9);
    EXPECT_FALSE(TAppImages::LoadResIcon(QStringLiteral("send_filereceived")).isNull());
    EXPECT_EQ(TAppImages::ResourcePath(QStringLiteral("check_update")),
              QStringLiteral(":/icons/CHECK_UPDATE"));
}

TEST(AppImagesTest, UnknownNamesAndIndexesGiveNothing) {
    TAppImages images;
    for (const QString& name : {QStringLiteral("NO_SUCH_ICON"), QString(), QStringLiteral("_")}) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(images.IndexOf(name), -1);
        EXPECT_TRUE(images.Icon(name).isNull());
        EXPECT_TRUE(TAppImages::LoadResIcon(name).isNull());
        EXPECT_TRUE(TAppImages::LoadResBitmap(name).isNull());
        EXPECT_TRUE(TAppImages::ResourcePath(name).isEmpty());
        EXPECT_EQ(images.FileStateIndexOf(name), -1);
    }
    EXPECT_TRUE(images.Icon(-1).isNull());
    EXPECT_TRUE(images.Icon(images.Count()).isNull());
    EXPECT_TRUE(images.FileStateIcon(-1).isNull());
    EXPECT_TRUE(images.FileStateIcon(2).isNull());
}

TEST(AppImagesTest, AppendIconTakesTheNextIndex) {
    TAppImages images;
    const int mainCount = images.Count();
    const QIcon computer = TAppImages::LoadResIcon(QStringLiteral("SEND_BROWSECOMPUTER"));

    EXPECT_EQ(images.AppendIcon(QStringLiteral("NETWORK_COMPUTER"), computer), mainCount);
    EXPECT_EQ(images.AppendIcon(QStringLiteral("SECOND"), QIcon()), mainCount + 1);
    EXPECT_EQ(images.Count(), mainCount + 2);
    EXPECT_EQ(images.IndexOf(QStringLiteral("NETWORK_COMPUTER")), mainCount);
    EXPECT_EQ(images.Icon(mainCount).cacheKey(), computer.cacheKey());
    EXPECT_TRUE(images.Icon(mainCount + 1).isNull());
    // The main list keeps its places.
    EXPECT_EQ(images.IndexOf(QStringLiteral("CHECK_UPDATE")), mainCount - 1);
}

TEST(AppImagesTest, FileStateListHoldsTwo10By16Icons) {
    TAppImages images;
    const QStringList& names = TAppImages::FileStateImageNames();
    ASSERT_EQ(names, QStringList({QStringLiteral("RECEIVED_FILE_STATE"),
                                  QStringLiteral("SENT_FILE_STATE")}));
    for (int i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names.at(i).toStdString());
        EXPECT_EQ(images.FileStateIndexOf(names.at(i)), i);
        EXPECT_TRUE(HasSize(images.FileStateIcon(i), QSize(10, 16)));
    }
}

TEST(AppImagesTest, PicturesThatWindowsLoadByName) {
    const struct {
        const char* Name;
        QSize Size;
    } cases[] = {
        {"SEND_FILERECEIVED", {32, 32}},
        {"TRAYICON_MAIN", {32, 32}},
        {"TRAYICON_ANIMATE_MESSAGE_01", {32, 32}},
        {"TRAYICON_ANIMATE_MESSAGE_02", {32, 32}},
        {"TRAYICON_ANIMATE_MESSAGE_03", {32, 32}},
        {"TRAYICON_ANIMATE_MESSAGE_04", {32, 32}},
        {"TRAYICON_ANIMATE_FILE_01", {32, 32}},
        {"TRAYICON_ANIMATE_FILE_02", {32, 32}},
        {"TRAYICON_ANIMATE_FILE_03", {32, 32}},
        {"TRAYICON_ANIMATE_FILE_04", {32, 32}},
        {"U_ONLINESTATE_PRESENT", {32, 32}},
        {"U_ONLINESTATE_BUSY", {32, 32}},
        {"U_ONLINESTATE_AWAY", {32, 32}},
        {"U_DROPBUTTON_NORMAL", {17, 17}},
        {"U_DROPBUTTON_HOT", {17, 17}},
        {"U_DROPBUTTON_PRESSED", {17, 17}},
        {"U_BUTTON_BLANK", {16, 16}},
        {"TRAYWINDOW_CLOSE", {16, 16}},
        {"BRVLOGO", {300, 60}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString name = QLatin1String(c.Name);
        EXPECT_EQ(TAppImages::LoadResBitmap(name).size(), c.Size);
        EXPECT_TRUE(HasSize(TAppImages::LoadResIcon(name), c.Size));
    }
}

// Loading the pictures leaves the image-format plugins unloaded: an image reader that guesses
// the format loads every installed plugin with its libraries, a cost at the program's start.
TEST(AppImagesTest, LoadingThePicturesLoadsNoImageFormatPlugin) {
    TAppImages images;
    ASSERT_FALSE(images.Icon(QStringLiteral("U_MAINGROUP_ONLINEUSER")).isNull());
    ASSERT_FALSE(TAppImages::LoadResBitmap(QStringLiteral("BRVLOGO")).isNull());
    QFile maps(QStringLiteral("/proc/self/maps"));
    ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
    EXPECT_FALSE(maps.readAll().contains("/imageformats/"));
}

TEST(AppImagesTest, GlobalAccessorGivesOneInstance) {
    TAppImages* images = AppImages();
    ASSERT_NE(images, nullptr);
    EXPECT_EQ(AppImages(), images);
    EXPECT_EQ(images->IndexOf(QStringLiteral("GROUP_FAVORITE")), 50);
}

TEST(EventSoundPlayerTest, PlaysTheShippedSoundsOrSkipsThemWithoutAnAudioOutput) {
    const bool hasOutput = TEventSoundPlayer::HasAudioOutput();
    for (const char* name : {"online.wav", "message.wav"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(QFile::exists(ShippedSound(name)));
        TEventSoundPlayer player;
        player.Play(ShippedSound(name));
        EXPECT_EQ(player.ActiveCount(), hasOutput ? 1 : 0);
        WaitUntilSilent(player);
        EXPECT_EQ(player.ActiveCount(), 0);
    }
}

TEST(EventSoundPlayerTest, MissingOrUnplayableFilesAreIgnored) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString notWave = dir.filePath(QStringLiteral("broken.wav"));
    QFile file(notWave);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("this is no sound");
    file.close();

    // Started even without an audio output, so that the failure to decode is what ends it.
    TEventSoundPlayer player(TEventSoundPlayer::DefaultMaxActive, false);
    player.Play(dir.filePath(QStringLiteral("missing.wav")));
    player.Play(dir.path()); // a folder
    player.Play(QString());
    EXPECT_EQ(player.ActiveCount(), 0);

    player.Play(notWave);
    EXPECT_EQ(player.ActiveCount(), 1);
    WaitUntilSilent(player);
    EXPECT_EQ(player.ActiveCount(), 0);
}

TEST(EventSoundPlayerTest, ANewSoundStopsTheOldestBeyondTheLimit) {
    TEventSoundPlayer player(2, false);
    for (int i = 0; i < 5; ++i)
        player.Play(ShippedSound("message.wav"));
    EXPECT_EQ(player.ActiveCount(), 2);
    QCoreApplication::processEvents();
    EXPECT_LE(player.ActiveCount(), 2);
    // The player frees what still plays when it goes.
}

class PlayEventSoundTest : public TFreshInstallation {
protected:
    void TearDown() override {
        TUtilities::SetEventSoundPlayer(nullptr);
        TFreshInstallation::TearDown();
    }
};

TEST_F(PlayEventSoundTest, PlaysTheFileOfTheKindFromTheProgramFolder) {
    auto owned = std::make_unique<TEventSoundPlayer>(TEventSoundPlayer::DefaultMaxActive, false);
    TEventSoundPlayer* player = owned.get();
    TUtilities::SetEventSoundPlayer(std::move(owned));
    TUtilities utilities;

    // No Sounds folder yet: nothing is played.
    utilities.PlayEventSound(esOnline);
    EXPECT_EQ(player->ActiveCount(), 0);

    QFile online(ShippedSound("online.wav"));
    ASSERT_TRUE(online.open(QIODevice::ReadOnly));
    WriteFile(QStringLiteral("Sounds/online.wav"), online.readAll());
    utilities.PlayEventSound(esMessage); // message.wav is still missing
    EXPECT_EQ(player->ActiveCount(), 0);
    utilities.PlayEventSound(esOnline);
    EXPECT_EQ(player->ActiveCount(), 1);
}
