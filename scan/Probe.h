#pragma once

#include "scan/ScanOptions.h"

#include <string>

namespace tarnel {

// Probe child: loads the bundle, writes one JSON line to standard output
// ({"ara":true,"name":…,"vendor":…,"version":…} or {"ara":false,"error":…})
// and ends the process at once, without unloading the plug-in.
[[noreturn]] void probe(const std::string& bundlePath);

// Runs `settings.program --probe bundlePath` and returns what the child wrote
// before it ended. Empty when the child could not be started, outlived the
// time limit, or wrote more than an answer can be; such a child is killed.
// Every child is reaped.
std::string runProbe(const ProbeSettings& settings, const std::string& bundlePath);

}  // namespace tarnel
