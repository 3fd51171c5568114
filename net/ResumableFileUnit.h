#pragma once

#include "net/TransferStreamUnit.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QFile;
class QFileInfo;
class TReceivedBatch;

// File entries towards a peer that announced resumable files (BrvMarker::ResumablePrefix). The
// sender offers each file with its size and a key naming this version of it; the receiver
// answers with the length of the partial file it keeps under that key, and the sender sends
// only the bytes from there, followed by the hash of the whole file. The receiver answers
// whether the whole file matched: only a file that matches takes its name and is listed, and
// a resumed file that does not match is sent once more from its start.
namespace ResumableFiles {

// The key of a source file as it is now: its path, size and time of last change, hashed. A
// file changed between two runs gets another key and starts from its first byte.
QByteArray SourceKey(const QFileInfo& source);
QByteArray OfferLine(qint64 size, const QByteArray& key);
// The size and key of an offer line; nothing when the line is malformed.
struct TOffer {
    qint64 Size = 0;
    QByteArray Key;
};
std::optional<TOffer> ParseOffer(const QByteArray& line);

// Adds the first `length` bytes of the file to `hash`; false when they could not be read.
bool HashPrefix(QFile& file, qint64 length, class TFileHash& hash);

// What became of an entry at the sender.
enum class TSendOutcome { Verified, Refused, Mismatch };

struct TSendCallbacks {
    // The entry's bytes begin: the whole file's size, and the offset the receiver holds.
    std::function<void(qint64 size, qint64 offset)> Begin;
    // Bytes of the whole file that the receiver now holds.
    std::function<void(qint64 done)> Work;
};

// Sends one entry after its name line: offer, the bytes from the receiver's offset, hash line,
// and the receiver's verdict (read from `answers`). `offset` is where the last pass began.
// Throws TransferStream::EStreamError when the stream breaks or the receiver answers out of
// turn.
TSendOutcome SendEntry(TransferStream::TStreamReader& answers,
                       TransferStream::TStreamWriter& writer, QFile& source,
                       const TSendCallbacks& callbacks, qint64& offset);

// Receives one entry whose offer line was just read, answering on `answers`. A verified file
// is completed in the batch; what went wrong is added to `errors` for the user. When the stream
// breaks, the partial file is kept, the user is told so in `errors`, and the EStreamError goes
// on up.
void ReceiveEntry(TransferStream::TStreamReader& reader, TransferStream::TStreamWriter& answers,
                  TReceivedBatch& batch, const QString& announced, bool zippedFolder,
                  const QByteArray& offerLine, QStringList& errors);

} // namespace ResumableFiles
