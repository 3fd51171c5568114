#include "messaging/CompoundFileUnit.h"

#include "platform/Environment.h"

namespace {

constexpr char LibraryName[] = "libbrevio_compound.so";

} // namespace

const ICompoundFileCodec* CompoundFileCodec() {
    // Loaded once and kept, library and codec, for the life of the process; a static's
    // initialisation is thread-safe, so concurrent first calls load it once.
    static const ICompoundFileCodec* const codec =
        Platform::CreateFromProgramModule<ICompoundFileCodec>(LibraryName,
                                                              "BrevioCreateCompoundFileCodec");
    return codec;
}
