/*
 * Reads the /proc/self/exe link, which names the running program, and gives an empty path on
 * failure or possible truncation.
 */
#include "platform/ExecutablePath.h"

#include <unistd.h>

namespace tarnel {

std::string executablePath()
{
    char buffer[4096];
    const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer);
    if (length <= 0 || static_cast<size_t>(length) >= sizeof buffer)
        return {};
    return std::string(buffer, static_cast<size_t>(length));
}

}  // namespace tarnel
