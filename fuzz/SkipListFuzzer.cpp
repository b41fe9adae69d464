// The scanner's skip list, as a crash or another version may have left it.
#include "fuzz/ScratchDir.h"
#include "scan/SkipList.h"

namespace {

const tarnel::fuzz::ScratchDir gScratch;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const tarnel::SkipList list = tarnel::readSkipList(gScratch.write("plugins.json.skip", data, size));
    // Written back, it must read as the same list.
    const std::string copy = gScratch.path() + "/copy.skip";
    if (!tarnel::writeSkipList(copy, list) || tarnel::readSkipList(copy) != list)
        __builtin_trap();
    return 0;
}
