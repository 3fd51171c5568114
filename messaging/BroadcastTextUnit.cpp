#include "messaging/BroadcastTextUnit.h"

#include "messaging/RtfDocumentUnit.h"

QString ReceivedBroadcastText(const QString& text, const QByteArray& body, quint16 senderLangId) {
    if (!body.trimmed().startsWith("{\\rtf"))
        return text;
    return RtfPlainText(body, senderLangId);
}
