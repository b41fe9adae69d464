/*
 * Builds the shared paths from HOME, read again on each call, so changing the variable moves
 * folder and catalog together.
 */
#include "common/RuntimePaths.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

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

bool createRuntimeDir(std::string& error)
{
    const std::string path = runtimeDir();
    // Searching from 1 skips the root slash: "/a/b" makes "/a", then "/a/b" once no slash is left.
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string part = slash == std::string::npos ? path : path.substr(0, slash);
        if (!part.empty() && ::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            error = "mkdir " + part + ": " + std::strerror(errno);
            return false;
        }
        if (slash == std::string::npos)
            break;
    }
    // EEXIST was accepted above even for a plain file, so the final path still has to prove it is
    // a directory.
    struct stat info{};
    if (::stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        error = path + " is not a directory";
        return false;
    }
    return true;
}

}  // namespace tarnel
