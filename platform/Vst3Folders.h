#pragma once

#include <string>
#include <vector>

namespace tarnel {

// The folders where this platform's VST3 plug-ins are installed, in the
// order a scan visits them, for the user whose home is `home`.
std::vector<std::string> defaultVst3Folders(const std::string& home);

}  // namespace tarnel
