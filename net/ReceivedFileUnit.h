#pragma once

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
// The n-th alternative of a taken name: "report(1).txt", "(1)README".
QString NumberedName(const QString& name, int n);

} // namespace ReceivedFiles

// The files of one batch as they are stored.
class TReceivedBatch {
public:
    TReceivedBatch(QString arrivedFolder, QString nickname, QString computerName);

    const QString& Folder() const { return FFolder; }

    // Creates the file for an announced name in the batch folder (made when missing), under the
    // first free numbered name; null when the name is skipped or no file could be created.
    std::unique_ptr<QFile> CreateTarget(const QString& announced);
    // A target written completely: its name joins the list (with a leading TAB for a zipped
    // folder).
    void Stored(const QFile& file, bool zippedFolder);
    // Removes every file stored so far and empties the list.
    void DeleteAll();
    // The stored names, one per line, CR LF between them.
    QString NameList() const;
    const QStringList& StoredPaths() const { return FPaths; }

private:
    QString FFolder;
    QStringList FPaths;
    QStringList FNames;
};
