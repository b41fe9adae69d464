#pragma once

// The block sizes and sounding lanes the audio path is measured at, and the
// ratios of one way of rendering a block to another at each of them.

#include "RatioReporter.h"

#include <benchmark/benchmark.h>

#include <functional>
#include <string>
#include <vector>

namespace tarnel::bench {

// Registers 64, 256 and 1024 frames with 1 and 4 lanes, timed by the clock.
inline void blockSizes(benchmark::internal::Benchmark* benchmark)
{
    for (int64_t frames : {64, 256, 1024})
        for (int64_t lanes : {1, 4})
            benchmark->Args({frames, lanes});
    benchmark->UseRealTime();
}

// `numerator` against `denominator` at every block size, with the target
// `targetAt(frames)` names.
inline std::vector<Ratio> blockRatios(const std::string& numerator, const std::string& denominator,
                                      const std::function<std::string(int frames)>& targetAt)
{
    std::vector<Ratio> ratios;
    for (int frames : {64, 256, 1024})
        for (int lanes : {1, 4}) {
            const std::string size = "/" + std::to_string(frames) + "/" + std::to_string(lanes) + "/real_time";
            ratios.push_back({numerator + size, denominator + size, targetAt(frames)});
        }
    return ratios;
}

}  // namespace tarnel::bench
