// The bridge's process in the workstation's process against the same bridge
// isolated in tarnel-sandbox (one round trip per block), at 64, 256 and 1024
// frames with 1 and 4 lanes sounding; and how long an isolated plug-in killed
// with SIGKILL takes to render again (the blocks between play the fallback).
#include "BlockSizes.h"
#include "PlayingBlock.h"
#include "audiofile/AudioFile.h"
#include "bridge/Bridge.h"
#include "common/RuntimePaths.h"
#include "remote/RemotePlugin.h"
#include "support/SocketPeer.h"
#include "tarnel-host/EventLists.h"
#include "tarnel-host/HostContext.h"
#include "tarnel-host/MainLoop.h"
#include "tarnel-host/RequestLog.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <nlohmann/json.hpp>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr double kRate = 48000;
constexpr uint32_t kLevelId = 2;  // the fixture's meter, reported after every block it renders

void fail(const char* what)
{
    std::fprintf(stderr, "bench set-up failed: %s\n", what);
    std::exit(1);
}

// A bridge, in process or isolated, bound, activated for `frames`, with
// `lanes` overlapping clips sounding from 0 to 100 s and analysed.
struct Setup {
    Setup(bool isolated, uint32_t frames, int lanes) : frames(frames)
    {
        char pattern[] = "/tmp/tarnel-bench-XXXXXX";
        if (!mkdtemp(pattern))
            fail("mkdtemp");
        home = pattern;
        setenv("HOME", home.c_str(), 1);
        std::string error;
        if (!tarnel::createRuntimeDir(error))
            fail(error.c_str());
        std::vector<float> samples(static_cast<size_t>(kRate) * 10);
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = static_cast<float>(std::sin(i * 0.01) * 0.5);
        const float* channels[2] = {samples.data(), samples.data()};
        if (!tarnel::writeWavFloat(home + "/source.wav", kRate, 2, channels, static_cast<int64_t>(samples.size()),
                                   error))
            fail(error.c_str());
        peer = std::make_unique<tarnel::test::SocketPeer>(tarnel::runtimeDir() + "/bridge.sock");

        record.id = "bench";
        record.name = "bench";
        record.path = std::string(TARNEL_FIXTURE_DIR) + "/AraFixture.vst3";
        record.clapDescriptor = {CLAP_VERSION_INIT, record.id.c_str(), record.name.c_str(), "", "", "", "", "", "",
                                 nullptr};
        tarnel::SandboxConnection::setProgramPath(TARNEL_SANDBOX_EXE);
        plugin = isolated ? tarnel::createRemotePlugin(context.clapHost(), record)
                          : tarnel::createBridgePlugin(context.clapHost(), &record.clapDescriptor, record.path);
        context.setPlugin(plugin);
        if (!context.initPlugin(plugin))
            fail("init");
        clap_project_location_element_t path[2]{};
        path[0].kind = CLAP_PROJECT_LOCATION_PROJECT;
        std::snprintf(path[0].id, sizeof(path[0].id), "bench");
        path[1].kind = CLAP_PROJECT_LOCATION_TRACK;
        std::snprintf(path[1].id, sizeof(path[1].id), "track");
        static_cast<const clap_plugin_project_location_t*>(plugin->get_extension(plugin, CLAP_EXT_PROJECT_LOCATION))
            ->set(plugin, path, 2);
        context.setActivating(true);
        plugin->activate(plugin, kRate, 1, frames);
        context.setActivating(false);
        context.setPluginActive(true);

        nlohmann::json clips = nlohmann::json::array();
        for (int i = 0; i < lanes; ++i)
            clips.push_back({{"id", "clip" + std::to_string(i)}, {"path", home + "/source.wav"},
                             {"start", 0.001 * i}, {"duration", 100.0}, {"sourceStart", 0.0}});
        const auto deadline = Clock::now() + 30s;
        while (!peer->accept(100ms)) {
            loop.runOnce(10ms);
            if (Clock::now() > deadline)
                fail("no hello");
        }
        peer->write(nlohmann::json({{"type", "snapshot"}, {"tempo", 120}, {"clips", clips}}).dump() + "\n");
        for (bool analysed = false; !analysed;) {
            loop.runOnce(10ms);
            std::string line;
            while (peer->readLine(line, 1ms)) {
                const auto message = nlohmann::json::parse(line, nullptr, false);
                analysed = analysed || (message.value("type", "") == "status" && message.value("analysis", 0.0) == 1.0 &&
                                        message.value("clips", 0) == lanes);
            }
            if (Clock::now() > deadline)
                fail("not analysed");
        }
    }

    ~Setup()
    {
        context.destroyPlugin(plugin);
        tarnel::SandboxConnection::setProgramPath("");
        std::system(("rm -rf '" + home + "'").c_str());
    }

    // One block inside the clips; true when the plug-in rendered it (its meter reported).
    bool block()
    {
        plugin->process(plugin, playing.next());
        bool rendered = false;
        tarnel::host::ParamOutput event;
        while (playing.outEvents.pop(event))
            rendered = rendered || event.paramId == kLevelId;
        return rendered;
    }

    uint32_t frames;
    std::string home;
    std::unique_ptr<tarnel::test::SocketPeer> peer;
    tarnel::Descriptor record;
    tarnel::host::RequestLog log;
    tarnel::host::HostContext context{log, tarnel::host::TrackInfo{}, 0.0};
    tarnel::host::MainLoop loop{context};
    const clap_plugin_t* plugin = nullptr;
    tarnel::bench::PlayingBlock playing{frames, kRate, 10};
};

void run(benchmark::State& state, bool isolated)
{
    Setup setup(isolated, static_cast<uint32_t>(state.range(0)), static_cast<int>(state.range(1)));
    int64_t fallbacks = 0;
    for (auto _ : state)
        fallbacks += setup.block() ? 0 : 1;
    state.counters["fallback blocks"] = static_cast<double>(fallbacks);
}

void InProcess(benchmark::State& state)
{
    run(state, false);
}

void Isolated(benchmark::State& state)
{
    run(state, true);
}

BENCHMARK(InProcess)->Apply(tarnel::bench::blockSizes);
BENCHMARK(Isolated)->Apply(tarnel::bench::blockSizes);

// From SIGKILL of the sandbox to the first block the plug-in renders again, a
// host serving its main thread every millisecond between 256-frame blocks.
void RecoveryAfterKill(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto setup = std::make_unique<Setup>(true, 256, 1);
        std::string error;
        const auto sandbox = tarnel::SandboxConnection::forPlugin(setup->record.path, error);
        if (!sandbox)
            fail(error.c_str());
        const pid_t pid = sandbox->pid();
        const auto killed = Clock::now();
        ::kill(pid, SIGKILL);
        while (!setup->block()) {
            setup->loop.runOnce(1ms);
            if (Clock::now() - killed > 10s)
                fail("not back within 10 s");
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - killed).count());
        setup.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(RecoveryAfterKill)->UseManualTime()->Iterations(5)->Repetitions(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    // Two processes on a shared machine measure noisily: by default every
    // size runs five times, in- and out-of-process runs shuffled, and the
    // ratios take the medians. Flags given on the command line come later
    // and win.
    std::vector<char*> args(argv, argv + argc);
    char repetitions[] = "--benchmark_repetitions=5";
    char interleaving[] = "--benchmark_enable_random_interleaving=true";
    char aggregates[] = "--benchmark_report_aggregates_only=true";
    args.insert(args.begin() + 1, {repetitions, interleaving, aggregates});
    argc = static_cast<int>(args.size());
    argv = args.data();

    const auto ratios = tarnel::bench::blockRatios("Isolated", "InProcess", [](int frames) {
        return std::string(frames == 256 ? "at most 1.3" : "for information");
    });
    return tarnel::bench::runWithRatios(argc, argv, ratios);
}
