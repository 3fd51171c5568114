// The ZIP codec on libzip, built as the shared library brevio_zip.
#include "transfer/ZipArchiveUnit.h"

#include <zip.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstring>

namespace {

QString ErrorText(int code) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    const QString text = QString::fromUtf8(zip_error_strerror(&error));
    zip_error_fini(&error);
    return text;
}

class TEntryReader : public IZipEntryReader {
public:
    explicit TEntryReader(zip_file_t* file) : FFile(file) {}
    ~TEntryReader() override { zip_fclose(FFile); }

    qint64 Read(char* data, quint64 length) override { return zip_fread(FFile, data, length); }
    QString Error() const override { return QString::fromUtf8(zip_file_strerror(FFile)); }

private:
    zip_file_t* FFile;
};

class TReader : public IZipReader {
public:
    explicit TReader(zip_t* zip) : FZip(zip) {}
    ~TReader() override { zip_discard(FZip); }

    qint64 Count() const override { return zip_get_num_entries(FZip, 0); }

    bool Entry(quint64 index, TZipEntryInfo& info) override {
        zip_stat_t stat;
        if (zip_stat_index(FZip, index, 0, &stat) != 0)
            return false;
        info = TZipEntryInfo();
        const char* raw = zip_get_name(FZip, index, ZIP_FL_ENC_RAW);
        const char* guessed = zip_get_name(FZip, index, ZIP_FL_ENC_GUESS);
        if (raw && guessed) {
            info.RawName = QByteArray(raw);
            // Guessing converts names that are not UTF-8; one that comes back unchanged is.
            info.NameIsUtf8 = std::strcmp(raw, guessed) == 0;
        }
        info.Size = stat.size;
        info.PackedSize = stat.comp_size;
        info.Stored = stat.comp_method == ZIP_CM_STORE;
        info.Deflated = stat.comp_method == ZIP_CM_DEFLATE;
        info.Encrypted =
            (stat.valid & ZIP_STAT_ENCRYPTION_METHOD) && stat.encryption_method != ZIP_EM_NONE;
        zip_uint8_t system = 0;
        zip_uint32_t attributes = 0;
        zip_file_get_external_attributes(FZip, index, 0, &system, &attributes);
        info.UnixAttributes = system == ZIP_OPSYS_UNIX;
        info.Attributes = attributes;
        info.ModifiedTime = stat.valid & ZIP_STAT_MTIME ? stat.mtime : 0;
        return true;
    }

    std::unique_ptr<IZipEntryReader> Open(quint64 index) override {
        zip_file_t* file = zip_fopen_index(FZip, index, 0);
        if (!file)
            return nullptr;
        return std::make_unique<TEntryReader>(file);
    }

    QString Error() const override { return QString::fromUtf8(zip_strerror(FZip)); }

private:
    zip_t* FZip;
};

// A file fed by the caller, read only when libzip writes its entry.
struct TFeedSource {
    std::unique_ptr<IZipFileFeed> Feed;
    quint64 Size;
    time_t ModifiedTime;
    quint64 Read = 0;
    zip_error_t Error;
};

int ErrorOfFeed(TZipFeedResult result) {
    switch (result) {
    case zfCancelled:
        return ZIP_ER_CANCELLED;
    case zfOpenFailed:
        return ZIP_ER_OPEN;
    case zfReadFailed:
    case zfOk:
        break;
    }
    return ZIP_ER_READ;
}

zip_int64_t FeedCommand(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
    auto* source = static_cast<TFeedSource*>(state);
    switch (command) {
    case ZIP_SOURCE_OPEN: {
        const TZipFeedResult opened = source->Feed->Open();
        if (opened != zfOk) {
            zip_error_set(&source->Error, ErrorOfFeed(opened), 0);
            return -1;
        }
        source->Read = 0;
        return 0;
    }
    case ZIP_SOURCE_READ: {
        // A file that grew since it was listed is packed with the size it had then.
        const quint64 wanted = std::min<quint64>(length, source->Size - source->Read);
        TZipFeedResult failure = zfReadFailed;
        const qint64 got = source->Feed->Read(static_cast<char*>(data), wanted, failure);
        if (got < 0) {
            zip_error_set(&source->Error, ErrorOfFeed(failure), 0);
            return -1;
        }
        source->Read += quint64(got);
        return got;
    }
    case ZIP_SOURCE_CLOSE:
        source->Feed->Close();
        return 0;
    case ZIP_SOURCE_STAT: {
        auto* stat = static_cast<zip_stat_t*>(data);
        zip_stat_init(stat);
        stat->size = source->Size;
        stat->mtime = source->ModifiedTime;
        stat->valid = ZIP_STAT_SIZE | ZIP_STAT_MTIME;
        return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&source->Error, data, length);
    case ZIP_SOURCE_FREE:
        zip_error_fini(&source->Error);
        delete source;
        return 0;
    case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                              ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE,
                                              -1);
    default:
        zip_error_set(&source->Error, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
}

// Unix permissions in the high half; the MS-DOS folder flag for readers on Windows.
zip_uint32_t ExternalAttributes(bool directory, quint32 mode) {
    return (zip_uint32_t((directory ? S_IFDIR : S_IFREG) | (mode & 07777)) << 16) |
           (directory ? 0x10 : 0);
}

class TWriter : public IZipWriter {
public:
    TWriter(zip_t* zip, std::function<bool()> cancelled)
        : FZip(zip), FCancelled(std::move(cancelled)) {
        if (FCancelled)
            zip_register_cancel_callback_with_state(FZip, &TWriter::Cancel, nullptr, this);
    }
    ~TWriter() override {
        if (FZip)
            zip_discard(FZip);
    }

    bool AddFolder(const QByteArray& utf8Name, quint32 mode, time_t modifiedTime) override {
        const zip_int64_t index = zip_dir_add(FZip, utf8Name.constData(), ZIP_FL_ENC_UTF_8);
        return index >= 0 &&
               zip_file_set_external_attributes(FZip, zip_uint64_t(index), 0, ZIP_OPSYS_UNIX,
                                                ExternalAttributes(true, mode)) == 0 &&
               zip_file_set_mtime(FZip, zip_uint64_t(index), modifiedTime, 0) == 0;
    }

    bool AddFile(const QByteArray& utf8Name, std::unique_ptr<IZipFileFeed> feed, quint64 size,
                 time_t modifiedTime, quint32 mode, int level) override {
        auto* state = new TFeedSource{std::move(feed), size, modifiedTime, 0, {}};
        zip_error_init(&state->Error);
        zip_error_t error;
        zip_error_init(&error);
        zip_source_t* source = zip_source_function_create(FeedCommand, state, &error);
        zip_error_fini(&error);
        if (!source) {
            zip_error_fini(&state->Error);
            delete state;
            return false;
        }
        const zip_int64_t index =
            zip_file_add(FZip, utf8Name.constData(), source, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            zip_source_free(source);
            return false;
        }
        level = std::clamp(level, 0, 9);
        const zip_int32_t method = level == 0 ? ZIP_CM_STORE : ZIP_CM_DEFLATE;
        return zip_set_file_compression(FZip, zip_uint64_t(index), method, zip_uint32_t(level)) ==
                   0 &&
               zip_file_set_external_attributes(FZip, zip_uint64_t(index), 0, ZIP_OPSYS_UNIX,
                                                ExternalAttributes(false, mode)) == 0;
    }

    bool Close() override {
        if (zip_close(FZip) == 0) {
            FZip = nullptr;
            return true;
        }
        FClosingError = QString::fromUtf8(zip_strerror(FZip));
        zip_discard(FZip);
        FZip = nullptr;
        return false;
    }

    QString Error() const override {
        return FZip ? QString::fromUtf8(zip_strerror(FZip)) : FClosingError;
    }

private:
    static int Cancel(zip_t*, void* state) {
        return static_cast<TWriter*>(state)->FCancelled() ? 1 : 0;
    }

    zip_t* FZip;
    std::function<bool()> FCancelled;
    QString FClosingError;
};

class TZipArchives : public IZipArchives {
public:
    std::unique_ptr<IZipReader> OpenReader(const QByteArray& path, QString& error) const override {
        int code = 0;
        zip_t* zip = zip_open(path.constData(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
        if (!zip) {
            error = ErrorText(code);
            return nullptr;
        }
        return std::make_unique<TReader>(zip);
    }

    std::unique_ptr<IZipWriter> CreateWriter(const QByteArray& path,
                                             std::function<bool()> cancelled,
                                             QString& error) const override {
        int code = 0;
        zip_t* zip = zip_open(path.constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
        if (!zip) {
            error = ErrorText(code);
            return nullptr;
        }
        return std::make_unique<TWriter>(zip, std::move(cancelled));
    }

    QString InconsistentText() const override { return ErrorText(ZIP_ER_INCONS); }
};

} // namespace

extern "C" __attribute__((visibility("default"))) IZipArchives* BrevioCreateZipArchives() {
    return new TZipArchives();
}
