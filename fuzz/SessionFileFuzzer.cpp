// tarnel-host's session file.
#include "fuzz/ScratchDir.h"
#include "tarnel-host/SessionFile.h"

namespace {

const tarnel::fuzz::ScratchDir gScratch;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    tarnel::host::SessionSpec spec;
    std::string error;
    const bool read = tarnel::host::readSessionFile(gScratch.write("session.json", data, size), spec, error);
    // Every refusal says why; every session it takes has something to render.
    if (read ? spec.tracks.empty() || !(spec.seconds > 0.0) : error.empty())
        __builtin_trap();
    return 0;
}
