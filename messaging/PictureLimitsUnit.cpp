#include "messaging/PictureLimitsUnit.h"

#include "env/UILangUnit.h"
#include "platform/TextFormat.h"

#include <QBuffer>
#include <QImageReader>
#include <QLocale>

namespace {

// The most bytes a decoded pixel takes: four channels of 16 bits.
constexpr qint64 MaxBytesPerPixel = 8;

// Qt's image readers refuse on their own an image past their allocation limit (128 MB by
// default, counted at four bytes a pixel or more), which refuses pictures these limits admit, an
// 8K desktop among them. The limit is raised once to the largest picture admitted, never
// lowered, and stays a second guard for pixels that a header does not state (later frames).
void AdmitTheLargestPicture() {
    static const bool raised = [] {
        constexpr qint64 megabytes = (MaxPicturePixels * MaxBytesPerPixel + (1 << 20) - 1) >> 20;
        const int limit = QImageReader::allocationLimit();
        if (limit != 0 && limit < megabytes)
            QImageReader::setAllocationLimit(static_cast<int>(megabytes));
        return true;
    }();
    Q_UNUSED(raised);
}

qint64 PixelsOf(QSize size) {
    return qint64(size.width()) * size.height();
}

// The size a picture decodes to, as its header states it. Qt's GIF reader states the size of the
// first frame, but decodes every frame onto the header's whole logical screen (bytes 6 to 9,
// little-endian), which may be far larger: the larger of the two counts.
QSize StatedSize(QImageReader& reader, const QByteArray& pictureFile) {
    const QSize size = reader.size();
    if (reader.format() != "gif" || pictureFile.size() < 10 || !size.isValid())
        return size;
    const auto word = [&pictureFile](int at) {
        return static_cast<uchar>(pictureFile[at]) | static_cast<uchar>(pictureFile[at + 1]) << 8;
    };
    return size.expandedTo(QSize(word(6), word(8)));
}

TPictureVerdict VerdictOnOnePicture(QSize size) {
    if (size.width() > MaxPictureSide || size.height() > MaxPictureSide ||
        PixelsOf(size) > MaxPicturePixels)
        return TPictureVerdict::TooLarge;
    return TPictureVerdict::Shown;
}

// The check on the header of `pictureFile`, which `reader` reads; the reader is left ready to
// decode.
TPictureCheck Check(QImageReader& reader, const QByteArray& pictureFile, TPictureBudget* budget) {
    AdmitTheLargestPicture();
    TPictureCheck check;
    check.Bytes = pictureFile.size();
    check.Format = reader.format();
    const QSize size = StatedSize(reader, pictureFile);
    if (size.isEmpty())
        return check;
    check.Size = size;
    check.Verdict = VerdictOnOnePicture(size);
    if (budget)
        check.Verdict = budget->Take(check.Verdict, PixelsOf(size));
    return check;
}

} // namespace

TPictureVerdict TPictureBudget::Take(TPictureVerdict verdict, qint64 pixels) {
    if (FPicturesLeft <= 0)
        return TPictureVerdict::TooMany;
    --FPicturesLeft;
    if (verdict != TPictureVerdict::Shown)
        return verdict;
    if (pixels > FPixelsLeft)
        return TPictureVerdict::OverBudget;
    FPixelsLeft -= pixels;
    return TPictureVerdict::Shown;
}

TPictureCheck CheckPicture(const QByteArray& pictureFile, TPictureBudget* budget) {
    QBuffer buffer;
    buffer.setData(pictureFile);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    return Check(reader, pictureFile, budget);
}

TLoadedPicture LoadPicture(const QByteArray& pictureFile, TPictureBudget* budget) {
    QBuffer buffer;
    buffer.setData(pictureFile);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    TLoadedPicture loaded;
    loaded.Check = Check(reader, pictureFile, budget);
    if (loaded.Check.Verdict != TPictureVerdict::Shown)
        return loaded;
    loaded.Image = reader.read();
    if (loaded.Image.isNull()) {
        loaded.Check.Verdict = TPictureVerdict::NotAPicture;
    } else if (PixelsOf(loaded.Image.size()) > PixelsOf(loaded.Check.Size)) {
        loaded.Check.Verdict = TPictureVerdict::TooLarge;
        loaded.Check.Size = loaded.Image.size();
        loaded.Image = QImage();
    }
    return loaded;
}

QString NotShownText(const TPictureCheck& check) {
    const QString bytes =
        QLocale().formattedDataSize(check.Bytes, 0, QLocale::DataSizeTraditionalFormat);
    const int width = check.Size.width();
    const int height = check.Size.height();
    switch (check.Verdict) {
    case TPictureVerdict::TooLarge:
        return Fmt(Translate(QStringLiteral("Picture too large to show: %d x %d, %s")), width,
                   height, bytes);
    case TPictureVerdict::OverBudget:
        return Fmt(Translate(QStringLiteral("Picture not shown, the pictures of this message are "
                                            "too large together: %d x %d, %s")),
                   width, height, bytes);
    case TPictureVerdict::TooMany:
        return Fmt(Translate(QStringLiteral("Picture not shown: a message shows at most %d "
                                            "pictures")),
                   MaxMessagePictures);
    case TPictureVerdict::Shown:
    case TPictureVerdict::NotAPicture:
        break;
    }
    return {};
}
