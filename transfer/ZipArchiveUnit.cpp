#include "transfer/ZipArchiveUnit.h"

#include "platform/Environment.h"

const IZipArchives* ZipArchives() {
    // Loaded once and kept, library and codec, for the life of the process; a static's
    // initialisation is thread-safe, so concurrent first calls load it once.
    static const IZipArchives* const archives = Platform::CreateFromProgramModule<IZipArchives>(
        "libbrevio_zip.so", "BrevioCreateZipArchives");
    return archives;
}
