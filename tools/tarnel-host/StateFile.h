#pragma once

#include <string>

#include "clap/clap.h"

namespace tarnel::host {

// Saves the plug-in's clap.state into a file. The file is only replaced
// once the plug-in saved successfully, so a failure keeps the old one.
bool saveStateFile(const clap_plugin_t* plugin, const clap_plugin_state_t* state, const std::string& path,
                   std::string& error);
// Loads a file written by saveStateFile (or any saved state) into the plug-in.
bool loadStateFile(const clap_plugin_t* plugin, const clap_plugin_state_t* state, const std::string& path,
                   std::string& error);

}  // namespace tarnel::host
