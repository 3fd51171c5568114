#include "messaging/RtfPictureUnit.h"

#include <QAtomicInteger>
#include <QBuffer>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QTextCursor>
#include <QTextDocument>
#include <QUrl>

#include <algorithm>

namespace {

bool StartsWith(const QByteArray& bytes, const char* magic, int length) {
    return bytes.size() >= length && std::equal(magic, magic + length, bytes.constData());
}
bool IsPng(const QByteArray& bytes) {
    return StartsWith(bytes, "\x89PNG\r\n\x1a\n", 8);
}
bool IsJpeg(const QByteArray& bytes) {
    return StartsWith(bytes, "\xff\xd8\xff", 3);
}

quint32 ReadLe32(const QByteArray& bytes, int at) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData()) + at;
    return p[0] | (p[1] << 8) | (p[2] << 16) | (quint32(p[3]) << 24);
}
quint16 ReadLe16(const QByteArray& bytes, int at) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData()) + at;
    return static_cast<quint16>(p[0] | (p[1] << 8));
}
void AppendLe32(QByteArray& bytes, quint32 value) {
    for (int i = 0; i < 4; ++i)
        bytes.append(static_cast<char>((value >> (8 * i)) & 0xFF));
}

QByteArray PngOf(const QImage& image) {
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

QAtomicInteger<quint64> PictureCounter;

QString NewPictureName() {
    return QStringLiteral("brevio-picture:%1").arg(PictureCounter.fetchAndAddRelaxed(1) + 1);
}

// The pictures past a message's count share one placeholder, so that they cost no drawing each.
const QUrl TooManyPlaceholder(QStringLiteral("brevio-picture:too-many"));
constexpr int PlaceholderPadding = 6;

// A box with the text in it. Drawing text needs the fonts of a GUI application; without one (the
// headless peer) documents are never drawn, and the placeholder is its text alone.
QImage DrawnPlaceholder(const QString& text) {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return {};
    const QFont font = QGuiApplication::font();
    const QFontMetrics metrics(font);
    QImage image(metrics.horizontalAdvance(text) + 2 * PlaceholderPadding,
                 metrics.height() + 2 * PlaceholderPadding, QImage::Format_ARGB32_Premultiplied);
    const QPalette palette = QGuiApplication::palette();
    image.fill(palette.color(QPalette::AlternateBase));
    QPainter painter(&image);
    painter.setPen(palette.color(QPalette::Mid));
    painter.drawRect(image.rect().adjusted(0, 0, -1, -1));
    painter.setPen(palette.color(QPalette::Text));
    painter.setFont(font);
    painter.drawText(image.rect(), Qt::AlignCenter, text);
    return image;
}

// The image resource of a placeholder with `text`; its name.
QString AddPlaceholder(QTextDocument& document, const TPictureCheck& check, const QString& text) {
    if (check.Verdict == TPictureVerdict::TooMany) {
        if (document.resource(QTextDocument::ImageResource, TooManyPlaceholder).isNull())
            document.addResource(QTextDocument::ImageResource, TooManyPlaceholder,
                                 DrawnPlaceholder(text));
        return TooManyPlaceholder.toString();
    }
    const QString name = NewPictureName();
    const QImage image = DrawnPlaceholder(text);
    if (!image.isNull())
        document.addResource(QTextDocument::ImageResource, QUrl(name), image);
    return name;
}

} // namespace

bool InsertPicture(QTextCursor& cursor, const QByteArray& pictureFile, TPictureBudget& budget) {
    QTextDocument* document = cursor.document();
    if (document == nullptr || pictureFile.isEmpty())
        return false;
    const TLoadedPicture picture = LoadPicture(pictureFile, &budget);
    QTextImageFormat format;
    switch (picture.Check.Verdict) {
    case TPictureVerdict::NotAPicture:
        return false;
    case TPictureVerdict::Shown:
        format.setName(NewPictureName());
        document->addResource(QTextDocument::ImageResource, QUrl(format.name()), picture.Image);
        break;
    case TPictureVerdict::TooLarge:
    case TPictureVerdict::OverBudget:
    case TPictureVerdict::TooMany: {
        const QString text = NotShownText(picture.Check);
        format.setName(AddPlaceholder(*document, picture.Check, text));
        format.setProperty(PictureNotShownProperty, text);
        break;
    }
    }
    format.setProperty(PictureBytesProperty, pictureFile);
    cursor.insertImage(format);
    return true;
}

bool InsertPicture(QTextCursor& cursor, const QByteArray& pictureFile) {
    TPictureBudget budget;
    return InsertPicture(cursor, pictureFile, budget);
}

bool IsPicturePlaceholder(const QTextImageFormat& format) {
    return format.hasProperty(PictureNotShownProperty);
}

QByteArray PictureFile(const QTextDocument& document, const QTextImageFormat& format) {
    const QByteArray bytes = format.property(PictureBytesProperty).toByteArray();
    if (!bytes.isEmpty())
        return bytes;
    const QVariant resource = document.resource(QTextDocument::ImageResource, QUrl(format.name()));
    const QImage image = resource.value<QImage>();
    if (image.isNull())
        return {};
    return PngOf(image);
}

QByteArray PlainPictureGroup(const QByteArray& pictureFile) {
    const TLoadedPicture picture = LoadPicture(pictureFile);
    if (picture.Check.Verdict == TPictureVerdict::NotAPicture)
        return {};
    QByteArray blip = IsJpeg(pictureFile)  ? QByteArrayLiteral("\\jpegblip")
                      : IsPng(pictureFile) ? QByteArrayLiteral("\\pngblip")
                                           : QByteArray();
    QByteArray data = pictureFile;
    QSize size = picture.Check.Size;
    if (picture.Check.Verdict == TPictureVerdict::Shown) {
        size = picture.Image.size();
        if (blip.isEmpty()) {
            blip = QByteArrayLiteral("\\pngblip");
            data = PngOf(picture.Image);
        }
    }
    QByteArray group = "{\\pict" + blip + "\\picw" + QByteArray::number(size.width()) + "\\pich" +
                       QByteArray::number(size.height()) + "\\picwgoal" +
                       QByteArray::number(size.width() * 15) + "\\pichgoal" +
                       QByteArray::number(size.height() * 15) + "\r\n";
    const QByteArray hex = data.toHex();
    for (qsizetype at = 0; at < hex.size(); at += 128) {
        if (at > 0)
            group += "\r\n";
        group += hex.mid(at, 128);
    }
    group += '}';
    return group;
}

QByteArray BmpFileOfDib(const QByteArray& dib) {
    if (dib.size() < 16)
        return {};
    const quint32 headerSize = ReadLe32(dib, 0);
    if (headerSize < 12 || headerSize > static_cast<quint32>(dib.size()))
        return {};
    quint32 colours = 0;
    quint32 masks = 0;
    if (headerSize == 12) { // the old core header: 3-byte colour entries
        const quint16 bits = ReadLe16(dib, 10);
        colours = bits <= 8 ? (1u << bits) * 3 : 0;
    } else if (headerSize >= 40) {
        const quint16 bits = ReadLe16(dib, 14);
        const quint32 compression = ReadLe32(dib, 16);
        const quint32 used = ReadLe32(dib, 32);
        colours = (used != 0 ? std::min<quint32>(used, 256) : bits <= 8 ? (1u << bits) : 0) * 4;
        if (headerSize == 40 && (compression == 3 || compression == 6))
            masks = compression == 3 ? 12 : 16;
    } else {
        return {};
    }
    QByteArray file("BM");
    AppendLe32(file, static_cast<quint32>(14 + dib.size()));
    AppendLe32(file, 0);
    AppendLe32(file, 14 + headerSize + masks + colours);
    file.append(dib);
    return file;
}
