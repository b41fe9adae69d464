// The workstation's side of an isolated plug-in, linked into the test: its
// process() is one round trip to the real tarnel-sandbox hosting the real
// fixture, and keeps the real-time rule as the in-process bridge does.
#include "BridgeFixture.h"

#include "remote/RemotePlugin.h"

namespace tarnel {
namespace bridgetest {
namespace {

class RemotePluginTest : public BridgeTest {
protected:
    void SetUp() override
    {
        BridgeTest::SetUp();
        SandboxConnection::setProgramPath(TARNEL_SANDBOX_EXE);
        record.id = descriptor.id;
        record.name = descriptor.name;
        record.path = test::fixtureBundle("AraFixture");
        record.isolated = true;
        record.clapDescriptor = descriptor;
        plugin = createRemotePlugin(context.clapHost(), record);
        context.initPlugin(plugin);
    }
    void TearDown() override
    {
        BridgeTest::TearDown();
        SandboxConnection::setProgramPath("");
        // The sandbox checks the bridges it hosts against the CLAP rules, as tarnel-host does.
        for (const std::string& line : test::logMessages(runtime() + "/bridge.log"))
            EXPECT_FALSE(line.starts_with("sandbox: CLAP rule broken")) << line;
    }

    Descriptor record;
};

TEST_F(RemotePluginTest, ProcessIsOneRoundTripWithoutAllocatingOrBlocking)
{
    locate();
    activate();
    Block block;
    size_t allocations = 0, locks = 0, rendered = 0;
    for (int n = 0; n < 2000; ++n) {
        block.events.clear();
        const auto value = valueEvent(fixture::kGainId, (n % 100) / 100.0, n % kBlock);
        const auto mod = modEvent(fixture::kModeId, (n % 3) - 1.0, (n * 7) % kBlock);
        block.events.push(value.header);
        block.events.push(mod.header);
        const clap_process_t& process = block.at((n % 20) * kBlock);
        {
            test::RealtimeGuard guard;
            plugin->process(plugin, &process);
            allocations += guard.allocations();
            locks += guard.locks();
        }
        // The plug-in's level meter comes back as an output event of every block it rendered.
        rendered += block.drainLevelReports() ? 1 : 0;
        if (n % 10 == 0)
            plugin->on_main_thread(plugin);
    }
    EXPECT_EQ(allocations, 0u);
    EXPECT_EQ(locks, 0u);
    EXPECT_GT(rendered, 1000u) << "blocks the sandbox rendered within their time";
    deactivate();
}

}  // namespace
}  // namespace bridgetest
}  // namespace tarnel
