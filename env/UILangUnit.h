#pragma once

#include <QHash>
#include <QList>
#include <QString>

#include <memory>

class TIniFile;

struct TLanguageEntry {
    QString DisplayName;
    QString FileName; // without folder
};

// The interface language: every English text the user sees is looked up in the chosen
// language file of the folder "Languages", and shown in English when the file has no entry.
class TUserInterfaceLang {
public:
    // Scans "<programFolder>Languages/" and opens the file of the language in use.
    explicit TUserInterfaceLang(const QString& programFolder);
    ~TUserInterfaceLang();

    QString Translate(const QString& english) const;
    // Opens the language with that display name; false when it is already in use or unknown.
    bool SetLanguage(const QString& displayName);
    const QList<TLanguageEntry>& Languages() const { return FLanguages; }
    // The file name of the open language, empty for English.
    const QString& OpenFileName() const { return FOpenFileName; }

    // The key under which a text is looked up: a line break is written "\n" in the file.
    static QString KeyOf(const QString& english);

private:
    void ScanLanguages();
    void OpenLanguageFile(const QString& fileName);

    QString FFolder;
    QList<TLanguageEntry> FLanguages;
    QString FOpenFileName;
    QHash<QString, QString> FStrings; // lower-cased key -> translation
};

TUserInterfaceLang* UserInterfaceLang();
void ReleaseUserInterfaceLang();

// The text in the interface language.
QString Translate(const QString& english);
// The same once the language has been loaded, the English text before that (for the few
// texts shown while the settings themselves are loading).
QString TranslateIfLoaded(const QString& english);
