// How large the pictures of a message may be before they are decoded. A picture file states its
// width and height in its header, and a few bytes can state a size that takes gigabytes once
// decoded; so every picture is checked from its header first, and only one within the limits
// below is ever decoded. The rule lives here once: every place that decodes a picture file goes
// through CheckPicture or LoadPicture.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

// Widest and tallest picture decoded.
constexpr int MaxPictureSide = 16384;
// Most pixels of one picture decoded: an 8K desktop (7680 x 4320, 33 million) still shows.
constexpr qint64 MaxPicturePixels = 40'000'000;
// Most pixels the pictures of one message may take together once decoded.
constexpr qint64 MaxMessagePicturePixels = 100'000'000;
// Most pictures one message shows, decoded or drawn as a placeholder.
constexpr int MaxMessagePictures = 500;

enum class TPictureVerdict {
    Shown,       // within every limit: it may be decoded
    TooLarge,    // wider, taller or of more pixels than one picture may be
    OverBudget,  // the pictures before it in its message took the pixels it would need
    TooMany,     // its message shows MaxMessagePictures pictures already
    NotAPicture, // no image reader recognises it, or its header states no size
};

// What a picture's header says, and the verdict of the limits on it.
struct TPictureCheck {
    TPictureVerdict Verdict = TPictureVerdict::NotAPicture;
    QByteArray Format; // as QImageReader names it ("png", "gif"...)
    QSize Size;        // as the header states it; invalid when it states none
    qint64 Bytes = 0;
};

// What the pictures of one message may still take.
class TPictureBudget {
public:
    // The message's verdict on a picture of `pixels` whose verdict as one picture is `verdict`
    // (Shown or TooLarge); a picture that will be shown takes its share. CheckPicture asks it.
    TPictureVerdict Take(TPictureVerdict verdict, qint64 pixels);

private:
    qint64 FPixelsLeft = MaxMessagePicturePixels;
    int FPicturesLeft = MaxMessagePictures;
};

// Checks a picture file from its header alone; nothing is decoded. Without a budget only the
// limits of one picture apply. With one, the message's limits apply too, and a picture that will
// be shown takes its share: its pixels when it is within every limit, and one of the message's
// pictures unless it is TooMany or NotAPicture.
TPictureCheck CheckPicture(const QByteArray& pictureFile, TPictureBudget* budget = nullptr);

struct TLoadedPicture {
    TPictureCheck Check;
    QImage Image; // null unless Check.Verdict is Shown
};

// CheckPicture, then decodes the picture when it may be: the only way a picture file is decoded.
// A picture that cannot be decoded after all is NotAPicture; one that decodes to more pixels than
// its header stated is TooLarge and dropped.
TLoadedPicture LoadPicture(const QByteArray& pictureFile, TPictureBudget* budget = nullptr);

// The text shown in place of a picture that is not shown, in the interface language.
QString NotShownText(const TPictureCheck& check);
