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

// The host's pieces wired by hand around the probe plug-in, in-process.
struct Rig {
    Rig()
    {
        library = ClapLibrary::load(TARNEL_CLAP_PROBE, error);
        if (!library)
            return;
        context.setMainLoop(&loop);
        context.setTransport(&transport);
        instance = PluginInstance::create(*library, context, "org.tarnel.fixture.host-probe", error);
        if (instance)
            loop.setPlugin(instance->plugin());
    }
    ~Rig()
    {
        loop.setPlugin(nullptr);
        instance.reset();
    }

    std::string error;
    RequestLog log;
    HostContext context{log, TrackInfo{}, 0.0};
    MainLoop loop{context};
    Transport transport{TransportSettings{}, 48000.0};
    std::unique_ptr<ClapLibrary> library;
    std::unique_ptr<PluginInstance> instance;
};

TEST(HostEngine, ProcessNeitherAllocatesNorBlocks)
{
    Rig rig;
    ASSERT_TRUE(rig.instance) << rig.error;
    ASSERT_TRUE(rig.instance->activate(48000.0, 1, 64, rig.error)) << rig.error;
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
    AudioEngine engine(rig.instance->plugin(), rig.context, settings, input, rig.transport, automation);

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
    EXPECT_FLOAT_EQ(engine.output().channels[0].back(), 0.5f * 2.75f);
}

TEST(HostEngine, RealtimeThreadPacesAndFinishes)
{
    Rig rig;
    ASSERT_TRUE(rig.instance) << rig.error;
    ASSERT_TRUE(rig.instance->activate(48000.0, 1, 256, rig.error)) << rig.error;
    EngineSettings settings;
    settings.totalFrames = 4800;  // 0.1 s
    AudioData silence;
    Automation automation({{false, 1, 2.0, 0.0}}, 48000.0);
    AudioEngine engine(rig.instance->plugin(), rig.context, settings, silence, rig.transport, automation);
    const auto start = std::chrono::steady_clock::now();
    engine.startThread();
    while (!engine.done())
        rig.loop.runOnce(std::chrono::milliseconds(5));
    engine.stopThread();
    // Paced, not rushed: the 19 blocks after the first wait for their time. A lower bound only.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(90));
    double gain = 0.0;
    const auto* params = rig.instance->extension<clap_plugin_params_t>(CLAP_EXT_PARAMS);
    ASSERT_TRUE(params->get_value(rig.instance->plugin(), 1, &gain));
    EXPECT_DOUBLE_EQ(gain, 2.0);
    // Silence in, and the transport marker (playing from beat 0) in channel 1.
    EXPECT_EQ(engine.output().channels[0][100], 0.0f);
    EXPECT_EQ(engine.output().channels[1][0], 0.0f);
    EXPECT_NEAR(engine.output().channels[1][4799], 4608.0 / 48000.0 * 2.0, 1e-6);
}

}  // namespace
}  // namespace tarnel::host
