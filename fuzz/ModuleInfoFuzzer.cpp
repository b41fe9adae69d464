// A bundle's Contents/Resources/moduleinfo.json, which decides whether the
// scanner probes the bundle at all.
#include "fuzz/ScratchDir.h"
#include "scan/Prefilter.h"

#include <filesystem>
#include <string_view>

namespace {

const tarnel::fuzz::ScratchDir gScratch;
const std::string gBundle = gScratch.path() + "/Any.vst3";

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    std::filesystem::create_directories(gBundle + "/Contents/Resources");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    gScratch.write("Any.vst3/Contents/Resources/moduleinfo.json", data, size);
    const std::string reason = tarnel::prefilterReason(gBundle);
    // The file is the bundle's only word: it is probed exactly when the file names the marker.
    const bool named = std::string_view(reinterpret_cast<const char*>(data), size).find(tarnel::kAraMarker) !=
                       std::string_view::npos;
    if (reason != (named ? "moduleinfo" : ""))
        __builtin_trap();
    return 0;
}
