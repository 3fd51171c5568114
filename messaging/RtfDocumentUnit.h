#pragma once

// Pictures in the documents read and written here: see RtfPictureUnit.
#include "messaging/RtfPictureUnit.h"

#include <QByteArray>
#include <QString>

#include <functional>

class QTextCursor;
class QTextDocument;

// Pictures inside a message body travel as embedded objects whose storage holds the picture
// file; what such an object looks like is not the business of this unit, which asks these
// callbacks instead. Either may be left empty.
struct TRtfPictureHooks {
    // The RTF group that stands for a picture in a written body, given the picture file's bytes;
    // an empty answer makes the writer write a plain picture group of its own.
    std::function<QByteArray(const QByteArray& pictureFile)> WritePicture;
    // The picture file held by an embedded object, given the object's class name and its data
    // (the hexadecimal of the object data decoded); an empty answer when it holds none. The
    // reader then shows the picture of the object's result, if it has one it can decode.
    std::function<QByteArray(const QString& objectClass, const QByteArray& objectData)> ReadObject;
    // Pictures and objects are read over: nothing is decoded or inserted for them.
    bool SkipPictures = false;
};

// The font character set (\fcharset) that goes with a Windows code page, for reader and writer.
int CharsetOfCodePage(int codePage);

// The document as the rich-edit control of a Windows installation writes it: ANSI RTF in the
// code page of `langId`, characters outside it as \uN, pictures through the hooks.
QByteArray WriteRtf(const QTextDocument& document, quint16 langId,
                    const TRtfPictureHooks& hooks = {});

// Inserts an RTF body written by a sender of language `senderLangId` at the cursor, as one edit
// (see ReadRtf); the cursor ends after it. With `maxCharacters` >= 0 reading stops once that many
// characters (paragraph ends and pictures count as one) are in; false when it stopped early.
// The body is one message for the limits on pictures (PictureLimitsUnit).
bool InsertRtf(const QByteArray& rtf, QTextCursor& at, quint16 senderLangId,
               const TRtfPictureHooks& hooks = {}, qsizetype maxCharacters = -1);

// Replaces the content of `into` with an RTF body written by a sender of language `senderLangId`
// (whose code page decodes \'hh unless the body names another). Input that is not RTF is shown as
// plain text in that code page; damaged RTF is shown as far as it goes.
bool ReadRtf(const QByteArray& rtf, QTextDocument& into, quint16 senderLangId,
             const TRtfPictureHooks& hooks = {}, qsizetype maxCharacters = -1);

// The text of an RTF body (as ReadRtf reads it) without pictures: paragraphs end with "\n".
// Needs no widgets and no GUI application, and may run on any thread.
QString RtfPlainText(const QByteArray& rtf, quint16 senderLangId);
