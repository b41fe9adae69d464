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

}  // namespace tarnel
