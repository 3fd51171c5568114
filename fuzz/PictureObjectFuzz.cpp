// Feeds arbitrary bytes to the reader of embedded picture objects as the contents of an RTF
// \objdata: object header, compound file, picture stream.
#include "messaging/richex.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const std::optional<QByteArray> picture = PictureFromObjectData(bytes);
    if (picture && picture->size() > MaxPictureBytes)
        __builtin_trap();
    return 0;
}
