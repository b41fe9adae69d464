// Hosting the fixture effect through Vst3Instance, checked against the
// plug-in's own call log and its predictable signal.
#include "vst3host/Vst3Instance.h"

#include "ara/FixtureParams.h"
#include "common/Log.h"
#include "support/RealtimeGuard.h"
#include "support/RunProgram.h"
#include "support/TempDir.h"
#include "vst3host/ComponentHandler.h"
#include "vst3host/Vst3Module.h"

#include "pluginterfaces/gui/iplugview.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <sstream>

namespace tarnel {
namespace {

using namespace tarnel::fixture;
using test::readFile;

// Loads built fixture bundles through Vst3Instance and compares what the plug-in and the bridge
// write down with what the host was meant to do. SetUp directs both logs to files in a temporary
// folder before a bundle is loaded, and make() turns a bundle name into an instance. calls() and
// logged() read their log and empty it, so a comparison covers just the time since the last read;
// tests therefore drain the log after setup steps they don't want to check. Rendered audio is
// compared with outputSample, which gives the expected value from the absolute sample position and
// the parameter values.
class Vst3InstanceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The last argument overwrites a value inherited from the shell, so the plug-in writes to
        // this test's file and not to another.
        setenv("TARNEL_FIXTURE_LOG", callLogPath.c_str(), 1);
        setLogFile(logPath);
    }
    void TearDown() override
    {
        unsetenv("TARNEL_FIXTURE_LOG");
        // One test sets this variable and removes it itself; removing it here too keeps it from
        // leaking into later tests should that one end early.
        unsetenv("TARNEL_FIXTURE_VIOLATIONS");
        setLogFile("");
    }

    // Failures are reported with EXPECT and a null result, because gtest's ASSERT macros return
    // without a value and so can't be used in a function that returns one. Each call replaces
    // module, so the fixture holds just the last bundle loaded.
    std::unique_ptr<Vst3Instance> make(const std::string& bundle = "AraFixture")
    {
        std::string error;
        module = Vst3Module::load(test::fixtureBundle(bundle), error);
        EXPECT_TRUE(module) << error;
        if (!module)
            return nullptr;
        auto instance = Vst3Instance::create(module, error);
        EXPECT_TRUE(instance) << error;
        return instance;
    }

    // What the plug-in was asked since the last call.
    std::vector<std::string> calls()
    {
        const auto lines = test::linesOf(readFile(callLogPath));
        // Emptied after the read, so that the next call returns only newer lines.
        test::writeFile(callLogPath, "");
        return lines;
    }
    std::vector<std::string> logged()
    {
        const auto lines = test::logMessages(logPath);
        test::writeFile(logPath, "");
        return lines;
    }

    // The order of these members matters: the two paths are built from dir, which must be
    // initialised first. Destruction runs the other way, so the module is let go before the folder
    // that holds its logs.
    test::TempDir dir;
    std::string callLogPath = dir / "calls.log";
    std::string logPath = dir / "bridge.log";
    std::shared_ptr<Vst3Module> module;
};

TEST_F(Vst3InstanceTest, FindsTheControllerTheWayThePlugInIsBuilt)
{
    struct Case {
        const char* bundle;
        // The word used in the creation message. "no" also marks the case in which the
        // controller's initialize is expected to fail.
        const char* kind;
        size_t parameters;
        std::vector<std::string> calls;
        bool editor;
    };
    // With a separate controller both halves are initialised, connected to each other, and the
    // component's state is handed to the controller so that the two agree. The single-component
    // build is one object: one initialize, no connection and no state to pass on.
    const Case cases[] = {
        // The factory learns its host first; loaded for no one who could
        // serve it, the context has no run loop.
        {"AraFixture", "separate", kParamCount,
         {"factory.setHostContext host=Tarnel run loop no", "component.initialize", "controller.initialize",
          "controller.setComponentHandler set", "component.connect", "controller.connect", "component.getState",
          "controller.setComponentState"},
         true},
        {"AraFixtureSingle", "single-component", kParamCount,
         {"factory.setHostContext host=Tarnel run loop no", "component.initialize",
          "controller.setComponentHandler set"},
         true},
        // A controller that fails to initialise is released, not terminated.
        {"AraFixtureBrokenController", "no", 0,
         {"factory.setHostContext host=Tarnel run loop no", "component.initialize", "controller.initialize"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bundle);
        auto instance = make(c.bundle);
        ASSERT_TRUE(instance);
        const auto lines = logged();
        // An empty log has to stop the test here, since back() on an empty vector is undefined.
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), std::string("vst3: instance created, ") + c.kind + " controller, "
                                    + std::to_string(c.parameters) + " parameters");
        // Searched for in the whole log, because the failure is logged before the closing creation
        // message.
        const bool failed = std::find(lines.begin(), lines.end(), "vst3: controller initialize failed") != lines.end();
        EXPECT_EQ(failed, std::string(c.kind) == "no");
        // Read before the editor is created, so the expected list ends with the setup of the
        // instance.
        EXPECT_EQ(calls(), c.calls);
        EXPECT_EQ(instance->params().size(), c.parameters);
        Steinberg::IPlugView* editor = instance->createEditor();
        EXPECT_EQ(editor != nullptr, c.editor);
        if (editor)
            editor->release();
        instance.reset();
        // Throws away what the editor and the teardown logged; otherwise these lines would show up
        // in the next bundle's list.
        calls();
    }
}

// The instance is prepared first so that its destructor has something running to stop. Processing
// ends before the component is deactivated, the two halves are disconnected before either is
// terminated, and the controller goes before the component. Without a usable controller just the
// component's steps remain.
TEST_F(Vst3InstanceTest, TearsDownInOrder)
{
    struct Case {
        const char* bundle;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {"AraFixture",
         {"component.setProcessing 0", "component.setActive 0", "component.disconnect", "controller.disconnect",
          "controller.setComponentHandler null", "controller.terminate", "component.terminate"}},
        {"AraFixtureSingle",
         {"component.setProcessing 0", "component.setActive 0", "controller.setComponentHandler null",
          "component.terminate"}},
        {"AraFixtureBrokenController", {"component.setProcessing 0", "component.setActive 0", "component.terminate"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bundle);
        auto instance = make(c.bundle);
        std::string error;
        ASSERT_TRUE(instance->prepare(48000, 256, 2, error)) << error;
        // Drops the calls of creation and prepare, leaving those of reset() alone to compare.
        calls();
        instance.reset();
        EXPECT_EQ(calls(), c.calls);
    }
}

TEST_F(Vst3InstanceTest, PreparesMainBusesAndKeepsTheSideChainOff)
{
    auto instance = make();
    calls();
    std::string error;
    ASSERT_TRUE(instance->prepare(48000, 256, 1, error)) << error;
    EXPECT_TRUE(instance->prepared);
    // One channel gives the main input and the output the arrangement 0x80000, while the side
    // chain, input bus 1, stays at 0x3 and is switched off explicitly with state=0. Setup,
    // arrangements and bus activation all come before setActive, and setProcessing comes last.
    const std::vector<std::string> first = {
        "component.setupProcessing mode=0 size=0 block=256 rate=48000",
        "component.setBusArrangements in=0x80000,0x3 out=0x80000",
        "component.activateBus dir=0 index=0 state=1",
        "component.activateBus dir=0 index=1 state=0",
        "component.activateBus dir=1 index=0 state=1",
        "component.setActive 1",
        "controller.notify Activated rate=48000",
        "component.setProcessing 1",
    };
    EXPECT_EQ(calls(), first);
    EXPECT_EQ(logged().back(), "vst3: prepared sr=48000 block=256, 2 in and 1 out buses, latency 0");
    EXPECT_EQ(instance->paramText(kHostRateId, instance->paramValue(kHostRateId)), "48000");

    // Again, offline and stereo: the running instance is stopped first.
    instance->offline = true;
    // offline is set before this call because prepare passes it on: the mode goes from 0 to 2. Two
    // channels now turn the main buses from 0x80000 to 0x3.
    ASSERT_TRUE(instance->prepare(44100, 1024, 2, error)) << error;
    std::vector<std::string> second = {
        "component.setProcessing 0",
        "component.setActive 0",
        "component.setupProcessing mode=2 size=0 block=1024 rate=44100",
        "component.setBusArrangements in=0x3,0x3 out=0x3",
    };
    const auto again = calls();
    // Only the first four calls are compared, so there must be at least four; with fewer, the
    // range below would run past the end.
    ASSERT_GE(again.size(), second.size());
    EXPECT_EQ(std::vector<std::string>(again.begin(), again.begin() + static_cast<long>(second.size())), second);
}

TEST_F(Vst3InstanceTest, SuspendsOnlyWhatRuns)
{
    auto instance = make();
    calls();
    // The result tells whether anything was stopped. With nothing prepared, both suspend and
    // unprepare leave the plug-in alone.
    EXPECT_FALSE(instance->suspend());
    instance->unprepare();
    EXPECT_EQ(calls(), std::vector<std::string>{});

    std::string error;
    ASSERT_TRUE(instance->prepare(48000, 128, 2, error));
    calls();
    EXPECT_TRUE(instance->suspend());
    EXPECT_FALSE(instance->prepared);
    EXPECT_EQ(calls(), (std::vector<std::string>{"component.setProcessing 0", "component.setActive 0"}));
    // Resuming repeats neither setupProcessing, the arrangements nor the bus activation: what
    // prepare configured outlasts the suspension, and only the active and processing states are
    // switched back on.
    instance->resume();
    EXPECT_TRUE(instance->prepared);
    EXPECT_EQ(calls(), (std::vector<std::string>{"component.setActive 1", "controller.notify Activated rate=48000",
                                                 "component.setProcessing 1"}));
}

// Renders one block into two caller channels.
struct Block {
    // Filled with 9, so that a sample process() never wrote can be told from silence and from
    // signal.
    explicit Block(int frames) : left(static_cast<size_t>(frames), 9.0f), right(static_cast<size_t>(frames), 9.0f) {}
    std::vector<float> left;
    std::vector<float> right;
    // Must stay below the vectors, whose storage it points into. A copied Block would still point
    // at the buffers of the one it was copied from, so pass it by reference.
    float* channels[2] = {left.data(), right.data()};
    int frames() const { return static_cast<int>(left.size()); }
};

TEST_F(Vst3InstanceTest, RendersTheSignalWithSampleAccurateChanges)
{
    auto instance = make();
    std::string error;
    ASSERT_TRUE(instance->prepare(48000, 256, 2, error));
    TransportInfo transport;
    const int64_t start = 48000;

    // Queued at 1000 for a 256-frame block: lands on its last sample.
    const double quieter = (-6.0 - kMinGainDb) / (kMaxGainDb - kMinGainDb);
    // Values are queued normalised to 0..1: quieter is -6 dB as a fraction of the range from
    // kMinGainDb to kMaxGainDb.
    instance->queueParam(kGainId, 1000, quieter);
    // Two changes at one offset: the second counts.
    instance->queueParam(kPhaseId, 0, 0.5);
    instance->queueParam(kPhaseId, 0, 0.25);
    Block block(256);
    instance->process(block.channels, 2, block.frames(), start, transport);
    for (int i = 0; i < block.frames(); ++i) {
        // The offset 1000 is pulled back to 255, so samples 0 to 254 keep the default gain and
        // sample 255 alone is quieter. The phase is 0.25 from sample 0 on, as 0.5 was replaced at
        // the same offset.
        const double gain = i < 255 ? kDefaultGain : quieter;
        const float expected = outputSample(start + i, 48000, gain, 0, 0, 0.25);
        ASSERT_FLOAT_EQ(block.left[static_cast<size_t>(i)], expected) << i;
        ASSERT_FLOAT_EQ(block.right[static_cast<size_t>(i)], expected) << i;
    }

    // The meter comes back once.
    std::vector<std::pair<uint32_t, double>> reported;
    instance->takeOutputParams([&](uint32_t id, double value) { reported.emplace_back(id, value); });
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0].first, kLevelId);
    EXPECT_NEAR(reported[0].second, 0.25, 0.01);
    // Taking the values also removes them: the second call adds nothing, and the size stays 1.
    instance->takeOutputParams([&](uint32_t id, double value) { reported.emplace_back(id, value); });
    EXPECT_EQ(reported.size(), 1u);

    // The changes were used once: the next block plays at the new values.
    Block next(128);
    // The signal depends on the absolute position, so this block has to start where the last one
    // ended, at 48000 + 256 = 48256.
    instance->process(next.channels, 2, next.frames(), start + 256, transport);
    for (int i = 0; i < next.frames(); ++i)
        ASSERT_FLOAT_EQ(next.left[static_cast<size_t>(i)], outputSample(start + 256 + i, 48000, quieter, 0, 0, 0.25));
}

TEST_F(Vst3InstanceTest, SilenceWithoutCallingThePlugIn)
{
    auto instance = make();
    TransportInfo transport;
    std::vector<std::pair<uint32_t, double>> reported;
    const auto collect = [&](uint32_t id, double value) { reported.emplace_back(id, value); };

    Block unprepared(64);
    instance->process(unprepared.channels, 2, 64, 0, transport);
    EXPECT_EQ(unprepared.left, std::vector<float>(64, 0.0f));

    std::string error;
    ASSERT_TRUE(instance->prepare(48000, 256, 2, error));
    // One frame more than the 256 prepared for. The whole block is silenced; it is neither cut to
    // 256 frames nor rendered in pieces.
    Block tooLong(257);
    instance->process(tooLong.channels, 2, 257, 0, transport);
    EXPECT_EQ(tooLong.left, std::vector<float>(257, 0.0f));
    EXPECT_EQ(tooLong.right, std::vector<float>(257, 0.0f));
    instance->takeOutputParams(collect);
    EXPECT_TRUE(reported.empty()) << "the plug-in did not run, so it reported nothing";
}

TEST_F(Vst3InstanceTest, MatchesCallerChannelsToTheMainOutput)
{
    TransportInfo transport;
    std::string error;
    // Mono bus, two caller channels: both get the signal.
    auto mono = make();
    ASSERT_TRUE(mono->prepare(44100, 64, 1, error));
    Block both(64);
    mono->process(both.channels, 2, 64, 0, transport);
    EXPECT_EQ(both.left, both.right);
    EXPECT_FLOAT_EQ(both.left[10], outputSample(10, 44100, kDefaultGain, 0, 0, 0));

    // Stereo bus, one caller channel: the right channel goes to scratch.
    auto stereo = make();
    ASSERT_TRUE(stereo->prepare(44100, 64, 2, error));
    Block one(64);
    stereo->process(one.channels, 1, 64, 0, transport);
    EXPECT_FLOAT_EQ(one.left[10], outputSample(10, 44100, kDefaultGain, 0, 0, 0));
    // Still the 9 of the constructor: a channel beyond the count passed in is not written to, even
    // though the bus has two.
    EXPECT_EQ(one.right, std::vector<float>(64, 9.0f));
}

TEST_F(Vst3InstanceTest, ListsAndConvertsParameters)
{
    auto instance = make();
    // Compared as a whole, so the number of parameters and their order count as well as their
    // fields.
    const std::vector<Vst3Param> expected = {
        {kGainId, "Gain", "dB", 0, kDefaultGain, true, false, false, false, false},
        {kModeId, "Mode", "", kModeSteps, 0.0, true, false, false, true, false},
        {kLevelId, "Level", "", 0, 0.0, false, true, false, false, false},
        {kLookaheadId, "Lookahead", "samples", kLookaheadSteps, 0.0, true, false, false, false, false},
        {kPhaseId, "Phase", "deg", 0, 0.0, true, false, false, false, true},
        {kHostRateId, "Host Rate", "Hz", 0, 0.0, false, true, true, false, false},
        {kResetId, "Reset", "", 1, 0.0, false, false, false, false, false},
        {kClipGainId, "Clip Gain", "dB", 0, kDefaultGain, false, false, false, false, false},
        {kClipReverseId, "Clip Reverse", "", 1, 0.0, false, false, false, false, false},
        {kExtrasId, "Extras", "", 1, 0.0, true, false, false, true, false},
        {kSnapId, "Snap", "", 1, 0.0, true, false, false, true, false},
    };
    EXPECT_EQ(instance->params(), expected);

    struct Case {
        uint32_t id;
        double value;
        const char* text;
    };
    const Case cases[] = {
        {kGainId, kDefaultGain, "0.0"},
        {kGainId, (-6.0 - kMinGainDb) / (kMaxGainDb - kMinGainDb), "-6.0"},
        {kModeId, 0.5, "Invert"},
        {kModeId, 1.0, "Mute"},
        {kLookaheadId, 2.0 / 3.0, "128"},
    };
    // Each value goes to text and back. This works to 1e-9 because the texts chosen lose nothing
    // to rounding: -6 dB is written as exactly "-6.0", and 2/3 of the lookahead range as "128".
    for (const Case& c : cases) {
        EXPECT_EQ(instance->paramText(c.id, c.value), c.text);
        const auto parsed = instance->paramFromText(c.id, c.text);
        ASSERT_TRUE(parsed) << c.text;
        EXPECT_NEAR(*parsed, c.value, 1e-9) << c.text;
    }
    EXPECT_FALSE(instance->paramFromText(kModeId, "Sideways"));
    EXPECT_FALSE(instance->paramFromText(kGainId, "\xFF"));  // not UTF-8: nothing to parse

    instance->setParamValue(kModeId, 1.0);
    EXPECT_EQ(instance->paramValue(kModeId), 1.0);

    // An instance without a controller still answers, with neutral results. "0.0" is a text the
    // working controller parsed above, so here it fails for want of a controller and not because
    // of the text.
    auto bare = make("AraFixtureBrokenController");
    EXPECT_TRUE(bare->params().empty());
    EXPECT_EQ(bare->paramText(kGainId, 0.5), "");
    EXPECT_FALSE(bare->paramFromText(kGainId, "0.0"));
    EXPECT_EQ(bare->paramValue(kGainId), 0.0);
}

TEST_F(Vst3InstanceTest, ForwardsEditsAndRestarts)
{
    auto instance = make();
    std::vector<ParamEdit> edits;
    std::vector<int> restarts;
    instance->onEdit = [&](const ParamEdit& edit) { edits.push_back(edit); };
    instance->onRestart = [&](int flags) { restarts.push_back(flags); };
    logged();

    instance->setParamValue(kResetId, 1.0);
    // Setting kResetId makes the fixture edit another parameter, the gain, as one complete
    // gesture. The size is asserted because the entries are indexed below.
    ASSERT_EQ(edits.size(), 3u);
    EXPECT_EQ(edits[0].kind, ParamEdit::Begin);
    EXPECT_EQ(edits[1].kind, ParamEdit::Perform);
    EXPECT_EQ(edits[1].id, kGainId);
    EXPECT_EQ(edits[1].value, kDefaultGain);
    EXPECT_EQ(edits[2].kind, ParamEdit::End);
    // Only Perform carries a value; End leaves it at 0.
    EXPECT_EQ(edits[2].value, 0.0);

    // A new lookahead changes the latency: the plug-in asks for a restart,
    // and the processor reports the new latency once it has the value.
    std::string error;
    ASSERT_TRUE(instance->prepare(48000, 256, 2, error));
    logged();
    instance->setParamValue(kLookaheadId, 1.0 / 3.0);
    EXPECT_EQ(restarts, std::vector<int>{8});
    EXPECT_EQ(logged(), std::vector<std::string>{"vst3: restartComponent 0x8"});
    // setParamValue reached the controller alone. The processor learns of the value through the
    // queue, which process() delivers, so latency() is read after a block: 1/3 of the range gives
    // 64 samples.
    instance->queueParam(kLookaheadId, 0, 1.0 / 3.0);
    Block block(32);
    instance->process(block.channels, 2, 32, 0, TransportInfo{});
    EXPECT_EQ(instance->latency(), 64u);
}

// IComponentHandler2: a state the controller calls dirty and its wish for
// its editor reach the owner; group edits are accepted.
TEST_F(Vst3InstanceTest, ForwardsADirtyStateAndTheWishForAnEditor)
{
    auto instance = make();
    int dirty = 0;
    int editorWishes = 0;
    instance->onDirty = [&] { ++dirty; };

    // The fixture keeps its editor's size in its state: a new size makes it dirty.
    Steinberg::IPtr<Steinberg::IPlugView> view = Steinberg::owned(instance->createEditor());
    ASSERT_TRUE(view);
    Steinberg::ViewRect size(0, 0, 500, 300);
    EXPECT_EQ(view->onSize(&size), Steinberg::kResultOk);
    EXPECT_EQ(dirty, 1);
    EXPECT_EQ(view->onSize(&size), Steinberg::kResultOk);
    EXPECT_EQ(dirty, 1) << "the same size again changes nothing";
    // Releases the view while the instance it came from still exists.
    view = nullptr;
    const auto told = calls();
    EXPECT_NE(std::find(told.begin(), told.end(), "controller.setDirty told"), told.end());

    // A second handler for the same instance lets the test make the plug-in's calls itself; they
    // arrive at the same callbacks.
    auto handler = makeHostObject<ComponentHandler>(instance.get());
    Steinberg::FUnknownPtr<Steinberg::Vst::IComponentHandler2> extended(
        static_cast<Steinberg::Vst::IComponentHandler*>(handler.get()));
    ASSERT_TRUE(extended);
    // The counters run on from case to case, so the order matters: dirty starts at 1 from the
    // resize above and reaches 2 with setDirty(true). onOpenEditor is installed inside the fourth
    // case, which leaves the third without an owner to ask.
    const struct {
        const char* call;
        std::function<Steinberg::tresult()> make;
        Steinberg::tresult result;
        int dirty;
        int editorWishes;
    } cases[] = {
        {"setDirty(false): nothing to tell", [&] { return extended->setDirty(false); }, Steinberg::kResultOk, 1, 0},
        {"setDirty(true)", [&] { return extended->setDirty(true); }, Steinberg::kResultOk, 2, 0},
        {"requestOpenEditor without an owner who can", [&] { return extended->requestOpenEditor("editor"); },
         Steinberg::kResultFalse, 2, 0},
        {"requestOpenEditor", [&] {
             instance->onOpenEditor = [&] { ++editorWishes; };
             return extended->requestOpenEditor("editor");
         },
         Steinberg::kResultOk, 2, 1},
        {"requestOpenEditor of another view", [&] { return extended->requestOpenEditor("parameters"); },
         Steinberg::kResultFalse, 2, 1},
        {"startGroupEdit", [&] { return extended->startGroupEdit(); }, Steinberg::kResultOk, 2, 1},
        {"finishGroupEdit", [&] { return extended->finishGroupEdit(); }, Steinberg::kResultOk, 2, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        EXPECT_EQ(c.make(), c.result);
        EXPECT_EQ(dirty, c.dirty);
        EXPECT_EQ(editorWishes, c.editorWishes);
    }
}

TEST_F(Vst3InstanceTest, StateTravelsBetweenInstances)
{
    std::string error;
    auto source = make();
    ASSERT_TRUE(source->prepare(48000, 64, 2, error));
    source->queueParam(kGainId, 0, 0.3);
    source->queueParam(kModeId, 0, 0.5);
    source->queueParam(kPhaseId, 0, 0.125);
    Block block(64);
    // Queued values reach the component only with a block, so it must be rendered before the state
    // is saved.
    source->process(block.channels, 2, 64, 0, TransportInfo{});

    std::vector<uint8_t> componentState;
    std::vector<uint8_t> controllerState;
    ASSERT_TRUE(source->saveState(componentState, controllerState));
    EXPECT_FALSE(componentState.empty());
    EXPECT_FALSE(controllerState.empty());

    auto target = make();
    calls();
    ASSERT_TRUE(target->loadState(componentState, controllerState));
    // The component comes first, then the controller is given the component's state, and last its
    // own.
    EXPECT_EQ(calls(), (std::vector<std::string>{"component.setState ok", "controller.setComponentState",
                                                 "controller.setState ok"}));
    EXPECT_DOUBLE_EQ(target->paramValue(kGainId), 0.3);
    EXPECT_DOUBLE_EQ(target->paramValue(kModeId), 0.5);
    ASSERT_TRUE(target->prepare(48000, 64, 2, error));
    Block copy(64);
    target->process(copy.channels, 2, 64, 0, TransportInfo{});
    // Exact equality holds because the source's changes were all at offset 0 and both blocks start
    // at position 0, so every sample was rendered with the same values.
    EXPECT_EQ(copy.left, block.left);

    // No controller state: the controller's setState is not called.
    calls();
    ASSERT_TRUE(target->loadState(componentState, {}));
    EXPECT_EQ(calls(), (std::vector<std::string>{"component.setState ok", "controller.setComponentState"}));
    // A state the component refuses fails and goes no further.
    EXPECT_FALSE(target->loadState({1, 2, 3}, controllerState));
    // The controller was passed valid data, yet it isn't called: a refusal by the component ends
    // the load before the controller could drift away from it.
    EXPECT_EQ(calls(), std::vector<std::string>{"component.setState refused"});

    // A single-component plug-in has no separate controller state.
    auto single = make("AraFixtureSingle");
    ASSERT_TRUE(single->saveState(componentState, controllerState));
    EXPECT_FALSE(componentState.empty());
    // The vector still held the first plug-in's controller state, so this also shows that
    // saveState clears what it has nothing to write to.
    EXPECT_TRUE(controllerState.empty());
}

TEST_F(Vst3InstanceTest, BindsThroughTheEntryPointThePlugInOffers)
{
    struct Case {
        const char* bundle;
        uint32_t roles;
        const char* call;
    };
    // known is 7 in both role cases, while assigned follows the request: 7 for all roles, 1 for
    // the playback renderer. The single-component build is bound through the call that takes no
    // roles.
    const Case cases[] = {
        {"AraFixture", kAraAllRoles, "component.bindToDocumentControllerWithRoles known=7 assigned=7"},
        {"AraFixture", kAraPlaybackRenderer, "component.bindToDocumentControllerWithRoles known=7 assigned=1"},
        {"AraFixtureSingle", kAraPlaybackRenderer, "component.bindToDocumentController"},
    };
    // Binding to no controller breaks an ARA rule on purpose: the fixture
    // reports it and refuses, and the test goes on.
    setenv("TARNEL_FIXTURE_VIOLATIONS", "log", 1);
    for (const Case& c : cases) {
        auto instance = make(c.bundle);
        calls();
        // The fixture has no document controller yet, so it binds to none.
        EXPECT_EQ(instance->bindAra(nullptr, c.roles), nullptr);
        EXPECT_EQ(calls(), (std::vector<std::string>{
                               c.call, "violation: component.bindToDocumentController: unknown document controller"}));
    }
    unsetenv("TARNEL_FIXTURE_VIOLATIONS");
}

TEST_F(Vst3InstanceTest, AudioThreadNeitherAllocatesNorLocks)
{
    auto instance = make();
    std::string error;
    ASSERT_TRUE(instance->prepare(48000, 512, 2, error));
    Block block(512);
    TransportInfo transport;
    transport.playing = true;
    double level = 0;
    // Created after the instance and the buffers, whose allocations are allowed and must not be
    // counted.
    test::RealtimeGuard guard;
    for (int n = 0; n < 2000; ++n) {
        for (uint32_t id : {kGainId, kPhaseId})
            instance->queueParam(id, n % 512, 0.5 + (n % 50) / 100.0);
        instance->queueParam(kModeId, 0, n % 2 ? 0.5 : 0.0);  // normal or inverted, never muted
        // Lengths run from 64 to 64 + 448 = 512, the prepared maximum. Some offsets lie beyond
        // their block, such as 449 in the 64 frames of n = 449, so late changes are covered too.
        instance->process(block.channels, 2, 64 + n % 449, n * 512, transport);
        instance->takeOutputParams([&](uint32_t, double value) { level = value; });
    }
    EXPECT_EQ(guard.allocations(), 0u);
    EXPECT_EQ(guard.locks(), 0u);
    // Shows that the plug-in really ran; a loop that produced only silence could pass the two
    // checks above without testing anything.
    EXPECT_GT(level, 0.0);
}

}  // namespace
}  // namespace tarnel
