#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace tarnel {

// How a probe child is started and bounded.
struct ProbeSettings {
    std::string program;  // the scanner's own executable
    std::chrono::milliseconds timeout{30000};
    // An answer is one short line; a child that writes more is not answering.
    size_t maxAnswerBytes = 1 << 20;
};

struct ScanOptions {
    std::string catalogPath;           // where the catalog goes; skip file beside it
    bool force = false;                // ignore the old catalog and skip list
    std::vector<std::string> folders;  // in the order given
    bool progress = false;             // a progress line (the output is a terminal)
    ProbeSettings probe;
};

}  // namespace tarnel
