#pragma once

#include <string>

namespace tarnel {

// The user's home: $HOME as it stands (even when empty), or "/tmp" when unset.
std::string homeDir();

// The folder both deliverables share (catalog, bridge log, socket, captures).
// Neither created nor checked here.
std::string runtimeDir();

// runtimeDir() + "/plugins.json".
std::string catalogPath();

}  // namespace tarnel
