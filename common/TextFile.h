#pragma once

#include <string>
#include <string_view>

namespace tarnel {

// Reads the whole regular file into `text`; false when it is not one or
// cannot be opened or read, with the reason in `error`.
bool readTextFile(const std::string& path, std::string& text, std::string& error);

// Replaces the regular file `path` (or creates it) with `text`, whole or not
// at all, through an AtomicFile; false on any failure, with the reason in
// `error`, and the file as it was.
bool writeTextFile(const std::string& path, std::string_view text, std::string& error);

}  // namespace tarnel
