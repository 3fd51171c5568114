#include "platform/Environment.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QHostInfo>
#include <QStandardPaths>

#include <dlfcn.h>
#include <pwd.h>
#include <unistd.h>

namespace Platform {

namespace {

QString EnvironmentValue(const char* name) {
    return qEnvironmentVariable(name);
}

QString WithTrailingSlash(QString folder) {
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder;
}

} // namespace

QString ExecutablePath() {
    if (QCoreApplication::instance())
        return QCoreApplication::applicationFilePath();
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
}

void* ProgramModuleSymbol(const char* libraryName, const char* symbol) {
    const QByteArray beside = QFile::encodeName(QFileInfo(ExecutablePath()).absolutePath() +
                                                QLatin1Char('/') + QLatin1String(libraryName));
    void* library = ::dlopen(beside.constData(), RTLD_NOW | RTLD_LOCAL);
    if (!library)
        library = ::dlopen(libraryName, RTLD_NOW | RTLD_LOCAL);
    return library ? ::dlsym(library, symbol) : nullptr;
}

QString ProgramFolder() {
    const QString home = EnvironmentValue("BREVIO_HOME");
    if (!home.isEmpty())
        return WithTrailingSlash(QDir(home).absolutePath());
    return WithTrailingSlash(QFileInfo(ExecutablePath()).absolutePath());
}

bool IsSystemInstall() {
    if (!EnvironmentValue("BREVIO_HOME").isEmpty())
        return false;
    return QFileInfo::exists(QFileInfo(ExecutablePath()).absolutePath() + QLatin1Char('/') +
                             QLatin1String(SystemInstallMarker));
}

QString UserDataFolder() {
    if (!IsSystemInstall())
        return ProgramFolder();
    // GenericDataLocation is $XDG_DATA_HOME, or ~/.local/share when that is unset or relative.
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                           QStringLiteral("/Brevio");
    QDir().mkpath(folder);
    return WithTrailingSlash(folder);
}

QString ComputerName() {
    QString name = EnvironmentValue("BREVIO_COMPUTERNAME");
    if (name.isEmpty())
        name = QHostInfo::localHostName().section(QLatin1Char('.'), 0, 0).toUpper();
    return name.left(15);
}

QString LoginUserName() {
    if (const passwd* entry = getpwuid(geteuid()))
        return QString::fromLocal8Bit(entry->pw_name);
    return EnvironmentValue("USER");
}

QString UserFullName() {
    if (const passwd* entry = getpwuid(geteuid()))
        return QString::fromLocal8Bit(entry->pw_gecos).section(QLatin1Char(','), 0, 0).trimmed();
    return QString();
}

quint16 LangIdOfLocaleName(const QString& localeName) {
    static const QHash<QString, quint16> byLocale = {
        {QStringLiteral("zh_CN"), 2052}, {QStringLiteral("zh_SG"), 4100},
        {QStringLiteral("zh_TW"), 1028}, {QStringLiteral("zh_HK"), 3076},
        {QStringLiteral("zh_MO"), 5124}, {QStringLiteral("en_US"), 1033},
        {QStringLiteral("en_GB"), 2057}, {QStringLiteral("en_AU"), 3081},
        {QStringLiteral("en_CA"), 4105}, {QStringLiteral("de_AT"), 3079},
        {QStringLiteral("de_CH"), 2055}, {QStringLiteral("fr_BE"), 2060},
        {QStringLiteral("fr_CA"), 3084}, {QStringLiteral("fr_CH"), 4108},
        {QStringLiteral("pt_BR"), 1046}, {QStringLiteral("pt_PT"), 2070},
        {QStringLiteral("es_MX"), 2058}, {QStringLiteral("nl_BE"), 2067},
    };
    // The primary language's usual id when the country is not listed above.
    static const QHash<QString, quint16> byLanguage = {
        {QStringLiteral("zh"), 2052}, {QStringLiteral("en"), 1033}, {QStringLiteral("de"), 1031},
        {QStringLiteral("fr"), 1036}, {QStringLiteral("es"), 3082}, {QStringLiteral("it"), 1040},
        {QStringLiteral("ja"), 1041}, {QStringLiteral("ko"), 1042}, {QStringLiteral("ru"), 1049},
        {QStringLiteral("pt"), 2070}, {QStringLiteral("nl"), 1043}, {QStringLiteral("pl"), 1045},
        {QStringLiteral("cs"), 1029}, {QStringLiteral("sk"), 1051}, {QStringLiteral("hu"), 1038},
        {QStringLiteral("ro"), 1048}, {QStringLiteral("hr"), 1050}, {QStringLiteral("sl"), 1060},
        {QStringLiteral("el"), 1032}, {QStringLiteral("tr"), 1055}, {QStringLiteral("he"), 1037},
        {QStringLiteral("ar"), 1025}, {QStringLiteral("th"), 1054}, {QStringLiteral("vi"), 1066},
        {QStringLiteral("uk"), 1058}, {QStringLiteral("bg"), 1026}, {QStringLiteral("sv"), 1053},
        {QStringLiteral("da"), 1030}, {QStringLiteral("fi"), 1035}, {QStringLiteral("nb"), 1044},
        {QStringLiteral("et"), 1061}, {QStringLiteral("lv"), 1062}, {QStringLiteral("lt"), 1063},
    };
    // "zh_TW.UTF-8@variant" -> "zh_TW"
    const QString name = localeName.section(QLatin1Char('.'), 0, 0).section(QLatin1Char('@'), 0, 0);
    if (const auto found = byLocale.constFind(name); found != byLocale.constEnd())
        return *found;
    const auto language = byLanguage.constFind(name.section(QLatin1Char('_'), 0, 0).toLower());
    return language != byLanguage.constEnd() ? *language : 1033;
}

quint16 SystemLangId() {
    const QString configured = EnvironmentValue("BREVIO_LANGID");
    if (!configured.isEmpty()) {
        bool ok = false;
        const uint value = configured.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)
                               ? configured.mid(2).toUInt(&ok, 16)
                               : configured.toUInt(&ok, 10);
        if (ok && value > 0 && value <= 0xFFFF)
            return static_cast<quint16>(value);
    }
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const QString locale = EnvironmentValue(variable);
        if (!locale.isEmpty())
            return locale == QLatin1String("C") || locale == QLatin1String("POSIX")
                       ? 1033
                       : LangIdOfLocaleName(locale);
    }
    return 1033;
}

} // namespace Platform
