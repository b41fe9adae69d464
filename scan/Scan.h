#pragma once

#include "scan/ScanOptions.h"

#include <cstdio>

namespace tarnel {

// Counters of one scan, for its summary line.
struct ScanSummary {
    int bundles = 0;  // found under the folders
    int checked = 0;  // prefiltered in this run
    size_t plugins = 0;
    bool written = false;  // the catalog was written
};

// Scans the folders, probes what changed, writes the catalog and the skip
// file, and prints its "ara", "skip" and summary lines to `out`.
ScanSummary runScan(const ScanOptions& options, std::FILE* out);

}  // namespace tarnel
