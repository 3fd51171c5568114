#include "net/ResumableFileUnit.h"

#include "env/UILangUnit.h"
#include "net/CommConstsUnit.h"
#include "net/FileHashUnit.h"
#include "net/ReceivedFileUnit.h"
#include "platform/TextFormat.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>

#include <vector>

using namespace TransferStream;

namespace ResumableFiles {

namespace {

// A decimal number as this program writes it: digits only, no sign, no leading zero.
std::optional<qint64> CanonicalNumber(const QByteArray& text) {
    bool ok = false;
    const qint64 number = text.toLongLong(&ok);
    if (!ok || number < 0 || QByteArray::number(number) != text)
        return std::nullopt;
    return number;
}

bool IsKey(const QByteArray& key) {
    if (key.size() != ReceivedFiles::PartialKeyLength)
        return false;
    for (const char c : key)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

QByteArray OffsetLine(qint64 offset) {
    return BrvMarker::OffsetPrefix + QByteArray::number(offset);
}

std::optional<qint64> ParseOffset(const QByteArray& line) {
    if (!line.startsWith(BrvMarker::OffsetPrefix))
        return std::nullopt;
    return CanonicalNumber(line.mid(BrvMarker::OffsetPrefix.size()));
}

void Answer(TStreamWriter& answers, const QByteArray& line) {
    answers.WriteLine(line);
    answers.Flush();
}

QString NameOf(const QString& announced) {
    return ReceivedFiles::LastComponent(announced);
}

} // namespace

QByteArray SourceKey(const QFileInfo& source) {
    const QByteArray identity = QFile::encodeName(source.absoluteFilePath()) + '\n' +
                                QByteArray::number(source.size()) + '\n' +
                                QByteArray::number(source.lastModified().toMSecsSinceEpoch());
    return TFileHash::Of(identity).toHex().left(ReceivedFiles::PartialKeyLength);
}

QByteArray OfferLine(qint64 size, const QByteArray& key) {
    return BrvMarker::ResumablePrefix + QByteArray::number(size) + ' ' + key;
}

std::optional<TOffer> ParseOffer(const QByteArray& line) {
    if (!line.startsWith(BrvMarker::ResumablePrefix))
        return std::nullopt;
    const QList<QByteArray> fields = line.mid(BrvMarker::ResumablePrefix.size()).split(' ');
    if (fields.size() != 2 || !IsKey(fields[1]))
        return std::nullopt;
    const auto size = CanonicalNumber(fields[0]);
    if (!size)
        return std::nullopt;
    return TOffer{*size, fields[1]};
}

bool HashPrefix(QFile& file, qint64 length, TFileHash& hash) {
    if (!file.seek(0))
        return false;
    std::vector<char> chunk(static_cast<size_t>(FileBufferSize));
    for (qint64 done = 0; done < length;) {
        const qint64 got = file.read(chunk.data(), std::min<qint64>(length - done, FileBufferSize));
        if (got <= 0)
            return false;
        hash.Add(chunk.data(), got);
        done += got;
    }
    return true;
}

TSendOutcome SendEntry(TStreamReader& answers, TStreamWriter& writer, QFile& source,
                       const TSendCallbacks& callbacks, qint64& offset) {
    const qint64 size = source.size();
    writer.WriteLine(OfferLine(size, SourceKey(QFileInfo(source.fileName()))));
    writer.Flush();
    const QByteArray answer = answers.ReadLine();
    if (answer == BrvMarker::Refused)
        return TSendOutcome::Refused;
    const std::optional<qint64> held = ParseOffset(answer);
    if (!held || *held > size)
        throw EStreamError("unexpected answer to a file offer");
    offset = *held;
    for (;;) {
        // The hash covers the whole file: the bytes the receiver holds are read here again.
        TFileHash hash;
        if (!HashPrefix(source, offset, hash) || !source.seek(offset))
            throw EStreamError(source.errorString().toStdString());
        if (callbacks.Begin)
            callbacks.Begin(size, offset);
        const qint64 from = offset;
        writer.WriteLine(BrvMarker::Start64);
        writer.WriteLargeBlock(source, size - from, hash, {}, [&callbacks, from](qint64 written) {
            if (callbacks.Work)
                callbacks.Work(from + written);
        });
        writer.WriteLine(HashLine(hash.Result()));
        writer.Flush();
        const QByteArray verdict = answers.ReadLine();
        if (verdict == BrvMarker::Verified)
            return TSendOutcome::Verified;
        if (verdict == BrvMarker::Refused)
            return TSendOutcome::Refused;
        if (verdict != BrvMarker::Mismatch)
            throw EStreamError("unexpected answer to a file");
        if (offset == 0)
            return TSendOutcome::Mismatch;
        offset = 0; // what the receiver held was not the start of this file
    }
}

namespace {

// Reads one pass of an entry (Start64 block from `offset`, hash line) into the partial file;
// true when the whole file now matches the sender's hash. `written` is false when the file could
// not be written.
bool ReceivePass(TStreamReader& reader, QFile& partial, qint64 size, qint64 offset, bool& written) {
    TFileHash hash;
    const bool prefixRead = HashPrefix(partial, offset, hash) && partial.seek(offset);
    if (reader.ReadLine() != BrvMarker::Start64 || reader.ReadLargeBlockLength() != size - offset)
        throw EStreamError("file block differs from its offer");
    written = prefixRead;
    const QByteArray digest = ReadHashedBlock(reader, size - offset, partial, hash, written);
    written = written && partial.flush();
    return written && digest == hash.Result();
}

QString CannotSave(const QString& announced, const QString& reason) {
    return Fmt(Translate(QStringLiteral("Can not save the received file %s. %s")),
               NameOf(announced), reason);
}

} // namespace

void ReceiveEntry(TStreamReader& reader, TStreamWriter& answers, TReceivedBatch& batch,
                  const QString& announced, bool zippedFolder, const QByteArray& offerLine,
                  QStringList& errors) {
    const std::optional<TOffer> offer = ParseOffer(offerLine);
    if (!offer)
        throw EStreamError("malformed file offer");
    QString error;
    std::unique_ptr<QFile> partial = batch.OpenPartial(announced, offer->Key, &error);
    if (!partial) {
        if (!error.isEmpty())
            errors.append(CannotSave(announced, error));
        Answer(answers, BrvMarker::Refused);
        return;
    }
    const ReceivedFiles::TPartialInUse inUse(partial->fileName());
    if (!inUse.Claimed()) {
        errors.append(CannotSave(
            announced, Translate(QStringLiteral("The same file is being received already."))));
        Answer(answers, BrvMarker::Refused);
        return;
    }
    qint64 offset = partial->size();
    if (offset > offer->Size && partial->resize(0))
        offset = 0;
    const qint64 room = QStorageInfo(batch.Folder()).bytesAvailable();
    if (offset > offer->Size || (room >= 0 && offer->Size - offset > room)) {
        errors.append(Fmt(Translate(QStringLiteral("There is not enough disk space to receive the "
                                                   "file %s (%s bytes; %s bytes free).")),
                          NameOf(announced), QString::number(offer->Size - offset),
                          QString::number(room)));
        Answer(answers, BrvMarker::Refused);
        return;
    }
    Answer(answers, OffsetLine(offset));
    for (;;) {
        bool written = true;
        bool matches = false;
        try {
            matches = ReceivePass(reader, *partial, offer->Size, offset, written);
        } catch (const EStreamError&) {
            partial->close();
            errors.append(Fmt(Translate(QStringLiteral(
                                  "The file %s is kept incomplete (%s of %s bytes) and continues "
                                  "where it broke off when it is sent again.")),
                              NameOf(announced), QString::number(QFileInfo(*partial).size()),
                              QString::number(offer->Size)));
            throw;
        }
        if (!written) {
            errors.append(CannotSave(announced, partial->errorString()));
            partial->remove();
            Answer(answers, BrvMarker::Refused);
            return;
        }
        if (matches) {
            if (!batch.Complete(*partial, announced, zippedFolder, error)) {
                errors.append(CannotSave(announced, error));
                Answer(answers, BrvMarker::Refused);
                return;
            }
            Answer(answers, BrvMarker::Verified);
            return;
        }
        if (offset == 0) {
            // Never listed as received: the user learns which file it was.
            partial->remove();
            errors.append(Fmt(Translate(QStringLiteral("The received file %s does not match the "
                                                       "file that was sent, and was deleted.")),
                              NameOf(announced)));
            Answer(answers, BrvMarker::Mismatch);
            return;
        }
        // What was kept did not lead to the sender's file: it follows once more from its start.
        if (!partial->resize(0)) {
            errors.append(CannotSave(announced, partial->errorString()));
            Answer(answers, BrvMarker::Refused);
            return;
        }
        offset = 0;
        Answer(answers, BrvMarker::Mismatch);
    }
}

} // namespace ResumableFiles
