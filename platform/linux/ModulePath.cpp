#include "platform/ModulePath.h"

#include <dlfcn.h>

namespace tarnel {

std::string modulePathOf(const void* address)
{
    Dl_info info{};
    if (!address || dladdr(address, &info) == 0 || !info.dli_fname)
        return {};
    return info.dli_fname;
}

bool keepModuleLoaded(const void* address)
{
    const std::string path = modulePathOf(address);
    // Only marks the library already loaded; the handle is never closed.
    return !path.empty() && dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE) != nullptr;
}

}  // namespace tarnel
