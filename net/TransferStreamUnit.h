#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>

#include <atomic>
#include <functional>
#include <stdexcept>

class QIODevice;
class TFileHash;

// The TCP streams: messages, file batches and update files. A stream is a first line, then text
// lines (ended by CR LF) and blocks (a 4-byte big-endian length, then that many bytes). Towards
// a peer that announced large files, a file entry's block has an 8-byte length instead and is
// followed by a hash line (BrvMarker::Start64).
namespace TransferStream {

// A connection that stays silent this long is given up, so that it cannot hold a thread forever.
constexpr int IdleTimeoutMs = 60000;
// How long a connection attempt may take.
constexpr int ConnectTimeoutMs = 10000;

// What an accepted connection may take of the receiver. The first line must come within
// FirstLineMs of the connection; after it the whole connection may last BaseMs plus MsPerChunk
// for every ChunkBytes it delivered, so that a peer trickling bytes cannot hold a thread for
// long while a large batch gets the time it needs. A source address may hold PerAddress
// connections at once and all together Total; further ones are closed at once, so that one
// host cannot shut the others out.
struct TConnectionLimits {
    qint64 FirstLineMs = 5000;
    qint64 BaseMs = 60000;
    qint64 MsPerChunk = 1000;
    qint64 ChunkBytes = 64 * 1024;
    int PerAddress = 8;
    int Total = 256;
};

// Longest text line accepted; a peer that sends more is dropped.
constexpr qsizetype MaxLineLength = 64 * 1024;
// Bytes moved per read or write while a block is streamed.
constexpr qint64 BufferSize = 64 * 1024;
// Largest message body held in memory.
constexpr qint64 MaxMessageBody = 64 * 1024 * 1024;
// What one update stream may store in the update folder: its files and their bytes together.
// A stream past either bound is broken off.
constexpr int MaxUpdateFiles = 1000;
constexpr qint64 MaxUpdateBytes = qint64(2) * 1024 * 1024 * 1024;
// Longest hash line accepted after a large-file block; a longer one breaks the stream.
constexpr qsizetype MaxHashLineLength = 256;
// Bytes moved per read or write while the block of a large-file entry is streamed.
constexpr qint64 FileBufferSize = 1024 * 1024;
// The hash line of a file whose hash is `digest`.
QByteArray HashLine(const QByteArray& digest);
// The digest a hash line names; empty when the line names another algorithm or is malformed.
QByteArray DigestOfHashLine(const QByteArray& line);
// Bytes a writer lets pile up in the socket's buffer before it waits for the peer.
constexpr qint64 MaxPendingWrite = 4 * BufferSize;

// A stream that broke: the peer went away or fell silent, a line was too long, a length was
// negative or a file could not be read. The text is for the user where a sender shows it.
class EStreamError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Set by another thread to end a stream: the reader breaks it off as if the peer had gone, so
// that a batch being written stops at its next buffer.
using TStopFlag = std::atomic<bool>;

// Reads lines and blocks from a connection, waiting for bytes as long as they keep coming.
// Every failure throws EStreamError.
class TStreamReader {
public:
    explicit TStreamReader(QIODevice& device, int idleTimeoutMs = IdleTimeoutMs);

    // From now on the reader gives up once the time since its construction passes `baseMs`
    // plus `msPerChunk` for every `chunkBytes` read so far. Without it only the idle time-out
    // applies.
    void SetTimeBudget(qint64 baseMs, qint64 msPerChunk = 0, qint64 chunkBytes = 0);
    // From now on the reader breaks the stream off once `stop` is set (null: never), before it
    // hands out another line, length or piece of a block, buffered or not.
    void SetStopFlag(const TStopFlag* stop) { FStop = stop; }
    // Whether the stream is to stop (what waits for something other than bytes asks it).
    bool StopRequested() const { return FStop && FStop->load(); }
    // Bytes read from the device but not handed out yet.
    qsizetype Buffered() const { return FBuffer.size() - FPos; }

    // The next line without its LF and without a CR before it.
    QByteArray ReadLine();
    // The length of the next block; negative lengths break the stream.
    qint32 ReadBlockLength();
    // The 8-byte length of a large-file block; negative lengths break the stream.
    qint64 ReadLargeBlockLength();
    // The next `length` bytes, handed to `sink` in pieces of at most `bufferSize` bytes.
    void ReadBlockBytes(qint64 length, const std::function<void(const char*, qint64)>& sink,
                        qint64 bufferSize = BufferSize);
    // A whole block in memory (a message body); longer than `maxSize` breaks the stream.
    QByteArray ReadBlock(qint64 maxSize = MaxMessageBody);
    // The bytes of a block whose length was just read.
    QByteArray ReadBlockBytes(qint32 length);
    // A whole block into a file; false when writing the file failed (the rest of the block is
    // then read and dropped, so that the stream stays aligned). Longer than `maxSize` breaks
    // the stream.
    bool ReadBlockToFile(QIODevice& file, qint64 maxSize = MaxUpdateBytes);
    void SkipBlock();

private:
    void ThrowIfStopped() const {
        if (StopRequested())
            throw EStreamError("stopped");
    }
    // Makes sure at least one unread byte is buffered.
    void Fill();
    // Waits until the device has bytes: no longer than the idle time-out, nor past the time
    // budget (which throws).
    void WaitForBytes();
    // Reads what the device has, counting it against the time budget.
    qint64 ReadDevice(char* data, qint64 maxSize);

    QIODevice& FDevice;
    int FIdleTimeoutMs;
    QElapsedTimer FClock;
    qint64 FBudgetMs = -1; // no budget
    qint64 FMsPerChunk = 0;
    qint64 FChunkBytes = 0;
    qint64 FReceived = 0;
    const TStopFlag* FStop = nullptr;
    QByteArray FBuffer;
    qsizetype FPos = 0;
};

// Writes lines and blocks to a connection, waiting for the peer to take the bytes when it falls
// behind. Every failure throws EStreamError.
class TStreamWriter {
public:
    using TBlockBegin = std::function<void(qint64 size)>;
    using TBlockWork = std::function<void(qint64 written)>;

    explicit TStreamWriter(QIODevice& device, int idleTimeoutMs = IdleTimeoutMs);

    // The line followed by CR LF.
    void WriteLine(const QByteArray& line);
    void WriteBlock(const QByteArray& bytes);
    // `size` bytes of the source as one block, reported to the callbacks as they are written.
    void WriteBlock(QIODevice& source, qint64 size, const TBlockBegin& begin = {},
                    const TBlockWork& work = {});
    // The same with an 8-byte length, of any size, each byte also added to `hash`.
    void WriteLargeBlock(QIODevice& source, qint64 size, TFileHash& hash,
                         const TBlockBegin& begin = {}, const TBlockWork& work = {});
    // Waits until everything written has left.
    void Flush();

private:
    void WriteRaw(const char* data, qint64 size);
    void Drain(qint64 limit);
    // `size` bytes of the source in pieces of `bufferSize`, reported to `work` and added to
    // `hash` when there is one.
    void WriteFrom(QIODevice& source, qint64 size, qint64 bufferSize, const TBlockWork& work,
                   TFileHash* hash);

    QIODevice& FDevice;
    int FIdleTimeoutMs;
};

// The first lines of the file and update streams (the message line is the client's). Their
// fields are in the table beside TDatagramBuilder.
QByteArray FileFirstLine(qint32 dialogHandle);
QByteArray UpdateFirstLine();

// An update file's name relative to the update or program folder, with "\" turned into "/";
// empty for names that are absolute, name a drive or contain an empty or ".." component.
QString UpdateRelativePath(const QString& name);

// Reads the `length` bytes of a large-file block into `file`, each byte added to `hash`, and then
// the hash line after it; returns the digest that line names (DigestOfHashLine). `written` turns
// false at the first write that fails (the rest is still read, so that the stream stays
// aligned) and stays false when it was. A missing or overlong hash line breaks the stream.
QByteArray ReadHashedBlock(TStreamReader& reader, qint64 length, QIODevice& file, TFileHash& hash,
                           bool& written);

// The receiving end of one accepted connection (runs on that connection's own thread until the
// stream ends, breaks or falls silent, or `stop` is set). `peerAddress` is the connection's
// remote address. True when the stream was read to its end, with nothing behind it so far: the
// caller then closes the connection in order, which tells the sender that the stream arrived,
// and otherwise resets it.
bool ExecuteConnection(QIODevice& connection, const QString& peerAddress,
                       const TConnectionLimits& limits = {}, const TStopFlag* stop = nullptr);

} // namespace TransferStream
