#pragma once

#include <string>
#include <string_view>

namespace tarnel {

// Reads the whole file into `text`; false when it cannot be opened or read.
bool readTextFile(const std::string& path, std::string& text);

// Creates or truncates `path` and writes `text`; false on any open, write or
// close failure (a short write leaves a partial file behind).
bool writeTextFile(const std::string& path, std::string_view text);

}  // namespace tarnel
