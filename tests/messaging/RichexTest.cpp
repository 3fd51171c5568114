#include "messaging/richex.h"

#include "tests/TestSupport.h"
#include "tests/messaging/PictureFiles.h"

#include <QBuffer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QRegularExpression>

#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-memory.h>
#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-output-memory.h>
#include <gsf/gsf-utils.h>

#include <gtest/gtest.h>

// These tests load libgsf (GLib) on first use, whose thread-local data the leak checker's scan
// of dynamic thread-local storage can crash on at exit (a fault of the checker, not of the code
// under test). The leak check still runs here, without thread-local storage as roots; what GLib
// keeps for its threads then looks lost, and is not counted.
extern "C" const char* __lsan_default_options() {
    return "use_tls=0";
}
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libglib\n";
}

namespace {

QByteArray Encoded(const char* format) {
    QImage image(37, 21, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb(x * 7, y * 11, (x * y) & 0xFF));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, format));
    return bytes;
}

QByteArray GifSample() {
    QFile file(QStringLiteral(BREVIO_SOURCE_DIR "/resources/Emotions/0.gif"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

// The hexadecimal contents of the first group that starts with `destination`.
QByteArray HexOf(const QByteArray& rtf, const QByteArray& destination) {
    const qsizetype at = rtf.indexOf(destination);
    if (at < 0)
        return {};
    const qsizetype end = rtf.indexOf('}', at);
    const QByteArray words = rtf.mid(at, end - at);
    // Control words of the group come before the data.
    const QRegularExpression control(QStringLiteral("\\\\[a-z*]+-?\\d* ?"));
    QString text = QString::fromLatin1(words.mid(destination.size()));
    text.remove(control);
    return QByteArray::fromHex(text.toLatin1());
}

// Opens a compound file with libgsf's reader.
struct TGsfStorage {
    explicit TGsfStorage(const QByteArray& bytes) : Bytes(bytes) {
        gsf_init();
        Input = gsf_input_memory_new(reinterpret_cast<const guint8*>(Bytes.constData()),
                                     Bytes.size(), FALSE);
        Storage = gsf_infile_msole_new(Input, nullptr);
    }
    ~TGsfStorage() {
        if (Storage)
            g_object_unref(Storage);
        g_object_unref(Input);
    }
    QByteArray Bytes;
    GsfInput* Input = nullptr;
    GsfInfile* Storage = nullptr;
};

// A compound file with the given streams (name, bytes); a name ending in "/" is a storage.
QByteArray CompoundFile(const std::vector<std::pair<const char*, QByteArray>>& children) {
    gsf_init();
    GsfOutput* sink = gsf_output_memory_new();
    GsfOutfile* root = gsf_outfile_msole_new(sink);
    for (const auto& [name, bytes] : children) {
        const QByteArray path(name);
        const bool storage = path.endsWith('/');
        GsfOutput* child =
            gsf_outfile_new_child(root, storage ? path.chopped(1).constData() : name, storage);
        if (!bytes.isEmpty())
            gsf_output_write(child, bytes.size(), reinterpret_cast<const guint8*>(bytes.data()));
        gsf_output_close(child);
        g_object_unref(child);
    }
    gsf_output_close(GSF_OUTPUT(root)); // closes the sink too
    g_object_unref(root);
    QByteArray file(
        reinterpret_cast<const char*>(gsf_output_memory_get_bytes(GSF_OUTPUT_MEMORY(sink))),
        gsf_output_size(sink));
    g_object_unref(sink);
    return file;
}

// Object data around any native data, as the writer lays it out.
QByteArray ObjectAround(const QByteArray& native, quint32 format = 2) {
    QByteArray data = PictureObjectData(QByteArrayLiteral("x"));
    const QByteArray compound = PictureCompoundFile(QByteArrayLiteral("x"));
    const qsizetype at = data.indexOf(compound);
    QByteArray head = data.left(at - 4);
    head[4] = static_cast<char>(format);
    QByteArray size(4, '\0');
    for (int i = 0; i < 4; ++i)
        size[i] = static_cast<char>((native.size() >> (8 * i)) & 0xFF);
    return head + size + native + data.mid(at + compound.size());
}

struct TPictureCase {
    const char* Name;
    QByteArray Bytes;
    const char* Blip; // nullptr: no \result
    QSize Size;
};

} // namespace

TEST(RichexTest, PictureBytesComeBackUnchangedThroughObjectDataAndRtf) {
    const QByteArray undecodable = QByteArrayLiteral("GIF89a but nothing follows that decodes");
    const TPictureCase cases[] = {
        {"gif", GifSample(), "\\pngblip", QSize(24, 24)},
        {"png", Encoded("PNG"), "\\pngblip", QSize(37, 21)},
        {"jpeg", Encoded("JPEG"), "\\jpegblip", QSize(37, 21)},
        {"bmp", Encoded("BMP"), "\\pngblip", QSize(37, 21)},
        {"undecodable", undecodable, nullptr, QSize()},
        {"past the limits of one picture", TwoFrameGifOnScreen(QSize(MaxPictureSide + 1, 1)),
         nullptr, QSize()},
        {"empty", QByteArray(), nullptr, QSize()},
    };
    for (const TPictureCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const QByteArray data = PictureObjectData(c.Bytes);
        EXPECT_EQ(PictureFromObjectData(data), std::optional<QByteArray>(c.Bytes));

        const QByteArray rtf = PictureObjectRtf(c.Bytes);
        EXPECT_TRUE(rtf.startsWith("{\\object\\objemb{\\*\\objclass Brevio.Picture}"));
        EXPECT_EQ(rtf.count('{'), rtf.count('}'));
        EXPECT_EQ(HexOf(rtf, "{\\*\\objdata"), data);
        if (!c.Blip) {
            EXPECT_FALSE(rtf.contains("\\result"));
            continue;
        }
        ASSERT_TRUE(rtf.contains(QByteArray("{\\result{\\pict") + c.Blip));
        const QImage shown = QImage::fromData(HexOf(rtf, "{\\result{\\pict"));
        EXPECT_EQ(shown.size(), c.Size);
        EXPECT_TRUE(rtf.contains("\\picw" + QByteArray::number(c.Size.width()) + "\\pich" +
                                 QByteArray::number(c.Size.height())));
        EXPECT_TRUE(rtf.contains("\\objw" + QByteArray::number(c.Size.width() * 15)));
    }
}

TEST(RichexTest, CompoundFileReadsWithLibgsfAndCarriesTheClassAndStream) {
    const QByteArray picture = Encoded("PNG");
    TGsfStorage storage(PictureCompoundFile(picture));
    ASSERT_NE(storage.Storage, nullptr);

    guint8 classId[16] = {};
    ASSERT_TRUE(gsf_infile_msole_get_class_id(GSF_INFILE_MSOLE(storage.Storage), classId));
    const guint8 expected[16] = {0x38, 0xA9, 0xAD, 0x06, 0xB0, 0x0F, 0xC0, 0x4B,
                                 0xB1, 0x9B, 0x0A, 0x38, 0xAB, 0x17, 0xF1, 0x82};
    EXPECT_EQ(QByteArray(reinterpret_cast<char*>(classId), 16),
              QByteArray(reinterpret_cast<const char*>(expected), 16));

    GsfInput* stream = gsf_infile_child_by_name(storage.Storage, "BRVGIFSTREAM");
    ASSERT_NE(stream, nullptr);
    ASSERT_EQ(gsf_input_size(stream), picture.size());
    QByteArray read(picture.size(), '\0');
    ASSERT_NE(gsf_input_read(stream, read.size(), reinterpret_cast<guint8*>(read.data())), nullptr);
    EXPECT_EQ(read, picture);
    g_object_unref(stream);

    // The object data wraps exactly that compound file.
    EXPECT_TRUE(PictureObjectData(picture).contains(storage.Bytes));
}

TEST(RichexTest, DataThatCarriesNoPictureStreamGivesNothing) {
    const QByteArray good = PictureObjectData(GifSample());
    const QByteArray lowerCase = CompoundFile({{"brvgifstream", QByteArrayLiteral("abc")}});
    const struct {
        const char* Name;
        QByteArray Data;
    } cases[] = {
        {"empty", QByteArray()},
        {"junk", QByteArrayLiteral("\x01\x05\x00\x00 this is no object at all")},
        {"truncated header", good.left(9)},
        {"truncated native data", good.left(good.size() / 2)},
        {"linked, not embedded", ObjectAround(PictureCompoundFile("x"), 1)},
        {"class name longer than the data", QByteArray::fromHex("0105000002000000ffffff7f41")},
        {"native data no compound file", ObjectAround(QByteArray(2048, 'z'))},
        {"compound file without the stream",
         ObjectAround(CompoundFile({{"OTHERSTREAM", QByteArrayLiteral("abc")}}))},
        {"stream name is a storage", ObjectAround(CompoundFile({{"BRVGIFSTREAM/", {}}}))},
        {"compound file cut short", ObjectAround(PictureCompoundFile(Encoded("BMP")).left(1536))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(PictureFromObjectData(c.Data), std::nullopt);
    }
    // Element names of compound files compare without regard to case.
    EXPECT_EQ(PictureFromObjectData(ObjectAround(lowerCase)),
              std::optional<QByteArray>(QByteArrayLiteral("abc")));
}

class HeadlessPictureTest : public TFreshInstallation {};

// The headless peer reads messages without a GUI application: a picture past the limits is not
// decoded, nothing is drawn for it (drawing text needs one), and its bytes stay for saving.
TEST_F(HeadlessPictureTest, APictureTooLargeToShowKeepsItsBytesWithoutAGuiApplication) {
    ASSERT_EQ(qobject_cast<QGuiApplication*>(QCoreApplication::instance()), nullptr);
    const QByteArray wide = TwoFrameGifOnScreen(QSize(MaxPictureSide + 1, 1));
    QTextDocument received;
    ReadRtf("{\\rtf1 " + PictureObjectRtf(wide) + '}', received, 1033, MessagePictureHooks());
    EXPECT_EQ(PicturesOf(received), QList<QByteArray>{wide});
    const QTextFragment picture = received.begin().begin().fragment();
    ASSERT_TRUE(picture.charFormat().isImageFormat());
    EXPECT_TRUE(IsPicturePlaceholder(picture.charFormat().toImageFormat()));
}
