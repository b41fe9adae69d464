#pragma once

#include <string>
#include <string_view>

namespace tarnel {

// Reads the whole regular file into `text`; false when it is not one or
// cannot be opened or read, with the reason in `error`.
bool readTextFile(const std::string& path, std::string& text, std::string& error);

// Creates or empties the regular file `path` and writes `text`; false on any
// open, write or close failure, with the reason in `error` (a short write
// leaves a partial file behind).
bool writeTextFile(const std::string& path, std::string_view text, std::string& error);

}  // namespace tarnel
