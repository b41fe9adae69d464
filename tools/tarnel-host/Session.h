#pragma once

#include <ostream>
#include <string>

#include "tarnel-host/CommandLine.h"

namespace tarnel::host {

// One run of the host as the options describe it: load, create, process,
// save, tear down in order. False with the reason in `error`; what --list
// prints goes to `out`.
bool runSession(const Options& options, std::ostream& out, std::string& error);

}  // namespace tarnel::host
