// The line a probe child writes: the child runs plug-in code, so it may say anything.
#include "common/Catalog.h"
#include "scan/ProbeAnswer.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    tarnel::ProbeAnswer answer;
    if (!tarnel::readProbeAnswer(std::string(reinterpret_cast<const char*>(data), size), answer) || !answer.ara)
        return 0;
    // The scanner names the plug-in's id from what the child said.
    const std::string id = tarnel::clapIdFor(answer.vendor, answer.name);
    if (id.empty())
        __builtin_trap();
    return 0;
}
