// The run loops the bridge serves for its plug-in, in-process, on hosts of
// the headless host's kind (with its CLAP rule checks) sharing one main loop:
// the one the plug-in's factory gets with the host context, served by one
// bridge of the module at a time, and the host's fd and timer support shared
// by a bridge's run loops.
#include "BridgeFixture.h"

#include "bridge/HostRunLoop.h"
#include "tarnel-host/MainLoop.h"

#include <cstring>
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
};

TEST_F(RunLoopTest, ThePlugInsRunLoopIsServedByOneBridgeAtATimeAndMovesOnWhenItGoes)
{
    create();
    context.setPlugin(plugin);
    createSecond();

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

// A host of the kind that takes request_callback and never calls
// on_main_thread, and reads nothing of the plug-in after init on its own:
// it records what the plug-in registers and whether init was running.
struct DeafHost {
    DeafHost();
    static DeafHost& of(const clap_host_t* host) { return *static_cast<DeafHost*>(host->host_data); }
    void note(const std::string& what) { calls.push_back(insideInit ? what + " inside init" : what); }

    clap_host_t host{};
    bool insideInit = false;
    Lines calls;
    std::vector<clap_id> timers;
    std::vector<int> fds;
    clap_id nextId = 1;
};

const clap_host_timer_support_t kDeafTimers = {
    [](const clap_host_t* host, uint32_t period, clap_id* id) {
        DeafHost& self = DeafHost::of(host);
        *id = self.nextId++;
        self.timers.push_back(*id);
        self.note("timer " + std::to_string(period));
        return true;
    },
    [](const clap_host_t* host, clap_id id) {
        std::erase(DeafHost::of(host).timers, id);
        return true;
    },
};

const clap_host_posix_fd_support_t kDeafFds = {
    [](const clap_host_t* host, int fd, clap_posix_fd_flags_t) {
        DeafHost::of(host).fds.push_back(fd);
        DeafHost::of(host).note("fd");
        return true;
    },
    [](const clap_host_t*, int, clap_posix_fd_flags_t) { return true; },
    [](const clap_host_t* host, int fd) {
        std::erase(DeafHost::of(host).fds, fd);
        return true;
    },
};

DeafHost::DeafHost()
{
    host.clap_version = CLAP_VERSION;
    host.host_data = this;
    host.name = "deaf";
    host.vendor = host.url = host.version = "";
    host.get_extension = [](const clap_host_t*, const char* id) -> const void* {
        if (std::strcmp(id, CLAP_EXT_TIMER_SUPPORT) == 0)
            return &kDeafTimers;
        if (std::strcmp(id, CLAP_EXT_POSIX_FD_SUPPORT) == 0)
            return &kDeafFds;
        return nullptr;
    };
    host.request_restart = host.request_process = host.request_callback = [](const clap_host_t*) {};
}

// The tick and the plug-in's run loop start at the first main-thread call
// after init, whichever it is, once, and leave with the bridge.
TEST_F(RunLoopTest, TheTickStartsAtTheFirstMainThreadCallAfterInitWhicheverItIs)
{
    const auto extension = [](const clap_plugin_t* bridge, const char* id) {
        return bridge->get_extension(bridge, id);
    };
    const struct {
        const char* name;
        std::function<void(const clap_plugin_t*)> call;
    } firstCalls[] = {
        {"activate", [](const clap_plugin_t* bridge) { bridge->activate(bridge, kRate, 1, kBlock); }},
        {"on_main_thread", [](const clap_plugin_t* bridge) { bridge->on_main_thread(bridge); }},
        {"params count",
         [&](const clap_plugin_t* bridge) {
             static_cast<const clap_plugin_params_t*>(extension(bridge, CLAP_EXT_PARAMS))->count(bridge);
         }},
        {"latency get",
         [&](const clap_plugin_t* bridge) {
             static_cast<const clap_plugin_latency_t*>(extension(bridge, CLAP_EXT_LATENCY))->get(bridge);
         }},
        {"state save",
         [&](const clap_plugin_t* bridge) {
             MemoryOut out;
             static_cast<const clap_plugin_state_t*>(extension(bridge, CLAP_EXT_STATE))->save(bridge, &out.stream);
         }},
        {"track-info changed",
         [&](const clap_plugin_t* bridge) {
             static_cast<const clap_plugin_track_info_t*>(extension(bridge, CLAP_EXT_TRACK_INFO))->changed(bridge);
         }},
        {"gui get_size",
         [&](const clap_plugin_t* bridge) {
             uint32_t width = 0, height = 0;
             static_cast<const clap_plugin_gui_t*>(extension(bridge, CLAP_EXT_GUI))->get_size(bridge, &width, &height);
         }},
    };
    for (const auto& first : firstCalls) {
        SCOPED_TRACE(first.name);
        DeafHost deaf;
        const clap_plugin_t* bridge = createBridgePlugin(&deaf.host, &descriptor, test::fixtureBundle("AraFixture"));
        deaf.insideInit = true;
        ASSERT_TRUE(bridge->init(bridge));
        deaf.insideInit = false;
        EXPECT_EQ(deaf.calls, Lines{}) << "nothing reaches the host inside init";
        first.call(bridge);
        first.call(bridge);
        EXPECT_EQ(std::count(deaf.calls.begin(), deaf.calls.end(), "timer 30"), 1) << "the tick, once";
        EXPECT_EQ(std::count(deaf.calls.begin(), deaf.calls.end(), "timer 40"), 1) << "the plug-in's run loop";
        if (std::string(first.name) == "activate")
            bridge->deactivate(bridge);
        bridge->destroy(bridge);
        EXPECT_EQ(deaf.timers, std::vector<clap_id>{});
        EXPECT_EQ(deaf.fds, std::vector<int>{});
    }
}

// A plug-in may give its editor's frame and its factory's run loop the same
// descriptor: the host hears of it once, and each run loop of its own events.
TEST_F(RunLoopTest, RunLoopsSharingADescriptorRegisterItWithTheHostOnce)
{
    create();
    // The bridge's own tick and its plug-in's run loop have theirs already.
    const size_t timers = loop.timerCount(context);
    const size_t fds = loop.fdCount(context);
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
            EXPECT_EQ(loop.fdCount(context), fds + 1);
            uint64_t frameTimer = 0, moduleTimer = 0;
            ASSERT_TRUE(frame.addTimer(50, frameTimer));
            ASSERT_TRUE(module.addTimer(40, moduleTimer));
            shared.onFd(fd);
            EXPECT_TRUE(shared.onTimer(static_cast<clap_id>(moduleTimer)));
            EXPECT_FALSE(shared.onTimer(static_cast<clap_id>(moduleTimer + frameTimer + 1)));
            EXPECT_EQ(heard, (Lines{"frame fd", "module fd", "module timer"}));
            frame.removeFd(fd);
            EXPECT_EQ(loop.fdCount(context), fds + 1) << "still watched for the other";
        }
        EXPECT_EQ(loop.fdCount(context), fds) << "a run loop that goes takes its own along";
        EXPECT_EQ(loop.timerCount(context), timers + 1) << "the other's timer stays";
    }
    EXPECT_EQ(loop.timerCount(context), timers);
    close(pipeFds[0]);
    close(pipeFds[1]);
}

}  // namespace
}  // namespace tarnel
