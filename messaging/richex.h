// Pictures inside rich text. A picture travels as an embedded object of the picture class: its
// storage is a compound file whose stream "BRVGIFSTREAM" holds the picture file's bytes
// unchanged, and the object carries a \result picture so that other readers show it too.
#pragma once

#include "messaging/RtfDocumentUnit.h"

#include <QByteArray>
#include <QString>

#include <optional>

// Class id of the picture object, also the class id of its compound file's root.
extern const char* const PictureObjectClassId;
// The class name written in the object header and in \objclass.
extern const char* const PictureObjectClassName;
// The stream of the compound file that carries the picture file.
extern const char* const PictureStreamName;
// Largest picture (and largest object) read back; larger data is refused.
constexpr qint64 MaxPictureBytes = 64 * 1024 * 1024;

// The embedded-object data of \objdata (object header, the compound file as native data, no
// presentation) for a picture file's bytes.
QByteArray PictureObjectData(const QByteArray& pictureFileBytes);

// The whole RTF group {\object\objemb...} of a picture file: class, size, the object data in
// hexadecimal and a \result with the picture as PNG or JPEG. A picture that no image reader can
// decode, or one past the limits of one picture (PictureLimitsUnit), gets no \result; the object
// still carries its bytes.
QByteArray PictureObjectRtf(const QByteArray& pictureFileBytes);

// The picture file's bytes carried by embedded-object data, or nothing when the data is no
// embedded object, its native data is no compound file or the file lacks "BRVGIFSTREAM".
std::optional<QByteArray> PictureFromObjectData(const QByteArray& objdataBytes);

// The compound file alone: written with the picture stream, and read back.
QByteArray PictureCompoundFile(const QByteArray& pictureFileBytes);
std::optional<QByteArray> PictureFromCompoundFile(const QByteArray& compoundFile);

// The hooks that carry pictures of message bodies as embedded picture objects: the writer
// writes each picture as PictureObjectRtf, the reader takes the picture file out of an object
// that carries "BRVGIFSTREAM".
TRtfPictureHooks MessagePictureHooks();
