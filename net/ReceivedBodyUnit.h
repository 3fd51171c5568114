#pragma once

#include <QByteArray>
#include <QMutex>
#include <QString>
#include <QWaitCondition>
#include <QtGlobal>

#include <functional>
#include <memory>

// Memory for received message bodies. A body's bytes count from the moment its stream announces
// its length until the program is done with them in memory (logged, then shown, or queued
// in a file of their own). A stream whose body does not fit waits, and TCP holds its sender
// back, until earlier bodies are done; it is given up after a while. However many peers send
// large messages at once, the bodies in memory stay within the budget.
class TBodyBudget {
public:
    static constexpr qint64 DefaultBytes = 160 * 1024 * 1024;
    // How often a waiting stream looks whether it is to stop.
    static constexpr int WaitSliceMs = 200;

    explicit TBodyBudget(qint64 bytes = DefaultBytes) : FCapacity(bytes) {}
    TBodyBudget(const TBodyBudget&) = delete;
    TBodyBudget& operator=(const TBodyBudget&) = delete;

    // A share of the budget, given back when the last holder lets it go.
    using TShare = std::shared_ptr<const void>;

    // Waits until `bytes` fit, at most `timeoutMs` and only while `stop` (when given) says no;
    // null when they did not fit in time. A share larger than the whole budget never fits.
    TShare Reserve(qint64 bytes, int timeoutMs, const std::function<bool()>& stop = {});

    qint64 Capacity() const;
    // A new size; shares already given keep their bytes.
    void SetCapacity(qint64 bytes);
    qint64 InUse() const;

private:
    void GiveBack(qint64 bytes);

    mutable QMutex FLock;
    qint64 FCapacity;
    QWaitCondition FFreed;
    qint64 FInUse = 0;
};

// The program's budget, shared by every connection.
TBodyBudget& BodyBudget();

// A received body put aside in a file of its own while its message waits to be opened, so that
// waiting messages do not hold their bodies in memory. The connection that received a large body
// writes it, so that the window thread never does. The file is removed with the last holder.
class TKeptBody {
public:
    // Bodies up to this size stay in memory: the unread queue's bound then bounds them too.
    static constexpr qint64 InMemoryBytes = 64 * 1024;

    // Writes the bytes to a new file in the folder for waiting bodies; null, with the reason
    // in `error`, when that fails (the body then stays in memory).
    static std::shared_ptr<TKeptBody> Keep(const QByteArray& bytes, QString* error = nullptr);
    ~TKeptBody();
    TKeptBody(const TKeptBody&) = delete;
    TKeptBody& operator=(const TKeptBody&) = delete;

    // The bytes again; empty, with the reason in `error`, when the file cannot be read.
    QByteArray Read(QString* error = nullptr) const;
    qint64 Size() const { return FSize; }
    const QString& FileName() const { return FFileName; }

    // "$XDG_CACHE_HOME/Brevio/waiting/<process id>" (or the platform's cache folder). What a
    // process that has ended left there is removed when the first body of a run is kept. From
    // any thread.
    static QString Folder();

private:
    TKeptBody(QString fileName, qint64 size) : FFileName(std::move(fileName)), FSize(size) {}

    QString FFileName;
    qint64 FSize;
};
