#pragma once

#include <ostream>
#include <string>

#include "tarnel-host/CommandLine.h"

namespace tarnel::host {

// One run of the host as the options describe it: the single plug-in of the
// command line, or the tracks of a session file with the host mod's part.
// Load, create, process, save, tear down in order. False with the reason in
// `error`; what --list and --show-params print goes to `out`.
bool runSession(const Options& options, std::ostream& out, std::string& error);

}  // namespace tarnel::host
