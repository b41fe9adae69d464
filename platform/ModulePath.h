#pragma once

#include <string>

namespace tarnel {

// The file of the loaded program or library that holds `address` (code or
// data); empty when the system cannot tell.
std::string modulePathOf(const void* address);

}  // namespace tarnel
