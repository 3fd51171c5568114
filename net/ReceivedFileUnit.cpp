#include "net/ReceivedFileUnit.h"

#include "env/UILangUnit.h"
#include "platform/TextFormat.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QRegularExpression>

#include <algorithm>

namespace ReceivedFiles {

QString SafeComponent(const QString& text) {
    static const QString unsafe = QStringLiteral("\\/:*?\"<>|");
    QString safe = text;
    for (QChar& c : safe)
        if (unsafe.contains(c))
            c = QLatin1Char('_');
    return safe;
}

QString BatchFolder(const QString& arrivedFolder, const QString& nickname,
                    const QString& computerName) {
    return Fmt(QStringLiteral("%sFrom_%s(%s)/"), arrivedFolder, SafeComponent(nickname),
               SafeComponent(computerName));
}

QString LastComponent(const QString& announced) {
    qsizetype cut = -1;
    for (QChar separator : {QLatin1Char('\\'), QLatin1Char('/'), QLatin1Char(':')})
        cut = std::max(cut, announced.lastIndexOf(separator));
    const QString name = announced.mid(cut + 1);
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return QString();
    return name;
}

QString NumberedName(const QString& name, int n) {
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return Fmt(QStringLiteral("(%d)%s"), n, name);
    return Fmt(QStringLiteral("%s(%d)%s"), name.left(dot), n, name.mid(dot));
}

int NumberOf(const QString& candidate, const QString& name) {
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString before = dot < 0 ? QString() : name.left(dot);
    const QString after = dot < 0 ? name : name.mid(dot);
    if (candidate.size() < before.size() + after.size() + 3 || !candidate.startsWith(before) ||
        !candidate.endsWith(after))
        return 0;
    const QStringView number =
        QStringView(candidate).mid(before.size(), candidate.size() - before.size() - after.size());
    if (!number.startsWith(QLatin1Char('(')) || !number.endsWith(QLatin1Char(')')))
        return 0;
    bool ok = false;
    const int n = number.mid(1, number.size() - 2).toInt(&ok);
    // Only the form NumberedName writes: no sign, no leading zero.
    if (!ok || n < 1 || NumberedName(name, n) != candidate)
        return 0;
    return n;
}

QString PartialName(const QString& name, const QByteArray& key) {
    // Room for ".<key>.part" within the longest name the file system takes.
    const QString stem = ShortenComponent(name, NameMax - PartialKeyLength - 6);
    return stem + QLatin1Char('.') + QString::fromLatin1(key) + QStringLiteral(".part");
}

bool IsPartialName(const QString& fileName) {
    static const QRegularExpression pattern(
        QStringLiteral("^.+\\.[0-9a-f]{%1}\\.part$").arg(PartialKeyLength));
    return pattern.match(fileName).hasMatch();
}

namespace {

QMutex PartialsLock;
QSet<QString>& PartialsInUse() {
    static QSet<QString> paths;
    return paths;
}

} // namespace

TPartialInUse::TPartialInUse(QString path) : FPath(std::move(path)) {
    QMutexLocker lock(&PartialsLock);
    FClaimed = !PartialsInUse().contains(FPath);
    PartialsInUse().insert(FPath);
}

TPartialInUse::~TPartialInUse() {
    QMutexLocker lock(&PartialsLock);
    if (FClaimed)
        PartialsInUse().remove(FPath);
}

int RemovePartials(const QString& arrivedFolder, const QDateTime& cutoff) {
    int removed = 0;
    const QStringList batchFolders =
        QDir(arrivedFolder).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QString& batchFolder : batchFolders) {
        QDirIterator files(QDir(arrivedFolder).filePath(batchFolder),
                           QDir::Files | QDir::Hidden | QDir::System);
        while (files.hasNext()) {
            const QFileInfo file = files.nextFileInfo();
            if (!IsPartialName(file.fileName()) || file.lastModified() >= cutoff)
                continue;
            QMutexLocker lock(&PartialsLock);
            if (!PartialsInUse().contains(file.filePath()) && QFile::remove(file.filePath()))
                ++removed;
        }
    }
    return removed;
}

} // namespace ReceivedFiles

TReceivedBatch::TReceivedBatch(QString arrivedFolder, QString nickname, QString computerName)
    : FFolder(ReceivedFiles::BatchFolder(arrivedFolder, nickname, computerName)) {}

QSet<int> TReceivedBatch::TakenNumbers(const QString& name) const {
    QSet<int> taken;
    const QStringList entries = QDir(FFolder).entryList(QDir::AllEntries | QDir::Hidden |
                                                        QDir::System | QDir::NoDotAndDotDot);
    for (const QString& entry : entries)
        if (const int n = ReceivedFiles::NumberOf(entry, name))
            taken.insert(n);
    return taken;
}

QString ReceivedFiles::ShortenComponent(const QString& name, qsizetype maxBytes) {
    if (QFile::encodeName(name).size() <= maxBytes)
        return name;
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    QString extension = dot > 0 ? name.mid(dot) : QString();
    if (QFile::encodeName(extension).size() > 16)
        extension.clear();
    QString stem = name.left(name.size() - extension.size());
    const qsizetype room = maxBytes - QFile::encodeName(extension).size();
    while (!stem.isEmpty() && QFile::encodeName(stem).size() > room) {
        stem.chop(1);
        if (!stem.isEmpty() && stem.back().isHighSurrogate())
            stem.chop(1);
    }
    return stem + extension;
}

QString TReceivedBatch::StoredName(const QString& announced) {
    const QString name = ReceivedFiles::LastComponent(announced);
    // A name longer than the file system takes is shortened, with room left for a number.
    if (QFile::encodeName(name).size() > ReceivedFiles::NameMax)
        return ReceivedFiles::ShortenComponent(name, ReceivedFiles::NameMax - 10);
    return name;
}

bool TReceivedBatch::ClaimFreeName(const QString& name,
                                   const std::function<bool(const QString&)>& claim) {
    QString path = FFolder + name;
    if (claim(path))
        return true;
    if (!FNumbering.contains(name))
        FNumbering.insert(name, TNumbering{TakenNumbers(name), 1});
    TNumbering& numbering = FNumbering[name];
    while (QFileInfo::exists(path)) {
        numbering.Taken.insert(
            ReceivedFiles::NumberOf(QFileInfo(path).fileName(), name)); // 0 for the name itself
        while (numbering.Taken.contains(numbering.Lowest))
            ++numbering.Lowest;
        path = FFolder + ReceivedFiles::NumberedName(name, numbering.Lowest);
        if (claim(path)) {
            numbering.Taken.insert(numbering.Lowest);
            return true;
        }
    }
    return false; // not taken, yet not claimable
}

QString TReceivedBatch::NameInFolder(const QString& announced, QString* error) {
    const QString name = StoredName(announced);
    if (name.isEmpty())
        return name;
    if (!QDir().mkpath(FFolder)) {
        if (error)
            *error = Fmt(Translate(QStringLiteral("Can not create the folder %s.")), FFolder);
        return QString();
    }
    return name;
}

std::unique_ptr<QFile> TReceivedBatch::CreateTarget(const QString& announced, QString* error) {
    const QString name = NameInFolder(announced, error);
    if (name.isEmpty())
        return nullptr;
    // Creating with NewOnly settles a race with another batch of the same sender: whoever
    // creates a name first owns it, the other numbers on.
    std::unique_ptr<QFile> file;
    const bool created = ClaimFreeName(name, [&file](const QString& path) {
        file = std::make_unique<QFile>(path);
        return file->open(QIODevice::WriteOnly | QIODevice::NewOnly);
    });
    if (created)
        return file;
    if (error)
        *error = file->errorString();
    return nullptr;
}

std::unique_ptr<QFile> TReceivedBatch::OpenPartial(const QString& announced, const QByteArray& key,
                                                   QString* error) {
    const QString name = NameInFolder(announced, error);
    if (name.isEmpty())
        return nullptr;
    auto file = std::make_unique<QFile>(FFolder + ReceivedFiles::PartialName(name, key));
    if (file->open(QIODevice::ReadWrite))
        return file;
    if (error)
        *error = file->errorString();
    return nullptr;
}

bool TReceivedBatch::Complete(QFile& partial, const QString& announced, bool zippedFolder,
                              QString& error) {
    partial.close();
    // rename does not replace an existing file: a name taken meanwhile numbers on.
    QString finalPath;
    const bool renamed =
        ClaimFreeName(StoredName(announced), [&partial, &finalPath](const QString& path) {
            finalPath = path;
            return partial.rename(path);
        });
    if (!renamed) {
        error = partial.errorString();
        return false;
    }
    const QString name = QFileInfo(finalPath).fileName();
    FPaths.append(finalPath);
    FNames.append(zippedFolder ? QLatin1Char('\t') + name : name);
    return true;
}

void TReceivedBatch::Stored(const QFile& file, bool zippedFolder) {
    const QString name = QFileInfo(file.fileName()).fileName();
    FPaths.append(file.fileName());
    FNames.append(zippedFolder ? QLatin1Char('\t') + name : name);
}

void TReceivedBatch::DeleteAll() {
    for (const QString& path : std::as_const(FPaths))
        QFile::remove(path);
    FPaths.clear();
    FNames.clear();
}

QString TReceivedBatch::NameList() const {
    return FNames.join(QStringLiteral("\r\n"));
}
