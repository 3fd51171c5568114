// Feeds arbitrary bytes to the reader of embedded picture objects as the contents of an RTF
// \objdata: object header, compound file, picture stream.
#include "messaging/richex.h"

#include <cstdint>

// The compound-file reader of the system library loses a directory entry on some damaged
// directories (inside gsf_infile_msole_new, seen under valgrind; its stacks end in GLib's
// allocator for the sanitizer). The same suppression as the test suite's.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libglib\nleak:libgsf\n";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const std::optional<QByteArray> picture = PictureFromObjectData(bytes);
    if (picture && picture->size() > MaxPictureBytes)
        __builtin_trap();
    return 0;
}
