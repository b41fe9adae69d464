#include "common/RuntimePaths.h"

#include <cstdlib>

namespace tarnel {

std::string homeDir()
{
    const char* home = std::getenv("HOME");
    return home ? std::string(home) : std::string("/tmp");
}

std::string runtimeDir()
{
    // Fixed by the host mod's contract; the same on every platform.
    return homeDir() + "/Library/Application Support/TXQ/mods/tarnel/runtime";
}

std::string catalogPath()
{
    return runtimeDir() + "/plugins.json";
}

}  // namespace tarnel
