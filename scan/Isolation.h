#pragma once

#include "common/Catalog.h"

#include <cstdio>
#include <string>
#include <vector>

namespace tarnel {

// One --isolate or --no-isolate of the command line.
struct IsolationChange {
    std::string name;  // as given: a plug-in name, a CLAP id or a bundle path
    // `name` as an absolute path without a trailing "/", so a bundle named
    // relative to the working directory or completed by the shell matches.
    std::string path;
    Isolation isolation = Isolation::InProcess;

    bool operator==(const IsolationChange&) const = default;
};

// Applies the changes in order to the catalog at `catalogPath`. A change
// applies to every entry whose name, CLAP id or bundle path it names (two
// bundles may hold plug-ins of the same name). Prints one line per entry and
// change to `out`, and each name that matches nothing to `err`; then nothing
// is written. The catalog is written back only when an entry changed.
// Returns the exit status: 0, or 1 when a name matched nothing or the
// catalog could not be written.
int changeIsolation(const std::string& catalogPath, const std::vector<IsolationChange>& changes, std::FILE* out,
                    std::FILE* err);

}  // namespace tarnel
