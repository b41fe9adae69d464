// Reading a snapshot of 500 clips with fades and curves, against parsing the
// same text into a JSON value only.
#include "RatioReporter.h"
#include "ipc/Messages.h"

#include <benchmark/benchmark.h>
#include <string>

namespace {

constexpr int kClips = 500;

// Built once, on the first call, which both benchmarks make before their loops. They then parse
// the very same text, and building it is not timed.
const std::string& snapshotText()
{
    static const std::string text = [] {
        tarnel::Json clips = tarnel::Json::array();
        for (int i = 0; i < kClips; ++i) {
            const double start = i * 2.0;
            // A braced list of pairs that each begin with a string becomes a JSON object, as the
            // fades do; curve points and tempo entries begin with a number and become arrays.
            // Values vary with the index: two clips share each modification, 40 paths repeat, and
            // every 17th clip is silent, 30 in all. Curve positions are in song time, so clip 3
            // starts at 6 s and has gain points at 6, 6.5 and 7.5 s.
            clips.push_back({{"id", "clip-" + std::to_string(i)},
                             {"modification", "mod-" + std::to_string(i / 2)},
                             {"origin", ""},
                             {"key", "key-" + std::to_string(i)},
                             {"path", "/home/user/Audio/take-" + std::to_string(i % 40) + ".wav"},
                             {"name", "Take " + std::to_string(i)},
                             {"start", start},
                             {"duration", 1.75},
                             {"sourceStart", 0.125 * (i % 8)},
                             {"sourceDuration", 1.75},
                             {"fadeIn", {{"length", 0.01}, {"sCurve", false}, {"center", 1}, {"exponent", 1}, {"offset", 0}}},
                             {"fadeOut", {{"length", 0.2}, {"sCurve", true}, {"center", 0.4}, {"exponent", 2}, {"offset", 0}}},
                             {"silent", i % 17 == 0},
                             {"gain", {{start, 1.0, 0.0, false}, {start + 0.5, 0.7, 0.3, true}, {start + 1.5, 1.0, -0.2, true}}},
                             {"pan", {{start, 0.0, 0.0, false}, {start + 1.0, 0.25, 0.0, false}}}});
        }
        tarnel::Json message = {{"type", "snapshot"},
                                {"tempo", 120},
                                {"sigNum", 4},
                                {"sigDen", 4},
                                {"tempoMap", {{0, 0}, {30, 60}, {60, 130}}},
                                {"arranger", true},
                                {"projectId", "project"},
                                {"trackId", "track"},
                                {"clips", std::move(clips)}};
        return message.dump();
    }();
    return text;
}

// The baseline: text to JSON value, with no clip looked at. Letting go of the value falls inside
// the timed loop here as it does in ReadSnapshot.
void ParseOnly(benchmark::State& state)
{
    const std::string& text = snapshotText();
    for (auto _ : state) {
        auto parsed = tarnel::parseMessage(text);
        benchmark::DoNotOptimize(parsed);
    }
    // Counts clips, not messages, so that the rate can be set beside that of ReadSnapshot.
    state.SetItemsProcessed(state.iterations() * kClips);
}
BENCHMARK(ParseOnly)->Unit(benchmark::kMicrosecond);

// Parses again in every iteration, so its time contains all the work of ParseOnly. A printed ratio
// of 1.5 would mean that reading the fields adds half of the parsing time on top.
void ReadSnapshot(benchmark::State& state)
{
    const std::string& text = snapshotText();
    for (auto _ : state) {
        auto parsed = tarnel::parseMessage(text);
        tarnel::Snapshot snapshot;
        std::string error;
        // The order of the tests matters: the parsed value is used only once it is known to exist.
        // The clip count catches a reader that succeeds but leaves clips out.
        if (!parsed || !tarnel::readSnapshot(*parsed, snapshot, error) || snapshot.clips.size() != kClips) {
            state.SkipWithError("the snapshot did not read");
            break;
        }
        benchmark::DoNotOptimize(snapshot);
    }
    // items/s: clips read per second; the per-clip cost is its inverse.
    state.SetItemsProcessed(state.iterations() * kClips);
}
BENCHMARK(ReadSnapshot)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    return tarnel::bench::runWithRatios(argc, argv, {{"ReadSnapshot", "ParseOnly", "for information"}});
}
