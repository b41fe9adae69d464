// A track's ARA archive from a saved project.
#include "ara/AraDocument.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::optional<tarnel::Archive> archive = tarnel::parseArchive(std::vector<uint8_t>(data, data + size));
    if (archive && archive->payload.size() > size)
        __builtin_trap();
    return 0;
}
