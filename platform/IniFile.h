#pragma once

#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <stdexcept>

// Raised when a settings file cannot be read or written. The parts are kept apart so that
// the message shown to the user can be put together in the interface language.
class EIniFileError : public std::runtime_error {
public:
    enum TAction { faRead, faWrite, faCreateFolder, faRemove };

    EIniFileError(TAction action, const QString& fileName, const QString& reason = QString());

    TAction Action;
    QString FileName;
    QString Reason; // the system's own words, may be empty
};

// Whether a character ends an ini line or its key ("=", CR, LF), or begins a section or comment
// line when it comes first ("[", ";").
bool BreaksIniLine(QChar c);
bool StartsIniLine(QChar c);
// Any text as one key of one ini line, whatever it holds: characters that would end the line
// or the key, and a first one that would make it a section or a comment, become "_".
QString IniKeyOf(const QString& text);

// An ini file with the private-profile rules the program's files have always followed:
// sections and keys compare without case, a missing key yields the caller's default, values
// are trimmed (and lose one pair of enclosing quotes), and writing one value keeps every other
// line of the file, comments included. The file is read when the object is made; each write
// goes to disk at once, so objects are cheap to make around a single read or write. A kept
// object may hold its writes back (SetWriteThrough(false)) and save them all with Flush.
//
// A file that is valid UTF-8 (with or without a byte-order mark) is read as UTF-8, any other
// file in the ANSI code page of the system language. Files are written as UTF-8.
class TIniFile {
public:
    explicit TIniFile(QString fileName);

    const QString& FileName() const { return FFileName; }

    bool SectionExists(const QString& section) const;
    bool ValueExists(const QString& section, const QString& key) const;
    QString ReadString(const QString& section, const QString& key, const QString& def) const;
    // Decimal, or hexadecimal after "0x"; anything that is not a whole number gives the default.
    int ReadInteger(const QString& section, const QString& key, int def) const;
    // Any non-zero integer is true.
    bool ReadBool(const QString& section, const QString& key, bool def) const;
    // The keys of a section in file order, and the pairs of key and value.
    QStringList ReadSection(const QString& section) const;
    QList<QPair<QString, QString>> ReadSectionValues(const QString& section) const;
    QStringList ReadSections() const;

    // Each write re-reads the file, changes one line and saves it (throws EIniFileError); with
    // write-through off the change stays in memory until Flush.
    void WriteString(const QString& section, const QString& key, const QString& value);
    void WriteInteger(const QString& section, const QString& key, int value);
    void WriteBool(const QString& section, const QString& key, bool value);
    void DeleteKey(const QString& section, const QString& key);
    void EraseSection(const QString& section);

    // Reads the file again when it changed on disk since this object last read or wrote it.
    // Changes not yet saved win over the disk: the file is then not read again.
    void Refresh();

    // Off: writes change the lines in memory only; Flush saves them in one go. Switching it
    // back on saves what is held.
    void SetWriteThrough(bool on);
    bool WriteThrough() const { return FWriteThrough; }
    // Counts the readings of the file, so that keepers of values taken from it can tell when
    // they may be out of date.
    quint64 Generation() const { return FGeneration; }
    // Whether changes are held that the file does not have yet.
    bool Modified() const { return FModified; }
    // Saves held changes, if any (throws EIniFileError; the changes stay held then).
    void Flush();

    // Parses text as the reader does; exposed for the integer rules' callers and tests.
    static bool ParseInteger(const QString& text, int& value);

private:
    struct TLine {
        QString Text;
        QString Section; // for a section header: its name
        QString Key;     // for a key line: its key, trimmed
        bool IsSection = false;
        bool IsKey = false;
    };

    void Load();
    void Save();
    // Saves now, or marks the lines as held when write-through is off.
    void Changed();
    // The file's modification time and size, to tell whether it changed behind our back.
    QPair<qint64, qint64> DiskStamp() const;
    void BuildIndex() const;
    int FindSection(const QString& section) const;
    int FindKey(const QString& section, const QString& key) const;
    int SectionEnd(int sectionLine) const;
    static TLine ParseLine(const QString& text);
    static QString ValueOf(const QString& lineText);

    QString FFileName;
    QList<TLine> FLines;
    QString FLineBreak = QStringLiteral("\n");
    bool FHasBom = false;
    bool FWriteThrough = true;
    bool FModified = false;
    quint64 FGeneration = 0;
    QPair<qint64, qint64> FStamp{-1, -1};
    // Names that hash and compare without case, without making lower-case copies: files of
    // hundreds of keys are asked many times.
    struct TNoCase {
        QString Section;
        QString Key;
        friend bool operator==(const TNoCase& a, const TNoCase& b) {
            return a.Section.compare(b.Section, Qt::CaseInsensitive) == 0 &&
                   a.Key.compare(b.Key, Qt::CaseInsensitive) == 0;
        }
        friend size_t qHash(const TNoCase& name, size_t seed) {
            return FoldedHash(name.Key, FoldedHash(name.Section, seed));
        }
        static size_t FoldedHash(const QString& text, size_t seed);
    };
    // Only the first line of a name counts, as for every lookup.
    static void AddFirst(QHash<TNoCase, int>& lines, const TNoCase& name, int line);
    // Keeps the index right when a line is inserted before `line` or removed at it.
    void ShiftIndex(int line, int by);

    // First line of each section (key empty) and of each key, made on the first lookup after
    // the file was read and kept up to date by the writes.
    mutable bool FIndexValid = false;
    mutable QHash<TNoCase, int> FSectionLines;
    mutable QHash<TNoCase, int> FKeyLines;
};
