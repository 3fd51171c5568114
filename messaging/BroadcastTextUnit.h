#pragma once

#include <QByteArray>
#include <QString>

// Whether a received broadcast body was written as RTF (by an older installation) rather than
// as the plain text a broadcast body is.
bool IsRtfBroadcastBody(const QByteArray& body);

// The text a received broadcast shows. A broadcast body is plain text: `text` is that body as the
// receiver decoded it. Older installations wrote it as RTF (`body`, the bytes as they came, in the
// code page of `senderLangId`): then the text is read out of the RTF, so that no markup shows.
// Needs no widgets and may run on any thread.
QString ReceivedBroadcastText(const QString& text, const QByteArray& body, quint16 senderLangId);
