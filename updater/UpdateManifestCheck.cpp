#include "updater/UpdateManifestCheck.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QStringDecoder>

#include <sodium.h>

#include <algorithm>

namespace UpdateFiles {

namespace {

constexpr qint64 MaxManifestBytes = 1 << 20;
constexpr qint64 MaxSettingsBytes = 4 << 20;
constexpr int MaxManifestFiles = 1000;
constexpr int SignatureBytes = crypto_sign_BYTES;
constexpr int PublicKeyBytes = crypto_sign_PUBLICKEYBYTES;
constexpr qint64 ChunkBytes = 1 << 16;

// ---- Settings -------------------------------------------------------------------------------

// Config.ini is UTF-8 when it decodes as such; older files are in a legacy code page, read here
// as Latin-1, which keeps their ASCII (all the base64 key is) intact.
QString DecodeSettingsText(QByteArray bytes) {
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(bytes);
    return utf8.hasError() ? QString::fromLatin1(bytes) : text;
}

// The value of a "key=value" line: trimmed, and without one pair of enclosing quotes, as the
// program reads its settings.
QString SettingValue(const QString& line) {
    QString value = line.mid(line.indexOf(QLatin1Char('=')) + 1).trimmed();
    if (value.size() >= 2 &&
        (value.front() == QLatin1Char('"') || value.front() == QLatin1Char('\'')) &&
        value.back() == value.front())
        value = value.mid(1, value.size() - 2);
    return value;
}

// The values of the section "Brevio Settings" by case-folded key; the first of a repeated key
// counts.
QHash<QString, QString> ProgramSettings(const QString& text) {
    QHash<QString, QString> values;
    bool inSection = false;
    for (const QString& rawLine : text.split(QLatin1Char('\n'))) {
        const QString line = rawLine.trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            const qsizetype close = line.indexOf(QLatin1Char(']'));
            const QString section = line.mid(1, close < 0 ? -1 : close - 1).trimmed();
            inSection = section.compare(QLatin1String("Brevio Settings"), Qt::CaseInsensitive) == 0;
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (!inSection || equals <= 0 || line.startsWith(QLatin1Char(';')))
            continue;
        const QString key = line.left(equals).trimmed().toCaseFolded();
        if (!values.contains(key))
            values.insert(key, SettingValue(line));
    }
    return values;
}

QString WithTrailingSlash(const QString& folder) {
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

// The first component of `folder` below `programFolder`; empty when it lies elsewhere or is the
// program folder itself.
QString FirstComponentBelow(const QString& programFolder, const QString& folder) {
    if (programFolder.isEmpty() || folder.isEmpty())
        return QString();
    const QString home = WithTrailingSlash(QDir::cleanPath(programFolder));
    const QString path = QDir::cleanPath(folder);
    if (!path.startsWith(home))
        return QString();
    return path.mid(home.size()).section(QLatin1Char('/'), 0, 0);
}

// ---- Manifest text --------------------------------------------------------------------------

bool IsDecimal(const QString& text) {
    return !text.isEmpty() && std::all_of(text.cbegin(), text.cend(), [](QChar c) {
        return c >= QLatin1Char('0') && c <= QLatin1Char('9');
    });
}

// The four numbers of a version "a.b.c.d", each 0..65535; nothing when the text is not one.
std::optional<QList<uint>> VersionNumbers(const QString& text) {
    QList<uint> numbers;
    for (const QString& digits : text.split(QLatin1Char('.'))) {
        bool inRange = false;
        const uint number = digits.toUInt(&inRange);
        if (!IsDecimal(digits) || !inRange || number > 65535)
            return std::nullopt;
        numbers.append(number);
    }
    if (numbers.size() != 4)
        return std::nullopt;
    return numbers;
}

bool IsLowerHexSha256(const QString& text) {
    return text.size() == 64 && std::all_of(text.cbegin(), text.cend(), [](QChar c) {
               return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
                      (c >= QLatin1Char('a') && c <= QLatin1Char('f'));
           });
}

// "FILE <sha256> <size> <name>"; nothing when the line is not of that form.
std::optional<TExpectedFile> ParseFileLine(const QString& line) {
    const QLatin1String keyword("FILE ");
    if (!line.startsWith(keyword))
        return std::nullopt;
    const QString rest = line.mid(keyword.size());
    const qsizetype sizeEnd = rest.indexOf(QLatin1Char(' '), 65);
    if (rest.size() < 65 || rest[64] != QLatin1Char(' ') || sizeEnd < 0)
        return std::nullopt;
    const QString hash = rest.left(64);
    const QString size = rest.mid(65, sizeEnd - 65);
    bool inRange = false;
    const qint64 bytes = size.toLongLong(&inRange);
    if (!IsLowerHexSha256(hash) || !IsDecimal(size) || !inRange)
        return std::nullopt;
    return TExpectedFile{rest.mid(sizeEnd + 1), bytes, QByteArray::fromHex(hash.toLatin1())};
}

// What is wrong with a file name of the manifest; empty when it is a proper relative name.
QString NameProblem(const QString& name) {
    const QStringList components = name.split(QLatin1Char('/'));
    if (components.size() > 2)
        return QStringLiteral("a name with more than two components");
    for (const QString& component : components)
        if (component.isEmpty() || component == QLatin1String(".") ||
            component == QLatin1String(".."))
            return QStringLiteral("a name with an empty, \".\" or \"..\" component");
    for (const QChar c : name)
        if (c == QLatin1Char('\\') || c == QLatin1Char(':') || c.unicode() < 0x20 ||
            c.unicode() == 0x7f)
            return QStringLiteral("a name with a forbidden character");
    if (name.compare(ManifestFileName, Qt::CaseInsensitive) == 0 ||
        name.compare(SignatureFileName, Qt::CaseInsensitive) == 0)
        return QStringLiteral("a name of the manifest's own files");
    return QString();
}

// The updater itself, which the program may have moved into place already.
bool IsUpdaterFile(const QString& name) {
    return name.compare(QLatin1String("Update"), Qt::CaseInsensitive) == 0;
}

bool IsUserData(const QString& name, const QStringList& userData) {
    // Exact names: the program opens them so, and the updater "Update" is not the folder
    // "UPDATE".
    return userData.contains(name.section(QLatin1Char('/'), 0, 0));
}

QString NotValid(int lineNumber, const QString& what) {
    return QStringLiteral("the manifest is not valid (line %1: %2)").arg(lineNumber).arg(what);
}

// The value after "<keyword> " of a line; nothing when the line is not that keyword's.
std::optional<QString> KeywordValue(const QString& line, QLatin1String keyword) {
    if (!line.startsWith(keyword) || line.size() <= keyword.size() ||
        line[keyword.size()] != QLatin1Char(' '))
        return std::nullopt;
    return line.mid(keyword.size() + 1);
}

// The manifest's lines: UTF-8, each ended by LF, none empty, no CR anywhere.
std::optional<QStringList> ManifestLines(const QByteArray& text, QString* problem) {
    if (text.contains('\r')) {
        *problem = QStringLiteral("the manifest is not valid (it contains a carriage return)");
        return std::nullopt;
    }
    if (!text.endsWith('\n')) {
        *problem = QStringLiteral("the manifest is not valid (its last line has no line feed)");
        return std::nullopt;
    }
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = utf8.decode(text.chopped(1));
    if (utf8.hasError()) {
        *problem = QStringLiteral("the manifest is not valid (it is not UTF-8 text)");
        return std::nullopt;
    }
    const QStringList lines = decoded.split(QLatin1Char('\n'));
    for (int i = 0; i < lines.size(); ++i)
        if (lines[i].isEmpty()) {
            *problem = NotValid(i + 1, QStringLiteral("an empty line"));
            return std::nullopt;
        }
    return lines;
}

// ---- Files ----------------------------------------------------------------------------------

// The bytes of a regular file (not a link), at most `limit` + 1 of them so that a larger file
// shows; nothing when there is no such file.
std::optional<QByteArray> ReadPlainFile(const QString& path, qint64 limit) {
    const QFileInfo info(path);
    QFile file(path);
    if (info.isSymLink() || !info.isFile() || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray bytes = file.read(limit + 1);
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return bytes;
}

TExpectedFile ExpectedFileOf(const QString& name, const QByteArray& bytes) {
    return {name, bytes.size(), QCryptographicHash::hash(bytes, QCryptographicHash::Sha256)};
}

std::optional<QByteArray> DecodePublicKey(const QString& base64) {
    const auto decoded =
        QByteArray::fromBase64Encoding(base64.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    const bool ascii =
        std::all_of(base64.cbegin(), base64.cend(), [](QChar c) { return c.unicode() < 0x80; });
    if (!ascii || !decoded || decoded.decoded.size() != PublicKeyBytes)
        return std::nullopt;
    return decoded.decoded;
}

bool SignatureVerifies(const QByteArray& text, const QByteArray& signature,
                       const QByteArray& publicKey) {
    static const bool sodiumReady = sodium_init() >= 0;
    if (!sodiumReady || signature.size() != SignatureBytes || publicKey.size() != PublicKeyBytes)
        return false;
    return crypto_sign_verify_detached(
               reinterpret_cast<const unsigned char*>(signature.constData()),
               reinterpret_cast<const unsigned char*>(text.constData()),
               static_cast<unsigned long long>(text.size()),
               reinterpret_cast<const unsigned char*>(publicKey.constData())) == 0;
}

// Whether the manifest's `file` is the updater, missing from the update folder because the
// program has already put it into the program folder (where it must match too).
bool UpdaterInPlace(const QString& updateFolder, const QString& programFolder,
                    const TExpectedFile& file) {
    const QFileInfo entry(updateFolder + file.Name);
    return IsUpdaterFile(file.Name) && !entry.exists() && !entry.isSymLink() &&
           FileMatches(programFolder + file.Name, file);
}

// Why the manifest's `file` cannot be installed from the update folder; empty when it can.
QString FileProblem(const QString& updateFolder, const TExpectedFile& file) {
    const QFileInfo entry(updateFolder + file.Name);
    if (!entry.exists() && !entry.isSymLink())
        return QStringLiteral("%1 is missing").arg(file.Name);
    const QString root = WithTrailingSlash(QFileInfo(updateFolder).canonicalFilePath());
    if (entry.isSymLink() || !entry.isFile() || !entry.canonicalFilePath().startsWith(root))
        return QStringLiteral("%1 is not a plain file in UPDATE").arg(file.Name);
    if (!FileMatches(entry.filePath(), file))
        return QStringLiteral("%1 does not match the manifest").arg(file.Name);
    return QString();
}

TVerified Refused(const QString& problem) {
    return TVerified{problem, {}};
}

} // namespace

TUpdaterSettings ReadSettings(const QString& programFolder) {
    TUpdaterSettings settings;
    QFile file(programFolder + QStringLiteral("Config.ini"));
    if (QFileInfo(file).isFile() && file.open(QIODevice::ReadOnly)) {
        const QHash<QString, QString> values =
            ProgramSettings(DecodeSettingsText(file.read(MaxSettingsBytes)));
        settings.PublisherKey = values.value(QStringLiteral("updatepublisherkey"));
        settings.ArrivedFilesFolder = values.value(QStringLiteral("arrivedfilesfolder"));
    }
    if (settings.PublisherKey.isEmpty())
        settings.PublisherKey = QStringLiteral(BREVIO_UPDATE_PUBLISHER_KEY);
    return settings;
}

QStringList UserDataNames(const QString& programFolder, const QString& arrivedFilesFolder) {
    QStringList names = {QStringLiteral("Config.ini"),    QStringLiteral("UserGroup.ini"),
                         QStringLiteral("FloatInfo.ini"), QStringLiteral("ChatDB"),
                         QStringLiteral("Files"),         QStringLiteral("UPDATE"),
                         QStringLiteral("BACKUP")};
    if (arrivedFilesFolder.isEmpty() || QDir::isRelativePath(arrivedFilesFolder))
        return names;
    QString received = FirstComponentBelow(programFolder, arrivedFilesFolder);
    if (received.isEmpty()) // the same folders, reached through links
        received = FirstComponentBelow(QFileInfo(programFolder).canonicalFilePath(),
                                       QFileInfo(arrivedFilesFolder).canonicalFilePath());
    if (!received.isEmpty())
        names.append(received);
    return names;
}

std::optional<TManifest> ParseManifest(const QByteArray& text, const QStringList& userData,
                                       QString* problem) {
    const auto refuse = [problem](const QString& why) {
        *problem = why;
        return std::optional<TManifest>();
    };
    if (text.size() > MaxManifestBytes)
        return refuse(QStringLiteral("the manifest is larger than 1 MiB"));
    const std::optional<QStringList> lines = ManifestLines(text, problem);
    if (!lines)
        return std::nullopt;
    if (lines->at(0) != QLatin1String("BREVIO-UPDATE-MANIFEST 1"))
        return refuse(NotValid(1, QStringLiteral("not the manifest header")));

    TManifest manifest;
    const auto version =
        lines->size() > 1 ? KeywordValue(lines->at(1), QLatin1String("VERSION")) : std::nullopt;
    if (!version || !VersionNumbers(*version))
        return refuse(NotValid(2, QStringLiteral("not a VERSION line")));
    manifest.Version = *version;
    const auto updates =
        lines->size() > 2 ? KeywordValue(lines->at(2), QLatin1String("UPDATES")) : std::nullopt;
    manifest.Updates = updates ? updates->split(QLatin1Char(' ')) : QStringList();
    if (!updates || !std::all_of(manifest.Updates.cbegin(), manifest.Updates.cend(),
                                 [](const QString& v) { return VersionNumbers(v).has_value(); }))
        return refuse(NotValid(3, QStringLiteral("not an UPDATES line")));

    const int fileCount = int(lines->size()) - 3;
    if (fileCount < 1)
        return refuse(QStringLiteral("the manifest is not valid (it names no file)"));
    if (fileCount > MaxManifestFiles)
        return refuse(QStringLiteral("the manifest is not valid (it names more than %1 files)")
                          .arg(MaxManifestFiles));
    QSet<QString> foldedNames;
    for (int i = 3; i < lines->size(); ++i) {
        const std::optional<TExpectedFile> file = ParseFileLine(lines->at(i));
        if (!file)
            return refuse(NotValid(i + 1, QStringLiteral("not a FILE line")));
        const QString nameProblem = NameProblem(file->Name);
        if (!nameProblem.isEmpty())
            return refuse(NotValid(i + 1, nameProblem));
        const QString folded = file->Name.toCaseFolded();
        if (foldedNames.contains(folded))
            return refuse(NotValid(i + 1, QStringLiteral("a name given twice")));
        if (IsUserData(file->Name, userData))
            return refuse(
                QStringLiteral("the manifest names the user's own data (%1)").arg(file->Name));
        foldedNames.insert(folded);
        manifest.Files.append(*file);
    }
    return manifest;
}

bool FileMatches(const QString& path, const TExpectedFile& expected) {
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        return false;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    qint64 read = 0;
    QByteArray chunk;
    while (read <= expected.Size && !(chunk = file.read(ChunkBytes)).isEmpty()) {
        hash.addData(chunk);
        read += chunk.size();
    }
    return file.error() == QFileDevice::NoError && read == expected.Size &&
           hash.result() == expected.Sha256;
}

TVerified Verify(const QString& updateFolder, const QString& programFolder,
                 const QString& version) {
    const TUpdaterSettings settings = ReadSettings(programFolder);
    if (settings.PublisherKey.isEmpty())
        return Refused(
            QStringLiteral("no publisher key is set (UpdatePublisherKey in Config.ini)"));
    const std::optional<QByteArray> publicKey = DecodePublicKey(settings.PublisherKey);
    if (!publicKey)
        return Refused(QStringLiteral(
            "the publisher key (UpdatePublisherKey in Config.ini) is not a valid key"));

    const auto text = ReadPlainFile(updateFolder + ManifestFileName, MaxManifestBytes);
    const auto signature = ReadPlainFile(updateFolder + SignatureFileName, SignatureBytes);
    if (!text || !signature)
        return Refused(QStringLiteral("the update has no signed manifest"));
    if (text->size() > MaxManifestBytes)
        return Refused(QStringLiteral("the manifest is larger than 1 MiB"));
    if (!SignatureVerifies(*text, *signature, *publicKey))
        return Refused(
            QStringLiteral("the manifest's signature does not verify against the publisher key"));

    QString problem;
    const std::optional<TManifest> manifest =
        ParseManifest(*text, UserDataNames(programFolder, settings.ArrivedFilesFolder), &problem);
    if (!manifest)
        return Refused(problem);
    if (VersionNumbers(manifest->Version) != VersionNumbers(version))
        return Refused(QStringLiteral("the manifest is for version %1, not %2")
                           .arg(manifest->Version, version));

    TVerified verified;
    for (const TExpectedFile& file : manifest->Files) {
        if (UpdaterInPlace(updateFolder, programFolder, file))
            continue;
        problem = FileProblem(updateFolder, file);
        if (!problem.isEmpty())
            return Refused(problem);
        verified.Files.append(file);
    }
    // Installed beside the program, so that it can offer this update to older peers in turn.
    verified.Files.append(ExpectedFileOf(ManifestFileName, *text));
    verified.Files.append(ExpectedFileOf(SignatureFileName, *signature));
    return verified;
}

} // namespace UpdateFiles
