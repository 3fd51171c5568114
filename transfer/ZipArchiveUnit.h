// ZIP archives, reduced to what packing and unpacking folders needs: entries read one by one
// with what they declare, and entries written from files the caller feeds. The codec lives in a
// shared library beside the program (brevio_zip) that is loaded on first use, so that libzip
// and the libraries it brings (compression, crypto) are not part of the program's start.
// Texts coming back are the library's own, untranslated.
#pragma once

#include <QByteArray>
#include <QString>

#include <ctime>
#include <functional>
#include <memory>

// What an entry of an archive declares.
struct TZipEntryInfo {
    // The name as stored, and whether its bytes are UTF-8 (flagged so, or valid UTF-8); a name
    // that is neither is in the writer's ANSI code page.
    QByteArray RawName;
    bool NameIsUtf8 = true;
    quint64 Size = 0;
    quint64 PackedSize = 0;
    bool Stored = false;   // packed without compression
    bool Deflated = false; // packed with deflate
    bool Encrypted = false;
    // The external attributes and whether a Unix system wrote them (then the high half holds
    // the st_mode bits).
    bool UnixAttributes = false;
    quint32 Attributes = 0;
    time_t ModifiedTime = 0; // 0 when the archive keeps none
};

// The unpacked bytes of one entry.
class IZipEntryReader {
public:
    virtual ~IZipEntryReader() = default;
    // Up to `length` bytes; 0 at the end, -1 on failure (see Error).
    virtual qint64 Read(char* data, quint64 length) = 0;
    virtual QString Error() const = 0;
};

class IZipReader {
public:
    virtual ~IZipReader() = default;
    virtual qint64 Count() const = 0;
    // False (see Error) when the entry's record cannot be read.
    virtual bool Entry(quint64 index, TZipEntryInfo& info) = 0;
    // Null (see Error) when the entry cannot be opened.
    virtual std::unique_ptr<IZipEntryReader> Open(quint64 index) = 0;
    virtual QString Error() const = 0;
};

// How feeding a file to the writer went.
enum TZipFeedResult { zfOk, zfCancelled, zfOpenFailed, zfReadFailed };

// The bytes of one file to pack, asked for only while the archive is written.
class IZipFileFeed {
public:
    virtual ~IZipFileFeed() = default;
    virtual TZipFeedResult Open() = 0;
    // Up to `length` bytes (asked for 0 at the end of the file's listed size), 0 at the end;
    // -1 with `failure` set.
    virtual qint64 Read(char* data, quint64 length, TZipFeedResult& failure) = 0;
    virtual void Close() = 0;
};

class IZipWriter {
public:
    // An archive not closed is discarded (nothing is written).
    virtual ~IZipWriter() = default;
    // A folder entry with the Unix permission bits `mode`; false (see Error) on failure.
    virtual bool AddFolder(const QByteArray& utf8Name, quint32 mode, time_t modifiedTime) = 0;
    // A file entry of `size` bytes from `feed`, packed at `level` (0 stores, 1..9 deflate).
    virtual bool AddFile(const QByteArray& utf8Name, std::unique_ptr<IZipFileFeed> feed,
                         quint64 size, time_t modifiedTime, quint32 mode, int level) = 0;
    // Writes the archive; false (see Error) when that failed, and then nothing is left of it.
    virtual bool Close() = 0;
    virtual QString Error() const = 0;
};

class IZipArchives {
public:
    virtual ~IZipArchives() = default;
    // The archive at the local path `path`, checked for consistency; null with `error`.
    virtual std::unique_ptr<IZipReader> OpenReader(const QByteArray& path,
                                                   QString& error) const = 0;
    // A new archive at `path` (an existing file is replaced when the archive is closed);
    // `cancelled` is asked while it is written. Null with `error`.
    virtual std::unique_ptr<IZipWriter>
    CreateWriter(const QByteArray& path, std::function<bool()> cancelled, QString& error) const = 0;
    // The library's text for an entry whose data disagrees with what the archive declares.
    virtual QString InconsistentText() const = 0;
};

// The codec of the library beside the executable, loaded at the first call; null when the
// library cannot be loaded. Safe to call from any thread.
const IZipArchives* ZipArchives();

// The codec's factory as the library exports it.
extern "C" IZipArchives* BrevioCreateZipArchives();
