// The compound-file codec on libgsf, built as the shared library brevio_compound.
#include "messaging/CompoundFileUnit.h"

#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-memory.h>
#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-output-memory.h>
#include <gsf/gsf-utils.h>

#include <algorithm>
#include <mutex>

namespace {

void DropMessage(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}

void InitGsf() {
    static std::once_flag once;
    std::call_once(once, [] {
        gsf_init();
        // Damaged compound files from the network make the reader complain on stderr; the
        // caller learns of them from the result alone.
        const auto levels = static_cast<GLogLevelFlags>(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_CRITICAL);
        for (const char* domain : {"libgsf", "libgsf:msole"})
            g_log_set_handler(domain, levels, DropMessage, nullptr);
    });
}

bool WriteAll(GsfOutput* output, const QByteArray& bytes) {
    return bytes.isEmpty() || gsf_output_write(output, static_cast<size_t>(bytes.size()),
                                               reinterpret_cast<const guint8*>(bytes.constData()));
}

bool WriteChild(GsfOutfile* root, const char* name, const QByteArray& bytes) {
    GsfOutput* child = gsf_outfile_new_child(root, name, FALSE);
    if (!child)
        return false;
    const bool written = WriteAll(child, bytes);
    const bool closed = gsf_output_close(child);
    g_object_unref(child);
    return written && closed;
}

// A stream's bytes, or nothing when its size is beyond `limit`, so that a damaged size asks for
// no memory beyond what the caller allows.
std::optional<QByteArray> ReadStream(GsfInput* stream, qint64 limit) {
    const gsf_off_t size = gsf_input_size(stream);
    if (size < 0 || size > limit)
        return std::nullopt;
    QByteArray bytes(static_cast<qsizetype>(size), Qt::Uninitialized);
    constexpr gsf_off_t Chunk = 64 * 1024;
    for (gsf_off_t done = 0; done < size;) {
        const gsf_off_t count = std::min(Chunk, size - done);
        if (!gsf_input_read(stream, static_cast<size_t>(count),
                            reinterpret_cast<guint8*>(bytes.data()) + done))
            return std::nullopt;
        done += count;
    }
    return bytes;
}

class TGsfCompoundFileCodec : public ICompoundFileCodec {
public:
    QByteArray Write(const std::array<quint8, 16>& rootClassId,
                     const QList<QPair<QByteArray, QByteArray>>& streams) const override {
        InitGsf();
        GsfOutput* sink = gsf_output_memory_new();
        GsfOutfile* root = gsf_outfile_msole_new(sink);
        bool ok = root != nullptr;
        if (ok) {
            ok = gsf_outfile_msole_set_class_id(GSF_OUTFILE_MSOLE(root), rootClassId.data());
            for (const auto& [name, bytes] : streams)
                ok = ok && WriteChild(root, name.constData(), bytes);
            ok = gsf_output_close(GSF_OUTPUT(root)) && ok;
            g_object_unref(root);
        }
        // Closing the compound file closes its sink as well.
        if (!gsf_output_is_closed(sink))
            ok = gsf_output_close(sink) && ok;
        QByteArray file;
        if (ok) {
            const gsf_off_t size = gsf_output_size(sink);
            file = QByteArray(
                reinterpret_cast<const char*>(gsf_output_memory_get_bytes(GSF_OUTPUT_MEMORY(sink))),
                static_cast<qsizetype>(size));
        }
        g_object_unref(sink);
        return file;
    }

    std::optional<QByteArray> ReadRootStream(const QByteArray& file, const char* name,
                                             qint64 maxBytes) const override {
        InitGsf();
        GsfInput* input = gsf_input_memory_new(reinterpret_cast<const guint8*>(file.constData()),
                                               file.size(), FALSE);
        if (!input)
            return std::nullopt;
        GError* error = nullptr;
        GsfInfile* storage = gsf_infile_msole_new(input, &error);
        g_clear_error(&error);
        g_object_unref(input);
        if (!storage)
            return std::nullopt;
        std::optional<QByteArray> bytes;
        const int count = gsf_infile_num_children(storage);
        for (int i = 0; i < count && !bytes; ++i) {
            // Element names of compound files compare without regard to case.
            const char* childName = gsf_infile_name_by_index(storage, i);
            if (!childName || qstricmp(childName, name) != 0)
                continue;
            GsfInput* child = gsf_infile_child_by_index(storage, i);
            if (!child)
                continue;
            if (!GSF_IS_INFILE(child) || gsf_infile_num_children(GSF_INFILE(child)) < 0)
                bytes = ReadStream(child, maxBytes);
            g_object_unref(child);
        }
        g_object_unref(storage);
        return bytes;
    }
};

} // namespace

extern "C" ICompoundFileCodec* BrevioCreateCompoundFileCodec() {
    return new TGsfCompoundFileCodec();
}
