#pragma once

#include <string>

namespace tarnel {

// Absolute path of the running program; empty when the system cannot tell.
std::string executablePath();

}  // namespace tarnel
