#include "net/CommConstsUnit.h"

#include "env/MsgLangUnit.h"
#include "platform/AnsiCodec.h"
#include "platform/HandleRegistry.h"

#include <QHostAddress>
#include <QRegularExpression>

TDatagramBuilder::TDatagramBuilder(const QByteArray& command) : FBytes(command) {}

TDatagramBuilder& TDatagramBuilder::Add(const QByteArray& field) {
    FBytes += '\t';
    FBytes += field;
    return *this;
}

TDatagramBuilder& TDatagramBuilder::Add(const QString& text) {
    return Add(WireText(text));
}

TDatagramBuilder& TDatagramBuilder::Add(qint64 number) {
    return Add(QByteArray::number(number));
}

TDatagramBuilder& TDatagramBuilder::Placeholders(int count) {
    for (int i = 0; i < count; ++i)
        Add(PlaceholderField);
    return *this;
}

QByteArray TFieldReader::Next() {
    const qsizetype tab = FRest.indexOf('\t');
    if (tab < 0) {
        QByteArray all = FRest;
        FRest.clear();
        return all;
    }
    QByteArray field = FRest.left(tab);
    FRest.remove(0, tab + 1);
    return field;
}

void TFieldReader::Skip(int count) {
    for (int i = 0; i < count; ++i)
        Next();
}

std::optional<qint32> TFieldReader::ToInteger(const QByteArray& field) {
    bool ok = false;
    const int value = field.trimmed().toInt(&ok, 10);
    if (!ok)
        return std::nullopt;
    return value;
}

std::optional<TDatagramHead> ReadDatagramHead(TFieldReader& reader, const QByteArray& bytes) {
    if (!bytes.contains('\t'))
        return std::nullopt;
    TDatagramHead head;
    head.Command = reader.Next().toUpper();
    const auto version = TFieldReader::ToInteger(reader.Next());
    if (!version)
        return std::nullopt;
    head.Version = *version == 1 ? 1 : ProtocolVersion;
    return head;
}

QString PeerText(quint16 senderLangId, const QByteArray& bytes) {
    TMessageLang* lang = MessageLang();
    const QByteArray local =
        lang->NeedsConversion(senderLangId) ? lang->ConvertFromSender(senderLangId, bytes) : bytes;
    return TAnsiCodec::Local().ToUnicode(local);
}

QString LocalText(const QByteArray& bytes) {
    return TAnsiCodec::Local().ToUnicode(bytes);
}

QByteArray WireText(const QString& text) {
    return TAnsiCodec::Local().FromUnicode(text);
}

bool IsIPv4Address(const QString& text) {
    static const QRegularExpression dotted(QStringLiteral(
        "^(25[0-5]|2[0-4]\\d|1\\d\\d|[1-9]?\\d)(\\.(25[0-5]|2[0-4]\\d|1\\d\\d|[1-9]?\\d)){3}$"));
    return dotted.match(text).hasMatch();
}

void HandOverFileRequestReply(std::unique_ptr<TBroadcastData> reply) {
    if (!reply)
        return;
    const auto handle = static_cast<quint32>(reply->Handle);
    if (QObject* dialog = HandleRegistry::Lookup(handle, HandleRegistry::hkFileRequestWindow))
        SendWindowMessage(dialog, WM_BRV_FILEREPLYTODIALOG, 0, 0, std::move(reply));
}
