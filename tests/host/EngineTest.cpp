#include <gtest/gtest.h>

#include <thread>

#include "support/RealtimeGuard.h"
#include "tarnel-host/AudioEngine.h"
#include "tarnel-host/ClapLibrary.h"
#include "tarnel-host/HostContext.h"
#include "tarnel-host/MainLoop.h"
#include "tarnel-host/PluginInstance.h"

namespace tarnel::host {
namespace {

// The host's pieces wired by hand around probe plug-ins, in-process: one
// context and instance per track, all served by one main loop.
struct Rig {
    explicit Rig(int tracks = 1)
    {
        library = ClapLibrary::load(TARNEL_CLAP_PROBE, error);
        for (int i = 0; library && i < tracks; ++i) {
            contexts.push_back(std::make_unique<HostContext>(log, TrackInfo{}, 0.0));
            HostContext& context = *contexts.back();
            loop.add(context);
            context.setTransport(&transport);
            instances.push_back(PluginInstance::create(*library, context, "org.tarnel.fixture.host-probe", error));
            if (!instances.back())
                return;
            context.setPlugin(instances.back()->plugin());
        }
    }
    ~Rig()
    {
        while (!instances.empty()) {
            contexts[instances.size() - 1]->setPlugin(nullptr);
            instances.pop_back();
        }
        for (const auto& context : contexts)
            loop.remove(*context);
    }
    bool ok() const { return library && !instances.empty() && instances.back(); }

    std::string error;
    RequestLog log;
    MainLoop loop;
    Transport transport{TransportSettings{}, 48000.0};
    std::unique_ptr<ClapLibrary> library;
    std::vector<std::unique_ptr<HostContext>> contexts;
    std::vector<std::unique_ptr<PluginInstance>> instances;
};

TEST(HostEngine, ProcessNeitherAllocatesNorBlocks)
{
    // Two tracks in one engine: each block reaches both, each with its own automation and output.
    Rig rig(2);
    ASSERT_TRUE(rig.ok()) << rig.error;
    for (const auto& instance : rig.instances)
        ASSERT_TRUE(instance->activate(48000.0, 1, 64, rig.error)) << rig.error;
    EngineSettings settings;
    settings.blockFrames = 64;
    settings.totalFrames = 64 * 4000;
    AudioData input;
    input.sampleRate = 48000.0;
    input.channels.assign(2, std::vector<float>(static_cast<size_t>(settings.totalFrames), 0.5f));
    // Parameter traffic in many blocks: a value and a modulation every 10 ms.
    std::vector<ParamChange> changes;
    for (int i = 0; i < 500; ++i) {
        changes.push_back({false, 1, 1.0 + (i % 4) * 0.5, i * 0.01});
        changes.push_back({true, 1, (i % 2) * 0.25, i * 0.01 + 0.005});
    }
    Automation automation(changes, 48000.0);
    Automation second({{false, 1, 3.0, 1.0}}, 48000.0);
    AudioEngine engine(settings, rig.transport);
    const TrackChannels stereo{2, 2};
    TrackProcessor& first = engine.addTrack(rig.instances[0]->plugin(), *rig.contexts[0], stereo, input, automation);
    TrackProcessor& other = engine.addTrack(rig.instances[1]->plugin(), *rig.contexts[1], stereo, input, second);

    // The main thread queues transport requests meanwhile: the block must not wait for it.
    std::atomic<bool> stop{false};
    std::thread requester([&] {
        while (!stop) {
            TransportRequests requests;
            requests.tempo = 120.0;
            rig.transport.request(requests);
        }
    });
    size_t allocations = 0;
    size_t locks = 0;
    ASSERT_TRUE(engine.startProcessing());
    {
        test::RealtimeGuard guard;
        while (engine.processBlock()) {
        }
        allocations = guard.allocations();
        locks = guard.locks();
    }
    engine.stopProcessing();
    stop = true;
    requester.join();
    EXPECT_EQ(allocations, 0u);
    EXPECT_EQ(locks, 0u);
    EXPECT_EQ(engine.position(), settings.totalFrames);
    // Last change: value 1.0 + (499 % 4) * 0.5 = 2.5, modulation (499 % 2) * 0.25 = 0.25.
    EXPECT_FLOAT_EQ(first.output().channels[0].back(), 0.5f * 2.75f);
    // The other track: gain 1 until 1 s (frame 48000), then 3.
    EXPECT_FLOAT_EQ(other.output().channels[0][47999], 0.5f);
    EXPECT_FLOAT_EQ(other.output().channels[0][48000], 1.5f);
    // One timeline: both saw the same transport in every block.
    EXPECT_EQ(first.output().channels[1], other.output().channels[1]);
}

TEST(HostEngine, RealtimeThreadPacesAndFinishes)
{
    Rig rig;
    ASSERT_TRUE(rig.ok()) << rig.error;
    PluginInstance& instance = *rig.instances[0];
    ASSERT_TRUE(instance.activate(48000.0, 1, 256, rig.error)) << rig.error;
    EngineSettings settings;
    settings.totalFrames = 4800;  // 0.1 s
    AudioData silence;
    Automation automation({{false, 1, 2.0, 0.0}}, 48000.0);
    AudioEngine engine(settings, rig.transport);
    const TrackProcessor& track = engine.addTrack(instance.plugin(), *rig.contexts[0], {2, 2}, silence, automation);
    const auto start = std::chrono::steady_clock::now();
    engine.startThread();
    while (!engine.done())
        rig.loop.runOnce(std::chrono::milliseconds(5));
    engine.stopThread();
    // Paced, not rushed: the 19 blocks after the first wait for their time. A lower bound only.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(90));
    double gain = 0.0;
    const auto* params = instance.extension<clap_plugin_params_t>(CLAP_EXT_PARAMS);
    ASSERT_TRUE(params->get_value(instance.plugin(), 1, &gain));
    EXPECT_DOUBLE_EQ(gain, 2.0);
    // Silence in, and the transport marker (playing from beat 0) in channel 1.
    EXPECT_EQ(track.output().channels[0][100], 0.0f);
    EXPECT_EQ(track.output().channels[1][0], 0.0f);
    EXPECT_NEAR(track.output().channels[1][4799], 4608.0 / 48000.0 * 2.0, 1e-6);
}

}  // namespace
}  // namespace tarnel::host
