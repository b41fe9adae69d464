#pragma once

#include "tarnel-host/SessionSpec.h"

#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace tarnel::host {

// What this process holds, where a leak shows: resident memory (VmRSS) and
// open file descriptors; -1 when the system does not tell.
struct ProcessFigures {
    long residentKilobytes = -1;
    long openDescriptors = -1;
};
ProcessFigures processFigures();

// The rendered files of one render of a session: outputs and bounces. Saved
// states are left out: each names its bridge instance, new in every loop.
std::vector<std::string> sessionFiles(const SessionSpec& spec);

// What one loop of a soak produced, by file: audio as its samples (a float
// WAV's header carries the time of writing), anything else as its bytes.
class LoopOutputs {
public:
    // Reads `files`, and every take in `captureFolder`: takes are named after
    // the bridge instance and the time, so they count by content, and are
    // removed once read, so a long soak does not fill the disk.
    bool read(const std::vector<std::string>& files, const std::string& captureFolder, std::string& error);
    // "" when both hold the same; else the first file that differs.
    std::string differenceFrom(const LoopOutputs& first) const;
    size_t size() const { return contents_.size(); }

private:
    std::map<std::string, std::string> contents_;
};

// Calls `renderOnce` again and again for `minutes`, prints the process's
// figures at the start and every minute, and fails when a loop's files differ
// from the first loop's.
bool soak(const SessionSpec& spec, double minutes, const std::function<bool(std::string&)>& renderOnce,
          std::ostream& out, std::string& error);

}  // namespace tarnel::host
