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

// The picture files of a document, in order.
inline QList<QByteArray> PicturesOf(const QTextDocument& document) {
    QList<QByteArray> pictures;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().isImageFormat())
                pictures << PictureFile(document, it.fragment().charFormat().toImageFormat());
    return pictures;
}
