/*
 * Lists the user's own folder before the two system-wide ones.
 */
#include "platform/Vst3Folders.h"

namespace tarnel {

std::vector<std::string> defaultVst3Folders(const std::string& home)
{
    return {home + "/.vst3", "/usr/lib/vst3", "/usr/local/lib/vst3"};
}

}  // namespace tarnel
