#include "messaging/CompoundFileUnit.h"

#include "platform/Environment.h"

#include <QFile>
#include <QFileInfo>

#include <dlfcn.h>

namespace {

constexpr char LibraryName[] = "libbrevio_compound.so";

} // namespace

const ICompoundFileCodec* CompoundFileCodec() {
    // Loaded once and kept, library and codec, for the life of the process; a static's
    // initialisation is thread-safe, so concurrent first calls load it once.
    static const ICompoundFileCodec* const codec = []() -> const ICompoundFileCodec* {
        // Beside the executable, else where the executable's run path leads.
        const QByteArray beside =
            QFile::encodeName(QFileInfo(Platform::ExecutablePath()).absolutePath() +
                              QLatin1Char('/') + QLatin1String(LibraryName));
        void* library = ::dlopen(beside.constData(), RTLD_NOW | RTLD_LOCAL);
        if (!library)
            library = ::dlopen(LibraryName, RTLD_NOW | RTLD_LOCAL);
        if (!library)
            return nullptr;
        using TFactory = ICompoundFileCodec* (*)();
        const auto create =
            reinterpret_cast<TFactory>(::dlsym(library, "BrevioCreateCompoundFileCodec"));
        return create ? create() : nullptr;
    }();
    return codec;
}
