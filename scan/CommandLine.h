#pragma once

#include "scan/ScanOptions.h"

#include <string>
#include <vector>

namespace tarnel {

// Scan-mode arguments (without the program name), left to right: "--out"
// followed by a path, "--force", anything else a folder (made absolute against
// the working directory, so the catalog holds absolute bundle paths). A
// trailing "--out" is a folder. Without folders the platform's VST3 folders
// are scanned.
// The probe settings are left as they are.
ScanOptions parseCommandLine(const std::vector<std::string>& args);

// True when the arguments ask for probe mode ("--probe" and a bundle path).
bool isProbeCommand(const std::vector<std::string>& args);

}  // namespace tarnel
