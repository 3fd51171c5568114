#include "chatlog/ChatLogUnsavedUnit.h"

#include "env/UILangUnit.h"
#include "platform/DurableFile.h"
#include "platform/TextFormat.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

namespace {

const QByteArray LineEnd = QByteArrayLiteral("\r\n");

// The header template of a row: the one of the log's lists, with the file rows marked as the
// exports mark them (a list shows one category, this file all of them).
QString HeaderFormat(TLogType logType, bool sentOut) {
    if (logType != ltFile)
        return TChatLog::ListHeaderFormat(logType, sentOut);
    return sentOut ? Translate(QStringLiteral("<File>To %s Time %s%s%s"))
                   : Translate(QStringLiteral("<File>From %s Time %s%s%s"));
}

QByteArray UnsavedText(const std::vector<TChatLogRow>& rows) {
    QByteArray text = Translate(QStringLiteral("Brevio Chat Log")).toUtf8() + LineEnd + LineEnd;
    for (const TChatLogRow& row : rows) {
        const QString header =
            Fmt(HeaderFormat(row.LogType, row.SentOut),
                TChatLog::ListedName(row.LogType, row.SentOut, row.Nick, row.Computer),
                TChatLog::LogTimeText(TChatLog::StoredLogTime(row.LogTime)), QString(), QString());
        text += header.toUtf8() + LineEnd;
        text += ContentText(row).toUtf8() + LineEnd;
        text += LineEnd;
    }
    return text;
}

// A name in `folder` that no file has yet, dated like the damaged databases put aside.
QString FreeName(const QString& folder) {
    const QString stem = QDir(folder).filePath(
        QStringLiteral("chatlog-unsaved-") +
        QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")));
    QString name = stem + QStringLiteral(".txt");
    for (int n = 2; QFileInfo::exists(name); ++n)
        name = stem + QStringLiteral("-%1.txt").arg(n);
    return name;
}

// False, with the reason in `error`, when the file could not be written whole; nothing of it
// is left then.
bool WriteNewFile(const QString& fileName, const QByteArray& text, QString& error) {
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly,
                   QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        error =
            Fmt(QStringLiteral("%s: %s"), QDir::toNativeSeparators(fileName), file.errorString());
        return false;
    }
    const bool written = file.write(text) == text.size() && file.flush();
    file.close();
    if (written && DurableFile::Sync(fileName)) {
        DurableFile::SyncFolder(QFileInfo(fileName).absolutePath());
        return true;
    }
    error = Fmt(QStringLiteral("%s: %s"), QDir::toNativeSeparators(fileName),
                written ? QString::fromLocal8Bit(std::strerror(errno)) : file.errorString());
    QFile::remove(fileName);
    return false;
}

} // namespace

TUnsavedFile SaveUnsavedRows(const std::vector<TChatLogRow>& rows, const QStringList& folders) {
    const QByteArray text = UnsavedText(rows);
    TUnsavedFile saved;
    for (const QString& folder : folders) {
        saved.FileName = FreeName(folder);
        if (WriteNewFile(saved.FileName, text, saved.Error)) {
            saved.Error.clear();
            return saved;
        }
    }
    saved.FileName.clear();
    return saved;
}
