// Where a bridge's link to the host mod runs: on the host's main thread,
// through its fd and timer support, where the host offers them, else on the
// one link thread of the process; the hello, the lines and the reconnection
// work the same either way.
#include "BridgeFixture.h"

#include "ipc/LinkThread.h"
#include "support/Threads.h"

namespace tarnel {
namespace {

using namespace bridgetest;

class LinkServingTest : public BridgeTest, public ::testing::WithParamInterface<bool> {
protected:
    bool hostWatchesDescriptors() const { return GetParam(); }

    // Serves the host's main loop until `done`, for at most `limit`.
    bool serveUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 5s)
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            loop.runOnce(10ms);
        }
        return true;
    }
};

TEST_P(LinkServingTest, TheLinkRunsOnTheHostsMainThreadWhereItCanAndOnTheSharedThreadElsewhere)
{
    std::filesystem::create_directories(runtime());
    test::SocketPeer mod(runtime() + "/bridge.sock");
    host::HostHabits habits;
    habits.withoutFdSupport = !hostWatchesDescriptors();
    context.setHabits(habits);
    create();
    ASSERT_TRUE(mod.accept());
    std::string line;
    ASSERT_TRUE(mod.readLine(line));
    EXPECT_NE(line.find(R"("type":"hello")"), std::string::npos) << line;
    EXPECT_EQ(test::threadsNamed(LinkThread::kName), hostWatchesDescriptors() ? 0 : 1);
    const auto registered = [&] {
        for (const std::string& request : hostRequests())
            if (request.starts_with("fd register "))
                return true;
        return false;
    };
    EXPECT_EQ(registered(), hostWatchesDescriptors());

    // A line reaches its handler when the host serves its loop.
    logged();
    mod.write("{\"type\":\"ping\"}\n");
    EXPECT_TRUE(serveUntil([&] { return contains(logged(), "ipc: unknown message type 'ping'"); }));

    // The host mod restarts: the bridge connects again, hello first.
    mod.closeConnection();
    bool again = false;
    EXPECT_TRUE(serveUntil([&] { return again = mod.accept(0ms); }, 5s));
    ASSERT_TRUE(again);
    ASSERT_TRUE(mod.readLine(line));
    EXPECT_NE(line.find(R"("type":"hello")"), std::string::npos) << line;

    context.setPlugin(nullptr);
    context.destroyPlugin(plugin);
    plugin = nullptr;
    EXPECT_EQ(loop.fdCount(context), 0u);
    EXPECT_EQ(loop.timerCount(context), 0u);
    EXPECT_EQ(test::threadsNamed(LinkThread::kName), 0);
    EXPECT_TRUE(mod.clientClosed(1s));
}

INSTANTIATE_TEST_SUITE_P(Hosts, LinkServingTest, ::testing::Bool(), [](const auto& info) {
    return info.param ? std::string("WatchingDescriptors") : std::string("WithoutFdSupport");
});

}  // namespace
}  // namespace tarnel
