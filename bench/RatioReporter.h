#pragma once

#include <string>
#include <vector>

namespace tarnel::bench {

// "numerator costs N times denominator", measured in the same run.
struct Ratio {
    std::string numerator;    // benchmark name
    std::string denominator;  // benchmark name (the baseline)
    std::string target;       // what the ratio should stay within, for the reader
};

// Runs the registered benchmarks (honouring the usual command line flags),
// then prints each ratio of their real time per iteration.
int runWithRatios(int argc, char** argv, const std::vector<Ratio>& ratios);

}  // namespace tarnel::bench
