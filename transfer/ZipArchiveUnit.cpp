#include "transfer/ZipArchiveUnit.h"

#include "platform/Environment.h"

const IZipArchives* ZipArchives() {
    // Loaded once and kept, library and codec, for the life of the process; a static's
    // initialisation is thread-safe, so concurrent first calls load it once.
    static const IZipArchives* const archives = []() -> const IZipArchives* {
        using TFactory = IZipArchives* (*)();
        const auto create = reinterpret_cast<TFactory>(
            Platform::ProgramModuleSymbol("libbrevio_zip.so", "BrevioCreateZipArchives"));
        return create ? create() : nullptr;
    }();
    return archives;
}
