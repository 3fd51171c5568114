#include "platform/IniFile.h"

#include "platform/AnsiCodec.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>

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
    if (!FModified && DiskStamp() != FStamp)
        Load();
}

void TIniFile::SetWriteThrough(bool on) {
    FWriteThrough = on;
    if (on)
        Flush();
}

void TIniFile::Flush() {
    if (FModified)
        Save();
}

void TIniFile::Changed() {
    FModified = true;
    if (FWriteThrough)
        Save();
}

void TIniFile::Load() {
    ++FGeneration;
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

void TIniFile::AddFirst(QHash<TNoCase, int>& lines, const TNoCase& name, int line) {
    if (!lines.contains(name))
        lines.insert(name, line);
}

size_t TIniFile::TNoCase::FoldedHash(const QString& text, size_t seed) {
    size_t hash = seed;
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[i], text[i + 1]);
            ++i;
        }
        // The folding QString::compare uses without case.
        hash = hash * 31 + QChar::toCaseFolded(c);
    }
    return hash;
}

void TIniFile::BuildIndex() const {
    FSectionLines.clear();
    FKeyLines.clear();
    QString currentSection;
    bool inFirstOccurrence = false;
    for (int i = 0; i < FLines.size(); ++i) {
        const TLine& line = FLines[i];
        if (line.IsSection) {
            currentSection = line.Section;
            // Only the first section of a name counts, as for every lookup.
            inFirstOccurrence = !FSectionLines.contains({currentSection, {}});
            if (inFirstOccurrence)
                FSectionLines.insert({currentSection, {}}, i);
        } else if (line.IsKey && inFirstOccurrence) {
            AddFirst(FKeyLines, {currentSection, line.Key}, i);
        }
    }
    FIndexValid = true;
}

void TIniFile::ShiftIndex(int line, int by) {
    if (!FIndexValid)
        return;
    for (auto* lines : {&FSectionLines, &FKeyLines})
        for (auto it = lines->begin(); it != lines->end(); ++it)
            if (it.value() >= line)
                it.value() += by;
}

int TIniFile::FindSection(const QString& section) const {
    if (!FIndexValid)
        BuildIndex();
    return FSectionLines.value({section, {}}, -1);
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
    return FKeyLines.value({section, key}, -1);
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
    // The index follows the change when the line reads back as this key; otherwise (a key the
    // line rules read differently) it is made again at the next lookup.
    const bool plainKey = newLine.IsKey && newLine.Key == key.trimmed();
    const int existing = FindKey(section, key);
    if (existing >= 0) {
        if (!plainKey || newLine.Key.compare(FLines[existing].Key, Qt::CaseInsensitive) != 0)
            FIndexValid = false;
        FLines[existing] = newLine;
    } else if (const int start = FindSection(section); start >= 0) {
        int insertAt = SectionEnd(start);
        while (insertAt > start + 1 && FLines[insertAt - 1].Text.trimmed().isEmpty())
            --insertAt;
        FLines.insert(insertAt, newLine);
        ShiftIndex(insertAt, 1);
        if (plainKey)
            AddFirst(FKeyLines, {FLines[start].Section, newLine.Key}, insertAt);
        else if (newLine.IsSection)
            FIndexValid = false;
    } else {
        if (!FLines.isEmpty() && !FLines.last().Text.trimmed().isEmpty())
            FLines.append(ParseLine(QString()));
        const TLine header = ParseLine(QLatin1Char('[') + section + QLatin1Char(']'));
        FLines.append(header);
        FLines.append(newLine);
        if (header.Section == section.trimmed() && plainKey) {
            AddFirst(FSectionLines, {header.Section, {}}, int(FLines.size() - 2));
            AddFirst(FKeyLines, {header.Section, newLine.Key}, int(FLines.size() - 1));
        } else {
            FIndexValid = false;
        }
    }
    Changed();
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
    Changed();
}

void TIniFile::EraseSection(const QString& section) {
    Refresh();
    const int start = FindSection(section);
    if (start < 0)
        return;
    FLines.erase(FLines.begin() + start, FLines.begin() + SectionEnd(start));
    FIndexValid = false;
    Changed();
}

void TIniFile::Save() {
    QString text;
    for (const TLine& line : FLines)
        text += line.Text + FLineBreak;
    QSaveFile file(FFileName);
    // Config files may sit on shares or in folders where a rename is refused; write in place
    // there rather than fail.
    file.setDirectWriteFallback(true);
    QByteArray bytes = FHasBom ? QByteArray("\xEF\xBB\xBF") : QByteArray();
    bytes += text.toUtf8();
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw EIniFileError(EIniFileError::faWrite, FFileName, file.errorString());
    FModified = false;
    FStamp = DiskStamp();
}

bool BreaksIniLine(QChar c) {
    return c == QLatin1Char('\r') || c == QLatin1Char('\n') || c == QLatin1Char('=');
}

bool StartsIniLine(QChar c) {
    return c == QLatin1Char('[') || c == QLatin1Char(';');
}

QString IniKeyOf(const QString& text) {
    QString key = text.trimmed();
    for (QChar& c : key)
        if (BreaksIniLine(c))
            c = QLatin1Char('_');
    if (!key.isEmpty() && StartsIniLine(key.front()))
        key.front() = QLatin1Char('_');
    return key;
}
