#include "net/TransferStreamUnit.h"

#include "env/ParamsUnit.h"
#include "env/UILangUnit.h"
#include "env/UtilsUnit.h"
#include "net/CommConstsUnit.h"
#include "net/CommLocalUnit.h"
#include "net/FileHashUnit.h"
#include "net/ReceivedBodyUnit.h"
#include "net/ReceivedFileUnit.h"
#include "net/ResumableFileUnit.h"
#include "net/StreamSenderUnit.h"
#include "platform/Environment.h"
#include "platform/HandleRegistry.h"
#include "platform/TextFormat.h"
#include "platform/WindowClassRegistry.h"
#include "platform/WindowMessages.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>
#include <QtEndian>

#include <algorithm>
#include <limits>
#include <vector>

namespace TransferStream {

// ---------------------------------------------------------------------------------------------
// Reader

TStreamReader::TStreamReader(QIODevice& device, int idleTimeoutMs)
    : FDevice(device), FIdleTimeoutMs(idleTimeoutMs) {
    FClock.start();
}

void TStreamReader::SetTimeBudget(qint64 baseMs, qint64 msPerChunk, qint64 chunkBytes) {
    FBudgetMs = baseMs;
    FMsPerChunk = msPerChunk;
    FChunkBytes = chunkBytes;
}

void TStreamReader::WaitForBytes() {
    qint64 wait = FIdleTimeoutMs;
    if (FBudgetMs >= 0) {
        const qint64 earned = FChunkBytes > 0 ? FReceived / FChunkBytes * FMsPerChunk : 0;
        const qint64 left = FBudgetMs + earned - FClock.elapsed();
        if (left <= 0)
            throw EStreamError("connection took too long");
        wait = std::min(wait, left);
    }
    if (FDevice.bytesAvailable() <= 0 && !FDevice.waitForReadyRead(static_cast<int>(wait)) &&
        FDevice.bytesAvailable() <= 0)
        throw EStreamError("connection closed or silent");
}

qint64 TStreamReader::ReadDevice(char* data, qint64 maxSize) {
    ThrowIfStopped();
    WaitForBytes();
    const qint64 got = FDevice.read(data, maxSize);
    if (got < 0)
        throw EStreamError("read failed");
    FReceived += got;
    return got;
}

void TStreamReader::Fill() {
    if (FPos > 0) {
        FBuffer.remove(0, FPos);
        FPos = 0;
    }
    for (;;) {
        const qsizetype old = FBuffer.size();
        FBuffer.resize(old + BufferSize);
        qint64 got = 0;
        try {
            got = ReadDevice(FBuffer.data() + old, BufferSize);
        } catch (...) {
            FBuffer.resize(old);
            throw;
        }
        FBuffer.resize(old + got);
        if (got > 0)
            return;
    }
}

QByteArray TStreamReader::ReadLine() {
    ThrowIfStopped();
    qsizetype searched = 0; // bytes after FPos already known to hold no LF
    for (;;) {
        const qsizetype lf = FBuffer.indexOf('\n', FPos + searched);
        if (lf >= 0) {
            if (lf - FPos > MaxLineLength)
                throw EStreamError("line too long");
            QByteArray line = FBuffer.mid(FPos, lf - FPos);
            FPos = lf + 1;
            if (line.endsWith('\r'))
                line.chop(1);
            return line;
        }
        searched = FBuffer.size() - FPos;
        if (searched > MaxLineLength)
            throw EStreamError("line too long");
        Fill();
    }
}

qint32 TStreamReader::ReadBlockLength() {
    ThrowIfStopped();
    while (FBuffer.size() - FPos < 4)
        Fill();
    const qint32 length = qFromBigEndian<qint32>(FBuffer.constData() + FPos);
    FPos += 4;
    if (length < 0)
        throw EStreamError("negative block length");
    return length;
}

qint64 TStreamReader::ReadLargeBlockLength() {
    ThrowIfStopped();
    while (FBuffer.size() - FPos < 8)
        Fill();
    const qint64 length = qFromBigEndian<qint64>(FBuffer.constData() + FPos);
    FPos += 8;
    if (length < 0)
        throw EStreamError("negative block length");
    return length;
}

void TStreamReader::ReadBlockBytes(qint64 length,
                                   const std::function<void(const char*, qint64)>& sink,
                                   qint64 bufferSize) {
    qint64 remaining = length;
    while (remaining > 0 && FPos < FBuffer.size()) {
        ThrowIfStopped();
        const qint64 piece = std::min<qint64>({remaining, FBuffer.size() - FPos, bufferSize});
        sink(FBuffer.constData() + FPos, piece);
        FPos += piece;
        remaining -= piece;
    }
    if (remaining == 0)
        return;
    FBuffer.clear();
    FPos = 0;
    // Never sized from the announced length beyond one buffer: a peer may announce 2 GB and
    // send three bytes.
    std::vector<char> chunk(static_cast<size_t>(std::min<qint64>(remaining, bufferSize)));
    while (remaining > 0) {
        const qint64 got =
            ReadDevice(chunk.data(), std::min<qint64>(remaining, qint64(chunk.size())));
        if (got == 0)
            continue;
        sink(chunk.data(), got);
        remaining -= got;
    }
}

QByteArray TStreamReader::ReadBlock(qint64 maxSize) {
    const qint32 length = ReadBlockLength();
    if (length > maxSize)
        throw EStreamError("block too large");
    return ReadBlockBytes(length);
}

QByteArray TStreamReader::ReadBlockBytes(qint32 length) {
    QByteArray bytes;
    bytes.reserve(length);
    ReadBlockBytes(length, [&bytes](const char* data, qint64 size) {
        bytes.append(data, static_cast<qsizetype>(size));
    });
    return bytes;
}

bool TStreamReader::ReadBlockToFile(QIODevice& file, qint64 maxSize) {
    const qint32 length = ReadBlockLength();
    if (length > maxSize)
        throw EStreamError("block too large");
    bool written = true;
    ReadBlockBytes(length, [&file, &written](const char* data, qint64 size) {
        if (written && file.write(data, size) != size)
            written = false;
    });
    return written;
}

void TStreamReader::SkipBlock() {
    ReadBlockBytes(ReadBlockLength(), [](const char*, qint64) {});
}

// ---------------------------------------------------------------------------------------------
// Writer

TStreamWriter::TStreamWriter(QIODevice& device, int idleTimeoutMs)
    : FDevice(device), FIdleTimeoutMs(idleTimeoutMs) {}

void TStreamWriter::Drain(qint64 limit) {
    while (FDevice.bytesToWrite() > limit)
        if (!FDevice.waitForBytesWritten(FIdleTimeoutMs))
            throw EStreamError(FDevice.errorString().toStdString());
}

void TStreamWriter::WriteRaw(const char* data, qint64 size) {
    qint64 done = 0;
    while (done < size) {
        const qint64 written = FDevice.write(data + done, size - done);
        if (written <= 0)
            throw EStreamError(FDevice.errorString().toStdString());
        done += written;
        Drain(MaxPendingWrite);
    }
}

void TStreamWriter::WriteLine(const QByteArray& line) {
    WriteRaw(line.constData(), line.size());
    WriteRaw("\r\n", 2);
}

void TStreamWriter::WriteBlock(const QByteArray& bytes) {
    if (bytes.size() > std::numeric_limits<qint32>::max())
        throw EStreamError("block too large");
    char length[4];
    qToBigEndian<qint32>(static_cast<qint32>(bytes.size()), length);
    WriteRaw(length, 4);
    WriteRaw(bytes.constData(), bytes.size());
}

void TStreamWriter::WriteBlock(QIODevice& source, qint64 size, const TBlockBegin& begin,
                               const TBlockWork& work) {
    if (size < 0 || size > std::numeric_limits<qint32>::max())
        throw EStreamError("block too large");
    char length[4];
    qToBigEndian<qint32>(static_cast<qint32>(size), length);
    WriteRaw(length, 4);
    if (begin)
        begin(size);
    WriteFrom(source, size, BufferSize, work, nullptr);
}

void TStreamWriter::WriteLargeBlock(QIODevice& source, qint64 size, TFileHash& hash,
                                    const TBlockBegin& begin, const TBlockWork& work) {
    if (size < 0)
        throw EStreamError("negative block length");
    char length[8];
    qToBigEndian<qint64>(size, length);
    WriteRaw(length, 8);
    if (begin)
        begin(size);
    WriteFrom(source, size, FileBufferSize, work, &hash);
}

void TStreamWriter::WriteFrom(QIODevice& source, qint64 size, qint64 bufferSize,
                              const TBlockWork& work, TFileHash* hash) {
    std::vector<char> chunk(
        static_cast<size_t>(std::min<qint64>(std::max<qint64>(size, 1), bufferSize)));
    qint64 written = 0;
    while (written < size) {
        const qint64 got =
            source.read(chunk.data(), std::min<qint64>(size - written, qint64(chunk.size())));
        if (got <= 0) {
            const QString reason =
                got < 0 ? source.errorString()
                        : Translate(QStringLiteral("The file became shorter while it was sent."));
            throw EStreamError(reason.toStdString());
        }
        if (hash)
            hash->Add(chunk.data(), got);
        WriteRaw(chunk.data(), got);
        written += got;
        if (work)
            work(written);
    }
}

void TStreamWriter::Flush() {
    Drain(0);
}

// ---------------------------------------------------------------------------------------------
// First lines

namespace {

QString OwnNickname() {
    QString nickname = ApplicationParams()->Str(spNickname);
    return nickname.remove(QLatin1Char('\t')).remove(QLatin1Char(','));
}

} // namespace

QByteArray FileFirstLine(qint32 dialogHandle) {
    return TDatagramBuilder(BrvCommand::File)
        .Add(ProtocolVersion)
        .Add(Platform::SystemLangId())
        .Add(OwnNickname())
        .Add(Utilities()->GetLocalComputerName())
        .Add(dialogHandle)
        .Placeholders(5)
        .Bytes();
}

QByteArray HashLine(const QByteArray& digest) {
    return BrvMarker::HashPrefix + TFileHash::Name + ':' + digest.toHex();
}

QByteArray DigestOfHashLine(const QByteArray& line) {
    const QByteArray prefix = BrvMarker::HashPrefix + TFileHash::Name + ':';
    if (!line.startsWith(prefix))
        return QByteArray();
    const QByteArray hex = line.mid(prefix.size());
    const QByteArray digest = QByteArray::fromHex(hex);
    // fromHex skips what is not a hex digit: only a digest that reads back the same counts.
    if (digest.size() != TFileHash::DigestLength || digest.toHex() != hex.toLower())
        return QByteArray();
    return digest;
}

QByteArray ReadHashedBlock(TStreamReader& reader, qint64 length, QIODevice& file, TFileHash& hash,
                           bool& written) {
    reader.ReadBlockBytes(
        length,
        [&file, &written, &hash](const char* data, qint64 size) {
            hash.Add(data, size);
            if (written && file.write(data, size) != size)
                written = false;
        },
        FileBufferSize);
    const QByteArray hashLine = reader.ReadLine();
    if (hashLine.size() > MaxHashLineLength || !hashLine.startsWith(BrvMarker::HashPrefix))
        throw EStreamError("no hash line after a file block");
    return DigestOfHashLine(hashLine);
}

QByteArray UpdateFirstLine() {
    return TDatagramBuilder(BrvCommand::TransUpdateFile)
        .Add(ProtocolVersion)
        .Placeholders(5)
        .Bytes();
}

// ---------------------------------------------------------------------------------------------
// Receiving end

namespace {

const QString CheckUpdateClass = QStringLiteral("BRV_CHECKUPDATE_CLASS");

// Removes a file being written when the block breaks off, unless it was kept.
class TPartialFileGuard {
public:
    explicit TPartialFileGuard(QFile& file) : FFile(file) {}
    ~TPartialFileGuard() {
        if (!FKept) {
            FFile.close();
            FFile.remove();
        }
    }
    // Closes the file; true when everything reached the disk. A file that did not is removed.
    bool Keep() {
        FFile.close();
        FKept = FFile.error() == QFileDevice::NoError;
        return FKept;
    }

private:
    QFile& FFile;
    bool FKept = false;
};

// Reads one block into the file; true when the file holds all of it. A failed file is removed
// and `error` (when given) tells why. A broken stream removes the file and goes on up.
bool ReceiveBlockInto(TStreamReader& reader, QFile& file, QString* error = nullptr,
                      qint64 maxSize = MaxUpdateBytes) {
    TPartialFileGuard guard(file);
    if (reader.ReadBlockToFile(file, maxSize) && guard.Keep())
        return true;
    if (error)
        *error = file.errorString();
    return false;
}

// A large file the disk has no room for: the stream is broken off, and the text tells the user.
class ENoRoomForFile : public EStreamError {
public:
    explicit ENoRoomForFile(const QString& text)
        : EStreamError("no room for the file"), Text(text) {}
    QString Text;
};

// Reads a large-file entry that has nowhere to go, so that the stream stays aligned.
void SkipLargeEntry(TStreamReader& reader) {
    reader.ReadBlockBytes(reader.ReadLargeBlockLength(), [](const char*, qint64) {});
    if (reader.ReadLine().size() > MaxHashLineLength)
        throw EStreamError("hash line too long");
}

// What became of a large-file entry.
enum class TLargeFileResult { Stored, NotWritten, Mismatch };

// Reads a large-file entry (8-byte length, bytes, hash line) into the file, hashing as it
// writes. A file that could not be written or whose hash differs from the sender's is removed;
// `error` then tells why. A length the disk has no room for breaks the stream off, as does a
// missing or overlong hash line.
TLargeFileResult ReceiveLargeFileInto(TStreamReader& reader, QFile& file, QString& error) {
    TPartialFileGuard guard(file);
    const qint64 length = reader.ReadLargeBlockLength();
    const qint64 room = QStorageInfo(QFileInfo(file.fileName()).absolutePath()).bytesAvailable();
    if (room >= 0 && length > room)
        throw ENoRoomForFile(Fmt(
            Translate(QStringLiteral("There is not enough disk space to receive the file "
                                     "%s (%s bytes; %s bytes free).")),
            QFileInfo(file.fileName()).fileName(), QString::number(length), QString::number(room)));
    TFileHash hash;
    bool written = true;
    const QByteArray digest = ReadHashedBlock(reader, length, file, hash, written);
    if (!written || !guard.Keep()) {
        error = file.errorString();
        return TLargeFileResult::NotWritten;
    }
    if (digest != hash.Result()) {
        file.remove();
        return TLargeFileResult::Mismatch;
    }
    return TLargeFileResult::Stored;
}

// The sender's fields that messages and file batches begin with: language, nickname and
// computer name; nothing when the language id is not a number.
std::unique_ptr<TBroadcastData> ReadSender(TFieldReader& fields, const QString& peerAddress) {
    const auto langId = TFieldReader::ToInteger(fields.Next());
    if (!langId)
        return nullptr;
    auto data = std::make_unique<TBroadcastData>();
    data->IPAddress = peerAddress;
    data->ReceivedAt = QDateTime::currentDateTime();
    data->LangId = static_cast<quint16>(*langId);
    data->Nickname = PeerText(data->LangId, fields.Next());
    data->ComputerName = LocalText(fields.Next());
    return data;
}

void ReceiveMessage(TStreamReader& reader, TFieldReader& fields, int version,
                    const QString& peerAddress) {
    auto data = ReadSender(fields, peerAddress);
    if (!data)
        return;
    if (version == 1)
        fields.Skip(1);
    else
        data->UserId = LocalText(fields.Next());
    fields.Skip(4);
    QByteArray summary = fields.Rest();
    summary.replace('\t', "\r\n");
    data->Summary = PeerText(data->LangId, summary);
    // The body waits for its place in the budget before a byte of it is read; the window's
    // reader makes the text of it when it is shown.
    const qint32 length = reader.ReadBlockLength();
    if (length > MaxMessageBody)
        throw EStreamError("block too large");
    data->BodyShare =
        BodyBudget().Reserve(length, IdleTimeoutMs, [&reader] { return reader.StopRequested(); });
    if (!data->BodyShare)
        throw EStreamError("no room for the message body");
    data->ContentBytes = reader.ReadBlockBytes(length);
    // A large body is also written to a file here, off the window thread, for the case that it
    // waits to be opened; where that fails the session keeps it in memory.
    if (length > TKeptBody::InMemoryBytes)
        data->KeptBody = TKeptBody::Keep(data->ContentBytes);
    PostWindowMessage(MainWindowTarget(), WM_BRV_MESSAGE, 0, 0, std::move(data));
}

// `connection` carries the answers to resumable entries back to the sender.
void ReceiveFiles(TStreamReader& reader, QIODevice& connection, TFieldReader& fields,
                  const QString& peerAddress) {
    auto data = ReadSender(fields, peerAddress);
    if (!data)
        return;
    const auto handle = TFieldReader::ToInteger(fields.Next());
    if (!handle)
        return;
    data->Handle = *handle;

    // An accepted request takes one batch, from the sender that asked: its window goes from
    // accepted (1) to receiving (2) as the batch begins.
    const TApplicationParams* params = ApplicationParams();
    const bool accepted =
        params->Bool(bpAutoFileTrans) ||
        HandleRegistry::ClaimState(static_cast<quint32>(data->Handle),
                                   HandleRegistry::hkFileReceiveWindow, peerAddress, 1, 2);
    if (!accepted)
        return;

    TReceivedBatch batch(params->Str(spArrivedFilesFolder), data->Nickname, data->ComputerName);
    QStringList errors;
    try {
        for (;;) {
            QByteArray line = reader.ReadLine();
            if (line == BrvMarker::End)
                break;
            if (line == BrvMarker::Canceled) {
                batch.DeleteAll();
                data->Content.clear();
                PostWindowMessage(MainWindowTarget(), WM_BRV_FILETRANSFERABORTED, 0, 0,
                                  std::move(data));
                return;
            }
            // A zipped folder is announced with a TAB in front of the archive's name.
            const bool zippedFolder = line.contains('\t');
            if (zippedFolder)
                line.remove(0, 1);
            const QByteArray marker = reader.ReadLine();
            if (marker.startsWith(BrvMarker::ResumablePrefix)) {
                TStreamWriter answers(connection);
                ResumableFiles::ReceiveEntry(reader, answers, batch, LocalText(line), zippedFolder,
                                             marker, errors);
                continue;
            }
            const bool large = marker == BrvMarker::Start64;
            if (!large && marker != BrvMarker::Start)
                continue; // a file the sender could not read: no block follows
            const QString announced = LocalText(line);
            QString error;
            std::unique_ptr<QFile> target = batch.CreateTarget(announced, &error);
            if (!target) {
                // Keeps the stream aligned.
                if (large)
                    SkipLargeEntry(reader);
                else
                    reader.SkipBlock();
            } else if (large) {
                const TLargeFileResult result = ReceiveLargeFileInto(reader, *target, error);
                if (result == TLargeFileResult::Stored) {
                    batch.Stored(*target, zippedFolder);
                    continue;
                }
                if (result == TLargeFileResult::Mismatch) {
                    // Never listed as received: the user learns which file it was.
                    errors.append(Fmt(Translate(QStringLiteral(
                                          "The received file %s does not match the file that "
                                          "was sent, and was deleted.")),
                                      ReceivedFiles::LastComponent(announced)));
                    continue;
                }
            } else if (ReceiveBlockInto(reader, *target, &error)) {
                batch.Stored(*target, zippedFolder);
                continue;
            }
            // A full disk or a folder that cannot be written: the user learns which files are
            // missing; the others of the batch are kept.
            if (!error.isEmpty())
                errors.append(
                    Fmt(Translate(QStringLiteral("Can not save the received file %s. %s")),
                        ReceivedFiles::LastComponent(announced), error));
        }
    } catch (const EStreamError& broken) {
        // The sender vanished, stalled or broke the stream (or sent a file the disk has no room
        // for): the file being written is gone, the complete ones are kept, and the user hears of
        // it instead of waiting for the rest.
        if (const auto* noRoom = dynamic_cast<const ENoRoomForFile*>(&broken))
            errors.append(noRoom->Text);
        const QString sender =
            StreamSender::PeerName(data->Nickname, data->ComputerName, data->IPAddress, false);
        errors.append(Fmt(Translate(QStringLiteral("The file transfer from %s broke off before "
                                                   "it was complete.")),
                          sender));
        if (batch.StoredPaths().isEmpty()) {
            data->ErrorText = errors.join(QStringLiteral("\r\n"));
            PostWindowMessage(MainWindowTarget(), WM_BRV_FILETRANSFERABORTED, 0, 0,
                              std::move(data));
            return;
        }
    }
    data->Content = batch.NameList();
    data->ErrorText = errors.join(QStringLiteral("\r\n"));
    PostWindowMessage(MainWindowTarget(), WM_BRV_FILESRECEIVED, 0, 0, std::move(data));
}

} // namespace

QString UpdateRelativePath(const QString& name) {
    QString relative = name;
    relative.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (relative.isEmpty() || relative.startsWith(QLatin1Char('/')) ||
        relative.contains(QLatin1Char(':')) || QDir::isAbsolutePath(relative))
        return QString();
    for (const QString& component : relative.split(QLatin1Char('/')))
        if (component.isEmpty() || component == QLatin1String(".."))
            return QString();
    return relative;
}

namespace {

void PostUpdateFilesDone(quint64 request, int count, bool brokenOff) {
    auto done = std::make_unique<TUpdateFilesDone>();
    done->Request = request;
    done->Count = count;
    done->BrokenOff = brokenOff;
    PostToMainThreadTarget([] { return WindowClassRegistry::Find(CheckUpdateClass); },
                           WM_BRV_UPDATEFILESDONE, 0, 0, std::move(done));
}

void ReceiveUpdateFiles(TStreamReader& reader, const QString& peerAddress) {
    if (!WindowClassRegistry::Find(CheckUpdateClass))
        return;
    // One stream per request: the first from the offering peer. Any other is read no further,
    // so that nothing can be written into the update folder beside or after it.
    const quint64 request = CommLocal()->ClaimUpdateStream(peerAddress);
    if (request == 0)
        return;
    const QString updateFolder = Utilities()->GetUserDataPath() + QStringLiteral("UPDATE/");
    int count = 0;
    int names = 0;
    qint64 bytesLeft = MaxUpdateBytes;
    try {
        for (;;) {
            const QByteArray line = reader.ReadLine();
            if (line.compare(BrvMarker::End, Qt::CaseInsensitive) == 0)
                break;
            if (++names > MaxUpdateFiles)
                throw EStreamError("too many update files");
            // The user asked anew (the update folder was made again for another request).
            if (!CommLocal()->IsCurrentUpdateRequest(request))
                return;
            const QString name = LocalText(line);
            const QString relative = UpdateRelativePath(name);
            if (relative.isEmpty()) {
                // A name that points outside the update folder ends the transfer.
                PostUpdateFilesDone(request, count, true);
                return;
            }
            const QString path = updateFolder + relative;
            QFile file(path);
            if (!QDir().mkpath(QFileInfo(path).absolutePath()) ||
                !file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
                reader.SkipBlock();
                continue;
            }
            if (!ReceiveBlockInto(reader, file, nullptr, bytesLeft))
                continue;
            bytesLeft -= QFileInfo(path).size();
            ++count;
            auto notify = std::make_unique<TUpdateFileNotify>();
            notify->Request = request;
            notify->FileName = name;
            PostToMainThreadTarget([] { return WindowClassRegistry::Find(CheckUpdateClass); },
                                   WM_BRV_UPDATEFILESTORED, 0, 0, std::move(notify));
        }
    } catch (const std::exception&) {
        // The peer vanished, stalled or broke the stream.
        PostUpdateFilesDone(request, count, true);
        return;
    }
    PostUpdateFilesDone(request, count, false);
}

} // namespace

bool ExecuteConnection(QIODevice& connection, const QString& peerAddress,
                       const TConnectionLimits& limits, const TStopFlag* stop) {
    try {
        TStreamReader reader(connection);
        reader.SetStopFlag(stop);
        reader.SetTimeBudget(limits.FirstLineMs);
        const QByteArray firstLine = reader.ReadLine();
        reader.SetTimeBudget(limits.BaseMs, limits.MsPerChunk, limits.ChunkBytes);
        TFieldReader fields(firstLine);
        const auto head = ReadDatagramHead(fields, firstLine);
        if (!head)
            return false;
        if (head->Command == BrvCommand::TransUpdateFile)
            ReceiveUpdateFiles(reader, peerAddress);
        else if (head->Command == BrvCommand::Message)
            ReceiveMessage(reader, fields, head->Version, peerAddress);
        else if (head->Command == BrvCommand::File)
            ReceiveFiles(reader, connection, fields, peerAddress);
        else
            return false;
        // A stream left early (malformed, or not taken) has bytes behind what was read.
        return reader.Buffered() == 0 && connection.bytesAvailable() == 0;
    } catch (const std::exception&) {
        // A broken stream is dropped; what was not posted yet dies with this frame.
        return false;
    }
}

} // namespace TransferStream
