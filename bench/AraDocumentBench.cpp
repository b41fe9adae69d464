// setClips with 1000 new clips on one track against sending the same list
// again, which must cost only the comparison and make no ARA call.
#include "RatioReporter.h"
#include "ara/AraDocument.h"
#include "audiofile/AudioFile.h"
#include "common/Log.h"
#include "vst3host/Vst3Module.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;

// Times AraDocument::setClips in two cases that share one Setup, which holds the temporary WAV
// files, the clip list and the loaded plug-in module. FirstApply asks for a document under a new
// key each round and times only the call that fills it. UnchangedResend fills one document
// beforehand and then times sending it the same list again. main passes both names to
// runWithRatios with a limit of one hundredth for the second against the first.
constexpr int kClips = 1000;
constexpr int kFiles = 10;

// Built on the first call of setup() and destroyed at program exit, so both benchmarks use the
// same files and clips. A failed file write, module load or document request prints its error and
// ends the process with status 1.
struct Setup {
    Setup()
    {
        tarnel::setLogFile("/dev/null");
        // mkdtemp replaces the X characters in place, so this has to be a writable array, not a
        // pointer to a literal.
        char pattern[] = "/tmp/tarnel-ara-bench-XXXXXX";
        root = mkdtemp(pattern);
        std::vector<float> samples(48000 * 4, 0.1f);
        const float* channels[1] = {samples.data()};
        for (int f = 0; f < kFiles; ++f) {
            std::string error;
            const std::string path = root + "/take-" + std::to_string(f) + ".wav";
            if (!tarnel::writeWavFloat(path, 48000, 1, channels, 48000 * 4, error)) {
                std::fprintf(stderr, "bench set-up failed: %s\n", error.c_str());
                std::exit(1);
            }
        }
        // Clips start 0.5 apart and last 0.4, so none overlap. Clip 13 plays take-3.wav (13 % 10),
        // starts at 6.5 and reads from 1.5 (13 % 7 = 6, times 0.25).
        for (int i = 0; i < kClips; ++i) {
            tarnel::ClipSpec clip;
            clip.id = "clip-" + std::to_string(i);
            clip.modification = "mod-" + std::to_string(i);
            clip.path = root + "/take-" + std::to_string(i % kFiles) + ".wav";
            clip.name = "Take " + std::to_string(i);
            clip.start = i * 0.5;
            clip.duration = 0.4;
            clip.sourceStart = (i % 7) * 0.25;
            clip.sourceDuration = 0.4;
            clip.fadeOut.length = 0.01;
            clips.push_back(clip);
        }
        std::string error;
        module = tarnel::Vst3Module::load(std::string(TARNEL_FIXTURE_DIR) + "/AraFixture.vst3", error);
        if (!module) {
            std::fprintf(stderr, "bench set-up failed: %s\n", error.c_str());
            std::exit(1);
        }
    }
    ~Setup()
    {
        // The overload taking an error_code reports failure through it, so a folder that cannot be
        // removed does not throw out of the destructor.
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }

    std::shared_ptr<tarnel::AraDocument> document(const std::string& key)
    {
        std::string error;
        auto made = tarnel::acquireDocument(module->araFactory, key, "Bench", error);
        if (!made) {
            std::fprintf(stderr, "bench set-up failed: %s\n", error.c_str());
            std::exit(1);
        }
        return made;
    }

    std::string root;
    std::vector<tarnel::ClipSpec> clips;
    std::shared_ptr<tarnel::Vst3Module> module;
};

Setup& setup()
{
    static Setup instance;
    return instance;
}

void FirstApply(benchmark::State& state)
{
    Setup& s = setup();
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto doc = s.document("first-" + std::to_string(round++));
        auto* track = doc->addTrack("Track");
        state.ResumeTiming();
        doc->setClips(track, s.clips);
        state.PauseTiming();
        if (doc->clipCount(track) != kClips)
            state.SkipWithError("not every clip was made");
        // Dropped while the clock is stopped, so whatever releasing the document costs stays out
        // of the figure.
        doc.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(FirstApply)->Unit(benchmark::kMillisecond)->Iterations(5);

void UnchangedResend(benchmark::State& state)
{
    Setup& s = setup();
    auto doc = s.document("unchanged");
    auto* track = doc->addTrack("Track");
    // The first, expensive call happens before the loop; each timed call then finds the list
    // already applied.
    doc->setClips(track, s.clips);
    for (auto _ : state)
        doc->setClips(track, s.clips);

    // One more resend with the plug-in's call log on: it must stay empty.
    const std::string log = s.root + "/calls.log";
    std::ofstream(log).close();
    // Set only around this one call, after the timed loop, so logging cannot slow the measured
    // resends.
    setenv("TARNEL_FIXTURE_LOG", log.c_str(), 1);
    doc->setClips(track, s.clips);
    unsetenv("TARNEL_FIXTURE_LOG");
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    const std::string calls = text.str();
    state.counters["araCalls"] = static_cast<double>(std::count(calls.begin(), calls.end(), '\n'));
}
BENCHMARK(UnchangedResend)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    // Google Benchmark adds "/iterations:5" to the name because of Iterations(5) above; change
    // both together or the baseline name no longer matches.
    return tarnel::bench::runWithRatios(argc, argv, {{"UnchangedResend", "FirstApply/iterations:5", "<= 0.01"}});
}
