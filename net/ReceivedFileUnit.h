#pragma once

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QFile;

// Where the files of a received batch land: one folder per sender under the received-files
// folder, each file under the last component of its announced name, numbered when the name is
// taken.
namespace ReceivedFiles {

// The text with \ / : * ? " < > | replaced by "_", so that it can be one component of a path.
QString SafeComponent(const QString& text);
// "<arrivedFolder>From_<nickname>(<computerName>)/" with both names made safe.
QString BatchFolder(const QString& arrivedFolder, const QString& nickname,
                    const QString& computerName);
// The announced name without anything up to its last backslash, slash or colon; empty when
// nothing usable remains (empty, "." or "..").
QString LastComponent(const QString& announced);
// The component cut to at most `maxBytes` bytes of the file system's encoding at a character
// boundary; the extension (a short part from the last ".") is kept.
QString ShortenComponent(const QString& name, qsizetype maxBytes);
// The longest file name component the file system takes, in bytes.
constexpr qsizetype NameMax = 255;
// The n-th alternative of a taken name: "report(1).txt", "(1)README".
QString NumberedName(const QString& name, int n);
// n when `candidate` is the n-th alternative of `name` (n >= 1), else 0.
int NumberOf(const QString& candidate, const QString& name);

// A file that a resumable batch broke off in is kept as "<name>.<key>.part" in the batch folder,
// the key naming the version of the sender's file, so that the sender can continue it later.
constexpr qsizetype PartialKeyLength = 16;
QString PartialName(const QString& name, const QByteArray& key);
bool IsPartialName(const QString& fileName);
// Partial files not written to for this long are removed.
constexpr int PartialKeepDays = 7;
// Removes the partial files in the batch folders under `arrivedFolder` last written before
// `cutoff`, except those being received now; returns how many were removed.
int RemovePartials(const QString& arrivedFolder, const QDateTime& cutoff);

// Marks a partial file as being received for as long as it lives, so that RemovePartials leaves
// it alone and a second batch of the same file does not write into it at the same time.
class TPartialInUse {
public:
    explicit TPartialInUse(QString path);
    ~TPartialInUse();
    TPartialInUse(const TPartialInUse&) = delete;
    TPartialInUse& operator=(const TPartialInUse&) = delete;
    // False when the file was in use already: this mark then holds nothing.
    bool Claimed() const { return FClaimed; }

private:
    QString FPath;
    bool FClaimed = false;
};

} // namespace ReceivedFiles

// The files of one batch as they are stored.
class TReceivedBatch {
public:
    TReceivedBatch(QString arrivedFolder, QString nickname, QString computerName);

    const QString& Folder() const { return FFolder; }

    // Creates the file for an announced name in the batch folder (made when missing), under the
    // name itself or the next free number after those the folder holds; null when the name is
    // skipped or no file could be created (then `error`, when given, tells why).
    std::unique_ptr<QFile> CreateTarget(const QString& announced, QString* error = nullptr);
    // Opens the partial file of an announced name and source key for reading and writing,
    // created empty when there is none; null when the name is skipped or the file could not be
    // opened (then `error`, when given, tells why).
    std::unique_ptr<QFile> OpenPartial(const QString& announced, const QByteArray& key,
                                       QString* error = nullptr);
    // A verified partial file takes its final name (the announced name or the next free number)
    // and joins the list; false, with `error`, when it could not be renamed.
    bool Complete(QFile& partial, const QString& announced, bool zippedFolder, QString& error);
    // A target written completely: its name joins the list (with a leading TAB for a zipped
    // folder).
    void Stored(const QFile& file, bool zippedFolder);
    // Removes every file stored so far and empties the list.
    void DeleteAll();
    // The stored names, one per line, CR LF between them.
    QString NameList() const;
    const QStringList& StoredPaths() const { return FPaths; }

private:
    // The numbers of the numbered forms of `name` that the batch folder holds (one scan).
    QSet<int> TakenNumbers(const QString& name) const;
    // The name a file of the announced name is stored under: its last component, shortened to
    // what the file system takes with room left for a number; empty when it is skipped.
    static QString StoredName(const QString& announced);
    // StoredName, once the batch folder exists; empty when the name is skipped or the folder
    // could not be made (then `error`, when given, tells why).
    QString NameInFolder(const QString& announced, QString* error);
    // Tries `claim` on the path of `name` and then of its numbered forms, from the lowest number
    // that may be free, until it succeeds (true) or a form that does not exist cannot be claimed
    // (false). `claim` must fail when the path exists, so that a race is settled by the file
    // system.
    bool ClaimFreeName(const QString& name, const std::function<bool(const QString&)>& claim);

    // What the batch knows of a taken name: the numbers seen taken and the lowest number that
    // may still be free, so that a batch of one name repeated scans the folder once.
    struct TNumbering {
        QSet<int> Taken;
        int Lowest = 1;
    };

    QString FFolder;
    QHash<QString, TNumbering> FNumbering;
    QStringList FPaths;
    QStringList FNames;
};
