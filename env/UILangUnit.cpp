#include "env/UILangUnit.h"

#include "env/ParamsUnit.h"
#include "env/UtilsUnit.h"
#include "platform/Environment.h"
#include "platform/GlobalInstance.h"
#include "platform/IniFile.h"

#include <QDir>
#include <QFileInfo>

namespace {
const QString infoSection = QStringLiteral("Info");
const QString languageKey = QStringLiteral("Language");
const QString stringSection = QStringLiteral("String");
} // namespace

TUserInterfaceLang::TUserInterfaceLang(const QString& programFolder)
    : FFolder(programFolder + QStringLiteral("Languages/")) {
    ScanLanguages();
}

TUserInterfaceLang::~TUserInterfaceLang() = default;

QString TUserInterfaceLang::KeyOf(const QString& english) {
    QString key = english;
    key.replace(QLatin1String("\r\n"), QLatin1String("\\n"));
    key.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    return key;
}

void TUserInterfaceLang::ScanLanguages() {
    QString matchingFile;
    const QString inUse = ApplicationParams()->Str(spUserInterfaceLanguageInUse);
    QString errors;
    const QFileInfoList entries =
        QDir(FFolder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QFileInfo& entry : entries) {
        try {
            const TIniFile file(entry.absoluteFilePath());
            const QString name = file.ReadString(infoSection, languageKey, QString());
            if (name.isEmpty())
                continue;
            FLanguages.append({name, entry.fileName()});
            if (matchingFile.isEmpty() && name == inUse)
                matchingFile = entry.fileName();
        } catch (const std::exception& error) {
            errors += TUtilities::ErrorText(error) + QLatin1Char('\n');
        }
    }
    if (matchingFile.isEmpty())
        ApplicationParams()->Str(spUserInterfaceLanguageInUse) = QStringLiteral("English");
    else
        OpenLanguageFile(matchingFile);
    if (!errors.isEmpty())
        Utilities()->ShowMessageBox(nullptr, false, mbError, errors.trimmed());
}

void TUserInterfaceLang::OpenLanguageFile(const QString& fileName) {
    FStrings.clear();
    FOpenFileName.clear();
    const TIniFile file(FFolder + fileName);
    for (const auto& [key, value] : file.ReadSectionValues(stringSection))
        if (!value.isEmpty() && !FStrings.contains(key.toLower()))
            FStrings.insert(key.toLower(), value);
    FOpenFileName = fileName;
}

QString TUserInterfaceLang::Translate(const QString& english) const {
    if (FStrings.isEmpty())
        return english;
    const auto found = FStrings.constFind(KeyOf(english).toLower());
    if (found == FStrings.constEnd())
        return english;
    QString text = *found;
    if (english.contains(QLatin1Char('\n')))
        text.replace(QLatin1String("\\n"), QLatin1String("\n"));
    return text;
}

bool TUserInterfaceLang::SetLanguage(const QString& displayName) {
    TApplicationParams* params = ApplicationParams();
    if (displayName == params->Str(spUserInterfaceLanguageInUse))
        return false;
    for (const TLanguageEntry& language : FLanguages) {
        if (language.DisplayName != displayName)
            continue;
        OpenLanguageFile(language.FileName);
        params->Str(spUserInterfaceLanguageInUse) = displayName;
        params->SaveStringParam(spUserInterfaceLanguageInUse);
        return true;
    }
    return false;
}

namespace {
TGlobalInstance<TUserInterfaceLang> langInstance;
} // namespace

TUserInterfaceLang* UserInterfaceLang() {
    return langInstance.Get(
        [] { return std::make_unique<TUserInterfaceLang>(Platform::ProgramFolder()); });
}

void ReleaseUserInterfaceLang() {
    langInstance.Release();
}

QString Translate(const QString& english) {
    return UserInterfaceLang()->Translate(english);
}

QString TranslateIfLoaded(const QString& english) {
    const TUserInterfaceLang* lang = langInstance.Existing();
    return lang ? lang->Translate(english) : english;
}
