#pragma once

#include "scan/Isolation.h"
#include "scan/ScanOptions.h"

#include <string>
#include <vector>

namespace tarnel {

// What a tarnel-scan command line asks for.
struct ScanCommand {
    enum class Kind {
        Scan,     // scan `options.folders` into `options.catalogPath`
        List,     // print `options.catalogPath` and its skip list, without scanning
        Isolate,  // apply `isolation` to `options.catalogPath`, without scanning
        Help,     // print the usage
        Version,  // print the version
        Error,    // `error` says what is wrong; the usage follows it
    };
    Kind kind = Kind::Scan;
    ScanOptions options;
    bool defaultCatalog = true;  // no --out: the catalog goes to the runtime folder
    std::vector<IsolationChange> isolation;  // in the order given
    std::string error;
};

// Scan-mode arguments (without the program name), left to right:
// "--out PATH" (or "--out=PATH"), "--force", "--list", "--help"/"-h",
// "--version", "--isolate NAME" and "--no-isolate NAME" (or "=NAME", as often
// as wanted; they make a mode of their own, which takes no folders, --force
// or --list);
// any other argument starting with "-" is an error, unless it comes after
// "--", which ends the options. The rest are folders (made absolute against
// the working directory, so the catalog holds absolute bundle paths).
// Without folders the platform's VST3 folders are scanned. The probe
// settings are left as they are.
ScanCommand parseCommandLine(const std::vector<std::string>& args);

// What --help prints.
std::string usageText();

// True when the arguments ask for probe mode ("--probe" and a bundle path).
bool isProbeCommand(const std::vector<std::string>& args);

}  // namespace tarnel
