// The parameter mirror between the host and the fixture plug-in's real
// instance, with the headless host's context (and its CLAP rule checks) on
// the other side.
#include "bridge/ParamMirror.h"

#include "ara/FixtureParams.h"
#include "common/Log.h"
#include "support/RunProgram.h"
#include "support/TempDir.h"
#include "tarnel-host/EventLists.h"
#include "tarnel-host/HostContext.h"
#include "tarnel-host/RequestLog.h"
#include "vst3host/Vst3Module.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace tarnel {
namespace {

using Lines = std::vector<std::string>;

// Builds a parameter value event that sets the plain (not normalized) value of one parameter,
// `time` samples into the block.
clap_event_param_value_t valueEvent(clap_id id, double value, uint32_t time)
{
    clap_event_param_value_t event{};
    event.header = {sizeof(event), time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
    event.param_id = id;
    // In CLAP, -1 is the wildcard for note, port, channel and key, so the event addresses the
    // parameter as a whole and no single voice.
    event.note_id = event.port_index = event.channel = event.key = -1;
    event.value = value;
    return event;
}

// The modulation counterpart of valueEvent: `amount` is an offset added to the parameter's base
// value and does not replace it.
clap_event_param_mod_t modEvent(clap_id id, double amount, uint32_t time)
{
    clap_event_param_mod_t event{};
    event.header = {sizeof(event), time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_MOD, 0};
    event.param_id = id;
    event.note_id = event.port_index = event.channel = event.key = -1;
    event.amount = amount;
    return event;
}

class ParamMirrorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(requests.open(dir / "requests.log", error)) << error;
        setLogFile(dir / "bridge.log");
        module = Vst3Module::load(test::fixtureBundle("AraFixture"), error);
        ASSERT_TRUE(module) << error;
        instance = Vst3Instance::create(module, error);
        ASSERT_TRUE(instance) << error;
        // The host's calls are a plug-in's: one that has been initialised.
        bare.init = [](const clap_plugin_t*) { return true; };
        bare.get_extension = [](const clap_plugin_t*, const char*) -> const void* { return nullptr; };
        ASSERT_TRUE(context.initPlugin(&bare));
        mirror.init();
        mirror.setInstance(instance.get());
    }

    void TearDown() override
    {
        // Detached before the rule check, so that a host call made while letting go of the
        // instance is still counted.
        mirror.setInstance(nullptr);
        EXPECT_EQ(context.reportRuleBreaks(), Lines{});
        setLogFile("");
    }

    Lines hostRequests()
    {
        // Flushed first, so that the lines written so far are in the file when it is read back.
        requests.flush();
        return test::linesOf(test::readFile(dir / "requests.log"));
    }

    // Declaration order matters: the context takes the request log and the mirror takes the
    // context's host, so each must be built after what it uses and destroyed before it.
    test::TempDir dir;
    host::RequestLog requests;
    host::HostContext context{requests, host::TrackInfo{}, 0.0};
    clap_plugin_t bare{};
    std::shared_ptr<Vst3Module> module;
    std::unique_ptr<Vst3Instance> instance;
    ParamMirror mirror{context.clapHost()};
};

TEST_F(ParamMirrorTest, HostEventsReachTheProcessorTheLanesAndTheController)
{
    host::InputEventList events(8);
    const auto late = valueEvent(fixture::kModeId, 1.6, 700);  // plain 1.6 of 2 steps: step 2
    const auto mod = modEvent(fixture::kLookaheadId, 1.4, 3);
    const auto unknown = valueEvent(77, 0.5, 0);
    // Pushed out of time order (700, 3, 0): the lane changes below come back in the order of the
    // list, not sorted by offset.
    events.push(late.header);
    events.push(mod.header);
    events.push(unknown.header);
    mirror.takeBlock(events.clapList(), nullptr, 512);

    std::vector<LaneParam> lanes;
    mirror.takeLaneChanges([&](const LaneParam& change) { lanes.push_back(change); });
    ASSERT_EQ(lanes.size(), 2u) << "an unknown id is ignored";
    EXPECT_EQ(lanes[0].id, fixture::kModeId);
    EXPECT_EQ(lanes[0].sampleOffset, 511) << "a late event is applied at the block's last sample";
    // 1.6 rounds to step 2, and 2 of 2 steps is 1.0 normalized.
    EXPECT_EQ(lanes[0].value, 1.0);
    EXPECT_EQ(lanes[1].id, fixture::kLookaheadId);
    EXPECT_EQ(lanes[1].sampleOffset, 3);
    EXPECT_EQ(lanes[1].value, 1.0 / 3.0) << "base step 0 plus 1.4 lands on step 1";
    const Lines asked = hostRequests();
    EXPECT_NE(std::find(asked.begin(), asked.end(), "request_callback"), asked.end());

    // The controller is updated here, not in takeBlock, which only asked the host for the
    // callback; reading paramValue before this call would miss the automation.
    EXPECT_FALSE(mirror.serviceMainThread(false));
    EXPECT_EQ(instance->paramValue(fixture::kModeId), 1.0) << "the controller shows the automation";
    EXPECT_EQ(instance->paramValue(fixture::kLookaheadId), 0.0) << "modulation stays out of the controller";

    // 1024 edits without a block in between: 1023 fit, the last is dropped.
    for (int i = 0; i < 1024; ++i)
        mirror.pushEdit({ParamEdit::Perform, fixture::kGainId, 0.5});
    const Lines lines = test::logMessages(dir / "bridge.log");
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "bridge: parameter edit dropped"), 1);
    host::OutputEventQueue out;
    // One block of a single frame, without input events, hands out all the queued edits: their
    // number is not bound by the block's length.
    mirror.takeBlock(nullptr, out.clapList(), 1);
    size_t taken = 0;
    host::ParamOutput event;
    while (out.pop(event))
        ++taken;
    // 1023 delivered and one logged as dropped account for all 1024 pushed.
    EXPECT_EQ(taken, 1023u);
}

}  // namespace
}  // namespace tarnel
