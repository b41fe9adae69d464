// The host a bridge sees in the sandbox checks every call it makes against
// the CLAP rules, as tarnel-host checks its plug-ins: the real bridge keeps
// them, and a plug-in that breaks them is reported.
#include "tarnel-sandbox/HostedBridge.h"

#include "bridge/Bridge.h"
#include "common/Log.h"
#include "common/RuntimePaths.h"
#include "support/RunProgram.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace tarnel::sandbox {
namespace {

using Json = nlohmann::json;
using Lines = std::vector<std::string>;
using namespace std::chrono_literals;

// Each test keeps its HostedBridge in a local variable, so the bridge is destroyed before TearDown
// runs and before the loop, pool and channel that it was given.
class HostedBridgeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // HOME has to point into the temporary folder before the runtime folder is made, because
        // that folder is found below it. In the other order the test would write into the user's
        // own files. The last argument replaces a value that is already set.
        setenv("HOME", home.path().c_str(), 1);
        // Where the bridge logs, and the host with it, whichever plug-in runs.
        std::string error;
        ASSERT_TRUE(createRuntimeDir(error)) << error;
        setLogFile(runtimeDir() + "/bridge.log");
    }
    // Runs before the fixture's members are destroyed, so the log path is replaced while the
    // temporary folder still exists.
    void TearDown() override { setLogFile(""); }

    // A brace list made up of pairs that start with a string becomes a JSON object; the plain list
    // of extension names becomes an array.
    static Json createRequest()
    {
        return {{"op", "create"},
                {"plugin",
                 {{"id", "com.pelwick.tarnel.ara.tarnel-fixtures.fixture-gain"},
                  {"name", "Fixture Gain"},
                  {"vendor", "Tarnel Fixtures"},
                  {"version", "1.0.0"},
                  {"path", test::fixtureBundle("AraFixture")}}},
                {"host", {{"name", "workstation"}, {"vendor", ""}, {"url", ""}, {"version", "1"}}},
                {"extensions", {CLAP_EXT_LATENCY, CLAP_EXT_PARAMS, CLAP_EXT_GUI, CLAP_EXT_STATE, CLAP_EXT_TRACK_INFO}}};
    }

    void serve(std::chrono::milliseconds time)
    {
        // The deadline is looked at only between turns of the loop, so a call can outlast `time`
        // by the length of its last turn.
        const auto end = std::chrono::steady_clock::now() + time;
        while (std::chrono::steady_clock::now() < end)
            loop.runOnce(10ms);
    }

    Lines brokenRulesLogged()
    {
        // Reads the whole log each time and keeps the lines in the order written, prefix included.
        // Unlike reportRuleBreaks it needs no living bridge, so it also shows what was broken
        // during destruction.
        Lines broken;
        for (const std::string& line :
             test::logMessages(runtimeDir() + "/bridge.log"))
            if (line.starts_with("sandbox: CLAP rule broken: "))
                broken.push_back(line);
        return broken;
    }

    // Only activate takes something from the channel (the audio block's descriptor).
    static UniqueFd socketEnd()
    {
        // The peer end is closed at once, so a read on the returned end would find the end of the
        // stream instead of waiting for a message.
        int ends[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
        ::close(ends[1]);
        return UniqueFd(ends[0]);
    }

    // Declared first and so destroyed last: the folder outlives every other member.
    test::TempDir home;
    ControlChannel control{socketEnd()};
    host::EventLoop loop;
    AudioPool pool{1};
    // Declared before the callback that fills it. The callback captures the fixture, and each test
    // gets a fixture of its own, so the list starts empty.
    std::vector<Json> notified;
    HostedBridge::Notify notify = [this](Json message) { notified.push_back(std::move(message)); };
};

// No plug-in maker is passed here, so the bridge makes its usual plug-in. Rule breaks are looked
// for after each request and, for those made while it is destroyed, in the log.
TEST_F(HostedBridgeTest, TheBridgeKeepsTheClapRulesOfItsHost)
{
    std::string error;
    std::unique_ptr<HostedBridge> hosted = HostedBridge::create(loop, pool, notify, createRequest(), error);
    ASSERT_TRUE(hosted) << error;
    // A timer registered inside init is refused, so the loop gets time to run before the timers
    // are counted.
    serve(100ms);
    EXPECT_GE(loop.timerCount(), 2u) << "the bridge's tick and its plug-in's run loop";
    const struct {
        const char* op;
        Json request;
    } requests[] = {
        {"paramCount", Json::object()},
        {"paramInfo", {{"index", 0}}},
        {"location", {{"elements", {{{"kind", 1}, {"index", 0}, {"flags", 0}, {"id", "p1"}, {"name", "Song"}}}}}},
        {"trackInfo", {{"info", {{"flags", 1}, {"name", "Vocals"}}}}},
        {"saveState", Json::object()},
        {"renderMode", {{"offline", true}}},
    };
    // All requests go to the same bridge, so each one meets the state the earlier ones left. A
    // reply without "ok" counts as a failure.
    for (const auto& request : requests) {
        SCOPED_TRACE(request.op);
        EXPECT_TRUE(hosted->handle(request.op, request.request, control).value("ok", false));
        serve(40ms);
        EXPECT_EQ(hosted->reportRuleBreaks(), Lines{});
    }
    // The bridge must take its timers back while it is destroyed. One left behind would show in
    // the loop's count and as a line in the log.
    hosted.reset();
    EXPECT_EQ(loop.timerCount(), 0u);
    EXPECT_EQ(brokenRulesLogged(), Lines{});
}

// A plug-in that registers a timer inside init, tells of a new latency
// outside activate, marks its state dirty off the main thread and leaves a
// timer behind when it is destroyed.
struct RuleBreaker {
    // Static, so the pointer that get_extension hands out stays valid whichever instance is
    // destroyed.
    static inline const clap_plugin_timer_support_t kTimers = {[](const clap_plugin_t*, clap_id) {}};

    // Lambdas without captures convert to the C function pointers CLAP wants and find their object
    // through plugin_data. Functions not set here stay null, so this plug-in can be created,
    // called back and destroyed, but not activated.
    explicit RuleBreaker(const clap_host_t* host) : host(host)
    {
        plugin.plugin_data = this;
        plugin.init = [](const clap_plugin_t* p) {
            const clap_host_t* host = self(p).host;
            clap_id id = CLAP_INVALID_ID;
            // The result is ignored, so init still succeeds and the test can go on to the later
            // breaks.
            timers(host)->register_timer(host, 30, &id);
            host->request_callback(host);
            return true;
        };
        // The clap_plugin_t lies inside the object, so the plug-in pointer is dead after this. The
        // timer is deliberately not unregistered first.
        plugin.destroy = [](const clap_plugin_t* p) { delete &self(p); };
        plugin.get_extension = [](const clap_plugin_t*, const char* id) -> const void* {
            return std::strcmp(id, CLAP_EXT_TIMER_SUPPORT) == 0 ? &kTimers : nullptr;
        };
        plugin.on_main_thread = [](const clap_plugin_t* p) {
            const clap_host_t* host = self(p).host;
            clap_id id = CLAP_INVALID_ID;
            // The same call as in init is allowed by now. This is the one timer that is still
            // registered at destroy.
            timers(host)->register_timer(host, 30, &id);
            static_cast<const clap_host_latency_t*>(host->get_extension(host, CLAP_EXT_LATENCY))->changed(host);
            const auto* state = static_cast<const clap_host_state_t*>(host->get_extension(host, CLAP_EXT_STATE));
            // Joined at once, so the captured references stay valid and the break is recorded
            // before on_main_thread returns.
            std::thread([&] { state->mark_dirty(host); }).join();
        };
    }
    static RuleBreaker& self(const clap_plugin_t* p) { return *static_cast<RuleBreaker*>(p->plugin_data); }
    static const clap_host_timer_support_t* timers(const clap_host_t* host)
    {
        return static_cast<const clap_host_timer_support_t*>(host->get_extension(host, CLAP_EXT_TIMER_SUPPORT));
    }

    const clap_host_t* host;
    clap_plugin_t plugin{};
};

TEST_F(HostedBridgeTest, APlugInThatBreaksTheRulesIsReported)
{
    std::string error;
    // The raw pointer is freed by the plug-in's own destroy. The HostLink is not kept: it goes
    // when the maker returns.
    const HostedBridge::PluginMaker makeBreaker = [](const clap_host_t* host, const clap_plugin_descriptor_t*,
                                                     const std::string&, std::unique_ptr<HostLink>) {
        return &(new RuleBreaker(host))->plugin;
    };
    std::unique_ptr<HostedBridge> hosted = HostedBridge::create(loop, pool, notify, createRequest(), error, makeBreaker);
    ASSERT_TRUE(hosted) << error;
    // The loop has not run yet, so only the call made in init can be there.
    EXPECT_EQ(hosted->reportRuleBreaks(),
              Lines{"register_timer called before init returned: the host reads clap_plugin_timer_support.on_timer "
                    "only once init returned, so it would have nowhere to send the event"});
    serve(20ms);
    // Reported in the order of the calls. The break from init is not repeated: each report holds
    // only what came since the one before.
    EXPECT_EQ(hosted->reportRuleBreaks(),
              (Lines{"latency changed called outside activate (an active plug-in requests a restart, an inactive one "
                     "tells its latency in its next activate)",
                     "state mark_dirty called off the main thread; it is for the main thread only"}));
    EXPECT_TRUE(std::none_of(notified.begin(), notified.end(), [](const Json& message) {
        return message.value("op", "") == "latencyChanged" || message.value("op", "") == "stateDirty";
    })) << "a refused call goes no further";
    // The leftover timer can be found only once destroy has returned, and by then there is no
    // bridge to ask, so the log is read. It says 1 timer, not 2, because the one from init was
    // refused.
    hosted.reset();
    const Lines logged = brokenRulesLogged();
    ASSERT_FALSE(logged.empty());
    EXPECT_EQ(logged.back(), "sandbox: CLAP rule broken: 1 timer(s) still registered when destroy returned");
}

}  // namespace
}  // namespace tarnel::sandbox
