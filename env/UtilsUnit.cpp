#include "env/UtilsUnit.h"

#include "env/ParamsUnit.h"
#include "env/UILangUnit.h"
#include "platform/Environment.h"
#include "platform/IniFile.h"
#include "platform/TextFormat.h"
#include "platform/WindowClassRegistry.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QHostInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QUrl>
#include <QUuid>

#include <cstdio>
#include <uuid/uuid.h>

const QString TUtilities::ApplicationTitle = QStringLiteral("Brevio");
const QString TUtilities::AuthorMail = QStringLiteral(BREVIO_AUTHOR_MAIL);
const QString TUtilities::HomePage = QStringLiteral(BREVIO_HOME_PAGE);

namespace {

class TConsoleMessageBoxPresenter : public IMessageBoxPresenter {
public:
    int Show(QObject*, bool, int kind, const QString& caption, const QString& text) override {
        std::fprintf(stderr, "%s: %s\n", qPrintable(caption), qPrintable(text));
        return kind == mbQuestion ? mrNo : mrOk;
    }
};

std::unique_ptr<IMessageBoxPresenter>& Presenter() {
    static std::unique_ptr<IMessageBoxPresenter> presenter =
        std::make_unique<TConsoleMessageBoxPresenter>();
    return presenter;
}

std::unique_ptr<IEventSoundPlayer>& SoundPlayer() {
    static std::unique_ptr<IEventSoundPlayer> player;
    return player;
}

void OpenWithDesktop(const QString& target) {
    QProcess::startDetached(QStringLiteral("xdg-open"), {target});
}

} // namespace

TUtilities::TUtilities() {
    FVersion = TFixedFileVersion{BREVIO_VERSION_MAJOR, BREVIO_VERSION_MINOR, BREVIO_VERSION_RELEASE,
                                 BREVIO_VERSION_BUILD};
#ifdef BREVIO_TEST_HOOKS
    // Test builds only: end-to-end tests run one build as peers of different versions.
    if (const auto version =
            VersionResource::ParseVersion(qEnvironmentVariable("BREVIO_TEST_VERSION")))
        FVersion = *version;
#endif
    FVersionText = Fmt(QStringLiteral("%d.%d.%d.%d"), FVersion.Major, FVersion.Minor,
                       FVersion.Release, FVersion.Build);
}

QString TUtilities::AddBackslash(const QString& path) {
    return path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
}

QString TUtilities::GetAppPath() const {
    return Platform::ProgramFolder();
}

QString TUtilities::GetUserDataPath() const {
    return Platform::UserDataFolder();
}

QString TUtilities::GetTempFolder() const {
    const QString folder =
        QStringLiteral("%1%2").arg(GetUserDataPath(), QStringLiteral("TempFolder/"));
    QDir().mkpath(folder);
    return folder;
}

QString TUtilities::GetLocalComputerName() const {
    return Platform::ComputerName();
}

QString TUtilities::GetLoginUserName() const {
    return Platform::LoginUserName();
}

QString TUtilities::GetMACAddress() const {
    // The node part of a time-based UUID is the address of a network adapter; two UUIDs that
    // agree on it show that it is stable. A node with the multicast bit set is a random
    // stand-in that the library made up for want of an adapter: no adapter address.
    uuid_t first;
    uuid_t second;
    uuid_generate_time(first);
    uuid_generate_time(second);
    const unsigned char* nodeA = first + 10;
    const unsigned char* nodeB = second + 10;
    if (std::equal(nodeA, nodeA + 6, nodeB) == false || (nodeA[0] & 0x01) != 0)
        return QString();
    QStringList parts;
    for (int i = 0; i < 6; ++i)
        parts.append(QStringLiteral("%1").arg(nodeA[i], 2, 16, QLatin1Char('0')).toUpper());
    return parts.join(QLatin1Char('-'));
}

QString TUtilities::CreateInstallationId() const {
    QString id = GetMACAddress();
    if (!id.isEmpty())
        return id;
    const QUuid guid = QUuid::createUuid();
    if (!guid.isNull())
        return guid.toString(QUuid::WithBraces).toUpper();
    return Fmt(QStringLiteral("%s_%d"), GetLocalComputerName(),
               QRandomGenerator::global()->bounded(1, 1000000000));
}

QString TUtilities::FormatUserName(bool hasNickname, const QString& nickname,
                                   const QString& computerName, bool onlyNickname) {
    const bool showsNickname = hasNickname && !nickname.trimmed().isEmpty();
    const bool showsComputer = !computerName.trimmed().isEmpty();
    if (showsNickname && showsComputer && !onlyNickname)
        return Fmt(QStringLiteral("%s(%s)"), nickname, computerName);
    if (showsNickname)
        return nickname;
    if (showsComputer)
        return computerName;
    return Translate(QStringLiteral("(no name)"));
}

QString TUtilities::ShownNickname(const QString& nickname, const QString& computerName) {
    return FormatUserName(true, nickname, computerName, true);
}

QString TUtilities::FormatUserName(bool hasNickname, const QString& nickname,
                                   const QString& computerName) const {
    return FormatUserName(hasNickname, nickname, computerName,
                          ApplicationParams()->Bool(bpOnlyUserNickname));
}

bool TUtilities::IsOlderThan(const TFixedFileVersion& own, const TFixedFileVersion& other) {
    const quint16 mine[] = {own.Major, own.Minor, own.Release, own.Build};
    const quint16 theirs[] = {other.Major, other.Minor, other.Release, other.Build};
    for (int i = 0; i < 4; ++i)
        if (theirs[i] != mine[i])
            return theirs[i] < mine[i];
    return false;
}

bool TUtilities::IsOlderVersion(quint16 major, quint16 minor, quint16 release,
                                quint16 build) const {
    return IsOlderThan(FVersion, TFixedFileVersion{major, minor, release, build});
}

bool TUtilities::GetFixedFileVersion(const QString& fileName, TFixedFileVersion& version) {
    const auto found = VersionResource::ReadFixedFileVersion(fileName);
    if (found)
        version = *found;
    return found.has_value();
}

QMap<QString, QString> TUtilities::GetVersionStrings(const QString& fileName,
                                                     const QString& extraKey) {
    static const char* const standardKeys[] = {
        "CompanyName",    "FileDescription", "FileVersion",      "InternalName",
        "LegalCopyright", "LegalTrademarks", "OriginalFilename", "ProductName",
        "ProductVersion", "Comments",        "FixedFileVersion"};
    const QMap<QString, QString> all = VersionResource::ReadStrings(fileName);
    QMap<QString, QString> strings;
    if (all.isEmpty())
        return strings;
    for (const char* key : standardKeys)
        strings.insert(QString::fromLatin1(key), all.value(QString::fromLatin1(key)));
    if (!extraKey.isEmpty())
        strings.insert(extraKey, all.value(extraKey));
    return strings;
}

QStringList TUtilities::GetVersionText() const {
    const auto strings = GetVersionStrings(Platform::ExecutablePath());
    return {Fmt(Translate(QStringLiteral("Version: %d.%d.%d.%d")), FVersion.Major, FVersion.Minor,
                FVersion.Release, FVersion.Build),
            strings.value(QStringLiteral("LegalCopyright")),
            strings.value(QStringLiteral("LegalTrademarks"))};
}

QStringList TUtilities::GetRegisteredOwner() const {
    QString owner = Platform::UserFullName();
    if (owner.isEmpty())
        owner = GetLoginUserName();
    return {owner, QString()};
}

int TUtilities::ShowMessageBox(QObject* owner, bool trayFlag, int kind, const QString& text) const {
    return Presenter()->Show(owner, trayFlag, kind, ApplicationTitle, text);
}

QString TUtilities::ErrorText(const std::exception& error) {
    const auto* fileError = dynamic_cast<const EIniFileError*>(&error);
    if (!fileError)
        return QString::fromLocal8Bit(error.what());
    // Also used while the language itself is loading: no lookup before it exists.
    QString format;
    switch (fileError->Action) {
    case EIniFileError::faRead:
        format = TranslateIfLoaded(QStringLiteral("Unable to read %s"));
        break;
    case EIniFileError::faWrite:
        format = TranslateIfLoaded(QStringLiteral("Unable to write to %s"));
        break;
    case EIniFileError::faCreateFolder:
        format = TranslateIfLoaded(QStringLiteral("Unable to create the folder %s"));
        break;
    case EIniFileError::faRemove:
        format = TranslateIfLoaded(QStringLiteral("Unable to remove %s"));
        break;
    }
    QString text = Fmt(format, fileError->FileName);
    if (!fileError->Reason.isEmpty())
        text += QStringLiteral(": ") + fileError->Reason;
    return text;
}

void TUtilities::SetMessageBoxPresenter(std::unique_ptr<IMessageBoxPresenter> presenter) {
    Presenter() =
        presenter ? std::move(presenter) : std::make_unique<TConsoleMessageBoxPresenter>();
}

QString TUtilities::ExistingWindowClass(int kind, const QString& key) {
    switch (kind) {
    case ewMessage:
        return QStringLiteral("WM_") + key.toUpper();
    case ewBroadcast:
        return QStringLiteral("BRV_BROADCAST_CLASS");
    case ewFile:
        return QStringLiteral("WF_") + key.toUpper();
    case ewReceivedFiles:
        return QStringLiteral("BRV_FILEMANAGE_CLASS");
    case ewLogManage:
        return QStringLiteral("BRV_LOGMANAGE_CLASS");
    default:
        return QString();
    }
}

bool TUtilities::ActivateExistingWindow(int kind, const QString& key) const {
    const QString className = ExistingWindowClass(kind, key);
    return !className.isEmpty() && WindowClassRegistry::Activate(className);
}

void TUtilities::PlayEventSound(int kind) const {
    const QString name =
        kind == esOnline ? QStringLiteral("online.wav") : QStringLiteral("message.wav");
    const QString fileName = QStringLiteral("%1Sounds/%2").arg(GetAppPath(), name);
    if (SoundPlayer() && QFile::exists(fileName))
        SoundPlayer()->Play(fileName);
}

void TUtilities::SetEventSoundPlayer(std::unique_ptr<IEventSoundPlayer> player) {
    SoundPlayer() = std::move(player);
}

void TUtilities::ShowHelp(const QString& topic) const {
    const QString page = topic.isEmpty() ? QStringLiteral("index.html") : topic;
    OpenWithDesktop(QUrl::fromLocalFile(GetAppPath() + QStringLiteral("Help/") + page).toString());
}

void TUtilities::MailToAuthor() const {
    OpenWithDesktop(Fmt(QStringLiteral("Mailto:%s?subject=About Brevio. [%s]"), AuthorMail,
                        GetVersionText().value(0)));
}

void TUtilities::OpenHomePage() const {
    OpenWithDesktop(HomePage);
}

bool TUtilities::ResolveHostAddress(const QString& hostName, QString& address) {
    const QHostInfo info = QHostInfo::fromName(hostName);
    for (const QHostAddress& candidate : info.addresses()) {
        if (candidate.protocol() == QAbstractSocket::IPv4Protocol) {
            address = candidate.toString();
            return true;
        }
    }
    return false;
}

TUtilities* Utilities() {
    static TUtilities utilities;
    return &utilities;
}
