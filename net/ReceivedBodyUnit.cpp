#include "net/ReceivedBodyUnit.h"

#include "env/UILangUnit.h"
#include "platform/TextFormat.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QStandardPaths>
#include <QTemporaryFile>

#include <algorithm>
#include <cerrno>
#include <mutex>

#include <signal.h>
#include <unistd.h>

TBodyBudget::TShare TBodyBudget::Reserve(qint64 bytes, int timeoutMs,
                                         const std::function<bool()>& stop) {
    const QDeadlineTimer deadline(timeoutMs);
    QMutexLocker locker(&FLock);
    if (bytes > FCapacity)
        return nullptr;
    while (FInUse + bytes > FCapacity) {
        if (deadline.hasExpired() || (stop && stop()))
            return nullptr;
        FFreed.wait(&FLock,
                    QDeadlineTimer(std::min<qint64>(WaitSliceMs, deadline.remainingTime())));
    }
    FInUse += bytes;
    // The deleter gives the bytes back; the share points at nothing else.
    return TShare(static_cast<const void*>(this), [this, bytes](const void*) { GiveBack(bytes); });
}

void TBodyBudget::GiveBack(qint64 bytes) {
    QMutexLocker locker(&FLock);
    FInUse -= bytes;
    FFreed.wakeAll();
}

qint64 TBodyBudget::Capacity() const {
    QMutexLocker locker(&FLock);
    return FCapacity;
}

void TBodyBudget::SetCapacity(qint64 bytes) {
    QMutexLocker locker(&FLock);
    FCapacity = bytes;
    FFreed.wakeAll();
}

qint64 TBodyBudget::InUse() const {
    QMutexLocker locker(&FLock);
    return FInUse;
}

TBodyBudget& BodyBudget() {
    static TBodyBudget budget;
    return budget;
}

QString TKeptBody::Folder() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
           QStringLiteral("/Brevio/waiting/") + QString::number(::getpid());
}

namespace {

// Each process keeps its bodies in a folder named by its id. What a process that has ended left
// behind (it crashed or was killed) goes when the next one keeps its first body.
void RemoveLeftBehind(const QString& ownFolder) {
    QDir all = QFileInfo(ownFolder).dir();
    QDir(ownFolder).removeRecursively();
    for (const QString& name : all.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool isNumber = false;
        const qint64 pid = name.toLongLong(&isNumber);
        if (isNumber && pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
            QDir(all.filePath(name)).removeRecursively();
    }
}

} // namespace

std::shared_ptr<TKeptBody> TKeptBody::Keep(const QByteArray& bytes, QString* error) {
    static std::once_flag cleared;
    const QString folder = Folder();
    std::call_once(cleared, [&folder] { RemoveLeftBehind(folder); });
    if (!QDir().mkpath(folder)) {
        if (error)
            *error = Fmt(Translate(QStringLiteral("Can not create the folder %s.")), folder);
        return nullptr;
    }
    QTemporaryFile file(folder + QStringLiteral("/body-XXXXXX"));
    if (!file.open() || file.write(bytes) != bytes.size() || !file.flush()) {
        if (error)
            *error = file.errorString();
        return nullptr;
    }
    file.setAutoRemove(false);
    return std::shared_ptr<TKeptBody>(new TKeptBody(file.fileName(), bytes.size()));
}

TKeptBody::~TKeptBody() {
    QFile::remove(FFileName);
}

QByteArray TKeptBody::Read(QString* error) const {
    QFile file(FFileName);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = file.errorString();
        return {};
    }
    QByteArray bytes = file.readAll();
    if (bytes.size() != FSize && error)
        *error = file.errorString();
    return bytes;
}
