// plugins.json as another version (or another program) may have left it.
#include "common/Catalog.h"
#include "fuzz/ScratchDir.h"

namespace {

const tarnel::fuzz::ScratchDir gScratch;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = gScratch.write("plugins.json", data, size);
    const std::vector<tarnel::CatalogEntry> entries = tarnel::readCatalog(path);
    if (entries.empty())
        return 0;
    // What the scanner writes back must read as the same plug-ins: none lost,
    // and a second round changes nothing (texts are made valid UTF-8 once).
    const std::string copy = gScratch.path() + "/copy.json";
    if (!tarnel::writeCatalog(copy, entries))
        __builtin_trap();
    const std::vector<tarnel::CatalogEntry> again = tarnel::readCatalog(copy);
    if (again.size() != entries.size() || !tarnel::writeCatalog(copy, again) || tarnel::readCatalog(copy) != again)
        __builtin_trap();
    return 0;
}
