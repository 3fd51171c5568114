#include "platform/IniFile.h"

#include "platform/AnsiCodec.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QTemporaryFile>

#include <cerrno>
#include <cstdio>
#include <cstring>

EIniFileError::EIniFileError(TAction action, const QString& fileName, const QString& reason)
    : std::runtime_error(QStringLiteral("%1 (%2)").arg(fileName, reason).toStdString()),
      Action(action), FileName(fileName), Reason(reason) {}

TIniFile::TIniFile(QString fileName) : FFileName(std::move(fileName)) {
    Load();
}

namespace {

QString DecodeFileText(const QByteArray& bytes, bool& hasBom) {
    QByteArray body = bytes;
    hasBom = body.startsWith("\xEF\xBB\xBF");
    if (hasBom)
        body.remove(0, 3);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(body);
    if (!utf8.hasError())
        return text;
    hasBom = false;
    return TAnsiCodec::Local().ToUnicode(bytes);
}

} // namespace

QPair<qint64, qint64> TIniFile::DiskStamp() const {
    const QFileInfo info(FFileName);
    if (!info.exists())
        return {-1, -1};
    return {info.lastModified().toMSecsSinceEpoch(), info.size()};
}

void TIniFile::Refresh() {
    if (DiskStamp() != FStamp)
        Load();
}

void TIniFile::Load() {
    FLines.clear();
    FIndexValid = false;
    FStamp = DiskStamp();
    QFile file(FFileName);
    if (!file.exists())
        return;
    if (!QFileInfo(FFileName).isFile() || !file.open(QIODevice::ReadOnly))
        throw EIniFileError(EIniFileError::faRead, FFileName, file.errorString());
    const QString text = DecodeFileText(file.readAll(), FHasBom);
    if (text.contains(QLatin1String("\r\n")))
        FLineBreak = QStringLiteral("\r\n");
    QStringList lines = text.split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    for (QString& line : lines) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        FLines.append(ParseLine(line));
    }
}

TIniFile::TLine TIniFile::ParseLine(const QString& text) {
    TLine line;
    line.Text = text;
    const QString trimmed = text.trimmed();
    if (trimmed.startsWith(QLatin1Char('['))) {
        const int close = trimmed.indexOf(QLatin1Char(']'));
        line.IsSection = true;
        line.Section = trimmed.mid(1, close < 0 ? -1 : close - 1).trimmed();
        return line;
    }
    const int equals = trimmed.indexOf(QLatin1Char('='));
    if (equals > 0 && !trimmed.startsWith(QLatin1Char(';'))) {
        line.IsKey = true;
        line.Key = trimmed.left(equals).trimmed();
    }
    return line;
}

QString TIniFile::ValueOf(const QString& lineText) {
    QString value = lineText.mid(lineText.indexOf(QLatin1Char('=')) + 1).trimmed();
    if (value.size() >= 2) {
        const QChar first = value.front();
        if ((first == QLatin1Char('"') || first == QLatin1Char('\'')) && value.back() == first)
            value = value.mid(1, value.size() - 2);
    }
    return value;
}

void TIniFile::BuildIndex() const {
    FSectionLines.clear();
    FKeyLines.clear();
    QString currentSection;
    bool inFirstOccurrence = false;
    for (int i = 0; i < FLines.size(); ++i) {
        const TLine& line = FLines[i];
        if (line.IsSection) {
            currentSection = line.Section.toLower();
            // Only the first section of a name counts, as for every lookup.
            inFirstOccurrence = !FSectionLines.contains(currentSection);
            if (inFirstOccurrence)
                FSectionLines.insert(currentSection, i);
        } else if (line.IsKey && inFirstOccurrence) {
            const QString key = currentSection + QLatin1Char('\n') + line.Key.toLower();
            if (!FKeyLines.contains(key))
                FKeyLines.insert(key, i);
        }
    }
    FIndexValid = true;
}

int TIniFile::FindSection(const QString& section) const {
    if (!FIndexValid)
        BuildIndex();
    return FSectionLines.value(section.toLower(), -1);
}

int TIniFile::SectionEnd(int sectionLine) const {
    int end = sectionLine + 1;
    while (end < FLines.size() && !FLines[end].IsSection)
        ++end;
    return end;
}

int TIniFile::FindKey(const QString& section, const QString& key) const {
    if (!FIndexValid)
        BuildIndex();
    return FKeyLines.value(section.toLower() + QLatin1Char('\n') + key.toLower(), -1);
}

bool TIniFile::SectionExists(const QString& section) const {
    return FindSection(section) >= 0;
}

bool TIniFile::ValueExists(const QString& section, const QString& key) const {
    return FindKey(section, key) >= 0;
}

QString TIniFile::ReadString(const QString& section, const QString& key, const QString& def) const {
    const int line = FindKey(section, key);
    return line < 0 ? def : ValueOf(FLines[line].Text);
}

bool TIniFile::ParseInteger(const QString& text, int& value) {
    const QString trimmed = text.trimmed();
    bool ok = false;
    qlonglong parsed = 0;
    if (trimmed.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        // Hexadecimal values are 32-bit patterns: 0xFF000008 is a negative colour value.
        const qulonglong bits = trimmed.mid(2).toULongLong(&ok, 16);
        ok = ok && bits <= 0xFFFFFFFFull;
        parsed = static_cast<qint32>(static_cast<quint32>(bits));
    } else {
        parsed = trimmed.toLongLong(&ok, 10);
        ok = ok && parsed >= INT_MIN && parsed <= INT_MAX;
    }
    if (ok)
        value = static_cast<int>(parsed);
    return ok;
}

int TIniFile::ReadInteger(const QString& section, const QString& key, int def) const {
    int value = def;
    return ParseInteger(ReadString(section, key, QString()), value) ? value : def;
}

bool TIniFile::ReadBool(const QString& section, const QString& key, bool def) const {
    return ReadInteger(section, key, def ? 1 : 0) != 0;
}

QStringList TIniFile::ReadSection(const QString& section) const {
    QStringList keys;
    for (const auto& pair : ReadSectionValues(section))
        keys.append(pair.first);
    return keys;
}

QList<QPair<QString, QString>> TIniFile::ReadSectionValues(const QString& section) const {
    QList<QPair<QString, QString>> values;
    const int start = FindSection(section);
    if (start < 0)
        return values;
    const int end = SectionEnd(start);
    for (int i = start + 1; i < end; ++i)
        if (FLines[i].IsKey)
            values.append({FLines[i].Key, ValueOf(FLines[i].Text)});
    return values;
}

QStringList TIniFile::ReadSections() const {
    QStringList sections;
    for (const TLine& line : FLines)
        if (line.IsSection)
            sections.append(line.Section);
    return sections;
}

void TIniFile::WriteString(const QString& section, const QString& key, const QString& value) {
    Refresh();
    const TLine newLine = ParseLine(key + QLatin1Char('=') + value);
    const int existing = FindKey(section, key);
    if (existing >= 0) {
        FLines[existing] = newLine;
    } else if (const int start = FindSection(section); start >= 0) {
        int insertAt = SectionEnd(start);
        while (insertAt > start + 1 && FLines[insertAt - 1].Text.trimmed().isEmpty())
            --insertAt;
        FLines.insert(insertAt, newLine);
    } else {
        if (!FLines.isEmpty() && !FLines.last().Text.trimmed().isEmpty())
            FLines.append(ParseLine(QString()));
        FLines.append(ParseLine(QLatin1Char('[') + section + QLatin1Char(']')));
        FLines.append(newLine);
    }
    FIndexValid = false;
    Save();
}

void TIniFile::WriteInteger(const QString& section, const QString& key, int value) {
    WriteString(section, key, QString::number(value));
}

void TIniFile::WriteBool(const QString& section, const QString& key, bool value) {
    WriteString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

void TIniFile::DeleteKey(const QString& section, const QString& key) {
    Refresh();
    const int line = FindKey(section, key);
    if (line < 0)
        return;
    FLines.removeAt(line);
    FIndexValid = false;
    Save();
}

void TIniFile::EraseSection(const QString& section) {
    Refresh();
    const int start = FindSection(section);
    if (start < 0)
        return;
    FLines.erase(FLines.begin() + start, FLines.begin() + SectionEnd(start));
    FIndexValid = false;
    Save();
}

namespace {

enum class TReplaceResult { Replaced, NotPossible, Failed };

// The new text replaces the file in one step: it is written to a temporary file beside it,
// which is renamed over it, so that a reader never sees half a file. Like the profile functions
// these files come from, a write does not wait for the disk: each logon of a newcomer stores
// its position in the group file, and a burst of logons that waited for one disk flush each
// kept the main thread from the network for seconds. NotPossible when the folder refuses the
// temporary file or the rename (the file is untouched then).
TReplaceResult ReplaceFile(const QString& fileName, const QByteArray& bytes, QString& error) {
    QTemporaryFile temporary(fileName + QStringLiteral(".XXXXXX"));
    if (!temporary.open()) {
        error = temporary.errorString();
        return TReplaceResult::NotPossible;
    }
    const QString temporaryName = temporary.fileName();
    if (temporary.write(bytes) != bytes.size() || !temporary.flush() ||
        !temporary.setPermissions(QFile::permissions(fileName))) {
        error = temporary.errorString();
        return TReplaceResult::Failed;
    }
    temporary.close();
    if (::rename(QFile::encodeName(temporaryName).constData(),
                 QFile::encodeName(fileName).constData()) != 0) {
        error = QString::fromLocal8Bit(std::strerror(errno));
        return TReplaceResult::NotPossible;
    }
    temporary.setAutoRemove(false);
    return TReplaceResult::Replaced;
}

} // namespace

void TIniFile::Save() {
    QString text;
    for (const TLine& line : FLines)
        text += line.Text + FLineBreak;
    QByteArray bytes = FHasBom ? QByteArray("\xEF\xBB\xBF") : QByteArray();
    bytes += text.toUtf8();
    QString error;
    // A new file is simply written (with the permissions a plain create gives). Files on
    // shares or in folders where no other file may be made are written in place rather than
    // not at all.
    const TReplaceResult result = QFile::exists(FFileName) ? ReplaceFile(FFileName, bytes, error)
                                                           : TReplaceResult::NotPossible;
    if (result == TReplaceResult::Failed)
        throw EIniFileError(EIniFileError::faWrite, FFileName, error);
    if (result == TReplaceResult::NotPossible) {
        QFile file(FFileName);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            file.write(bytes) != bytes.size() || !file.flush())
            throw EIniFileError(EIniFileError::faWrite, FFileName, file.errorString());
    }
    FStamp = DiskStamp();
}
