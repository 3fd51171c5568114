// Pictures in documents. A picture is an image character whose format names an image resource of
// the document and keeps the picture file's original bytes. The picture is decoded only when the
// limits of PictureLimitsUnit let it; otherwise the resource is a drawn placeholder that says why
// and the character keeps the bytes all the same, so that saving, copying or forwarding it loses
// nothing.
#pragma once

#include "messaging/PictureLimitsUnit.h"

#include <QByteArray>
#include <QTextFormat>

class QTextCursor;
class QTextDocument;
class QTextImageFormat;

// The picture file's original bytes, on every picture character.
constexpr int PictureBytesProperty = QTextFormat::UserProperty + 0x4201;
// On a picture shown as a placeholder: the placeholder's text (NotShownText).
constexpr int PictureNotShownProperty = QTextFormat::UserProperty + 0x4202;

// Inserts a picture file at the cursor as one picture of the message that `budget` belongs to:
// decoded, or as a placeholder when a limit refuses it. False, and nothing inserted, when no
// image reader recognises the bytes.
bool InsertPicture(QTextCursor& cursor, const QByteArray& pictureFile, TPictureBudget& budget);
// The same for a picture on its own, under the limits of one picture.
bool InsertPicture(QTextCursor& cursor, const QByteArray& pictureFile);

// Whether a picture character shows a placeholder instead of its picture.
bool IsPicturePlaceholder(const QTextImageFormat& format);

// The picture file of an image character (the original bytes, or PNG made from the resource
// when the picture was not inserted from a file); empty when there is no picture.
QByteArray PictureFile(const QTextDocument& document, const QTextImageFormat& format);

// The RTF group {\pict...} of a picture file for readers that know no embedded objects: PNG and
// JPEG files as they are, other pictures as PNG. A picture too large to decode keeps its bytes:
// as PNG or JPEG, or else without a type, which this program's reader recognises by content.
// Empty when no image reader recognises the file.
QByteArray PlainPictureGroup(const QByteArray& pictureFile);

// A device-independent bitmap (header, colour table, pixels) as a BMP file; empty when its
// header is damaged.
QByteArray BmpFileOfDib(const QByteArray& dib);
