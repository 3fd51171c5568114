// Pictures of received messages are checked from their headers before anything is decoded: a
// picture past the limits shows as a placeholder that says why, and keeps its bytes.
#include "messaging/PictureLimitsUnit.h"
#include "messaging/RtfDocumentUnit.h"
#include "messaging/richex.h"

#include "tests/TestSupport.h"
#include "tests/messaging/PictureFiles.h"

#include <QLocale>
#include <QTextBlock>
#include <QTextDocument>
#include <QUrl>
#include <QtEndian>

#include <zlib.h>

#include <gtest/gtest.h>

namespace {

constexpr quint16 English = 1033;

// A PNG whose header states `size` though it holds one pixel: only a decoder would find out.
QByteArray PngStating(QSize size) {
    QByteArray png = ImageFile("PNG", Qt::white, QSize(1, 1));
    // IHDR: its type at 12, width and height (big-endian) at 16 and 20, the CRC of type and
    // data (17 bytes) at 29.
    qToBigEndian<quint32>(static_cast<quint32>(size.width()), png.data() + 16);
    qToBigEndian<quint32>(static_cast<quint32>(size.height()), png.data() + 20);
    const auto crc = crc32(0, reinterpret_cast<const Bytef*>(png.constData() + 12), 17);
    qToBigEndian<quint32>(static_cast<quint32>(crc), png.data() + 29);
    return png;
}

// A message body with the pictures as this program sends them: embedded picture objects.
QByteArray ObjectBody(const QList<QByteArray>& pictures) {
    QByteArray rtf = "{\\rtf1\\ansi ";
    for (const QByteArray& picture : pictures)
        rtf += PictureObjectRtf(picture);
    return rtf + '}';
}

QString BytesText(const QByteArray& file) {
    return QLocale().formattedDataSize(file.size(), 0, QLocale::DataSizeTraditionalFormat);
}
QString TooLargeText(QSize size, const QByteArray& file) {
    return QStringLiteral("Picture too large to show: %1 x %2, %3")
        .arg(size.width())
        .arg(size.height())
        .arg(BytesText(file));
}
QString OverBudgetText(QSize size, const QByteArray& file) {
    return QStringLiteral(
               "Picture not shown, the pictures of this message are too large together: %1 x "
               "%2, %3")
        .arg(size.width())
        .arg(size.height())
        .arg(BytesText(file));
}

// What a reader sees of a picture character.
struct TSeenPicture {
    QByteArray File;
    std::string NotShown; // the placeholder's text; empty when the picture is shown
    QSize Drawn;          // the size of the image the document draws
    QString Resource;     // the image resource's name
};

QList<TSeenPicture> PicturesSeen(const QTextDocument& document) {
    QList<TSeenPicture> seen;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            if (!format.isImageFormat())
                continue;
            const QTextImageFormat picture = format.toImageFormat();
            const QImage drawn =
                document.resource(QTextDocument::ImageResource, QUrl(picture.name()))
                    .value<QImage>();
            for (int i = 0; i < it.fragment().length(); ++i)
                seen.append({PictureFile(document, picture),
                             picture.property(PictureNotShownProperty).toString().toStdString(),
                             drawn.size(), picture.name()});
        }
    return seen;
}

// A placeholder is a small drawn box, never the picture itself.
bool IsPlaceholderDrawing(QSize drawn) {
    return !drawn.isEmpty() && drawn.height() < 100 && drawn.width() < 1000;
}

class PictureLimitsTest : public TFreshInstallation {};

TEST_F(PictureLimitsTest, APictureIsShownOrReplacedByWhatItsHeaderStates) {
    const QByteArray desktop4k = ImageFile("PNG", Qt::darkCyan, QSize(3840, 2160));
    const QByteArray largest = MonoPng(QSize(8000, 5000));
    const QByteArray tooWide = ImageFile("BMP", Qt::red, QSize(MaxPictureSide + 1, 1));
    const QByteArray tooManyPixels = MonoPng(QSize(8000, 5001));
    const QByteArray bomb = PngStating(QSize(30000, 30000));
    const QByteArray gifScreen = TwoFrameGifOnScreen(QSize(20000, 20000));
    const QByteArray gifWide = TwoFrameGifOnScreen(QSize(MaxPictureSide + 1, 1));
    ASSERT_LT(bomb.size(), 100);
    const struct {
        const char* Name;
        QByteArray File;
        QSize Shown;      // the decoded size when it is shown
        QString NotShown; // the placeholder's text when it is not
    } cases[] = {
        {"a 4K desktop", desktop4k, QSize(3840, 2160), {}},
        {"the most pixels one picture may have", largest, QSize(8000, 5000), {}},
        {"a side past the limit", tooWide, {}, TooLargeText(QSize(16385, 1), tooWide)},
        {"more pixels than one picture may have",
         tooManyPixels,
         {},
         TooLargeText(QSize(8000, 5001), tooManyPixels)},
        {"30000 x 30000 in a few bytes", bomb, {}, TooLargeText(QSize(30000, 30000), bomb)},
        {"frames of a GIF on a huge screen",
         gifScreen,
         {},
         TooLargeText(QSize(20000, 20000), gifScreen)},
        {"frames of a GIF on a screen past the limit",
         gifWide,
         {},
         TooLargeText(QSize(16385, 1), gifWide)},
    };
    const TRtfPictureHooks messageHooks = MessagePictureHooks();
    for (const auto& c : cases) {
        for (const QByteArray& body : {ObjectBody({c.File}), PictBody({c.File})}) {
            SCOPED_TRACE(c.Name + std::string(body.contains("\\object") ? " as an object" : ""));
            QTextDocument received;
            ReadRtf(body, received, English, messageHooks);
            const QList<TSeenPicture> seen = PicturesSeen(received);
            if (seen.size() != 1) {
                ADD_FAILURE() << seen.size() << " pictures read";
                continue;
            }
            EXPECT_EQ(seen[0].File, c.File);
            EXPECT_EQ(seen[0].NotShown, c.NotShown.toStdString());
            if (c.NotShown.isEmpty())
                EXPECT_EQ(seen[0].Drawn, c.Shown);
            else
                EXPECT_TRUE(IsPlaceholderDrawing(seen[0].Drawn)) << seen[0].Drawn.width();

            // Written back, as a message or as plain RTF, the picture keeps its bytes.
            for (const TRtfPictureHooks& hooks : {messageHooks, TRtfPictureHooks()}) {
                QTextDocument again;
                ReadRtf(WriteRtf(received, English, hooks), again, English, messageHooks);
                const QList<TSeenPicture> seenAgain = PicturesSeen(again);
                ASSERT_EQ(seenAgain.size(), 1);
                EXPECT_EQ(seenAgain[0].File, c.File);
                EXPECT_EQ(seenAgain[0].NotShown, c.NotShown.toStdString());
            }
        }
    }
}

TEST_F(PictureLimitsTest, ThePicturesOfOneMessageShareItsPixels) {
    // A quarter of what one message may show; a few kilobytes each.
    const QSize quarterSize(5000, 5000);
    ASSERT_EQ(4 * qint64(quarterSize.width()) * quarterSize.height(), MaxMessagePicturePixels);
    const QByteArray quarter = MonoPng(quarterSize);
    const QByteArray small = ImageFile("PNG", Qt::red, QSize(2, 2));
    for (const QByteArray& body :
         {ObjectBody({quarter, quarter, quarter, quarter, quarter, small}),
          PictBody({quarter, quarter, quarter, quarter, quarter, small})}) {
        QTextDocument received;
        ReadRtf(body, received, English, MessagePictureHooks());
        const QList<TSeenPicture> seen = PicturesSeen(received);
        ASSERT_EQ(seen.size(), 6);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(seen[i].Drawn, quarterSize) << i;
            EXPECT_EQ(seen[i].NotShown, "") << i;
        }
        EXPECT_EQ(seen[4].NotShown, OverBudgetText(quarterSize, quarter).toStdString());
        EXPECT_EQ(seen[5].NotShown, OverBudgetText(QSize(2, 2), small).toStdString());
        EXPECT_EQ(seen[4].File, quarter);
        EXPECT_EQ(seen[5].File, small);
    }
    // The next message has a budget of its own, also in the same conversation.
    QTextDocument conversation;
    QTextCursor cursor(&conversation);
    for (int message = 0; message < 2; ++message)
        InsertRtf(PictBody({quarter, quarter, quarter}), cursor, English);
    const QList<TSeenPicture> seen = PicturesSeen(conversation);
    ASSERT_EQ(seen.size(), 6);
    for (const TSeenPicture& picture : seen)
        EXPECT_EQ(picture.Drawn, quarterSize);
}

TEST_F(PictureLimitsTest, PicturesPastAMessagesCountShareOnePlaceholder) {
    const QByteArray dot = ImageFile("PNG", Qt::red, QSize(1, 1));
    const QList<QByteArray> pictures(MaxMessagePictures + 2, dot);
    QTextDocument received;
    ReadRtf(PictBody(pictures), received, English);
    const QList<TSeenPicture> seen = PicturesSeen(received);
    ASSERT_EQ(seen.size(), pictures.size());
    for (int i = 0; i < MaxMessagePictures; ++i)
        ASSERT_EQ(seen[i].Drawn, QSize(1, 1)) << i;
    const std::string tooMany = "Picture not shown: a message shows at most 500 pictures";
    for (int i = MaxMessagePictures; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].NotShown, tooMany);
        EXPECT_TRUE(IsPlaceholderDrawing(seen[i].Drawn));
        EXPECT_EQ(seen[i].File, dot);
    }
    EXPECT_EQ(seen[MaxMessagePictures].Resource, seen.last().Resource);
}

} // namespace
