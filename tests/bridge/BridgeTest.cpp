// The bridge in-process: lifecycle, the audio path, the parameter mirror,
// state and bounces.
#include "BridgeFixture.h"

namespace tarnel {
namespace {

using namespace bridgetest;

// The order carries the test: activating before the location is known shows the mixer prepared on
// its own, and the location alone must then prepare the plug-in. The log compared at the end
// records the same sequence.
TEST_F(BridgeTest, InitialisesPrivatelyAndOffersItsExtensions)
{
    Bridge& bridge = create();
    struct stat info{};
    ASSERT_EQ(stat(runtime().c_str(), &info), 0);
    // The mask drops the file type bits that stat puts in the same field, leaving the permissions.
    // 0700 gives group and others nothing.
    EXPECT_EQ(info.st_mode & 0777, 0700u) << "the folder of the trusted socket is the user's alone";
    EXPECT_EQ(bridge.identity().instanceId().size(), 32u) << "made at init";

    const char* offered[] = {CLAP_EXT_AUDIO_PORTS,      CLAP_EXT_RENDER, CLAP_EXT_LATENCY,
                             CLAP_EXT_STATE,            CLAP_EXT_TRACK_INFO, CLAP_EXT_TRACK_INFO_COMPAT,
                             CLAP_EXT_PROJECT_LOCATION, CLAP_EXT_PARAMS, CLAP_EXT_GUI,
                             CLAP_EXT_TIMER_SUPPORT,    CLAP_EXT_POSIX_FD_SUPPORT};
    for (const char* id : offered)
        EXPECT_NE(plugin->get_extension(plugin, id), nullptr) << id;
    // An id the bridge does not know must give null, since a host takes any other pointer as a
    // table of functions to call.
    EXPECT_EQ(plugin->get_extension(plugin, "clap.params.draft"), nullptr);

    const auto* ports = static_cast<const clap_plugin_audio_ports_t*>(plugin->get_extension(plugin, CLAP_EXT_AUDIO_PORTS));
    clap_audio_port_info_t port{};
    ASSERT_TRUE(ports->get(plugin, 0, false, &port));
    EXPECT_EQ(port.id, 1u);
    EXPECT_STREQ(port.name, "Output");
    EXPECT_EQ(port.channel_count, 2u);
    EXPECT_STREQ(port.port_type, "stereo");
    // CLAP_INVALID_ID tells the host not to pass one buffer as both input and output. The port is
    // stereo and the first at index 0 of the outputs.
    EXPECT_EQ(port.in_place_pair, CLAP_INVALID_ID);
    // Index 1 on the input side is one past the single port, so the call must report false.
    EXPECT_FALSE(ports->get(plugin, 1, true, &port));

    // Unbound: activation prepares the mixer but not the plug-in.
    activate();
    EXPECT_FALSE(bridge.hosted().instance()->prepared);
    EXPECT_TRUE(bridge.player().prepared());
    locate();
    EXPECT_TRUE(bridge.hosted().instance()->prepared) << "binding prepares an activated instance";
    const auto* render = static_cast<const clap_plugin_render_t*>(plugin->get_extension(plugin, CLAP_EXT_RENDER));
    render->set(plugin, CLAP_RENDER_OFFLINE);
    // Setting the same mode a second time must be silent: the expected log below holds one "render
    // mode offline" line, not two.
    render->set(plugin, CLAP_RENDER_OFFLINE);
    deactivate();
    EXPECT_FALSE(bridge.hosted().instance()->prepared);
    // Copied before the plug-in goes, because the bridge and the string it hands out end with it,
    // and the last expected line still needs the id.
    const std::string id = bridge.identity().instanceId();
    context.destroyPlugin(plugin);
    plugin = nullptr;

    const auto lines = logged();
    const std::string bundle = test::fixtureBundle("AraFixture");
    const std::vector<std::string> expected = {
        std::string("bridge ") + kVersion + ": init in host tarnel-host " + kVersion + ", instance " + id,
        "bridge: activated sr=48000 max=480 latency=0",
        "bridge: location project project-1 'Song' track track-1 'Vocals' device ",
        "bridge: ARA instance ready (project location), document " + bundle + "|project-1 has 1 tracks",
        "bridge: render mode offline",
        "bridge: destroyed instance " + id,
    };
    // Only lines that start with "bridge" are compared, so what others log does not matter. The
    // comparison is exact and ordered: a bridge line added, dropped or reworded on this path must
    // be changed in the expected list too.
    std::vector<std::string> ours;
    for (const std::string& line : lines)
        if (line.starts_with("bridge"))
            ours.push_back(line);
    EXPECT_EQ(ours, expected);
}

// The path lies in the test's own folder and nothing is put there, so the load fails and the
// bridge has to go on without a plug-in.
TEST_F(BridgeTest, RunsWithoutAPlugInWhenTheBundleDoesNotLoad)
{
    const std::string missing = dir / "Gone.vst3";
    Bridge& bridge = create(missing);
    EXPECT_EQ(plugin->get_extension(plugin, CLAP_EXT_GUI), nullptr);
    // Parameters stay offered even with no plug-in. A state loaded later can bring one in, and the
    // host is then asked to rescan its parameters, as AStateLoadsOnlyACataloguedBundle checks.
    EXPECT_NE(plugin->get_extension(plugin, CLAP_EXT_PARAMS), nullptr);
    EXPECT_FALSE(bridge.ensureInstance("edit request"));
    // Checked up to the colon and blank after the path: what follows is the reason for the failed
    // load, which the test leaves open.
    EXPECT_TRUE(bridge.helloJson().find("\"error\":\"" + missing + ": ") != std::string::npos) << bridge.helloJson();

    // It still processes: the input passes through.
    activate();
    Block block;
    plugin->process(plugin, &block.at(0));
    // Compared exactly, not within a tolerance, because passing through must not alter the
    // samples. Frame 479 on the other channel is the last of the 480, so a copy that stops short
    // shows.
    EXPECT_EQ(block.out[0][10], inputSample(0, 10));
    EXPECT_EQ(block.out[1][479], inputSample(1, 479));
    const auto lines = logged();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
        return line.starts_with("bridge: running without ARA plug-in: " + missing + ": ");
    }));
}

TEST_F(BridgeTest, ClipsPlayTheRenderingAndTheInputPassesElsewhere)
{
    Bridge& bridge = playing();
    // Eight blocks of 480 frames cover samples 0 to 3839, the first 80 ms. The clip begins just
    // after sample 960, so both the input and the rendering are met.
    for (int64_t start = 0; start < 8 * kBlock; start += kBlock) {
        Block block;
        plugin->process(plugin, &block.at(start));
        // A level report shows that the plug-in rendered this block. It comes even for the first
        // two blocks, which lie before the clip; the fallback in the next test gives none.
        EXPECT_TRUE(block.drainLevelReports());
        for (int c = 0; c < 2; ++c)
            for (uint32_t i = 0; i < kBlock; ++i)
                ASSERT_FLOAT_EQ(block.out[c][i], expectedSample(c, start + i)) << "sample " << start + i << " ch " << c;
    }
    // Without this the loop above could pass with the input merely copied through. Sample 1500 is
    // at 31.25 ms, inside the clip.
    EXPECT_NE(expectedSample(0, 1500), inputSample(0, 1500)) << "the clip is audible";

    // A mono output: the one channel carries the left rendering.
    Block mono(1);
    // Sample 960 is where the clip is about to begin, so this block is the rendering from its
    // second frame on.
    plugin->process(plugin, &mono.at(960));
    for (uint32_t i = 0; i < kBlock; ++i)
        ASSERT_FLOAT_EQ(mono.out[0][i], expectedSample(0, 960 + i)) << i;
    // The clip overlaps no other, so it plays without any additional lane, and the count leaves
    // out the one it plays on.
    EXPECT_EQ(bridge.hosted().laneCount(), 0u);
}

// One thread holds the render lock while the test plays blocks, first in real time and then
// offline. The gate mutex decides when that thread lets go.
TEST_F(BridgeTest, ABusyRenderLockGivesTheFallbackInRealTimeAndWaitsOffline)
{
    Bridge& bridge = playing();
    // Another thread holds rendering off until the gate opens.
    const auto holdRendering = [&bridge](std::mutex& gate, std::atomic<bool>& held) {
        // The thread runs on after this lambda returns. It refers to the test's own gate, flag and
        // bridge, so it has to be joined before any of them goes.
        return std::thread([&] {
            const std::unique_lock<std::mutex> render = bridge.hosted().holdRendering();
            // Set after the lock is taken, so whoever sees the flag true knows that rendering is
            // held. The thread then stops at the gate, and the render lock is released when the
            // function ends.
            held = true;
            std::lock_guard<std::mutex> wait(gate);
        });
    };
    std::mutex gate;
    // Locked before the holder starts. With an open gate the holder would run straight through and
    // give the render lock back before a block is played.
    std::unique_lock<std::mutex> release(gate);
    std::atomic<bool> held{false};
    std::thread holder = holdRendering(gate, held);
    while (!held)
        std::this_thread::sleep_for(1ms);

    // Real time: silence inside the clip, the input outside, the plug-in untouched.
    Block block;
    plugin->process(plugin, &block.at(0));
    Block inside;
    // Block 2 is samples 960 to 1439, or 20 to 30 ms.
    plugin->process(plugin, &inside.at(kBlock * 2));
    // The first block lies outside the clip and its output is the input either way, so the missing
    // report is what shows that the plug-in was not called.
    EXPECT_FALSE(block.drainLevelReports());
    EXPECT_FALSE(inside.drainLevelReports());
    ASSERT_EQ(inside.out[1][0], inputSample(1, kBlock * 2)) << "the clip starts just after 20 ms";
    for (uint32_t i = 0; i < kBlock; ++i) {
        ASSERT_EQ(block.out[0][i], inputSample(0, i));
        if (i > 0) {
            ASSERT_EQ(inside.out[1][i], 0.0f) << "the rest of 20..30 ms lies inside the clip";
        }
    }
    release.unlock();
    // Joined before going on, so the render lock is free again and the thread object can take the
    // second holder.
    holder.join();

    // Offline: the block waits for the lock and then renders.
    static_cast<const clap_plugin_render_t*>(plugin->get_extension(plugin, CLAP_EXT_RENDER))
        ->set(plugin, CLAP_RENDER_OFFLINE);
    release.lock();
    // Reset before the second holder starts. Left true from the first round, it would let the wait
    // below pass before the lock is taken.
    held = false;
    holder = holdRendering(gate, held);
    while (!held)
        std::this_thread::sleep_for(1ms);
    Block offline;
    std::atomic<bool> done{false};
    // The offline block needs a thread of its own: it blocks until the holder lets go, and this
    // thread is the one that opens the gate.
    std::thread audio([&] {
        plugin->process(plugin, &offline.at(kBlock * 3));
        done = true;
    });
    std::this_thread::sleep_for(100ms);
    // A fallback would have returned long before the 100 ms are over and set the flag, so a false
    // flag means the block is still waiting.
    EXPECT_FALSE(done) << "an offline block never falls back";
    // The gate must open before the joins: the audio thread waits for the render lock, whose
    // holder waits for the gate.
    release.unlock();
    audio.join();
    holder.join();
    // The report and the exact samples together show that the waiting block was rendered and did
    // not get the silence a real-time block would have.
    EXPECT_TRUE(offline.drainLevelReports());
    for (uint32_t i = 0; i < kBlock; ++i)
        ASSERT_FLOAT_EQ(offline.out[0][i], expectedSample(0, kBlock * 3 + i)) << i;
}

// Feeds the audio path from both sides, host events and controller edits, and counts allocations
// and blocking locks in the process call alone.
TEST_F(BridgeTest, ProcessNeitherAllocatesNorBlocksUnderParameterTraffic)
{
    Bridge& bridge = playing();
    // One block serves the whole loop and is made outside the guard, so its own buffers are not
    // counted.
    Block block;
    size_t allocations = 0, locks = 0;
    for (int n = 0; n < 4000; ++n) {
        block.events.clear();
        // Gain climbs from 0.00 to 0.99 in steps of 0.01 and starts again, while the modulation of
        // Mode goes through -1, 0 and 1. For n = 250 that is a Gain of 0.50 and a modulation of 0.
        const auto value = valueEvent(fixture::kGainId, (n % 100) / 100.0, n % kBlock);
        const auto mod = modEvent(fixture::kModeId, (n % 3) - 1.0, (n * 7) % kBlock);
        block.events.push(value.header);
        block.events.push(mod.header);
        // Runs 80 times in the 4000 blocks. Reset makes the plug-in edit Gain itself, so the queue
        // from the controller to the audio side is in use as well.
        if (n % 50 == 0)
            bridge.hosted().instance()->setParamValue(fixture::kResetId, 1.0);  // an edit gesture from the controller
        // The position loops over 20 blocks, the first 200 ms of the song, so blocks with and
        // without the clip alternate and the song position jumps back. The process structure is
        // filled in here to keep that work out of the count.
        const clap_process_t& process = block.at((n % 20) * kBlock);
        {
            // The inner braces end the guard right after process. Draining the reports and the
            // main-thread turn below are free to allocate.
            test::RealtimeGuard guard;
            plugin->process(plugin, &process);
            allocations += guard.allocations();
            locks += guard.locks();
        }
        block.drainLevelReports();
        // Up to ten blocks of host values gather between two turns, and the audio side must take
        // them in without allocating.
        if (n % 10 == 0)
            plugin->on_main_thread(plugin);  // hands host values to the controller
    }
    EXPECT_EQ(allocations, 0u);
    EXPECT_EQ(locks, 0u);
}

// Checks what the host sees of the controller's parameters: the list with its flags and ranges,
// the texts in both directions, and the stepped values.
TEST_F(BridgeTest, ParametersMirrorFlagsValuesAndTexts)
{
    Bridge& bridge = create();
    const auto* params = static_cast<const clap_plugin_params_t*>(plugin->get_extension(plugin, CLAP_EXT_PARAMS));
    ASSERT_EQ(params->count(plugin), static_cast<uint32_t>(fixture::kParamCount));

    struct InfoCase {
        uint32_t index;
        const char* name;
        uint32_t flags;
        double max;
        double defaultValue;
    };
    const uint32_t automatable = CLAP_PARAM_IS_AUTOMATABLE | CLAP_PARAM_IS_MODULATABLE;
    // The controller works in 0 to 1, the host in plain values. A stepped parameter therefore has
    // its last step as maximum: Mode runs 0, 1, 2 and Lookahead 0 to 3, while the others keep 0 to
    // 1.
    const InfoCase infos[] = {
        {fixture::kGainId, "Gain", automatable, 1.0, fixture::kDefaultGain},
        {fixture::kModeId, "Mode", CLAP_PARAM_IS_STEPPED | CLAP_PARAM_IS_ENUM | automatable, 2.0, 0.0},
        {fixture::kLevelId, "Level", CLAP_PARAM_IS_READONLY, 1.0, 0.0},
        {fixture::kLookaheadId, "Lookahead", CLAP_PARAM_IS_STEPPED | automatable, 3.0, 0.0},
        {fixture::kPhaseId, "Phase", CLAP_PARAM_IS_PERIODIC | automatable, 1.0, 0.0},
        {fixture::kHostRateId, "Host Rate", CLAP_PARAM_IS_HIDDEN | CLAP_PARAM_IS_READONLY, 1.0, 0.0},
        {fixture::kResetId, "Reset", CLAP_PARAM_IS_STEPPED, 1.0, 0.0},
    };
    for (const InfoCase& c : infos) {
        clap_param_info_t info{};
        ASSERT_TRUE(params->get_info(plugin, c.index, &info)) << c.name;
        // In the fixture a parameter's id equals its place in the list, so one number serves for
        // both the lookup and the check.
        EXPECT_EQ(info.id, c.index);
        EXPECT_STREQ(info.name, c.name);
        EXPECT_EQ(info.flags, c.flags) << c.name;
        EXPECT_EQ(info.min_value, 0.0);
        EXPECT_EQ(info.max_value, c.max) << c.name;
        EXPECT_DOUBLE_EQ(info.default_value, c.defaultValue) << c.name;
    }
    clap_param_info_t none{};
    // The count itself is the first index past the end and must be refused.
    EXPECT_FALSE(params->get_info(plugin, fixture::kParamCount, &none));

    struct TextCase {
        clap_id id;
        double plain;
        const char* text;
    };
    const TextCase texts[] = {
        {fixture::kGainId, fixture::kDefaultGain, "0.0 dB"},  // the units get a blank before them
        {fixture::kGainId, 0.75, "-6.0 dB"},
        {fixture::kModeId, 1.0, "Invert"},
        {fixture::kLookaheadId, 2.0, "128 samples"},
        {fixture::kPhaseId, 0.5, "180 deg"},
    };
    for (const TextCase& c : texts) {
        char display[64];
        ASSERT_TRUE(params->value_to_text(plugin, c.id, c.plain, display, sizeof(display))) << c.text;
        EXPECT_STREQ(display, c.text);
        // Starts at a value outside every range used here, so a call that reports success without
        // writing the result is caught.
        double back = -1.0;
        ASSERT_TRUE(params->text_to_value(plugin, c.id, c.text, &back)) << c.text;
        EXPECT_NEAR(back, c.plain, 1e-9) << c.text;
    }
    // Four bytes hold three characters and the terminator, so "-6.0 dB" is cut to "-6." and still
    // counts as a success. With a size of 0 not even the terminator fits, and the call must fail.
    char tiny[4];
    EXPECT_TRUE(params->value_to_text(plugin, fixture::kGainId, 0.75, tiny, sizeof(tiny)));
    EXPECT_STREQ(tiny, "-6.");
    EXPECT_FALSE(params->value_to_text(plugin, fixture::kGainId, 0.75, tiny, 0));
    EXPECT_FALSE(params->value_to_text(plugin, 99, 0.5, tiny, sizeof(tiny)));
    double value = 0.0;
    // No step of Mode has this text. It must be refused, not turned into some nearest step.
    EXPECT_FALSE(params->text_to_value(plugin, fixture::kModeId, "Sideways", &value));
    EXPECT_FALSE(params->get_value(plugin, 99, &value));

    // Stepped values: the controller's 0.5 of Mode is step 1 to the host.
    bridge.hosted().instance()->setParamValue(fixture::kModeId, 0.5);
    ASSERT_TRUE(params->get_value(plugin, fixture::kModeId, &value));
    // Mode's last step is 2, so 0.5 times 2 gives step 1, the one whose text is "Invert".
    EXPECT_EQ(value, 1.0);
}

TEST_F(BridgeTest, ControllerEditsBecomeGesturesAndListChangesWaitForARestart)
{
    Bridge& bridge = playing();
    // Each call hands over the requests gathered so far and forgets them. This one clears away
    // what the setup caused, so the check below sees the edit's request alone.
    hostRequests();
    bridge.hosted().instance()->setParamValue(fixture::kResetId, 1.0);  // the plug-in puts Gain back itself
    // The edit waits in a queue that process or a flush empties. A host that is not processing
    // would not fetch it otherwise, hence the request.
    EXPECT_TRUE(contains(hostRequests(), "params request_flush"));
    Block block;
    plugin->process(plugin, &block.at(0));
    std::vector<std::string> seen;
    host::ParamOutput event;
    // Other parameters may report in the same block, so the events are filtered to Gain. Their
    // order is kept, because the value must lie between the begin and the end of the gesture.
    while (block.outEvents.pop(event))
        if (event.paramId == fixture::kGainId)
            seen.push_back(std::to_string(event.type) + " " + std::to_string(event.flags) + " " +
                           std::to_string(event.value));
    const std::vector<std::string> expected = {
        std::to_string(CLAP_EVENT_PARAM_GESTURE_BEGIN) + " 0 0.000000",
        std::to_string(CLAP_EVENT_PARAM_VALUE) + " 0 " + std::to_string(fixture::kDefaultGain),
        std::to_string(CLAP_EVENT_PARAM_GESTURE_END) + " 0 0.000000",
    };
    EXPECT_EQ(seen, expected);

    // A new parameter list while active: the host is asked for a restart and
    // gets the new list once the bridge is deactivated.
    logged();
    bridge.hosted().instance()->setParamValue(fixture::kExtrasId, 1.0);
    plugin->on_main_thread(plugin);
    // The main-thread turn has seen the change, but the host still works with the old list, so the
    // published count must not move yet.
    EXPECT_EQ(bridge.params().count(), static_cast<uint32_t>(fixture::kParamCount));
    EXPECT_TRUE(contains(hostRequests(), "request_restart"));
    EXPECT_TRUE(contains(logged(), "bridge: parameter list changed, applied when the device restarts"));
    deactivate();
    // The held-back list is applied in a main-thread turn after the deactivation.
    plugin->on_main_thread(plugin);
    EXPECT_EQ(bridge.params().count(), static_cast<uint32_t>(fixture::kMaxParamCount));
    // Kept in a variable because reading the requests empties them.
    const auto requestsSeen = hostRequests();
    EXPECT_TRUE(contains(requestsSeen, "params rescan flags=0x8"));
    // CLAP allows the whole list to change only while the plug-in is inactive. The test host notes
    // breaches of such rules, and an empty list shows that the rescan did not come early.
    EXPECT_EQ(context.reportRuleBreaks(), std::vector<std::string>{}) << "the new list waited for the deactivation";
    EXPECT_TRUE(contains(logged(), "bridge: parameter list changed, now 12"));
}

// A parameter whose step count changes under the same id is republished
// like a new list: at once while inactive, after a restart while active.
TEST_F(BridgeTest, AParameterWhoseStepsChangeIsRepublishedWithEverythingElse)
{
    Bridge& bridge = create();
    const auto* params = static_cast<const clap_plugin_params_t*>(plugin->get_extension(plugin, CLAP_EXT_PARAMS));
    // Reads the maximum from the published info, which is what the host goes by, not from the
    // controller, which already has the new steps.
    auto phaseMax = [&] {
        clap_param_info_t info{};
        EXPECT_TRUE(params->get_info(plugin, fixture::kPhaseId, &info));
        return info.max_value;
    };
    hostRequests();
    // Snap turns Phase from a continuous 0 to 1 into steps, so its maximum becomes
    // kPhaseSnapSteps. The number of parameters stays the same, so comparing counts would miss it.
    bridge.hosted().instance()->setParamValue(fixture::kSnapId, 1.0);
    plugin->on_main_thread(plugin);
    EXPECT_EQ(phaseMax(), fixture::kPhaseSnapSteps);
    auto requests = hostRequests();
    EXPECT_TRUE(contains(requests, "params rescan flags=0x8"));
    EXPECT_FALSE(contains(requests, "request_restart")) << "an inactive plug-in needs no restart";

    activate();
    bridge.hosted().instance()->setParamValue(fixture::kSnapId, 0.0);
    plugin->on_main_thread(plugin);
    // Now active: the controller is back at a continuous Phase, yet the published maximum must
    // stay until the deactivation below.
    EXPECT_EQ(phaseMax(), fixture::kPhaseSnapSteps) << "the host keeps the old range until the restart";
    requests = hostRequests();
    EXPECT_TRUE(contains(requests, "request_restart"));
    EXPECT_FALSE(contains(requests, "params rescan flags=0x8"));
    deactivate();
    plugin->on_main_thread(plugin);
    EXPECT_EQ(phaseMax(), 1.0);
    EXPECT_TRUE(contains(hostRequests(), "params rescan flags=0x8"));
}

// CLAP lets a plug-in report a new latency only from inside activate: the
// active bridge asks for a restart, and an inactive one waits for its next
// activation to tell the host.
TEST_F(BridgeTest, ANewLatencyIsToldOnlyInsideActivate)
{
    Bridge& bridge = playing();
    const auto* latency = static_cast<const clap_plugin_latency_t*>(plugin->get_extension(plugin, CLAP_EXT_LATENCY));
    // Automation of Lookahead: the processor takes it in the block, the
    // controller on the main thread, which then reports the new latency.
    auto automate = [&](double steps) {
        Block block;
        const auto event = valueEvent(fixture::kLookaheadId, steps);
        block.events.push(event.header);
        plugin->process(plugin, &block.at(0));
    };
    hostRequests();
    automate(1.0);  // 64 samples
    plugin->on_main_thread(plugin);
    // Two turns: the value reaches the controller in the first, and the latency it reports in
    // answer is dealt with by the second at the latest.
    plugin->on_main_thread(plugin);
    // The bridge knows the new figure already, while the host has been asked for no more than a
    // restart.
    EXPECT_EQ(bridge.latency(), 64u);
    auto requests = hostRequests();
    EXPECT_TRUE(contains(requests, "request_restart"));
    EXPECT_FALSE(contains(requests, "latency changed"));
    // The test plays the host's part here and carries out the restart that was requested.
    deactivate();
    activate();
    EXPECT_TRUE(contains(hostRequests(), "latency changed")) << "told while being activated";
    EXPECT_EQ(latency->get(plugin), 64u);

    // Changed in the last block before a deactivation, noticed afterwards.
    automate(2.0);  // 128 samples
    // No main-thread turn comes between the block and the deactivation, so the controller still
    // has to learn of the 128 samples while the bridge is inactive.
    deactivate();
    plugin->on_main_thread(plugin);
    plugin->on_main_thread(plugin);
    EXPECT_EQ(bridge.latency(), 128u);
    requests = hostRequests();
    EXPECT_FALSE(contains(requests, "latency changed")) << "an inactive plug-in waits for its activation";
    // A restart would be pointless for an inactive plug-in: its next activation tells the host
    // anyway.
    EXPECT_FALSE(contains(requests, "request_restart"));
    activate();
    EXPECT_TRUE(contains(hostRequests(), "latency changed"));
    EXPECT_EQ(latency->get(plugin), 128u);
}

// A render lock job runs with the plug-in suspended. Afterwards it is prepared again only if it
// was before, so a job on an inactive bridge must not leave it prepared.
TEST_F(BridgeTest, RenderLockJobsSuspendAndRestoreOnlyPreparedInstances)
{
    Bridge& bridge = create();
    locate();
    bool ran = false;
    bridge.hosted().renderLock()([&] {
        ran = true;
        EXPECT_FALSE(bridge.hosted().instance()->prepared);
    });
    // Checked right after the call, so the job has to run before the call returns and cannot be
    // put off.
    EXPECT_TRUE(ran);
    EXPECT_FALSE(bridge.hosted().instance()->prepared) << "nothing was prepared, nothing is prepared after";

    activate();
    bridge.hosted().renderLock()(
        [&] { EXPECT_FALSE(bridge.hosted().instance()->prepared) << "suspended while the job runs"; });
    EXPECT_TRUE(bridge.hosted().instance()->prepared);
}

TEST_F(BridgeTest, SavedStateRestoresIdentityPlugInStateAndEdits)
{
    Bridge& first = playing();
    // The user turns Gain down (host automation) and, in the plug-in's
    // editor, lowers the clip by 6 dB.
    Block block;
    const auto gain = valueEvent(fixture::kGainId, 0.5);
    block.events.push(gain.header);
    plugin->process(plugin, &block.at(0));
    // The clip gain set below acts on the selected region, so the selection comes first. The
    // result 1 is the one region found for c1.
    ASSERT_EQ(first.binding().document()->select(first.binding().track(), {"c1"}), 1);
    // Places -6 dB on the controller's scale, where kMinGainDb is 0 and kMaxGainDb is 1, linear in
    // decibels.
    const double clipGain = (-6.0 - fixture::kMinGainDb) / (fixture::kMaxGainDb - fixture::kMinGainDb);
    first.hosted().instance()->setParamValue(fixture::kClipGainId, clipGain);
    const std::string id = first.identity().instanceId();
    const std::vector<uint8_t> blob = save();
    // The id and the blob are copies taken before this. The first bridge must not be touched from
    // here on.
    plugin->destroy(plugin);
    plugin = nullptr;

    // The project reopens: a new bridge, the state, then the host's location and the same clips.
    Bridge& second = create();
    // A new bridge makes its own id, so the equality after the load can come from the blob alone.
    ASSERT_NE(second.identity().instanceId(), id);
    ASSERT_TRUE(load(blob));
    EXPECT_EQ(second.identity().instanceId(), id);
    // The hello passes on the saved pairing of clip key and modification, although no clip has
    // been played on this bridge yet.
    EXPECT_NE(second.helloJson().find("\"keys\":{\"k1\":\"m1\"}"), std::string::npos) << second.helloJson();
    // The state comes before the location, so the document does not exist yet when it is loaded.
    // The bridge has to keep the edits and apply them when it binds.
    locate();
    activate();
    second.playClips({playingClip()}, true);
    waitForAudio(second);
    // Seven blocks, 70 ms, are compared with both edits in place: Gain at 0.5 and the clip's own
    // gain.
    for (int64_t start = 0; start < 7 * kBlock; start += kBlock) {
        Block again;
        plugin->process(plugin, &again.at(start));
        for (int c = 0; c < 2; ++c)
            for (uint32_t i = 0; i < kBlock; ++i)
                ASSERT_FLOAT_EQ(again.out[c][i],
                                expectedSample(c, start + i, 0.5, fixture::clipGainLinear(clipGain)))
                    << "sample " << start + i;
    }

    // Unbound bridges save again exactly what they loaded.
    plugin->destroy(plugin);
    plugin = nullptr;
    create();
    ASSERT_TRUE(load(blob));
    const std::vector<uint8_t> once = save();
    // Saving must not use up or alter what was loaded, so a second save gives the same bytes.
    EXPECT_EQ(save(), once);
    // The header differs (no clips, no keys); the three sections are the loaded ones.
    const auto sections = [](const std::vector<uint8_t>& bytes) {
        uint64_t headerLength = 0;
        for (int i = 0; i < 8; ++i)
            headerLength |= static_cast<uint64_t>(bytes[8 + i]) << (8 * i);
        return std::vector<uint8_t>(bytes.begin() + 16 + static_cast<std::ptrdiff_t>(headerLength), bytes.end());
    };
    EXPECT_EQ(sections(once), sections(blob));
    // Guards the comparison above, which would also hold for two blobs with nothing in their
    // sections.
    EXPECT_GT(sections(blob).size(), 32u) << "plug-in state and archive were saved";
}

// (Which blobs are bad, and which headers are left out, is SavedStateTest's.)
TEST_F(BridgeTest, ABadStateBlobChangesNothing)
{
    Bridge& bridge = create();
    const std::string id = bridge.identity().instanceId();
    std::vector<uint8_t> bad = blobOf("{\"instance\":\"0123456789abcdef0123456789abcdef\"}", {1, 2}, {}, {3});
    // Byte 7 is the last one before the header length. The rest of the blob stays well formed, so
    // this byte alone must get it refused.
    bad[7] = '2';
    logged();
    EXPECT_FALSE(load(bad));
    // Exactly one line may be logged, with the size of the refused blob.
    EXPECT_EQ(bridgeLogged(), std::vector<std::string>{"bridge: state load: bad data (" + std::to_string(bad.size()) +
                                                      " bytes)"});
    EXPECT_EQ(bridge.identity().instanceId(), id);
    // The id and the sections are both checked, since a load that stopped halfway could have taken
    // over one of them.
    EXPECT_TRUE(bridge.saved().component.empty());
    // A header that is no JSON still restores the sections.
    ASSERT_TRUE(load(blobOf("not json", {1, 2}, {}, {3})));
    EXPECT_EQ(bridge.identity().instanceId(), id);
    // An unreadable header costs just what it carries: the id stays as it was, and the section
    // bytes come through unchanged.
    EXPECT_EQ(bridge.saved().component, (std::vector<uint8_t>{1, 2}));
    EXPECT_EQ(bridge.saved().archive, (std::vector<uint8_t>{3}));
    // The same contents as the bad blob with byte 7 left alone now load, which shows that the
    // refusal hung on that byte.
    ASSERT_TRUE(load(blobOf("{\"instance\":\"0123456789abcdef0123456789abcdef\"}", {1, 2}, {}, {3})));
    EXPECT_EQ(bridge.identity().instanceId(), "0123456789abcdef0123456789abcdef");
}

TEST_F(BridgeTest, AStateLoadsOnlyACataloguedBundle)
{
    // A bridge whose own bundle is gone gets a project whose state names another bundle.
    Bridge& bridge = create(dir / "Gone.vst3");
    // This bundle exists and loads in the other tests, so the refusal below can come from the
    // missing catalogue entry alone.
    const std::string bundle = test::fixtureBundle("AraFixture");
    const auto blob = blobOf("{\"plugin\":\"" + bundle + "\"}", {}, {}, {});
    logged();
    // The load still succeeds: the state is sound, and the refused plug-in is told in the log
    // instead of failing the host's call.
    ASSERT_TRUE(load(blob));
    EXPECT_FALSE(bridge.hosted().module()) << "a project file must not make the workstation load arbitrary code";
    const auto refused = logged();
    EXPECT_TRUE(contains(refused, "bridge: saved plug-in path " + bundle +
                                      " is not a catalogued VST3 bundle, not loaded"));

    // Written while the bridge is already running, so the catalogue has to be consulted when a
    // state is loaded and not just once at the start.
    ASSERT_TRUE(writeCatalog(runtime() + "/plugins.json",
                             {{"com.pelwick.tarnel.ara.tarnel-fixtures.fixture-gain", "Fixture Gain",
                               "Tarnel Fixtures", "1.0.0", bundle, 1}}));
    hostRequests();
    ASSERT_TRUE(load(blob));
    ASSERT_TRUE(bridge.hosted().module());
    EXPECT_TRUE(bridge.hosted().instance());
    EXPECT_TRUE(contains(logged(), "bridge: plug-in loaded from saved path " + bundle));
    // The host read the parameters when there was no plug-in, so it has to fetch the list again.
    EXPECT_TRUE(contains(hostRequests(), "params rescan flags=0x8"));
    EXPECT_NE(bridge.helloJson().find("\"plugin\":\"Fixture Gain\""), std::string::npos);
}

TEST_F(BridgeTest, BouncesRenderModificationsInRequestOrder)
{
    // The socket has to listen before the bridge exists, so the test makes the folder instead of
    // leaving that to the bridge.
    std::filesystem::create_directories(runtime());
    test::SocketPeer mod(runtime() + "/bridge.sock");
    ASSERT_TRUE(mod.listening());
    {
        // Before binding there is nothing to bounce with.
        Bridge& unbound = create();
        ASSERT_TRUE(mod.accept());
        std::string hello;
        ASSERT_TRUE(mod.readLine(hello));  // the bridge is connected once its hello is out
        unbound.receive(R"({"type":"bounce","id":"early","jobs":[]})");
        std::string line;
        // Other messages may come before the answer and are passed over. A failed read ends the
        // test here, so the loop cannot run for ever.
        do
            ASSERT_TRUE(mod.readLine(line));
        while (line.find("\"bounced\"") == std::string::npos);
        // The whole line is compared, which works because Json writes an object's keys in
        // alphabetical order.
        EXPECT_EQ(line, R"({"error":"the ARA plug-in is not running","id":"early","type":"bounced"})");
        plugin->destroy(plugin);
        plugin = nullptr;
        // The first bridge's connection is closed, so the accept below takes the one the second
        // bridge opens.
        mod.closeConnection();
    }

    Bridge& bridge = playing();
    ASSERT_TRUE(mod.accept());
    std::string hello;
    ASSERT_TRUE(mod.readLine(hello));
    // A mono source on a second clip.
    std::vector<float> mono(24000);
    // Taking every third value makes this half second differ from the stereo source, so a mix-up
    // of the two would not go unnoticed.
    for (size_t i = 0; i < mono.size(); ++i)
        mono[i] = sourceSample(0, static_cast<int64_t>(i) * 3);
    const float* monoChannels[1] = {mono.data()};
    std::string error;
    ASSERT_TRUE(writeWavFloat(dir / "mono.wav", kRate, 1, monoChannels, 24000, error)) << error;
    // A copy of the current list with the new clip added. It is passed as a whole below, so the
    // first clip has to be in it to go on playing.
    std::vector<ClipSpec> clips = bridge.player().clips();
    ClipSpec second = clips[0];
    second.id = "c2";
    second.modification = "m2";
    second.path = dir / "mono.wav";
    second.start = 1.0;
    clips.push_back(second);
    bridge.playClips(clips, true);
    waitForAudio(bridge);

    // Good and bad jobs are mixed: one that works, an unknown modification, the mono source, and a
    // folder that does not exist. The third must succeed although the second failed.
    const std::string request = R"({"type":"bounce","id":"b1","jobs":[)"
                                R"({"modification":"m1","path":")" + (dir / "m1.wav") + R"("},)"
                                R"({"modification":"nope","path":")" + (dir / "nope.wav") + R"("},)"
                                R"({"modification":"m2","path":")" + (dir / "m2.wav") + R"("},)"
                                R"({"modification":"m1","path":")" + (dir / "missing/m1.wav") + R"("}]})";
    bridge.receive(request);
    // Sent before any tick, so b1 is still running. The answer to b2 therefore arrives first
    // although it was asked second.
    bridge.receive(R"({"type":"bounce","id":"b2","jobs":[{"modification":"m1","path":"x.wav"}]})");
    std::vector<std::string> answers;
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (answers.size() < 2 && std::chrono::steady_clock::now() < deadline) {
        bridge.timerTick();  // collects a finished job, starts the next
        if (mod.readLine(line, 10ms) && line.find("\"bounced\"") != std::string::npos)
            answers.push_back(line);
    }
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[0], R"({"error":"a bounce is already running","id":"b2","type":"bounced"})")
        << "the second request is refused at once";
    const Json done = Json::parse(answers[1]);
    EXPECT_EQ(done["id"], "b1");
    ASSERT_EQ(done["results"].size(), 4u);
    // The whole object is compared: an empty error means success, and each result repeats the
    // modification and path of its job.
    EXPECT_EQ(done["results"][0], Json({{"error", ""}, {"modification", "m1"}, {"path", dir / "m1.wav"}}));
    EXPECT_EQ(done["results"][1]["error"], "no audio modification nope");
    EXPECT_EQ(done["results"][2]["error"], "");
    // The reason comes from the failed write, so the test asks just for some text.
    EXPECT_NE(done["results"][3]["error"], "");
    EXPECT_FALSE(std::filesystem::exists(dir / "missing")) << "no file, no temporary file";
    EXPECT_FALSE(std::filesystem::exists(dir / "nope.wav"));

    // The files hold the plug-in's rendering of the whole source.
    host::AudioData file;
    ASSERT_TRUE(host::readAudioFile(dir / "m1.wav", file, error)) << error;
    const auto& audio = file.channels;
    ASSERT_EQ(audio.size(), 2u);
    // One second at 48 kHz: a bounce covers the whole source, not the part the clip plays.
    ASSERT_EQ(audio[0].size(), 48000u);
    const std::vector<float> left = sourceChannel(0), right = sourceChannel(1);
    const float* sourceChannels[2] = {left.data(), right.data()};
    const fixture::SourceSamples samples{sourceChannels, 2, 48000, kRate};
    // A region from 0 to 1 s over source 0 to 1 s, so song time and source time are the same and
    // frame n of the file belongs to sample n of the source.
    const fixture::RegionTiming whole{0.0, 1.0, 0.0, 1.0};
    for (int c = 0; c < 2; ++c)
        for (int64_t n = 0; n < 48000; n += 7)
            ASSERT_FLOAT_EQ(audio[c][static_cast<size_t>(n)],
                            fixture::regionOutputSample(
                                fixture::regionSample(whole, {}, samples, c, fixture::songTime(n, kRate, 0)),
                                fixture::kDefaultGain, 0.0))
                << "channel " << c << " frame " << n;
    ASSERT_TRUE(host::readAudioFile(dir / "m2.wav", file, error)) << error;
    EXPECT_EQ(file.channels.size(), 1u) << "a mono source bounces to a mono file";
    EXPECT_EQ(file.frames(), 24000);
    // The track that remains is the one the clips play on.
    EXPECT_EQ(bridge.binding().document()->tracks().size(), 1u) << "the bounce tracks are gone";
}

TEST_F(BridgeTest, AFinishedBounceJobAsksForTheMainThreadAndTheAnswerNeedsNoTick)
{
    // A host whose timers never fire, but that answers request_callback:
    // the jobs of a request follow one another and the answer leaves, each
    // in the turn the job that ended asked for.
    std::filesystem::create_directories(runtime());
    test::SocketPeer mod(runtime() + "/bridge.sock");
    ASSERT_TRUE(mod.listening());
    Bridge& bridge = playing();
    ASSERT_TRUE(mod.accept());
    std::string line;
    ASSERT_TRUE(mod.readLine(line));  // the hello
    // Two jobs, so one turn has to start the second and a later one has to send the answer.
    bridge.receive(R"({"type":"bounce","id":"b1","jobs":[)"
                   R"({"modification":"m1","path":")" + (dir / "first.wav") + R"("},)"
                   R"({"modification":"m1","path":")" + (dir / "second.wav") + R"("}]})");
    // Stays null until the answer has been parsed, which is what the loop tests.
    Json answer;
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (answer.is_null() && std::chrono::steady_clock::now() < deadline) {
        // The main thread gets a turn only when the bridge has asked for one, and timerTick is not
        // called at all. A job that ended without asking would leave the loop to run out its 30 s.
        if (context.takeCallbackRequest())
            plugin->on_main_thread(plugin);
        if (mod.readLine(line, 1ms) && line.find("\"bounced\"") != std::string::npos)
            answer = Json::parse(line);
    }
    ASSERT_FALSE(answer.is_null()) << "no answer without a tick";
    EXPECT_EQ(answer["id"], "b1");
    ASSERT_EQ(answer["results"].size(), 2u);
    EXPECT_EQ(answer["results"][0]["error"], "");
    EXPECT_EQ(answer["results"][1]["error"], "");
    // The same modification rendered twice must give the same bytes, so the first job leaves
    // nothing behind that colours the second.
    EXPECT_EQ(test::readFile(dir / "first.wav"), test::readFile(dir / "second.wav"));
    // Once the answer is out the request is over, and a new one would not be refused as already
    // running.
    EXPECT_FALSE(bridge.bounces().busy());
}

}  // namespace
}  // namespace tarnel
