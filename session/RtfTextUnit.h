#pragma once

#include <QByteArray>
#include <QString>

// Plain text as the RTF document a message body is, in the local code page.
QByteArray PlainTextToRtf(const QString& text);
// The readable text of an RTF body (plain text stays as it is).
QString RtfToPlainText(const QString& rtf);
