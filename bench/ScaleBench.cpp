// N tracks of one project played block by block: N bridges (each with its
// own ten clips, faded in and out with a gain curve, all from one recording)
// against the same N fixture instances processed directly through
// Vst3Instance::process with the same parameter changes. One iteration is
// one 256-frame block of every track (one automated value each); the ratio
// per N says what the bridges cost on top of the plug-in when many of them
// share a process and a document.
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
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr uint32_t kFrames = 256;
constexpr double kRate = 48000;
constexpr int kChanges = 1;  // one automated value per block
constexpr int kClipsPerTrack = 10;
constexpr int kMostTracks = 128;

void fail(const std::string& what)
{
    std::fprintf(stderr, "bench set-up failed: %s\n", what.c_str());
    std::exit(1);
}

// Ten clips of a second each that follow each other from song time 0
// (touching clips share a lane: the bridge plays them all on its main instance).
std::vector<tarnel::ClipSpec> trackClips(int track, const std::string& source)
{
    std::vector<tarnel::ClipSpec> clips;
    for (int c = 0; c < kClipsPerTrack; ++c) {
        tarnel::ClipSpec clip;
        clip.id = "t" + std::to_string(track) + "-c" + std::to_string(c);
        clip.path = source;
        clip.start = c;
        clip.duration = 1.0;
        clip.sourceStart = c;
        clip.sourceDuration = 1.0;
        clip.fadeIn = {0.05, true, 1.0, 1.0, 0.0};
        clip.fadeOut = {0.05, false, 0.5, 2.0, 0.0};
        clip.gain = {{clip.start, 0.8, 0.5, true},
                     {clip.start + 0.5, 1.0, 0.0, false},
                     {clip.start + 1.0, 0.7, 0.0, false}};
        clips.push_back(std::move(clip));
    }
    return clips;
}

// One track: a bridge with its host, bound to the project's document.
struct Track {
    Track(int index, const std::string& bundle, const std::string& source)
    {
        descriptor.id = "bench";
        descriptor.name = "bench";
        plugin = tarnel::createBridgePlugin(context.clapHost(), &descriptor, bundle);
        if (!plugin || !plugin->init(plugin))
            fail("bridge init");
        // Every track in one project, as a workstation's session places them.
        const std::string names[3] = {"Scale", "Track " + std::to_string(index), "bench"};
        const uint32_t kinds[3] = {CLAP_PROJECT_LOCATION_PROJECT, CLAP_PROJECT_LOCATION_TRACK,
                                   CLAP_PROJECT_LOCATION_DEVICE};
        clap_project_location_element_t path[3]{};
        std::string id;
        for (int i = 0; i < 3; ++i) {
            id += (i ? "/" : "") + names[i];
            path[i].kind = kinds[i];
            path[i].track_kind = kinds[i] == CLAP_PROJECT_LOCATION_TRACK ? CLAP_PROJECT_LOCATION_AUDIO_TRACK : 0;
            std::snprintf(path[i].id, sizeof path[i].id, "%s", id.c_str());
            std::snprintf(path[i].name, sizeof path[i].name, "%s", names[i].c_str());
        }
        const auto* location =
            static_cast<const clap_plugin_project_location_t*>(plugin->get_extension(plugin, CLAP_EXT_PROJECT_LOCATION));
        if (!location)
            fail("no project location");
        location->set(plugin, path, 3);
        tarnel::Bridge& bridge = tarnel::Bridge::from(plugin);
        if (!bridge.ensureInstance("bench"))
            fail("binding track " + std::to_string(index));
        plugin->activate(plugin, kRate, 1, kFrames);
        bridge.playClips(trackClips(index, source), true);
        if (bridge.hosted().laneCount() != 0)
            fail("clips on more than one lane");
    }
    ~Track()
    {
        plugin->deactivate(plugin);
        plugin->destroy(plugin);
    }
    Track(const Track&) = delete;
    Track& operator=(const Track&) = delete;

    tarnel::Bridge& bridge() { return tarnel::Bridge::from(plugin); }

    tarnel::host::RequestLog log;
    tarnel::host::HostContext context{log, tarnel::host::TrackInfo{}, 0.0};
    clap_plugin_descriptor_t descriptor{CLAP_VERSION_INIT, nullptr, nullptr, "", "", "", "", "", "", nullptr};
    const clap_plugin_t* plugin = nullptr;
    // The block this track is handed, with its own output and output events.
    tarnel::bench::PlayingBlock playing{kFrames, kRate, kChanges};
};

// The most tracks any benchmark plays, made on first use; a benchmark of N
// tracks plays the first N (the others stay idle, as unplayed tracks do).
class Project {
public:
    Project()
    {
        char pattern[] = "/tmp/tarnel-bench-XXXXXX";
        if (!mkdtemp(pattern))
            fail("mkdtemp");
        home_ = pattern;
        setenv("HOME", home_.c_str(), 1);
        const std::string source = home_ + "/take.wav";
        std::vector<float> samples(static_cast<size_t>(kRate) * 10);
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = static_cast<float>(std::sin(i * 0.01) * 0.5);
        const float* channels[2] = {samples.data(), samples.data()};
        std::string error;
        if (!tarnel::writeWavFloat(source, kRate, 2, channels, static_cast<int64_t>(samples.size()), error))
            fail(error);
        const std::string bundle = std::string(TARNEL_FIXTURE_DIR) + "/AraFixture.vst3";
        for (int i = 0; i < kMostTracks; ++i)
            tracks_.push_back(std::make_unique<Track>(i + 1, bundle, source));
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (const auto& track : tracks_) {
            const tarnel::DocumentBinding& binding = track->bridge().binding();
            while (!binding.analysisDone() && std::chrono::steady_clock::now() < deadline) {
                binding.document()->idle();
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            if (!binding.analysisDone())
                fail("sources not read");
        }
    }
    ~Project()
    {
        tracks_.clear();
        std::error_code ignored;
        std::filesystem::remove_all(home_, ignored);
    }

    Track& track(size_t index) { return *tracks_[index]; }

private:
    std::string home_;
    std::vector<std::unique_ptr<Track>> tracks_;
};

Project& project()
{
    static Project made;
    return made;
}

void BridgeTracks(benchmark::State& state)
{
    Project& p = project();
    const auto count = static_cast<size_t>(state.range(0));
    tarnel::host::ParamOutput drained;
    for (auto _ : state) {
        for (size_t i = 0; i < count; ++i) {
            Track& track = p.track(i);
            track.plugin->process(track.plugin, track.playing.next());
            while (track.playing.outEvents.pop(drained)) {  // what the host's main thread takes meanwhile
            }
        }
    }
    benchmark::DoNotOptimize(p.track(0).playing.output(0));
    state.counters["tracks"] = static_cast<double>(count);
}
BENCHMARK(BridgeTracks)->Arg(1)->Arg(16)->Arg(64)->Arg(128)->Unit(benchmark::kMicrosecond);

// The bridges' own instances, each handed the same block and changes.
void DirectTracks(benchmark::State& state)
{
    Project& p = project();
    const auto count = static_cast<size_t>(state.range(0));
    std::vector<tarnel::Vst3Instance*> instances;
    for (size_t i = 0; i < count; ++i)
        instances.push_back(p.track(i).bridge().hosted().instance());
    tarnel::bench::DirectBlocks blocks(kFrames, kRate, kChanges);
    for (auto _ : state)
        blocks.play(instances, instances);
    benchmark::DoNotOptimize(blocks.level());
    state.counters["tracks"] = static_cast<double>(count);
}
BENCHMARK(DirectTracks)->Arg(1)->Arg(16)->Arg(64)->Arg(128)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    std::vector<tarnel::bench::Ratio> ratios;
    for (const char* tracks : {"1", "16", "64", "128"})
        ratios.push_back({std::string("BridgeTracks/") + tracks, std::string("DirectTracks/") + tracks, "<= 1.05"});
    return tarnel::bench::runWithRatios(argc, argv, ratios);
}
