#pragma once

#include <string>

namespace tarnel {

// The file of the loaded program or library that holds `address` (code or
// data); empty when the system cannot tell.
std::string modulePathOf(const void* address);

// Keeps the library that holds `address` loaded until the process ends, for
// objects of its code that someone may still call; false when it cannot (a
// program is never unloaded anyway).
bool keepModuleLoaded(const void* address);

}  // namespace tarnel
