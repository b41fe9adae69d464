#pragma once

#include <cstdint>
#include <vector>

namespace tarnel {

// One point of the tempo map: where a quarter-note position falls in time.
// Laid out like ARA's tempo entry (time, then quarter position).
struct TempoPoint {
    double time = 0.0;     // seconds from the start of the song
    double quarter = 0.0;  // quarter notes at that time
};

// The song's tempo map and bar signature as the host mod sends them.
struct TimelineSpec {
    double tempo = 120.0;  // used when the map has fewer than two points
    int32_t sigNum = 4;
    int32_t sigDen = 4;
    std::vector<TempoPoint> tempoMap;  // in time order
};

}  // namespace tarnel
