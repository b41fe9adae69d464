/*
 * Drives a HostContext from the plug-in's side: the tests call the host's C function tables as a
 * plug-in would, then check what reached the context, the transport and the request log.
 * ContextRig joins these pieces around a stub plug-in, and initPlugin normally runs before the
 * first call. Requests are mostly left pending rather than acted on: the take functions hand them
 * over and clear them, and the transport applies its own in beginBlock. Broken rules collect in
 * the context until reportRuleBreaks is called, so the order of calls and reports matters in these
 * tests.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "support/TempDir.h"
#include "clap-hosting/AudioThreadScope.h"
#include "tarnel-host/HostContext.h"
#include "tarnel-host/Transport.h"

namespace tarnel::host {
namespace {

// A plug-in with no extensions that only initialises: the host's calls are
// the test's to make.
struct Bare {
    // Captureless lambdas convert to the C function pointers CLAP expects. The entries not set
    // here stay null from the member's {} initialiser, so a test must not make the context call
    // anything but these three.
    Bare()
    {
        plugin.init = [](const clap_plugin_t*) { return true; };
        plugin.destroy = [](const clap_plugin_t*) {};
        plugin.get_extension = [](const clap_plugin_t*, const char*) -> const void* { return nullptr; };
    }
    clap_plugin_t plugin{};
};

// Passing initialise = false leaves the plug-in in the state before init, for the test that checks
// calls made too early. That test then calls initPlugin itself.
struct ContextRig {
    explicit ContextRig(TrackInfo track = {}, bool initialise = true) : context(log, std::move(track), 4.0)
    {
        std::string error;
        EXPECT_TRUE(log.open(dir / "log.txt", error)) << error;
        context.setTransport(&transport);
        if (initialise) {
            EXPECT_TRUE(context.initPlugin(&bare.plugin));
        }
    }
    // Asking for an extension also writes a line to the log, so a test that compares the whole log
    // has to count its calls to this. With Ext = void the result serves as a null check.
    template <typename Ext>
    const Ext* ext(const char* id)
    {
        return static_cast<const Ext*>(context.clapHost()->get_extension(context.clapHost(), id));
    }
    std::string logText()
    {
        // Lines still held by the log must reach the file before it is read back, or a check could
        // miss the latest call.
        log.flush();
        return test::readFile(dir / "log.txt");
    }
    // Matches a whole line, not a part of one: "transport request_jump 20" is not found in
    // "transport request_jump 200". The newline put in front lets the first line of the file match
    // too.
    bool logged(const std::string& line) { return ("\n" + logText()).find("\n" + line + "\n") != std::string::npos; }

    test::TempDir dir;
    RequestLog log;
    Transport transport{TransportSettings{120.0, 4, 4, false, 4.0, false, 0.0, 0.0}, 48000.0};
    Bare bare;
    // Declared last because it is built from log and given a pointer to transport. Members are
    // destroyed in reverse order, so both outlive it, and dir outlives the open log file.
    HostContext context;
};

TEST(HostContext, DescribesItselfAsACurrentHost)
{
    ContextRig rig;
    const clap_host_t* host = rig.context.clapHost();
    EXPECT_STREQ(host->name, "tarnel-host");
    // The three numbers pin version 1.2.10, so a host that reports another one fails here until
    // they are changed.
    EXPECT_EQ(host->clap_version.major, 1u);
    EXPECT_EQ(host->clap_version.minor, 2u);
    EXPECT_EQ(host->clap_version.revision, 10u);
    for (const char* id : {CLAP_EXT_GUI, CLAP_EXT_LATENCY, CLAP_EXT_TRACK_INFO, CLAP_EXT_TRACK_INFO_COMPAT,
                           CLAP_EXT_TRANSPORT_CONTROL, CLAP_EXT_PARAMS, CLAP_EXT_TIMER_SUPPORT,
                           CLAP_EXT_POSIX_FD_SUPPORT, CLAP_EXT_LOG, CLAP_EXT_STATE})
        EXPECT_NE(rig.ext<void>(id), nullptr) << id;
    EXPECT_EQ(rig.ext<void>(CLAP_EXT_AUDIO_PORTS), nullptr);
    // A refused extension is logged as well, which shows what a plug-in looked for in vain.
    EXPECT_TRUE(rig.logged("extension clap.audio-ports not offered"));
}

// One row of the table. flags is the exact set expected, not a minimum, and a null portType means
// the host must answer with a null pointer.
struct TrackCase {
    const char* name;
    TrackInfo track;
    uint64_t flags;
    const char* trackName;
    const char* portType;
};

class HostContextTrackInfo : public ::testing::TestWithParam<TrackCase> {};

TEST_P(HostContextTrackInfo, AnswersWhatItWasGiven)
{
    ContextRig rig(GetParam().track);
    const auto* trackInfo = rig.ext<clap_host_track_info_t>(CLAP_EXT_TRACK_INFO);
    clap_track_info_t info;
    // Fills the struct with junk so that a field the host forgets to write shows up. An unnamed
    // track must get an empty name written, and six channels a null port type.
    std::memset(&info, 0x5a, sizeof(info));
    ASSERT_TRUE(trackInfo->get(rig.context.clapHost(), &info));
    EXPECT_EQ(info.flags, GetParam().flags);
    EXPECT_STREQ(info.name, GetParam().trackName);
    if (GetParam().track.color) {
        EXPECT_EQ(info.color.red, GetParam().track.color->red);
        EXPECT_EQ(info.color.alpha, 255);
    }
    EXPECT_EQ(info.audio_channel_count, GetParam().track.channelCount);
    if (GetParam().portType) {
        EXPECT_STREQ(info.audio_port_type, GetParam().portType);
    } else {
        EXPECT_EQ(info.audio_port_type, nullptr);
    }
}

// The channel count picks the port type: 1 gives mono, the default track stereo, and 6 no type at
// all. The row names become test names, so they must be unique and hold no spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(
    Table, HostContextTrackInfo,
    ::testing::Values(TrackCase{"Nothing", TrackInfo{}, CLAP_TRACK_INFO_HAS_AUDIO_CHANNEL, "", "stereo"},
                      TrackCase{"Name", TrackInfo{"Drums", std::nullopt, 1},
                                CLAP_TRACK_INFO_HAS_TRACK_NAME | CLAP_TRACK_INFO_HAS_AUDIO_CHANNEL, "Drums", "mono"},
                      TrackCase{"NameAndColour", TrackInfo{"Bass", clap_color_t{255, 9, 8, 7}, 6},
                                CLAP_TRACK_INFO_HAS_TRACK_NAME | CLAP_TRACK_INFO_HAS_TRACK_COLOR |
                                    CLAP_TRACK_INFO_HAS_AUDIO_CHANNEL,
                                "Bass", nullptr}),
    [](const auto& info) { return info.param.name; });

TEST(HostContext, LatencyChangesOnlyCountDuringActivate)
{
    ContextRig rig;
    const auto* latency = rig.ext<clap_host_latency_t>(CLAP_EXT_LATENCY);
    latency->changed(rig.context.clapHost());
    EXPECT_FALSE(rig.context.takeLatencyChange());
    // The refused change leaves one report and no pending latency change. The test pins just the
    // start of the message, then uses the full text to find its log line.
    const std::vector<std::string> broken = rig.context.reportRuleBreaks();
    ASSERT_EQ(broken.size(), 1u);
    EXPECT_TRUE(broken[0].starts_with("latency changed called outside activate")) << broken[0];
    EXPECT_TRUE(rig.logged("CLAP rule broken: " + broken[0]));
    // Stands in for the span of the plug-in's activate call, the one time a latency change is
    // accepted.
    rig.context.setActivating(true);
    latency->changed(rig.context.clapHost());
    rig.context.setActivating(false);
    EXPECT_TRUE(rig.context.takeLatencyChange());
    // Taking the change clears it, so one call to changed is served once.
    EXPECT_FALSE(rig.context.takeLatencyChange());
}

TEST(HostContext, StructuralRescansWhileActiveBreakARule)
{
    ContextRig rig;
    const auto* params = rig.ext<clap_host_params_t>(CLAP_EXT_PARAMS);
    rig.context.setPluginActive(true);
    // A rescan of values is allowed while active; the ALL rescan after it is the one that breaks
    // the rule, hence a single report.
    params->rescan(rig.context.clapHost(), CLAP_PARAM_RESCAN_VALUES);
    params->rescan(rig.context.clapHost(), CLAP_PARAM_RESCAN_ALL);
    EXPECT_EQ(rig.context.reportRuleBreaks().size(), 1u);
    rig.context.setPluginActive(false);
    params->rescan(rig.context.clapHost(), CLAP_PARAM_RESCAN_ALL | CLAP_PARAM_RESCAN_INFO);
    params->clear(rig.context.clapHost(), 7, CLAP_PARAM_CLEAR_AUTOMATIONS);
    // Compares the entire log, so order counts: the break stands between the 0x8 rescan and the
    // later ones. The flags are logged as combined bits: ALL (0x8) with INFO (0x4) gives 0xc.
    EXPECT_EQ(rig.logText(), "extension clap.params offered\n"
                             "params rescan flags=0x1\n"
                             "params rescan flags=0x8\n"
                             "CLAP rule broken: params rescan with CLAP_PARAM_RESCAN_ALL while the plug-in is "
                             "active (request a restart and rescan once deactivated)\n"
                             "params rescan flags=0xc\n"
                             "params clear id=7 flags=0x2\n");
}

TEST(HostContext, TransportRequestsMoveTheHostTransport)
{
    ContextRig rig;
    const auto* control = rig.ext<clap_host_transport_control_t>(CLAP_EXT_TRANSPORT_CONTROL);
    const clap_host_t* host = rig.context.clapHost();
    clap_event_transport_t event{};

    // Positions cross the interface as fixed-point beats, scaled by CLAP_BEATTIME_FACTOR, while
    // the log shows plain beats: this call is logged as 20.
    control->request_jump(host, 20 * CLAP_BEATTIME_FACTOR);
    control->request_continue(host);
    // Requests take effect when a block begins. The jump and the continue are both pending here
    // and must both show in the same event.
    rig.transport.beginBlock(event);
    EXPECT_EQ(event.song_pos_beats, 20 * CLAP_BEATTIME_FACTOR);
    EXPECT_TRUE(event.flags & CLAP_TRANSPORT_IS_PLAYING);

    // stop returns to the start point (beat 4 here).
    control->request_stop(host);
    rig.transport.beginBlock(event);
    EXPECT_EQ(event.song_pos_beats, 4 * CLAP_BEATTIME_FACTOR);
    EXPECT_FALSE(event.flags & CLAP_TRANSPORT_IS_PLAYING);

    // The second number is a length, not an end: start 8 plus length 4 gives the loop end at beat
    // 12 checked below. The toggle turns the loop on because it was off until now.
    control->request_loop_region(host, 8 * CLAP_BEATTIME_FACTOR, 4 * CLAP_BEATTIME_FACTOR);
    control->request_toggle_loop(host);
    control->request_record(host, true);
    control->request_tempo(host, 96.0);
    control->request_time_signature(host, 7, 8);
    rig.transport.beginBlock(event);
    EXPECT_EQ(event.loop_start_beats, 8 * CLAP_BEATTIME_FACTOR);
    EXPECT_EQ(event.loop_end_beats, 12 * CLAP_BEATTIME_FACTOR);
    EXPECT_TRUE(event.flags & CLAP_TRANSPORT_IS_LOOP_ACTIVE);
    EXPECT_TRUE(event.flags & CLAP_TRANSPORT_IS_RECORDING);
    EXPECT_DOUBLE_EQ(event.tempo, 96.0);
    EXPECT_EQ(event.tsig_num, 7);
    EXPECT_EQ(event.tsig_denom, 8);
    for (const char* line : {"transport request_jump 20", "transport request_continue", "transport request_stop",
                             "transport request_loop_region 8 4", "transport request_toggle_loop",
                             "transport request_record 1", "transport request_tempo 96",
                             "transport request_time_signature 7/8"})
        EXPECT_TRUE(rig.logged(line)) << line;
}

TEST(HostContext, GuiRequestsWaitForTheMainLoopAndResizesReachTheWindow)
{
    ContextRig rig;
    const auto* gui = rig.ext<clap_host_gui_t>(CLAP_EXT_GUI);
    const clap_host_t* host = rig.context.clapHost();

    // Show and hide are answered at once and served later; the latest counts.
    EXPECT_EQ(rig.context.takeGuiRequest(), HostContext::GuiRequest::None);
    EXPECT_TRUE(gui->request_show(host));
    EXPECT_TRUE(gui->request_hide(host));
    EXPECT_EQ(rig.context.takeGuiRequest(), HostContext::GuiRequest::Hide);
    EXPECT_EQ(rig.context.takeGuiRequest(), HostContext::GuiRequest::None);

    // Without a window any size is fine; with one, the window answers on the
    // main thread, and a request from another thread waits for the main loop.
    EXPECT_TRUE(gui->request_resize(host, 640, 480));
    // A zero width is refused even when there is no window to ask.
    EXPECT_FALSE(gui->request_resize(host, 0, 480));
    std::vector<std::pair<uint32_t, uint32_t>> asked;
    rig.context.setResizeHandler([&](uint32_t width, uint32_t height) {
        asked.emplace_back(width, height);
        return width <= 1000;
    });
    EXPECT_TRUE(gui->request_resize(host, 800, 600));
    EXPECT_FALSE(gui->request_resize(host, 1200, 600));
    // The handler sees the refused size too: its false for 1200, above the limit of 1000, is what
    // the plug-in gets back.
    EXPECT_EQ(asked, (std::vector<std::pair<uint32_t, uint32_t>>{{800, 600}, {1200, 600}}));
    bool answer = false;
    // Answered true although the handler would refuse 70000, because the handler is not consulted
    // from this thread. The join makes it safe to read answer afterwards.
    std::thread([&] { answer = gui->request_resize(host, 70000, 3); }).join();
    EXPECT_TRUE(answer);
    EXPECT_EQ(asked.size(), 2u) << "the window is not touched off the main thread";
    // 70000 does not fit in 16 bits, where it would become 4464, so this also checks that the
    // pending size keeps its full width.
    EXPECT_EQ(rig.context.takeResizeRequest(), (std::pair<uint32_t, uint32_t>{70000, 3}));
    EXPECT_EQ(rig.context.takeResizeRequest(), std::nullopt);

    rig.context.setResizeHandler(nullptr);
    std::thread([&] { gui->request_resize(host, 300, 200); }).join();
    EXPECT_EQ(rig.context.takeResizeRequest(), std::nullopt) << "nothing to apply without a window";
    EXPECT_TRUE(rig.logged("gui request_resize 70000x3"));
}

// The plug-in's life and threads decide which calls it may make: none from
// create_plugin or after destroy, main-thread calls only on the main thread
// outside its audio-thread calls (offline the main thread is both), and no
// flush request from the audio thread. A call that breaks a rule is refused.
TEST(HostContext, CallsOutsideThePlugInsLifeOrOnTheWrongThreadBreakRules)
{
    // The plug-in is not initialised yet, so the two calls below count as coming from
    // create_plugin: the callback request is dropped and the extension lookup gives null.
    ContextRig rig({}, false);
    const clap_host_t* host = rig.context.clapHost();
    host->request_callback(host);
    EXPECT_FALSE(rig.context.takeCallbackRequest());
    EXPECT_EQ(host->get_extension(host, CLAP_EXT_PARAMS), nullptr);

    ASSERT_TRUE(rig.context.initPlugin(&rig.bare.plugin));
    const auto* params = rig.ext<clap_host_params_t>(CLAP_EXT_PARAMS);
    const auto* state = rig.ext<clap_host_state_t>(CLAP_EXT_STATE);
    {
        // Makes this thread count as the audio thread until the closing brace, so the same calls
        // that are fine on the main thread are judged differently inside.
        AudioThreadScope audio;
        params->request_flush(host);
        state->mark_dirty(host);
        host->request_process(host);  // thread-safe
    }
    EXPECT_FALSE(rig.context.takeFlushRequest());
    EXPECT_EQ(rig.context.dirtyCount(), 0u);
    // A plain thread is neither main nor audio: its flush request is accepted, while mark_dirty is
    // refused and the dirty count stays 0.
    std::thread([&] {
        params->request_flush(host);  // any thread but the audio thread
        state->mark_dirty(host);
    }).join();
    EXPECT_TRUE(rig.context.takeFlushRequest());
    EXPECT_EQ(rig.context.dirtyCount(), 0u);
    state->mark_dirty(host);
    EXPECT_EQ(rig.context.dirtyCount(), 1u);

    rig.context.destroyPlugin(&rig.bare.plugin);
    host->request_restart(host);
    EXPECT_FALSE(rig.context.takeRestartRequest());
    // Nothing has been reported before this, so all the breaks come out together in call order.
    // The accepted calls, such as request_process on the audio thread and the last mark_dirty,
    // must not appear.
    EXPECT_EQ(rig.context.reportRuleBreaks(),
              (std::vector<std::string>{
                  "request_callback called from create_plugin, before init (the host's functions are for an "
                  "initialising plug-in)",
                  "get_extension called from create_plugin, before init (the host's functions are for an "
                  "initialising plug-in)",
                  "params request_flush called on the audio thread, where it must not be",
                  "state mark_dirty called on the audio thread; it is for the main thread only",
                  "state mark_dirty called off the main thread; it is for the main thread only",
                  "request_restart called after destroy returned"}));
}

}  // namespace
}  // namespace tarnel::host
