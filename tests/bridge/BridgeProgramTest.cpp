// tarnel-host loading the built tarnel-bridge.clap, which hosts the fixture
// plug-in: what a user sees of the bridge in a real CLAP host process.
#include "ara/FixtureParams.h"
#include "common/Catalog.h"
#include "support/Isolation.h"
#include "support/RunProgram.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace tarnel {
namespace {

const std::string kBridge = TARNEL_BRIDGE_CLAP;
const std::string kGainId = "com.pelwick.tarnel.ara.tarnel-fixtures.fixture-gain";

class BridgeProgramTest : public ::testing::TestWithParam<Isolation> {
protected:
    void SetUp() override
    {
        ASSERT_EQ(test::runProgram("/bin/mkdir", {"-p", runtime()}).exitStatus, 0);
        const std::vector<CatalogEntry> catalog = {
            {kGainId, "Fixture Gain", "Tarnel Fixtures", "1.0.0", test::fixtureBundle("AraFixture"), 1, GetParam()},
            {"com.pelwick.tarnel.ara.tarnel-fixtures.gone", "Gone ARA", "Tarnel Fixtures", "0.1",
             home / "vst3/Gone.vst3", 1, GetParam()},
        };
        ASSERT_TRUE(writeCatalog(runtime() + "/plugins.json", catalog));
    }

    std::string runtime() const { return home / "Library/Application Support/TXQ/mods/tarnel/runtime"; }

    test::ProgramResult host(const std::vector<std::string>& args, std::map<std::string, std::string> env = {})
    {
        std::vector<std::string> all = {kBridge};
        all.insert(all.end(), args.begin(), args.end());
        env.emplace("HOME", home.path());
        return test::runProgram(TARNEL_HOST_EXE, all, env);
    }

    static bool contains(const std::vector<std::string>& lines, const std::string& line)
    {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    test::TempDir home;
};

TEST_P(BridgeProgramTest, ListsTheCatalogue)
{
    const test::ProgramResult list = host({"--list"});
    ASSERT_EQ(list.exitStatus, 0) << list.err;
    EXPECT_EQ(list.out, kGainId + "\tFixture Gain (ARA)\tTarnel Fixtures\t1.0.0\taudio-effect utility stereo ara\t"
                                  "ARA 2: Fixture Gain edits this track's audio clips\n"
                                  "com.pelwick.tarnel.ara.tarnel-fixtures.gone\tGone (ARA)\tTarnel Fixtures\t0.1\t"
                                  "audio-effect utility stereo ara\tARA 2: Gone ARA edits this track's audio clips\n");

    const test::ProgramResult unknown = host({"--plugin", "com.pelwick.tarnel.ara.nothing", "--seconds", "0.1"});
    EXPECT_EQ(unknown.exitStatus, 1);
    EXPECT_NE(unknown.err.find("could not create plug-in 'com.pelwick.tarnel.ara.nothing'"), std::string::npos)
        << unknown.err;
}

// A plug-in whose meter moves in every block reaches the host with it in the
// block, and its controller at the tick: it costs the host a main-thread
// callback now and then, not one a block.
TEST_P(BridgeProgramTest, AMovingMeterAsksForNoCallbackPerBlock)
{
    const std::string log = home / "requests.log";
    const test::ProgramResult run =
        host({"--plugin", kGainId, "--seconds", "1", "--location", "Song/Vocals/Tune", "--log", log});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    const auto requests = test::linesOf(test::readFile(log));
    const auto count = [&](const std::string& start) {
        return std::count_if(requests.begin(), requests.end(),
                             [&](const std::string& line) { return line.starts_with(start); });
    };
    const std::string meter = "param output value id=" + std::to_string(fixture::kLevelId) + " ";
    EXPECT_GT(count(meter), 150) << "1 s of 256-frame blocks: the meter in nearly every one";
    EXPECT_LE(count("request_callback"), 40) << test::readFile(log);
}

TEST_P(BridgeProgramTest, MirrorsAutomationEditsAndAChangedParameterList)
{
    // Gain automated, Reset pressed (the plug-in then puts Gain back by an
    // edit of its own), Mode set to plain 1.6 (step 2, "Mute"), Extras turned
    // on (a new parameter list while playing).
    const std::string log = home / "requests.log";
    const test::ProgramResult run =
        host({"--plugin", kGainId, "--offline", "--seconds", "0.5", "--location", "Song/Vocals/Tune", "--param",
              "0=0.5", "--param", "6=1@0.2", "--param", "9=1@0.25", "--param", "1=1.6@0.3", "--show-params",
              "--log", log});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    const auto shown = test::linesOf(run.out);
    ASSERT_EQ(shown.size(), 12u) << run.out;
    EXPECT_EQ(shown[0], "param 0 Gain flags=0x420 range=0..1 default=0.83333333333333337 value=0.83333333333333337 "
                        "text=0.0 dB");
    EXPECT_EQ(shown[1], "param 1 Mode flags=0x10421 range=0..2 default=0 value=2 text=Mute");
    EXPECT_EQ(shown[11], "param 11 Extra flags=0x420 range=0..1 default=0.5 value=0.5 text=0");

    const auto requests = test::linesOf(test::readFile(log));
    for (const std::string& line : requests)
        EXPECT_FALSE(line.starts_with("CLAP rule broken")) << line;
    const auto begin = std::find(requests.begin(), requests.end(), "param output gesture_begin id=0");
    ASSERT_NE(begin, requests.end());
    // In a sandbox the plug-in's editing and its audio run on two threads, so
    // the gesture may end in a later block, with the meter's values between.
    auto nextOfGain = [&](std::vector<std::string>::const_iterator from) {
        return std::find_if(from, requests.cend(), [](const std::string& line) {
            return line.starts_with("param output") && line.find(" id=0") != std::string::npos;
        });
    };
    const auto value = nextOfGain(begin + 1);
    ASSERT_NE(value, requests.end());
    EXPECT_EQ(*value, "param output value id=0 value=0.83333333333333337 flags=0x0");
    const auto end = nextOfGain(value + 1);
    ASSERT_NE(end, requests.end());
    EXPECT_EQ(*end, "param output gesture_end id=0");
    EXPECT_TRUE(contains(requests, "param output value id=2 value=0 flags=0x2")) << "the meter is not recorded";
    const auto restart = std::find(requests.begin(), requests.end(), "request_restart");
    ASSERT_NE(restart, requests.end());
    const auto rescan = std::find(restart, requests.end(), "params rescan flags=0x8");
    ASSERT_NE(rescan, requests.end()) << "the new list is published after the restart's deactivation";
    EXPECT_NE(std::find(restart, rescan, "deactivate"), rescan);

    const auto bridgeLog = test::logMessages(runtime() + "/bridge.log");
    EXPECT_TRUE(contains(bridgeLog, "bridge: location project Song 'Song' track Song/Vocals 'Vocals' device Song/Vocals/Tune"));
    EXPECT_TRUE(contains(bridgeLog, "bridge: render mode offline"));
    EXPECT_EQ(std::count(bridgeLog.begin(), bridgeLog.end(), "bridge: activated sr=48000 max=256 latency=0"), 2);
    EXPECT_TRUE(contains(bridgeLog, "bridge: parameter list changed, applied when the device restarts"));
    EXPECT_TRUE(contains(bridgeLog, "bridge: parameter list changed, now 12"));
    EXPECT_TRUE(bridgeLog.back().starts_with("bridge: destroyed instance ")) << bridgeLog.back();
}

// A parameter that keeps its id but changes its range (Snap turns Phase into
// 24 steps while playing) is a change the host must forget its knowledge
// for: the bridge asks for a restart and publishes the new description once
// deactivated. tarnel-host checks the rescan against what changed.
TEST_P(BridgeProgramTest, AParameterWhoseRangeChangesIsPublishedAfterARestart)
{
    const std::string log = home / "requests.log";
    const test::ProgramResult run = host({"--plugin", kGainId, "--offline", "--seconds", "0.5", "--param", "10=1@0.2",
                                          "--show-params", "--log", log});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    const auto shown = test::linesOf(run.out);
    ASSERT_EQ(shown.size(), 11u) << run.out;
    EXPECT_EQ(shown[4], "param 4 Phase flags=0x423 range=0..24 default=0 value=0 text=0 deg");
    EXPECT_EQ(shown[10], "param 10 Snap flags=0x10421 range=0..1 default=0 value=1 text=On");

    const auto requests = test::linesOf(test::readFile(log));
    const auto restart = std::find(requests.begin(), requests.end(), "request_restart");
    ASSERT_NE(restart, requests.end());
    const auto rescan = std::find(restart, requests.end(), "params rescan flags=0x8");
    ASSERT_NE(rescan, requests.end());
    EXPECT_NE(std::find(restart, rescan, "deactivate"), rescan) << "published once deactivated";
}

// Hosts read a plug-in's timer and fd support once init returned (the CLAP
// reference host stops a plug-in that registers a timer before), so the
// bridge registers its tick from the main-thread callback it asks for in
// init, and withdraws it before destroy returns. tarnel-host checks that
// and every other CLAP rule in every run.
TEST_P(BridgeProgramTest, RegistersItsTickOnceInitReturnedAndWithdrawsItBeforeDestroyReturns)
{
    const std::string log = home / "requests.log";
    const test::ProgramResult run = host({"--plugin", kGainId, "--seconds", "0.3", "--idle", "0.2", "--log", log});
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(run.err.find("CLAP rule broken"), std::string::npos) << run.err;
    if (GetParam() == Isolation::Process)
        GTEST_SKIP() << "isolated, the tick runs on the sandbox's own loop, not on the workstation's timers";
    const auto requests = test::linesOf(test::readFile(log));
    // The rules this host checks put every registration after init returned.
    const auto init = std::find(requests.begin(), requests.end(), "init");
    const auto tick = std::find_if(init, requests.end(), [](const std::string& line) {
        return line.starts_with("timer register id=") && line.ends_with(" period=30");
    });
    ASSERT_NE(tick, requests.end()) << "the 30 ms tick, registered after init returned";
    const std::string id = tick->substr(18, tick->find(' ', 18) - 18);
    const auto destroy = std::find(tick, requests.end(), "destroy");
    ASSERT_NE(destroy, requests.end());
    EXPECT_NE(std::find(destroy, requests.end(), "timer unregister id=" + id), requests.end());
}

// Plug-ins built on the VST3 SDK's own factory keep the host context in a
// static, and binaries with unique symbols stay loaded after they are
// closed: the context is released only when the process ends, long after
// the host closed the bridge. The bridge's code must still be there then.
TEST_P(BridgeProgramTest, APlugInThatKeepsItsHostContextUntilTheProcessEndsDoesNotEndItBadly)
{
    const test::ProgramResult run =
        host({"--plugin", kGainId, "--offline", "--seconds", "0.1"}, {{"TARNEL_FIXTURE_KEEP_CONTEXT", "1"}});
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    // Isolated, the plug-in is loaded by tarnel-sandbox, which keeps its code to its end anyway.
    if (GetParam() == Isolation::InProcess) {
        EXPECT_TRUE(contains(test::logMessages(runtime() + "/bridge.log"),
                             "vst3: a closed plug-in still holds its host context; " + kBridge + " stays loaded"));
    }
}

TEST_P(BridgeProgramTest, ABundleThatDoesNotLoadLeavesAnEffectThatPassesItsInput)
{
    const std::string log = home / "requests.log";
    const test::ProgramResult run = host({"--plugin", "com.pelwick.tarnel.ara.tarnel-fixtures.gone", "--seconds",
                                          "0.1", "--show-params", "--log", log});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(run.out, "") << "no plug-in, no parameters";
    EXPECT_FALSE(contains(test::linesOf(test::readFile(log)), "plug-in gui x11 not supported"))
        << "no editor is offered without a plug-in";
    const auto bridgeLog = test::logMessages(runtime() + "/bridge.log");
    EXPECT_TRUE(std::any_of(bridgeLog.begin(), bridgeLog.end(), [&](const std::string& line) {
        return line.starts_with("bridge: running without ARA plug-in: " + (home / "vst3/Gone.vst3") + ": ");
    }));
}

INSTANTIATE_TEST_SUITE_P(Modes, BridgeProgramTest, test::kBothIsolations, test::isolationName);

}  // namespace
}  // namespace tarnel
