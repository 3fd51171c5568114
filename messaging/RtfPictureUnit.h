// Pictures in documents. A picture is an image character whose format names an image resource of
// the document and keeps the picture file's original bytes.
#pragma once

#include <QByteArray>
#include <QTextFormat>

class QTextCursor;
class QTextDocument;
class QTextImageFormat;

// The picture file's original bytes, on every picture character.
constexpr int PictureBytesProperty = QTextFormat::UserProperty + 0x4201;

// Inserts a picture file at the cursor: the decoded image becomes a resource of the document and
// the file's bytes stay with the character. False, and nothing inserted, when no image reader
// can decode the bytes.
bool InsertPicture(QTextCursor& cursor, const QByteArray& pictureFile);

// The picture file of an image character (the original bytes, or PNG made from the resource
// when the picture was not inserted from a file); empty when there is no picture.
QByteArray PictureFile(const QTextDocument& document, const QTextImageFormat& format);

// The RTF group {\pict...} of a picture file for readers that know no embedded objects: PNG and
// JPEG files as they are, other pictures as PNG. Empty when no image reader can decode the file.
QByteArray PlainPictureGroup(const QByteArray& pictureFile);

// A device-independent bitmap (header, colour table, pixels) as a BMP file; empty when its
// header is damaged.
QByteArray BmpFileOfDib(const QByteArray& dib);
