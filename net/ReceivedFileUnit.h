#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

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
