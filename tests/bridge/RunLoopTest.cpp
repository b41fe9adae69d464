// The run loops the bridge serves for its plug-in, in-process, on hosts of
// the headless host's kind (with its CLAP rule checks) sharing one main loop:
// the one the plug-in's factory gets with the host context, served by one
// bridge of the module at a time, and the host's fd and timer support shared
// by a bridge's run loops.
#include "BridgeFixture.h"

#include "bridge/HostRunLoop.h"
#include "tarnel-host/MainLoop.h"

#include <unistd.h>

namespace tarnel {
namespace {

using namespace bridgetest;
using Lines = std::vector<std::string>;

class RunLoopTest : public BridgeTest {
protected:
    void SetUp() override
    {
        setenv("TARNEL_FIXTURE_LOG", (dir / "calls.log").c_str(), 1);
        context.setLogPrefix("first: ");
        other.setLogPrefix("second: ");
        loop.add(context);
        loop.add(other);
        BridgeTest::SetUp();
    }

    void TearDown() override
    {
        if (second)
            destroy(other, second);
        if (plugin)
            destroy(context, plugin);
        EXPECT_EQ(other.reportRuleBreaks(), Lines{});
        BridgeTest::TearDown();
        loop.remove(context);
        loop.remove(other);
        unsetenv("TARNEL_FIXTURE_LOG");
    }

    const clap_plugin_t* createSecond()
    {
        second = createBridgePlugin(other.clapHost(), &descriptor, test::fixtureBundle("AraFixture"));
        other.initPlugin(second);
        other.setPlugin(second);
        return second;
    }

    void destroy(host::HostContext& host, const clap_plugin_t*& which)
    {
        host.setPlugin(nullptr);
        host.destroyPlugin(which);
        which = nullptr;
    }

    // Runs the main loop: callbacks, timers, descriptors.
    void serve(std::chrono::milliseconds time)
    {
        const auto end = std::chrono::steady_clock::now() + time;
        while (std::chrono::steady_clock::now() < end)
            loop.runOnce(10ms);
    }

    // The id of the plug-in's own 40 ms timer on the host whose lines start
    // with `who` (its latest), or "".
    static std::string pluginTimer(const Lines& log, const std::string& who)
    {
        const std::string start = who + "timer register id=";
        std::string id;
        for (const std::string& line : log) {
            if (line.starts_with(start) && line.ends_with(" period=40"))
                id = line.substr(start.size(), line.find(' ', start.size()) - start.size());
        }
        return id;
    }

    static long count(const Lines& log, const std::string& line)
    {
        return std::count(log.begin(), log.end(), line);
    }

    Lines allRequests()
    {
        requests.flush();
        return test::linesOf(test::readFile(dir / "requests.log"));
    }

    host::HostContext other{requests, host::TrackInfo{}, 0.0};
    const clap_plugin_t* second = nullptr;
    host::MainLoop loop;
};

TEST_F(RunLoopTest, ThePlugInsRunLoopIsServedByOneBridgeAtATimeAndMovesOnWhenItGoes)
{
    create();
    context.setPlugin(plugin);
    createSecond();
    EXPECT_EQ(loop.timerCount(), 0u) << "nothing reaches a host inside init";

    serve(300ms);
    Lines log = allRequests();
    const std::string served = pluginTimer(log, "first: ");
    ASSERT_FALSE(served.empty()) << test::readFile(dir / "requests.log");
    EXPECT_EQ(pluginTimer(log, "second: "), "") << "one bridge serves it";
    EXPECT_GT(count(log, "first: timer fire id=" + served), 0);

    // The serving bridge goes: before its destroy returns, the other one
    // has taken the plug-in's timer over and the first has nothing left.
    destroy(context, plugin);
    EXPECT_EQ(loop.timerCount(context), 0u);
    EXPECT_EQ(loop.fdCount(context), 0u);
    EXPECT_EQ(context.reportRuleBreaks(), Lines{});
    const std::string moved = pluginTimer(allRequests(), "second: ");
    ASSERT_FALSE(moved.empty());
    serve(200ms);
    EXPECT_GT(count(allRequests(), "second: timer fire id=" + moved), 0);

    // The last one goes, and the module with it: the plug-in takes its timer
    // back in ModuleExit, when nothing serves it any more.
    destroy(other, second);
    EXPECT_EQ(loop.timerCount(), 0u);
    EXPECT_EQ(loop.fdCount(), 0u);
    EXPECT_EQ(other.reportRuleBreaks(), Lines{});

    Lines runLoopCalls;
    for (const std::string& line : test::linesOf(test::readFile(dir / "calls.log"))) {
        if (line.starts_with("factory.setHostContext") || line.starts_with("factory.runLoop") ||
            line.starts_with("violation"))
            runLoopCalls.push_back(line);
    }
    EXPECT_EQ(runLoopCalls, (Lines{"factory.setHostContext host=Tarnel run loop yes", "factory.runLoop timer registered",
                                   "factory.runLoop first tick", "factory.runLoop timer unregistered"}));
    for (const std::string& line : allRequests())
        EXPECT_EQ(line.find("CLAP rule broken"), std::string::npos) << line;
}

// A plug-in may give its editor's frame and its factory's run loop the same
// descriptor: the host hears of it once, and each run loop of its own events.
TEST_F(RunLoopTest, RunLoopsSharingADescriptorRegisterItWithTheHostOnce)
{
    create();
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    const int fd = pipeFds[0];
    Lines heard;
    const auto events = [&heard](const std::string& name) {
        return HostRunLoop::Events{[&heard, name](int) { heard.push_back(name + " fd"); },
                                   [&heard, name](uint64_t) { heard.push_back(name + " timer"); }};
    };
    {
        HostRunLoop shared(context.clapHost());
        ASSERT_TRUE(shared.available());
        HostRunLoop::Client frame(shared, events("frame"));
        {
            HostRunLoop::Client module(shared, events("module"));
            ASSERT_TRUE(frame.addFd(fd));
            ASSERT_TRUE(module.addFd(fd));
            EXPECT_EQ(loop.fdCount(context), 1u);
            uint64_t frameTimer = 0, moduleTimer = 0;
            ASSERT_TRUE(frame.addTimer(50, frameTimer));
            ASSERT_TRUE(module.addTimer(40, moduleTimer));
            shared.onFd(fd);
            EXPECT_TRUE(shared.onTimer(static_cast<clap_id>(moduleTimer)));
            EXPECT_FALSE(shared.onTimer(static_cast<clap_id>(moduleTimer + frameTimer + 1)));
            EXPECT_EQ(heard, (Lines{"frame fd", "module fd", "module timer"}));
            frame.removeFd(fd);
            EXPECT_EQ(loop.fdCount(context), 1u) << "still watched for the other";
        }
        EXPECT_EQ(loop.fdCount(context), 0u) << "a run loop that goes takes its own along";
        EXPECT_EQ(loop.timerCount(context), 1u) << "the other's timer stays";
    }
    EXPECT_EQ(loop.timerCount(context), 0u);
    close(pipeFds[0]);
    close(pipeFds[1]);
}

}  // namespace
}  // namespace tarnel
