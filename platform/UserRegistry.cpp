#include "platform/UserRegistry.h"

#include "platform/IniFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace UserRegistry {

namespace {

QString ConfigHome() {
    QString home = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (home.isEmpty())
        home = QDir::homePath() + QStringLiteral("/.config");
    return home;
}

QString StoreFile() {
    return Folder() + QStringLiteral("Registry.ini");
}

void MakeFolder(const QString& folder) {
    if (!QDir().mkpath(folder))
        throw EIniFileError(EIniFileError::faCreateFolder, folder);
}

} // namespace

QString Folder() {
    return ConfigHome() + QStringLiteral("/Brevio/");
}

std::optional<QString> ReadString(const QString& key, const QString& name) {
    const TIniFile store(StoreFile());
    if (!store.ValueExists(key, name))
        return std::nullopt;
    return store.ReadString(key, name, QString());
}

void WriteString(const QString& key, const QString& name, const QString& value) {
    MakeFolder(Folder());
    TIniFile(StoreFile()).WriteString(key, name, value);
}

void DeleteValue(const QString& key, const QString& name) {
    if (QFile::exists(StoreFile()))
        TIniFile(StoreFile()).DeleteKey(key, name);
}

QString AutoStartEntryPath() {
    return ConfigHome() + QStringLiteral("/autostart/Brevio.desktop");
}

bool AutoStartEnabled() {
    const QString path = AutoStartEntryPath();
    if (!QFile::exists(path))
        return false;
    // The desktop skips an entry marked hidden or switched off in its session settings.
    const TIniFile entry(path);
    const QString section = QStringLiteral("Desktop Entry");
    const auto isSet = [&entry, &section](const char* key, const char* value) {
        return entry.ReadString(section, QString::fromLatin1(key), QString()) ==
               QLatin1String(value);
    };
    return !isSet("Hidden", "true") && !isSet("X-GNOME-Autostart-enabled", "false");
}

QString AutoStartCommand(const QString& executablePath) {
    // Inside a quoted argument of an Exec key, ", `, $ and \ are escaped with a backslash, and
    // the backslash itself is doubled once more by the string escaping of the key file. A
    // literal "%" is written "%%", or it would read as a field code.
    QString quoted;
    for (const QChar c : executablePath) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$'))
            quoted += QLatin1String("\\\\");
        else if (c == QLatin1Char('\\'))
            quoted += QLatin1String("\\\\\\");
        else if (c == QLatin1Char('%'))
            quoted += QLatin1Char('%');
        quoted += c;
    }
    return QLatin1Char('"') + quoted + QLatin1String("\" -min");
}

void EnableAutoStart(const QString& executablePath) {
    const QString path = AutoStartEntryPath();
    MakeFolder(QFileInfo(path).absolutePath());
    const QString entry = QStringLiteral("[Desktop Entry]\n"
                                         "Type=Application\n"
                                         "Name=Brevio\n"
                                         "Comment=LAN messenger\n"
                                         "Exec=%1\n"
                                         "Terminal=false\n"
                                         "X-GNOME-Autostart-enabled=true\n")
                              .arg(AutoStartCommand(executablePath));
    QFile file(path);
    const QByteArray bytes = entry.toUtf8();
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        throw EIniFileError(EIniFileError::faWrite, path, file.errorString());
}

void DisableAutoStart() {
    const QString path = AutoStartEntryPath();
    if (QFile::exists(path) && !QFile::remove(path))
        throw EIniFileError(EIniFileError::faRemove, path);
}

} // namespace UserRegistry
