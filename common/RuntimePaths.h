#pragma once

// common/: what every program of Tarnel shares: the runtime folder and its
// paths, the log, the catalog of ARA plug-ins, and safe file writing.

#include <string>

namespace tarnel {

// The user's home: $HOME as it stands (even when empty), or "/tmp" when unset.
std::string homeDir();

// The folder both deliverables share (catalog, bridge log, socket, captures).
// Neither created nor checked here.
std::string runtimeDir();

// runtimeDir() + "/plugins.json".
std::string catalogPath();

// Creates runtimeDir() and its missing parents. What it creates is private
// to the user (mode 0700): the folder holds the socket the bridge trusts.
// False with the failing call and path in `error`.
bool createRuntimeDir(std::string& error);

}  // namespace tarnel
