#pragma once

// Picture files of one colour, made for the tests of rich content.
#include "messaging/RtfDocumentUnit.h"

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QList>
#include <QSize>
#include <QTextBlock>
#include <QTextDocument>
#include <QtEndian>

inline QByteArray ImageFile(const char* format, QColor colour, QSize size = QSize(6, 4)) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// A 1 x 1 GIF of two frames, 30 ms each: red, then blue.
inline QByteArray TwoFrameGif() {
    QByteArray gif("GIF89a\x01\x00\x01\x00\x80\x00\x00", 13);
    gif += QByteArray("\xff\x00\x00\x00\x00\xff", 6); // red, blue
    gif += QByteArray("\x21\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00", 19);
    for (char index : {'\x44', '\x4c'}) {
        gif += QByteArray("\x21\xf9\x04\x00\x03\x00\x00\x00", 8);
        gif += QByteArray("\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00", 10);
        gif += QByteArray("\x02\x02", 2) + index + QByteArray("\x01\x00", 2);
    }
    return gif + ';';
}

// A PNG of one bit a pixel: a picture of many pixels that is small and quick to decode.
inline QByteArray MonoPng(QSize size) {
    QImage image(size, QImage::Format_Mono);
    image.fill(1);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// TwoFrameGif on a logical screen of another size; its frames stay 1 x 1.
inline QByteArray TwoFrameGifOnScreen(QSize screen) {
    QByteArray gif = TwoFrameGif();
    qToLittleEndian<quint16>(static_cast<quint16>(screen.width()), gif.data() + 6);
    qToLittleEndian<quint16>(static_cast<quint16>(screen.height()), gif.data() + 8);
    return gif;
}

// A message body of plain picture groups, as other programs write pictures.
inline QByteArray PictBody(const QList<QByteArray>& pictures) {
    QByteArray rtf = "{\\rtf1\\ansi ";
    for (const QByteArray& picture : pictures)
        rtf += "{\\pict\r\n" + picture.toHex() + '}';
    return rtf + '}';
}

// The picture files of a document, in order.
inline QList<QByteArray> PicturesOf(const QTextDocument& document) {
    QList<QByteArray> pictures;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().isImageFormat())
                pictures << PictureFile(document, it.fragment().charFormat().toImageFormat());
    return pictures;
}
