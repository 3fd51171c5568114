#include "net/CommConstsUnit.h"

#include "env/MsgLangUnit.h"
#include "platform/AnsiCodec.h"
#include "platform/HandleRegistry.h"

#include <QHostAddress>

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
    if (FPos >= FBytes.size())
        return QByteArray();
    const qsizetype tab = FBytes.indexOf('\t', FPos);
    const qsizetype end = tab < 0 ? FBytes.size() : tab;
    QByteArray field = FBytes.mid(FPos, end - FPos);
    FPos = tab < 0 ? FBytes.size() : tab + 1;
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

namespace {

// Plain ASCII reads the same in every code page and through the GB2312/Big5 conversion.
bool IsAscii(const QByteArray& bytes) {
    for (const char c : bytes)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

} // namespace

QString PeerText(quint16 senderLangId, const QByteArray& bytes) {
    if (IsAscii(bytes))
        return QString::fromLatin1(bytes);
    TMessageLang* lang = MessageLang();
    const QByteArray local =
        lang->NeedsConversion(senderLangId) ? lang->ConvertFromSender(senderLangId, bytes) : bytes;
    return TAnsiCodec::Local().ToUnicode(local);
}

QString LocalText(const QByteArray& bytes) {
    if (IsAscii(bytes))
        return QString::fromLatin1(bytes);
    return TAnsiCodec::Local().ToUnicode(bytes);
}

QByteArray WireText(const QString& text) {
    return TAnsiCodec::Local().FromUnicode(text);
}

namespace {

const QByteArray CapabilitiesPrefix = "caps:";
const QByteArray LargeFilesToken = "large";
const QByteArray ResumeToken = "resume";

} // namespace

QByteArray PeerCapabilities::Announcement() {
    return CapabilitiesPrefix + LargeFilesToken + ',' + ResumeToken;
}

quint32 PeerCapabilities::Parse(const QByteArray& field) {
    if (!field.startsWith(CapabilitiesPrefix))
        return 0;
    quint32 capabilities = 0;
    int tokens = 0;
    for (const QByteArray& token : field.mid(CapabilitiesPrefix.size()).split(',')) {
        if (++tokens > MaxTokens)
            break;
        if (token.size() > MaxTokenLength)
            continue;
        if (token == LargeFilesToken)
            capabilities |= pcLargeFiles;
        else if (token == ResumeToken)
            capabilities |= pcResume;
    }
    return capabilities;
}

std::optional<quint32> ParseIPv4Address(QStringView text) {
    // Four decimal numbers of 0 to 255 without leading zeros, separated by dots.
    quint32 address = 0;
    int parts = 0;
    qsizetype i = 0;
    const qsizetype size = text.size();
    while (parts < 4) {
        const qsizetype start = i;
        quint32 number = 0;
        while (i < size && i - start < 3 && text[i] >= QLatin1Char('0') &&
               text[i] <= QLatin1Char('9'))
            number = number * 10 + static_cast<quint32>(text[i++].unicode() - '0');
        const qsizetype digits = i - start;
        if (digits == 0 || number > 255 || (digits > 1 && text[start] == QLatin1Char('0')))
            return std::nullopt;
        address = (address << 8) | number;
        if (++parts < 4) {
            if (i >= size || text[i] != QLatin1Char('.'))
                return std::nullopt;
            ++i;
        }
    }
    if (i != size)
        return std::nullopt;
    return address;
}

bool IsIPv4Address(const QString& text) {
    return ParseIPv4Address(text).has_value();
}

void HandOverFileRequestReply(std::unique_ptr<TBroadcastData> reply) {
    if (!reply)
        return;
    const auto handle = static_cast<quint32>(reply->Handle);
    if (QObject* dialog = HandleRegistry::Lookup(handle, HandleRegistry::hkFileRequestWindow))
        SendWindowMessage(dialog, WM_BRV_FILEREPLYTODIALOG, 0, 0, std::move(reply));
}
