// The bridge's process with 1 and 4 lanes sounding (parameter traffic,
// transport, mixer and all) against the same fixture instances processed
// directly through Vst3Instance::process with the same parameter changes;
// a snapshot of 500 clips arriving at a bound bridge, first and resent
// unchanged; and how many times faster than real time a bounce renders.
#include "PlayingBlock.h"
#include "RatioReporter.h"
#include "audiofile/AudioFile.h"
#include "bridge/Bridge.h"
#include "tarnel-host/EventLists.h"
#include "tarnel-host/HostContext.h"
#include "tarnel-host/RequestLog.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <unistd.h>

namespace {

constexpr uint32_t kFrames = 512;
constexpr double kRate = 48000;
// Ten changes in 512 frames land at offsets 0, 51, 102 and so on up to 460, with values 0.5 to
// 0.59; both sides of the ratio are given this same count.
constexpr int kChanges = 10;

// Ends the process, so code after a failed check needs no way to carry on.
void fail(const char* what)
{
    std::fprintf(stderr, "bench set-up failed: %s\n", what);
    std::exit(1);
}

// A bound, activated bridge whose `lanes` overlapping clips all sound from
// song time 0 to 100 s.
struct BridgeFixture {
    // With no lanes the bridge is still bound and activated but holds no clips, which is the state
    // the snapshot benchmarks start from.
    explicit BridgeFixture(int laneCount)
    {
        // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not
        // a pointer to a literal.
        char pattern[] = "/tmp/tarnel-bench-XXXXXX";
        if (!mkdtemp(pattern))
            fail("mkdtemp");
        home = pattern;
        // Has to come before the bridge is created, since its runtime folder lies under HOME.
        setenv("HOME", home.c_str(), 1);
        std::vector<float> samples(static_cast<size_t>(kRate) * 10);
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = static_cast<float>(std::sin(i * 0.01) * 0.5);
        const float* channels[2] = {samples.data(), samples.data()};
        std::string error;
        if (!tarnel::writeWavFloat(home + "/source.wav", kRate, 2, channels, static_cast<int64_t>(samples.size()),
                                   error))
            fail(error.c_str());

        descriptor.id = "bench";
        descriptor.name = "bench";
        plugin = tarnel::createBridgePlugin(context.clapHost(), &descriptor,
                                            std::string(TARNEL_FIXTURE_DIR) + "/AraFixture.vst3");
        plugin->init(plugin);
        tarnel::Bridge& bridge = tarnel::Bridge::from(plugin);
        if (!bridge.ensureInstance("bench"))
            fail("binding");
        plugin->activate(plugin, kRate, 1, kFrames);
        std::vector<tarnel::ClipSpec> clips;
        for (int i = 0; i < laneCount; ++i) {
            tarnel::ClipSpec clip;
            clip.id = "clip" + std::to_string(i);
            clip.path = home + "/source.wav";
            // Starts 1 ms apart, so four clips begin at 0, 1, 2 and 3 ms and overlap from then on;
            // each therefore needs a lane of its own.
            clip.start = 0.001 * i;
            clip.duration = 100.0;
            clip.sourceStart = 0.0;
            clip.sourceDuration = 100.0;
            clips.push_back(clip);
        }
        bridge.playClips(clips, true);
        // The main instance plays one clip and laneCount() counts only the further ones: four
        // clips must give 3, one clip 0. Without this check a benchmark could time fewer instances
        // than its name says.
        if (laneCount > 0 && static_cast<int>(bridge.hosted().laneCount()) + 1 != laneCount)
            fail("lanes");
        // Without clips there is nothing to wait for: the deadline is already reached and the loop
        // below is not entered.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(laneCount > 0 ? 20 : 0);
        while (!bridge.binding().analysisDone() && std::chrono::steady_clock::now() < deadline) {
            // No host loop runs here, so this thread has to call idle itself between the sleeps.
            bridge.binding().document()->idle();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (laneCount > 0 && !bridge.binding().analysisDone())
            fail("sources not read");
    }

    // The plug-in goes first, while the context and descriptor it was created with still exist,
    // and the folder is removed only after it.
    ~BridgeFixture()
    {
        plugin->deactivate(plugin);
        plugin->destroy(plugin);
        std::system(("rm -rf '" + home + "'").c_str());
    }

    tarnel::Bridge& bridge() { return tarnel::Bridge::from(plugin); }

    std::string home;
    // Stays ahead of the context, which is constructed from it; members are built in this order
    // and destroyed in reverse.
    tarnel::host::RequestLog log;
    tarnel::host::HostContext context{log, tarnel::host::TrackInfo{}, 0.0};
    clap_plugin_descriptor_t descriptor{CLAP_VERSION_INIT, nullptr, nullptr, "", "", "", "", "", "", nullptr};
    const clap_plugin_t* plugin = nullptr;
};

// The first call builds all three bridges, whichever is asked for, and HOME is left at the folder
// of the last. Benchmarks call this ahead of their timed loop, so the set-up is not measured. Any
// count other than 0 or 1 gets the bridge with four lanes.
BridgeFixture& fixture(int lanes)
{
    // One bridge per lane count for the whole run; made on first use.
    static BridgeFixture none(0);
    static BridgeFixture one(1);
    static BridgeFixture four(4);
    return lanes == 0 ? none : lanes == 1 ? one : four;
}

void BridgeProcess(benchmark::State& state)
{
    BridgeFixture& f = fixture(static_cast<int>(state.range(0)));
    tarnel::bench::PlayingBlock playing(kFrames, kRate, kChanges);
    tarnel::host::ParamOutput drained;
    for (auto _ : state) {
        f.plugin->process(f.plugin, playing.next());
        while (playing.outEvents.pop(drained)) {  // what the host's main thread does meanwhile: a few pops
        }
    }
    benchmark::DoNotOptimize(playing.output(0));
}
BENCHMARK(BridgeProcess)->Arg(1)->Arg(4);

// The bridge's own instances, each handed the same block and changes.
void DirectInstances(benchmark::State& state)
{
    BridgeFixture& f = fixture(static_cast<int>(state.range(0)));
    tarnel::Bridge& bridge = f.bridge();
    // Main instance plus lanes: for Arg(4) that is 1 + 3, as many as the bridge itself processes
    // in BridgeProcess/4.
    std::vector<tarnel::Vst3Instance*> instances = {bridge.hosted().instance()};
    for (size_t i = 0; i < bridge.hosted().laneCount(); ++i)
        instances.push_back(bridge.hosted().lane(i).instance.get());
    tarnel::bench::DirectBlocks blocks(kFrames, kRate, kChanges);
    for (auto _ : state)
        blocks.play(instances, {bridge.hosted().instance()});
    benchmark::DoNotOptimize(blocks.level());
}
BENCHMARK(DirectInstances)->Arg(1)->Arg(4);

// A snapshot message of `count` clips, one after the other on the source.
std::string snapshotOf(const std::string& source, int count)
{
    std::string text = R"({"type":"snapshot","tempo":120,"clips":[)";
    for (int i = 0; i < count; ++i) {
        // snprintf cuts a clip's text at 511 characters, which would break the JSON, so the source
        // path has to stay short.
        char clip[512];
        // Clips of 0.02 s start 0.02 s apart, so 500 of them fill 0 to 10 s without overlapping.
        // The source offset wraps after 900 clips, at most 8.99 s, which keeps each clip inside
        // the 10-second file.
        std::snprintf(clip, sizeof(clip),
                      R"(%s{"id":"clip%d","path":"%s","start":%.3f,"duration":0.02,"sourceStart":%.3f,)"
                      R"("fadeIn":{"length":0.005},"gain":[[0,0.8,0,false]]})",
                      i ? "," : "", i, source.c_str(), 0.02 * i, 0.01 * (i % 900));
        text += clip;
    }
    return text + "]}";
}

void Snapshot500First(benchmark::State& state)
{
    BridgeFixture& f = fixture(0);
    const std::string full = snapshotOf(f.home + "/source.wav", 500);
    const std::string empty = R"({"type":"snapshot","clips":[]})";
    for (auto _ : state) {
        f.bridge().receive(full);
        // Emptying the bridge is left out of the time; without it every pass after the first would
        // measure a resend.
        state.PauseTiming();
        f.bridge().receive(empty);
        state.ResumeTiming();
    }
}
BENCHMARK(Snapshot500First)->Unit(benchmark::kMillisecond);

void Snapshot500Unchanged(benchmark::State& state)
{
    BridgeFixture& f = fixture(0);
    const std::string full = snapshotOf(f.home + "/source.wav", 500);
    // Sent once untimed, so that even the first timed message repeats what the bridge already
    // holds.
    f.bridge().receive(full);
    for (auto _ : state)
        f.bridge().receive(full);
}
BENCHMARK(Snapshot500Unchanged)->Unit(benchmark::kMillisecond);

// One bounce of the 10-second source; "x_realtime" is seconds of audio
// rendered and written per second.
void BounceTenSeconds(benchmark::State& state)
{
    BridgeFixture& f = fixture(1);
    tarnel::Bridge& bridge = f.bridge();
    const std::string path = f.home + "/bounce.wav";
    for (auto _ : state) {
        // The fixture's clip names no modification, so the job is asked for by the clip's id. A
        // new job is made each pass and writes to the same path.
        tarnel::BounceJob job(bridge.hosted().module(), bridge.binding().document(), "clip0", path);
        std::string error;
        if (!job.start(error))
            fail(error.c_str());
        // This thread only sleeps and polls, so its own CPU time says little about the bounce;
        // hence UseRealTime below. The poll can add about 200 microseconds to a pass.
        while (!job.done())
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        error = job.finish();
        if (!error.empty())
            fail(error.c_str());
    }
    // kIsRate divides by the elapsed time: 5 bounces in 0.5 s give 50 / 0.5 = 100 times real time.
    state.counters["x_realtime"] = benchmark::Counter(10.0 * static_cast<double>(state.iterations()),
                                                      benchmark::Counter::kIsRate);
}
BENCHMARK(BounceTenSeconds)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    // The names must match the registered ones exactly, with the lane count after the slash. A
    // bound of 1.15 lets the bridge take 115 microseconds where the direct instances take 100.
    return tarnel::bench::runWithRatios(argc, argv,
                                        {{"BridgeProcess/1", "DirectInstances/1", "<= 1.15"},
                                         {"BridgeProcess/4", "DirectInstances/4", "<= 1.15"},
                                        {"Snapshot500Unchanged", "Snapshot500First", "for information"}});
}
