#include "platform/VersionResource.h"

#include <QFile>
#include <QStringList>

#include <algorithm>

namespace VersionResource {

namespace {

// Put together at run time so that the reader's own binary holds the marker only where a
// version block really starts.
QByteArray Marker() {
    QByteArray marker("\x01"
                      "BRV-VERSION");
    marker += "-RESOURCE\x01";
    return marker;
}

} // namespace

QMap<QString, QString> ReadStrings(const QString& fileName) {
    QMap<QString, QString> strings;
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly) || file.size() == 0)
        return strings;
    const uchar* data = file.map(0, file.size());
    if (!data)
        return strings;
    const char* begin = reinterpret_cast<const char*>(data);
    const char* end = begin + file.size();
    const QByteArray marker = Marker();
    const char* found = std::search(begin, end, marker.constBegin(), marker.constEnd());
    if (found != end) {
        const char* entry = found + marker.size();
        while (entry < end && *entry != '\0') {
            const char* entryEnd = std::find(entry, end, '\0');
            const QString text = QString::fromUtf8(entry, entryEnd - entry);
            const int equals = text.indexOf(QLatin1Char('='));
            if (equals > 0)
                strings.insert(text.left(equals), text.mid(equals + 1));
            entry = entryEnd + 1;
        }
    }
    file.unmap(const_cast<uchar*>(data));
    return strings;
}

std::optional<TFixedFileVersion> ParseVersion(const QString& text) {
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return std::nullopt;
    quint16 numbers[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        numbers[i] = parts[i].toUShort(&ok);
        if (!ok)
            return std::nullopt;
    }
    return TFixedFileVersion{numbers[0], numbers[1], numbers[2], numbers[3]};
}

std::optional<TFixedFileVersion> ReadFixedFileVersion(const QString& fileName) {
    const auto strings = ReadStrings(fileName);
    const auto found = strings.constFind(QStringLiteral("FixedFileVersion"));
    return found == strings.constEnd() ? std::nullopt : ParseVersion(*found);
}

} // namespace VersionResource
