#pragma once

#include <string>

namespace tarnel {

// Sends later log lines to `path` (opened for appending), closing any file
// opened before. An empty path, or one that cannot be opened, sends them to
// standard error.
void setLogFile(const std::string& path);

// Writes one line "HH:MM:SS.mmm [pid] message". Messages carry their own area
// prefix ("vst3: ", "bridge: " ...). Allocation-free; messages longer than
// 2047 bytes are cut.
void logf(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace tarnel
