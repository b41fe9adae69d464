// A bounce of a ten-second modification of the fixture, three ways: the
// bounce job alone (its worker thread, the read-ahead watch, the rendering
// lock), the whole request through a bridge on a host's main loop (from the
// host mod's line to the answer), and, as the baseline, the same instance
// set-up, render and file driven directly on one thread without any wait.
// Each prints "x_realtime" (seconds of audio bounced per second),
// "wall_per_cpu" (wall time over the CPU time the process spent on it) and
// "wall_per_worker_cpu" (over the CPU time of every thread but the one
// that asks and waits: the bounce's worker and the plug-in's own); a bounce
// bound by its work has them near 1 and near the baseline's. A fourth
// case bounces through the fixture's streaming variant, which reads ahead on
// a thread of its own that the bounce has to wait for.
#include "RatioReporter.h"
#include "ara/AraDocument.h"
#include "audio/BounceJob.h"
#include "audiofile/AudioFile.h"
#include "bridge/Bridge.h"
#include "common/Log.h"
#include "tarnel-host/HostContext.h"
#include "tarnel-host/MainLoop.h"
#include "tarnel-host/RequestLog.h"
#include "vst3host/Vst3Instance.h"
#include "vst3host/Vst3Module.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kRate = 48000;
constexpr double kSeconds = 10.0;
constexpr uint32_t kHostBlock = 512;

void fail(const std::string& what)
{
    std::fprintf(stderr, "bench set-up failed: %s\n", what.c_str());
    std::exit(1);
}

double processCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

double threadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Wall and CPU time of what runs between start() and stop(), summed over
// the iterations.
class Meter {
public:
    void start()
    {
        wallStart_ = Clock::now();
        cpuStart_ = processCpuSeconds();
        ownStart_ = threadCpuSeconds();
    }
    void stop()
    {
        wall_ += std::chrono::duration<double>(Clock::now() - wallStart_).count();
        const double own = threadCpuSeconds() - ownStart_;
        const double all = processCpuSeconds() - cpuStart_;
        cpu_ += all;
        others_ += all - own;
    }
    // `elsewhere`: the work runs on other threads than the measuring one.
    void report(benchmark::State& state, bool elsewhere = true) const
    {
        state.counters["x_realtime"] =
            benchmark::Counter(kSeconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
        state.counters["wall_per_cpu"] = cpu_ > 0.0 ? wall_ / cpu_ : 0.0;
        if (elsewhere && others_ > 0.0)
            state.counters["wall_per_worker_cpu"] = wall_ / others_;
    }

private:
    Clock::time_point wallStart_;
    double cpuStart_ = 0.0;
    double ownStart_ = 0.0;
    double wall_ = 0.0;
    double cpu_ = 0.0;
    double others_ = 0.0;  // CPU time of the threads other than this one
};

std::string makeHome()
{
    char pattern[] = "/tmp/tarnel-bounce-bench-XXXXXX";
    if (!mkdtemp(pattern))
        fail("mkdtemp");
    setenv("HOME", pattern, 1);
    std::vector<float> left(static_cast<size_t>(kRate * kSeconds));
    std::vector<float> right(left.size());
    for (size_t i = 0; i < left.size(); ++i) {
        left[i] = static_cast<float>(std::sin(static_cast<double>(i) * 0.01) * 0.5);
        right[i] = static_cast<float>(std::sin(static_cast<double>(i) * 0.013) * 0.25);
    }
    const float* channels[2] = {left.data(), right.data()};
    std::string error;
    if (!tarnel::writeWavFloat(std::string(pattern) + "/source.wav", kRate, 2, channels,
                               static_cast<int64_t>(left.size()), error))
        fail(error);
    return pattern;
}

const std::string& home()
{
    static const std::string made = makeHome();
    return made;
}

tarnel::ClipSpec sourceClip()
{
    tarnel::ClipSpec clip;
    clip.id = "c1";
    clip.modification = "m1";
    clip.path = home() + "/source.wav";
    clip.name = "Clip";
    clip.duration = kSeconds;
    clip.sourceDuration = kSeconds;
    return clip;
}

// A document of one bundle with the source on a track, read by the plug-in.
struct DocumentFixture {
    explicit DocumentFixture(const char* bundle)
    {
        std::string error;
        module = tarnel::Vst3Module::load(std::string(TARNEL_FIXTURE_DIR) + "/" + bundle, error);
        if (!module)
            fail(error);
        document = tarnel::acquireDocument(module->araFactory, std::string("bench-") + bundle, "Song", error);
        if (!document)
            fail(error);
        track = document->addTrack("Track");
        document->setClips(track, {sourceClip()});
        const auto deadline = Clock::now() + std::chrono::seconds(20);
        while (!document->analysisDone(track) && Clock::now() < deadline) {
            document->idle();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (!document->analysisDone(track))
            fail(std::string("the source was not read by ") + bundle);
    }

    std::shared_ptr<tarnel::Vst3Module> module;
    std::shared_ptr<tarnel::AraDocument> document;
    tarnel::AraDocument::Track* track = nullptr;
};

DocumentFixture& plainFixture()
{
    static DocumentFixture made("AraFixture.vst3");
    return made;
}

DocumentFixture& streamingFixture()
{
    static DocumentFixture made("AraFixtureStreaming.vst3");
    return made;
}

// Returns once the job is done.
void awaitJob(const tarnel::BounceJob& job)
{
    job.waitDone();
}

void bounceOnce(DocumentFixture& f, const std::string& path)
{
    tarnel::BounceJob job(f.module, f.document, "m1", path);
    std::string error;
    if (!job.start(error))
        fail(error);
    awaitJob(job);
    error = job.finish();
    if (!error.empty())
        fail(error);
}

// Bounces of `f`'s modification, one after the other, each timed whole.
void bounceRepeatedly(benchmark::State& state, DocumentFixture& f, const std::string& path)
{
    Meter meter;
    for (auto _ : state) {
        meter.start();
        bounceOnce(f, path);
        meter.stop();
    }
    meter.report(state);
}

void BounceJobAlone(benchmark::State& state)
{
    bounceRepeatedly(state, plainFixture(), home() + "/job.wav");
}
BENCHMARK(BounceJobAlone)->Unit(benchmark::kMillisecond)->UseRealTime();

void BounceJobStreaming(benchmark::State& state)
{
    bounceRepeatedly(state, streamingFixture(), home() + "/streamed.wav");
}
BENCHMARK(BounceJobStreaming)->Unit(benchmark::kMillisecond)->UseRealTime();

// The baseline: what a bounce job does, on this thread, with no thread to
// hand over to and nothing to wait for; it also says which share of its
// time the plug-in's process calls and the file writing take.
void DirectRender(benchmark::State& state)
{
    DocumentFixture& f = plainFixture();
    const std::string path = home() + "/direct.wav";
    const tarnel::ClipSpec clip = sourceClip();
    const int64_t frames = std::llround(kSeconds * kRate);
    Meter meter;
    double renderSeconds = 0.0;
    double writeSeconds = 0.0;
    double wallSeconds = 0.0;
    for (auto _ : state) {
        meter.start();
        const Clock::time_point began = Clock::now();
        std::string error;
        std::unique_ptr<tarnel::Vst3Instance> instance = tarnel::Vst3Instance::create(f.module, error);
        if (!instance)
            fail(error);
        const ARA::ARAPlugInExtensionInstance* extension =
            instance->bindAra(f.document->controllerRef(), tarnel::kAraPlaybackRenderer);
        if (!extension)
            fail("bindToDocumentController failed");
        instance->offline = true;
        tarnel::AraDocument::Track* track = f.document->addTrack("Clip (direct)", true);
        f.document->setClips(track, {clip});
        f.document->attach(track, 0, extension, [](const std::function<void()>& job) { job(); });
        if (!instance->prepare(kRate, tarnel::BounceJob::kBlock, 2, error))
            fail(error);
        std::vector<float> left(static_cast<size_t>(frames), 0.0f);
        std::vector<float> right(static_cast<size_t>(frames), 0.0f);
        tarnel::TransportInfo transport;
        transport.playing = true;
        transport.tempo = 120.0;
        const Clock::time_point rendering = Clock::now();
        for (int64_t offset = 0; offset < frames; offset += tarnel::BounceJob::kBlock) {
            transport.seconds = static_cast<double>(offset) / kRate;
            transport.beats = transport.seconds * 2.0;
            float* channels[2] = {left.data() + offset, right.data() + offset};
            const int64_t count = std::min<int64_t>(tarnel::BounceJob::kBlock, frames - offset);
            instance->process(channels, 2, static_cast<int>(count), offset, transport);
        }
        const Clock::time_point writing = Clock::now();
        const float* written[2] = {left.data(), right.data()};
        if (!tarnel::writeWavFloat(path, kRate, 2, written, frames, error))
            fail(error);
        const Clock::time_point wrote = Clock::now();
        instance->unprepare();
        f.document->removeTrack(track);
        instance.reset();
        meter.stop();
        renderSeconds += std::chrono::duration<double>(writing - rendering).count();
        writeSeconds += std::chrono::duration<double>(wrote - writing).count();
        wallSeconds += std::chrono::duration<double>(Clock::now() - began).count();
    }
    meter.report(state, false);
    // Where the time of a bounce goes: the plug-in's process calls, the file.
    state.counters["process_share"] = renderSeconds / wallSeconds;
    state.counters["file_share"] = writeSeconds / wallSeconds;
}
BENCHMARK(DirectRender)->Unit(benchmark::kMillisecond)->UseRealTime();

// A bound bridge on a host's main loop (timers and callbacks as a
// workstation serves them), with the source as its clip.
struct BridgeOnLoop {
    BridgeOnLoop()
    {
        home();  // the bridge's runtime folder is under it
        loop.add(context);
        plugin = tarnel::createBridgePlugin(context.clapHost(), &descriptor,
                                            std::string(TARNEL_FIXTURE_DIR) + "/AraFixture.vst3");
        if (!context.initPlugin(plugin))
            fail("bridge init");
        context.setPlugin(plugin);
        tarnel::Bridge& bridge = tarnel::Bridge::from(plugin);
        if (!bridge.ensureInstance("bench"))
            fail("binding");
        context.setActivating(true);
        plugin->activate(plugin, kRate, 1, kHostBlock);
        context.setActivating(false);
        bridge.playClips({sourceClip()}, true);
        const auto deadline = Clock::now() + std::chrono::seconds(20);
        while (!bridge.binding().analysisDone() && Clock::now() < deadline)
            loop.runOnce(std::chrono::milliseconds(10));
        if (!bridge.binding().analysisDone())
            fail("the bridge's source was not read");
    }
    ~BridgeOnLoop()
    {
        plugin->deactivate(plugin);
        context.setPlugin(nullptr);
        context.destroyPlugin(plugin);
        loop.remove(context);
    }

    tarnel::host::RequestLog log;
    tarnel::host::HostContext context{log, tarnel::host::TrackInfo{}, 0.0};
    tarnel::host::MainLoop loop;
    clap_plugin_descriptor_t descriptor{CLAP_VERSION_INIT, nullptr, nullptr, "", "", "", "", "", "", nullptr};
    const clap_plugin_t* plugin = nullptr;
};

// From the host mod's request to the bridge's answer.
void BridgeBounce(benchmark::State& state)
{
    static BridgeOnLoop f;
    tarnel::Bridge& bridge = tarnel::Bridge::from(f.plugin);
    const std::string request = R"({"type":"bounce","id":"b","jobs":[{"modification":"m1","path":")" + home() +
                                R"(/bridge.wav"}]})";
    Meter meter;
    for (auto _ : state) {
        meter.start();
        bridge.receive(request);
        while (bridge.bounces().busy())
            f.loop.runOnce(std::chrono::milliseconds(100));
        meter.stop();
    }
    meter.report(state);
}
BENCHMARK(BridgeBounce)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    // The streaming variant's reading thread is woken by the blocks it plays.
    setenv("TARNEL_FIXTURE_STREAM_WAKES", "1", 1);
    tarnel::setLogFile(home() + "/bench.log");
    const int status = tarnel::bench::runWithRatios(argc, argv,
                                                    {{"BounceJobAlone/real_time", "DirectRender/real_time", "<= 1.1"},
                                                     {"BridgeBounce/real_time", "DirectRender/real_time", "<= 1.1"},
                                                     {"BounceJobStreaming/real_time", "DirectRender/real_time",
                                                      "for information"}});
    std::system(("rm -rf '" + home() + "'").c_str());
    return status;
}
