#include "RatioReporter.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>

namespace tarnel::bench {
namespace {

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration && !run.error_occurred)
                nanosPerIteration[run.benchmark_name()] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }

    std::map<std::string, double> nanosPerIteration;
};

}  // namespace

int runWithRatios(int argc, char** argv, const std::vector<Ratio>& ratios)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    int missing = 0;
    for (const Ratio& ratio : ratios) {
        const auto top = reporter.nanosPerIteration.find(ratio.numerator);
        const auto bottom = reporter.nanosPerIteration.find(ratio.denominator);
        if (top == reporter.nanosPerIteration.end() || bottom == reporter.nanosPerIteration.end()
            || bottom->second <= 0) {
            std::printf("ratio %s / %s: not measured\n", ratio.numerator.c_str(), ratio.denominator.c_str());
            ++missing;
            continue;
        }
        std::printf("ratio %s / %s = %.2f (target: %s)\n", ratio.numerator.c_str(), ratio.denominator.c_str(),
                    top->second / bottom->second, ratio.target.c_str());
    }
    return missing == 0 ? 0 : 1;
}

}  // namespace tarnel::bench
