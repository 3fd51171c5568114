#include "messaging/BroadcastTextUnit.h"

#include "messaging/RtfDocumentUnit.h"

bool IsRtfBroadcastBody(const QByteArray& body) {
    return body.trimmed().startsWith("{\\rtf");
}

QString ReceivedBroadcastText(const QString& text, const QByteArray& body, quint16 senderLangId) {
    return IsRtfBroadcastBody(body) ? RtfPlainText(body, senderLangId) : text;
}
