#include "messaging/richex.h"

#include <QBuffer>
#include <QImage>
#include <QUuid>

#include "messaging/CompoundFileUnit.h"
#include "messaging/PictureLimitsUnit.h"

#include <algorithm>
#include <array>

const char* const PictureObjectClassId = "{06ADA938-0FB0-4BC0-B19B-0A38AB17F182}";
const char* const PictureObjectClassName = "Brevio.Picture";
const char* const PictureStreamName = "BRVGIFSTREAM";

namespace {

// The object header's version word, and the format id of an embedded (not linked) object.
constexpr quint32 ObjectHeaderVersion = 0x00000501;
constexpr quint32 EmbeddedObjectFormat = 2;
// Longest class, topic or item name accepted in a header read back.
constexpr quint32 MaxHeaderNameBytes = 4096;
constexpr int TwipsPerPixel = 15;
constexpr int HexBytesPerLine = 64;

// The class id as a compound file stores it: the first three fields little-endian.
std::array<quint8, 16> ClassIdBytes() {
    const QUuid id(QString::fromLatin1(PictureObjectClassId));
    std::array<quint8, 16> bytes{};
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<quint8>(id.data1 >> (8 * i));
    for (int i = 0; i < 2; ++i) {
        bytes[4 + i] = static_cast<quint8>(id.data2 >> (8 * i));
        bytes[6 + i] = static_cast<quint8>(id.data3 >> (8 * i));
    }
    for (int i = 0; i < 8; ++i)
        bytes[8 + i] = id.data4[i];
    return bytes;
}

void AppendUInt32(QByteArray& out, quint32 value) {
    for (int i = 0; i < 4; ++i)
        out.append(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// A length-prefixed ANSI string; the length counts the terminating zero, and an empty string
// is written as length 0 alone.
void AppendHeaderString(QByteArray& out, const QByteArray& text) {
    if (text.isEmpty()) {
        AppendUInt32(out, 0);
        return;
    }
    AppendUInt32(out, static_cast<quint32>(text.size() + 1));
    out.append(text);
    out.append('\0');
}

// The "\1Ole" stream of an embedded object: version, flags 0 (embedded), no link data.
QByteArray OleStream() {
    QByteArray stream;
    AppendUInt32(stream, 0x02000001);
    for (int i = 0; i < 4; ++i)
        AppendUInt32(stream, 0);
    return stream;
}

class TDataReader {
public:
    explicit TDataReader(const QByteArray& data) : Data(data) {}
    bool UInt32(quint32& value) {
        if (Data.size() - Position < 4)
            return false;
        value = 0;
        for (int i = 0; i < 4; ++i)
            value |= static_cast<quint32>(static_cast<quint8>(Data[Position + i])) << (8 * i);
        Position += 4;
        return true;
    }
    bool Skip(quint32 count) {
        if (static_cast<qint64>(count) > Data.size() - Position)
            return false;
        Position += count;
        return true;
    }
    bool HeaderString() {
        quint32 length = 0;
        return UInt32(length) && length <= MaxHeaderNameBytes && Skip(length);
    }
    qsizetype Offset() const { return Position; }
    qsizetype Remaining() const { return Data.size() - Position; }

private:
    const QByteArray& Data;
    qsizetype Position = 0;
};

void AppendHex(QByteArray& out, const QByteArray& bytes) {
    const QByteArray hex = bytes.toHex();
    for (qsizetype at = 0; at < hex.size(); at += 2 * HexBytesPerLine) {
        out.append('\n');
        out.append(hex.mid(at, 2 * HexBytesPerLine));
    }
}

// The \pict group of the \result: PNG and JPEG files as they are, other pictures as PNG of
// their first frame. Empty when no image reader decodes the picture, and for a picture past the
// limits of one picture, which the object alone carries.
QByteArray ResultPicture(const QByteArray& pictureFileBytes, QSize& size) {
    const TPictureCheck check = CheckPicture(pictureFileBytes);
    if (check.Verdict != TPictureVerdict::Shown)
        return {};
    size = check.Size;
    QByteArray blip;
    QByteArray data;
    if (check.Format == "png" || check.Format == "jpeg" || check.Format == "jpg") {
        blip = check.Format == "png" ? QByteArrayLiteral("\\pngblip")
                                     : QByteArrayLiteral("\\jpegblip");
        data = pictureFileBytes;
    } else {
        const QImage image = LoadPicture(pictureFileBytes).Image;
        if (image.isNull())
            return {};
        size = image.size();
        QBuffer png(&data);
        png.open(QIODevice::WriteOnly);
        if (!image.save(&png, "PNG"))
            return {};
        blip = QByteArrayLiteral("\\pngblip");
    }
    QByteArray pict = "{\\pict" + blip;
    pict +=
        "\\picw" + QByteArray::number(size.width()) + "\\pich" + QByteArray::number(size.height());
    pict += "\\picwgoal" + QByteArray::number(size.width() * TwipsPerPixel) + "\\pichgoal" +
            QByteArray::number(size.height() * TwipsPerPixel);
    AppendHex(pict, data);
    pict += '}';
    return pict;
}

} // namespace

QByteArray PictureCompoundFile(const QByteArray& pictureFileBytes) {
    const ICompoundFileCodec* codec = CompoundFileCodec();
    if (!codec)
        return {};
    return codec->Write(ClassIdBytes(), {{QByteArrayLiteral("\001Ole"), OleStream()},
                                         {QByteArray(PictureStreamName), pictureFileBytes}});
}

std::optional<QByteArray> PictureFromCompoundFile(const QByteArray& compoundFile) {
    const ICompoundFileCodec* codec = CompoundFileCodec();
    if (!codec)
        return std::nullopt;
    // An intact stream is never longer than the file holding it.
    return codec->ReadRootStream(compoundFile, PictureStreamName,
                                 std::min<qint64>(compoundFile.size(), MaxPictureBytes));
}

QByteArray PictureObjectData(const QByteArray& pictureFileBytes) {
    const QByteArray storage = PictureCompoundFile(pictureFileBytes);
    QByteArray data;
    AppendUInt32(data, ObjectHeaderVersion);
    AppendUInt32(data, EmbeddedObjectFormat);
    AppendHeaderString(data, PictureObjectClassName);
    AppendHeaderString(data, {}); // topic
    AppendHeaderString(data, {}); // item
    AppendUInt32(data, static_cast<quint32>(storage.size()));
    data.append(storage);
    // No presentation follows: version word and a null format id.
    AppendUInt32(data, ObjectHeaderVersion);
    AppendUInt32(data, 0);
    return data;
}

std::optional<QByteArray> PictureFromObjectData(const QByteArray& objdataBytes) {
    TDataReader reader(objdataBytes);
    quint32 version = 0;
    quint32 format = 0;
    quint32 nativeSize = 0;
    if (!reader.UInt32(version) || !reader.UInt32(format) || format != EmbeddedObjectFormat ||
        !reader.HeaderString() || !reader.HeaderString() || !reader.HeaderString() ||
        !reader.UInt32(nativeSize) || nativeSize > reader.Remaining())
        return std::nullopt;
    return PictureFromCompoundFile(objdataBytes.mid(reader.Offset(), nativeSize));
}

QByteArray PictureObjectRtf(const QByteArray& pictureFileBytes) {
    QSize size;
    const QByteArray result = ResultPicture(pictureFileBytes, size);
    QByteArray rtf = "{\\object\\objemb{\\*\\objclass ";
    rtf += PictureObjectClassName;
    rtf += '}';
    if (!result.isEmpty())
        rtf += "\\objw" + QByteArray::number(size.width() * TwipsPerPixel) + "\\objh" +
               QByteArray::number(size.height() * TwipsPerPixel);
    rtf += "{\\*\\objdata";
    AppendHex(rtf, PictureObjectData(pictureFileBytes));
    rtf += '}';
    if (!result.isEmpty())
        rtf += "{\\result" + result + '}';
    rtf += '}';
    return rtf;
}

TRtfPictureHooks MessagePictureHooks() {
    TRtfPictureHooks hooks;
    hooks.WritePicture = [](const QByteArray& pictureFile) {
        return PictureObjectRtf(pictureFile);
    };
    hooks.ReadObject = [](const QString&, const QByteArray& objectData) {
        return PictureFromObjectData(objectData).value_or(QByteArray());
    };
    return hooks;
}
