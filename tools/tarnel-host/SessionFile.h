#pragma once

#include <string>

#include "tarnel-host/SessionSpec.h"

namespace tarnel::host {

// Reads a session file (the format is described in SessionFile.cpp and in
// --help). False with a reason that names the file and the member at fault.
bool readSessionFile(const std::string& path, SessionSpec& spec, std::string& error);

}  // namespace tarnel::host
