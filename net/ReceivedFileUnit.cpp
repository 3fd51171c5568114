#include "net/ReceivedFileUnit.h"

#include "platform/TextFormat.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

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

} // namespace ReceivedFiles

TReceivedBatch::TReceivedBatch(QString arrivedFolder, QString nickname, QString computerName)
    : FFolder(ReceivedFiles::BatchFolder(arrivedFolder, nickname, computerName)) {}

std::unique_ptr<QFile> TReceivedBatch::CreateTarget(const QString& announced) {
    const QString name = ReceivedFiles::LastComponent(announced);
    if (name.isEmpty() || !QDir().mkpath(FFolder))
        return nullptr;
    // Creating with NewOnly settles a race with another batch of the same sender: whoever
    // creates a name first owns it, the other numbers on.
    constexpr int MaxNumber = 100000;
    for (int n = 0; n <= MaxNumber; ++n) {
        const QString candidate = FFolder + (n == 0 ? name : ReceivedFiles::NumberedName(name, n));
        auto file = std::make_unique<QFile>(candidate);
        if (file->open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return file;
        if (!QFileInfo::exists(candidate))
            return nullptr; // not taken, yet not creatable: give up on this name
    }
    return nullptr;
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
