/*
 * Runs the registered benchmarks, prints their usual console output and then one line per
 * requested ratio. The reporter notes each benchmark's time by name while the results come in, and
 * runWithRatios looks both names up once everything has run. Targets are only printed, so missing
 * one does not change the exit code.
 */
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
        // With repetitions the median stands for a benchmark; without, its
        // one measurement does.
        for (const Run& run : runs) {
            // A failed benchmark leaves no time behind, so its ratios print as "not measured".
            if (run.error_occurred)
                continue;
            // The run name has no aggregate suffix, so a median and its single runs share a key.
            const std::string name = run.run_name.str();
            // Despite the map names, this time is in the benchmark's own unit, so both sides of a
            // ratio must be registered with the same unit.
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                medians[name] = run.GetAdjustedRealTime();
            else if (run.run_type == Run::RT_Iteration)
                nanosPerIteration[name] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // Prefers the median, then the latest single run; 0 means the name was not measured.
    double nanos(const std::string& name) const
    {
        if (const auto median = medians.find(name); median != medians.end())
            return median->second;
        const auto single = nanosPerIteration.find(name);
        return single == nanosPerIteration.end() ? 0.0 : single->second;
    }

    std::map<std::string, double> nanosPerIteration;
    std::map<std::string, double> medians;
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

    for (const Ratio& ratio : ratios) {
        const double top = reporter.nanos(ratio.numerator);
        const double bottom = reporter.nanos(ratio.denominator);
        // Also catches benchmarks left out by a filter and keeps the division below away from
        // zero.
        if (top <= 0 || bottom <= 0) {
            std::printf("ratio %s / %s: not measured\n", ratio.numerator.c_str(), ratio.denominator.c_str());
            continue;
        }
        std::printf("ratio %s / %s = %.3f (target: %s)\n", ratio.numerator.c_str(), ratio.denominator.c_str(),
                    top / bottom, ratio.target.c_str());
    }
    return 0;
}

}  // namespace tarnel::bench
