#pragma once

#include <cstdint>
#include <vector>

#include "clap/id.h"
#include "tarnel-host/EventLists.h"

namespace tarnel::host {

// One parameter change from the command line: a new value, or a modulation
// amount, at a time counted in seconds from the start of rendering.
struct ParamChange {
    bool modulation = false;
    clap_id paramId = 0;
    double value = 0.0;
    double seconds = 0.0;
};

// The changes in sample order, handed out block by block.
class Automation {
public:
    Automation(std::vector<ParamChange> changes, double sampleRate);

    // Audio thread: appends the changes due in [blockStart, blockStart +
    // frames) to `events`; ones whose time has passed arrive at offset 0.
    void fill(InputEventList& events, int64_t blockStart, uint32_t frames);
    size_t size() const { return changes_.size(); }

private:
    struct Timed {
        ParamChange change;
        int64_t sample;
    };
    std::vector<Timed> changes_;
    size_t next_ = 0;
};

}  // namespace tarnel::host
