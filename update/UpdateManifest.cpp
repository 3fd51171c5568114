#include "update/UpdateManifest.h"

#include "env/UILangUnit.h"
#include "env/UtilsUnit.h"
#include "platform/TextFormat.h"
#include "update/UpdateSignature.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>

#include <algorithm>

namespace UpdateManifest {

namespace {

using VersionResource::ParseVersion;

const QByteArray Header = "BREVIO-UPDATE-MANIFEST 1";
const QByteArray VersionKey = "VERSION ";
const QByteArray UpdatesKey = "UPDATES ";
const QByteArray FileKey = "FILE ";
constexpr qint64 HashBufferSize = 1024 * 1024;

// Whether `a` comes before `b`.
bool OlderVersion(const TFixedFileVersion& a, const TFixedFileVersion& b) {
    return TUtilities::IsOlderThan(b, a);
}

bool SameVersion(const TFixedFileVersion& a, const TFixedFileVersion& b) {
    return !OlderVersion(a, b) && !OlderVersion(b, a);
}

bool IsControl(QChar c) {
    return c.unicode() < 0x20 || c.unicode() == 0x7f;
}

// Whether the name is "name" or "folder/name" of clean components.
bool WellFormedName(const QString& name) {
    const QStringList components = name.split(QLatin1Char('/'));
    if (components.size() > 2)
        return false;
    for (const QString& component : components)
        if (component.isEmpty() || component == QLatin1String(".") ||
            component == QLatin1String(".."))
            return false;
    return std::none_of(name.cbegin(), name.cend(), [](QChar c) {
        return IsControl(c) || c == QLatin1Char('\\') || c == QLatin1Char(':');
    });
}

std::optional<QByteArray> ReadSmallFile(const QString& path, qint64 limit) {
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly) || file.size() > limit)
        return std::nullopt;
    QByteArray bytes = file.read(limit + 1);
    if (file.error() != QFileDevice::NoError || bytes.size() > limit)
        return std::nullopt;
    return bytes;
}

std::optional<TManifest> Fail(QString* error, const QString& text) {
    if (error)
        *error = text;
    return std::nullopt;
}

std::optional<TEntry> ParseFileLine(const QByteArray& line, const QStringList& userData,
                                    QString* error) {
    static const QRegularExpression shape(
        QStringLiteral("^FILE ([0-9a-f]{64}) (0|[1-9][0-9]{0,17}) (.+)$"));
    QString text;
    if (const auto decoded = QString::fromUtf8(line); decoded.toUtf8() == line)
        text = decoded;
    const QRegularExpressionMatch match = shape.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    TEntry entry;
    entry.Sha256 = QByteArray::fromHex(match.captured(1).toLatin1());
    entry.Size = match.captured(2).toLongLong();
    entry.Name = match.captured(3);
    const QString problem = NameProblem(entry.Name, userData);
    if (!problem.isEmpty()) {
        if (error)
            *error = problem;
        return std::nullopt;
    }
    return entry;
}

// The files a publication names, relative to its folder, in the order given; a folder given
// stands for its files in name order.
std::optional<QStringList> PublishedNames(const TPublication& publication, QString* error) {
    const QDir folder(publication.Folder);
    QStringList names;
    for (const QString& given : publication.Files) {
        const QString relative = QDir::cleanPath(folder.relativeFilePath(given));
        const QFileInfo info(folder.filePath(relative));
        if (relative.startsWith(QLatin1String("../")) || relative == QLatin1String("..") ||
            relative == QLatin1String(".") || QDir::isAbsolutePath(relative)) {
            if (error)
                *error = Fmt(Translate(QStringLiteral("%s is not inside the release folder %s.")),
                             given, publication.Folder);
            return std::nullopt;
        }
        if (info.isDir()) {
            for (const QFileInfo& inner :
                 QDir(info.filePath())
                     .entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                        QDir::NoDotAndDotDot,
                                    QDir::Name)) {
                const QString name = relative + QLatin1Char('/') + inner.fileName();
                if (!inner.isFile()) {
                    if (error)
                        *error = Fmt(Translate(QStringLiteral(
                                         "%s is not a file: an update carries the files of the "
                                         "program folder and of its folders, one level deep.")),
                                     name);
                    return std::nullopt;
                }
                names.append(name);
            }
        } else if (info.isFile()) {
            names.append(relative);
        } else {
            if (error)
                *error = Fmt(Translate(QStringLiteral("%s does not exist.")), given);
            return std::nullopt;
        }
    }
    return names;
}

bool SaveFile(const QString& path, const QByteArray& bytes, QString* error) {
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit())
        return true;
    if (error)
        *error = Fmt(Translate(QStringLiteral("Can not write %s: %s")), path, file.errorString());
    return false;
}

// The Update.ini of a release: one section for each older version, naming `files` with "\"
// between folder and name.
QByteArray DescriptionText(const QString& version, const QStringList& from,
                           const QStringList& files) {
    QByteArray text;
    for (const QString& older : from) {
        text += '[' + version.toUtf8() + '_' + older.toUtf8() + "]\r\n";
        for (qsizetype i = 0; i < files.size(); ++i)
            text += "File" + QByteArray::number(i + 1) + '=' +
                    QString(files[i]).replace(QLatin1Char('/'), QLatin1Char('\\')).toUtf8() +
                    "\r\n";
    }
    return text;
}

} // namespace

QString VersionText(const TFixedFileVersion& version) {
    return QStringLiteral("%1.%2.%3.%4")
        .arg(version.Major)
        .arg(version.Minor)
        .arg(version.Release)
        .arg(version.Build);
}

QStringList UserDataNames(const QString& programFolder, const QString& arrivedFilesFolder) {
    QStringList names = {QStringLiteral("Config.ini"),    QStringLiteral("UserGroup.ini"),
                         QStringLiteral("FloatInfo.ini"), QStringLiteral("ChatDB"),
                         QStringLiteral("Files"),         QStringLiteral("UPDATE"),
                         QStringLiteral("BACKUP")};
    if (!arrivedFilesFolder.isEmpty()) {
        const QString relative = QDir(programFolder).relativeFilePath(arrivedFilesFolder);
        const QString first = QDir::cleanPath(relative).section(QLatin1Char('/'), 0, 0);
        if (!QDir::isAbsolutePath(relative) && !first.isEmpty() && first != QLatin1String("..") &&
            first != QLatin1String(".") && !names.contains(first))
            names.append(first);
    }
    return names;
}

QString NameProblem(const QString& name, const QStringList& userData) {
    if (!WellFormedName(name))
        return Fmt(Translate(QStringLiteral(
                       "The manifest names a file that is not a plain name in the program folder "
                       "or one of its folders (%s).")),
                   name);
    if (name.compare(ManifestName, Qt::CaseInsensitive) == 0 ||
        name.compare(SignatureName, Qt::CaseInsensitive) == 0)
        return Fmt(Translate(QStringLiteral("The manifest names itself (%s).")), name);
    // Exact names: the program opens them so, and "Update" (the updater) is not "UPDATE".
    const QString first = name.section(QLatin1Char('/'), 0, 0);
    if (userData.contains(first))
        return Fmt(Translate(QStringLiteral(
                       "The manifest names the user's own data (%s), which no update replaces.")),
                   name);
    return QString();
}

QByteArray Text(const TManifest& manifest) {
    QByteArray text = Header + '\n';
    text += VersionKey + VersionText(manifest.Version).toLatin1() + '\n';
    QStringList updates;
    for (const TFixedFileVersion& version : manifest.Updates)
        updates.append(VersionText(version));
    text += UpdatesKey + updates.join(QLatin1Char(' ')).toLatin1() + '\n';
    for (const TEntry& entry : manifest.Files)
        text += FileKey + entry.Sha256.toHex() + ' ' + QByteArray::number(entry.Size) + ' ' +
                entry.Name.toUtf8() + '\n';
    return text;
}

std::optional<TManifest> Parse(const QByteArray& text, const QStringList& userData,
                               QString* error) {
    const QString broken = Translate(QStringLiteral("The manifest is not well-formed."));
    if (text.size() > MaxManifestBytes || !text.endsWith('\n') || text.contains('\r'))
        return Fail(error, broken);
    QList<QByteArray> lines = text.split('\n');
    lines.removeLast(); // after the last LF
    if (lines.size() < 4 || lines[0] != Header || !lines[1].startsWith(VersionKey) ||
        !lines[2].startsWith(UpdatesKey))
        return Fail(error, broken);
    TManifest manifest;
    const auto version = ParseVersion(QString::fromLatin1(lines[1].mid(VersionKey.size())));
    if (!version)
        return Fail(error, broken);
    manifest.Version = *version;
    for (const QByteArray& older : lines[2].mid(UpdatesKey.size()).split(' ')) {
        const auto parsed = ParseVersion(QString::fromLatin1(older));
        if (!parsed)
            return Fail(error, broken);
        manifest.Updates.append(*parsed);
    }
    if (lines.size() - 3 > MaxFiles)
        return Fail(error, Fmt(Translate(QStringLiteral("The manifest names more than %d files.")),
                               MaxFiles));
    QSet<QString> seen;
    for (qsizetype i = 3; i < lines.size(); ++i) {
        QString problem;
        const auto entry = ParseFileLine(lines[i], userData, &problem);
        if (!entry)
            return Fail(error, problem.isEmpty() ? broken : problem);
        if (seen.contains(entry->Name.toLower()))
            return Fail(
                error, Fmt(Translate(QStringLiteral("The manifest names %s twice.")), entry->Name));
        seen.insert(entry->Name.toLower());
        manifest.Files.append(*entry);
    }
    return manifest;
}

std::optional<QByteArray> FileSha256(const QString& path, qint64* size, QString* error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = file.errorString();
        return std::nullopt;
    }
    QCryptographicHash hash(QCryptographicHash::Sha256);
    qint64 total = 0;
    QByteArray buffer(HashBufferSize, Qt::Uninitialized);
    for (;;) {
        const qint64 read = file.read(buffer.data(), buffer.size());
        if (read < 0) {
            if (error)
                *error = file.errorString();
            return std::nullopt;
        }
        if (read == 0)
            break;
        hash.addData(QByteArrayView(buffer.constData(), read));
        total += read;
    }
    if (size)
        *size = total;
    return hash.result();
}

QString VerifyFolder(const QString& folder, const TExpectation& expectation,
                     TManifest* manifestOut) {
    const QDir base(folder);
    const auto text = ReadSmallFile(base.filePath(ManifestName), MaxManifestBytes);
    const auto signature =
        ReadSmallFile(base.filePath(SignatureName), UpdateSignature::SignatureBytes);
    if (!text || !signature)
        return Fmt(Translate(QStringLiteral("The update has no signed manifest (%s and %s).")),
                   ManifestName, SignatureName);
    if (!UpdateSignature::SignatureLibraryInstalled())
        return UpdateSignature::NoLibraryText();
    if (!UpdateSignature::Verify(*text, *signature, expectation.PublicKey))
        return Translate(
            QStringLiteral("The manifest does not carry a valid signature of the publisher."));
    QString error;
    const auto manifest = Parse(*text, expectation.UserData, &error);
    if (!manifest)
        return error;

    const auto offered = ParseVersion(expectation.OfferedVersion);
    if (!offered || !SameVersion(*offered, manifest->Version))
        return Fmt(Translate(QStringLiteral(
                       "The manifest is for version %s, not for the offered version %s.")),
                   VersionText(manifest->Version), expectation.OfferedVersion);
    if (!OlderVersion(expectation.OwnVersion, manifest->Version))
        return Fmt(
            Translate(QStringLiteral("Version %s is not newer than the installed version %s.")),
            VersionText(manifest->Version), VersionText(expectation.OwnVersion));
    if (std::none_of(manifest->Updates.cbegin(), manifest->Updates.cend(),
                     [&](const TFixedFileVersion& older) {
                         return SameVersion(older, expectation.OwnVersion);
                     }))
        return Fmt(
            Translate(QStringLiteral("The update is not made for the installed version %s.")),
            VersionText(expectation.OwnVersion));

    // Nothing may stand in the folder that the manifest does not name.
    QSet<QString> named = {ManifestName, SignatureName};
    for (const TEntry& entry : manifest->Files)
        named.insert(entry.Name);
    QDirIterator entries(folder,
                         QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                         QDirIterator::Subdirectories);
    QStringList extra;
    while (entries.hasNext()) {
        const QFileInfo entry(entries.next());
        const QString name = base.relativeFilePath(entry.filePath());
        if (entry.isDir() && !entry.isSymLink())
            continue;
        if (!named.contains(name) || entry.isSymLink() || !entry.isFile())
            extra.append(name);
    }
    if (!extra.isEmpty()) {
        extra.sort();
        return Fmt(Translate(QStringLiteral(
                       "The update holds files that its manifest does not name: %s.")),
                   extra.join(QStringLiteral(", ")));
    }
    for (const TEntry& entry : manifest->Files) {
        const QFileInfo info(base.filePath(entry.Name));
        if (!info.isFile())
            return Fmt(Translate(QStringLiteral("%s is missing from the update.")), entry.Name);
        qint64 size = 0;
        const auto hash =
            info.size() == entry.Size ? FileSha256(info.filePath(), &size, nullptr) : std::nullopt;
        if (!hash || size != entry.Size || *hash != entry.Sha256)
            return Fmt(Translate(QStringLiteral("%s does not match the manifest.")), entry.Name);
    }
    if (manifestOut)
        *manifestOut = *manifest;
    return QString();
}

std::optional<TManifest> Publish(const TPublication& publication, QString* error) {
    TManifest manifest;
    const auto version = ParseVersion(publication.Version);
    if (!version)
        return Fail(
            error,
            Fmt(Translate(QStringLiteral("%s is not a version of four numbers such as 1.2.0.3.")),
                publication.Version));
    manifest.Version = *version;
    for (const QString& from : publication.From) {
        const auto older = ParseVersion(from);
        if (!older)
            return Fail(error, Fmt(Translate(QStringLiteral(
                                       "%s is not a version of four numbers such as 1.2.0.3.")),
                                   from));
        if (!OlderVersion(*older, *version))
            return Fail(error, Fmt(Translate(QStringLiteral(
                                       "Version %s is not older than the update's version %s.")),
                                   from, publication.Version));
        manifest.Updates.append(*older);
    }
    if (manifest.Updates.isEmpty())
        return Fail(error, Translate(QStringLiteral(
                               "Name at least one version that the update replaces.")));
    const auto names = PublishedNames(publication, error);
    if (!names)
        return std::nullopt;
    const QStringList userData = UserDataNames(publication.Folder, QString());
    QSet<QString> seen;
    for (const QString& name : *names) {
        if (name.compare(DescriptionName, Qt::CaseInsensitive) == 0)
            return Fail(
                error,
                Fmt(Translate(QStringLiteral("%s is written by this command; leave it out.")),
                    name));
        const QString problem = NameProblem(name, userData);
        if (!problem.isEmpty())
            return Fail(error, problem);
        if (seen.contains(name.toLower()))
            return Fail(error,
                        Fmt(Translate(QStringLiteral("The manifest names %s twice.")), name));
        seen.insert(name.toLower());
    }
    if (names->isEmpty())
        return Fail(error, Translate(QStringLiteral("Name the files of the update.")));
    // The offered list adds Update.ini, the manifest and its signature, and askers take at most
    // MaxFiles names.
    if (names->size() + 3 > MaxFiles)
        return Fail(error, Fmt(Translate(QStringLiteral("An update carries at most %d files.")),
                               MaxFiles - 3));

    const QDir folder(publication.Folder);
    const QStringList served = *names + QStringList{ManifestName, SignatureName};
    if (!SaveFile(folder.filePath(DescriptionName),
                  DescriptionText(publication.Version, publication.From, served), error))
        return std::nullopt;
    for (const QString& name : *names + QStringList{DescriptionName}) {
        TEntry entry;
        entry.Name = name;
        QString readError;
        const auto hash = FileSha256(folder.filePath(name), &entry.Size, &readError);
        if (!hash)
            return Fail(error, Fmt(Translate(QStringLiteral("Unable to read %s")), name) +
                                   QStringLiteral(": ") + readError);
        entry.Sha256 = *hash;
        manifest.Files.append(entry);
    }
    const QByteArray text = Text(manifest);
    const auto signature = UpdateSignature::Sign(text, publication.SecretKey, error);
    if (!signature || !SaveFile(folder.filePath(ManifestName), text, error) ||
        !SaveFile(folder.filePath(SignatureName), *signature, error))
        return std::nullopt;
    return manifest;
}

} // namespace UpdateManifest
