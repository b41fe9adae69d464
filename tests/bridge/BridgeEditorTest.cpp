// The plug-in's editor embedded through the bridge in a real X11 window of
// the test, its run loop served by the headless host's main loop.
#include "BridgeFixture.h"

#include "tarnel-host/MainLoop.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <cstdlib>

namespace tarnel {
namespace {

using namespace bridgetest;

// Puts a real X display and parent window around the in-process bridge. The tests drive the editor
// through its CLAP calls and then check the outcome from the X side: editorWindow(), sizeOf() and
// shownText() ask the server over the test's own connection, so they do not rely on what the
// plug-in reports.
class BridgeEditorTest : public BridgeTest {
protected:
    void SetUp() override
    {
        const char* name = std::getenv("DISPLAY");
        if (!name || !*name)
            GTEST_SKIP() << "DISPLAY is not set (the test command starts Xvfb)";
        display = XOpenDisplay(nullptr);
        ASSERT_NE(display, nullptr) << "cannot open X display " << name;
        setenv("TARNEL_FIXTURE_LOG", (dir / "calls.log").c_str(), 1);
        BridgeTest::SetUp();
        parent = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 800, 600, 0, 0, 0);
        XMapWindow(display, parent);
        // Waits until the server has handled the requests. The editor reaches this window over a
        // connection of its own, which gives no ordering with requests still buffered on this one.
        XSync(display, False);
    }

    void TearDown() override
    {
        // GoogleTest runs TearDown even when SetUp skipped or failed. A null display means the
        // base SetUp never ran either, so its TearDown, which takes the context out of the loop
        // again, must not run.
        if (!display)
            return;
        // The plug-in goes first: an editor that is still open must be taken down while its parent
        // window exists.
        BridgeTest::TearDown();
        plugin = nullptr;
        XDestroyWindow(display, parent);
        XCloseDisplay(display);
        // The environment belongs to the process and outlasts the fixture, so later tests would
        // inherit this test's path.
        unsetenv("TARNEL_FIXTURE_LOG");
    }

    // Replaces the clip of playing() by count copies of it, each with its own id and modification
    // but the same source. Starts are 0.1 s apart and a clip lasts 0.04 s, so they never overlap:
    // for 3 clips, c1, c2 and c3 start at about 0.02, 0.12 and 0.22 s.
    Bridge& bridgeWithClips(int count)
    {
        Bridge& bridge = playing();
        context.setPlugin(plugin);
        std::vector<ClipSpec> clips;
        for (int i = 0; i < count; ++i) {
            ClipSpec clip = bridge.player().clips()[0];
            clip.id = "c" + std::to_string(i + 1);
            clip.modification = clip.id;
            clip.name = "Take " + std::to_string(i + 1);
            clip.start = 0.1 * i + kClipStart;
            clips.push_back(clip);
        }
        bridge.playClips(clips, true);
        waitForAudio(bridge);
        return bridge;
    }

    const clap_plugin_gui_t& gui() const
    {
        return *static_cast<const clap_plugin_gui_t*>(plugin->get_extension(plugin, CLAP_EXT_GUI));
    }

    bool open()
    {
        clap_window_t window{CLAP_WINDOW_API_X11, {}};
        window.x11 = parent;
        return gui().create(plugin, CLAP_WINDOW_API_X11, false) && gui().set_parent(plugin, &window);
    }

    // Runs the host's main loop for a while (the editor redraws on a 50 ms timer).
    void serve(int rounds = 10)
    {
        // A round is 30 ms, so the default of 10 gives 300 ms, or about six redraw periods, while
        // serve(1) is shorter than one. The tests run the loop only here, so they must serve after
        // a change before they look at anything a timer brings about.
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(30 * rounds);
        while (std::chrono::steady_clock::now() < end)
            loop.runOnce(std::chrono::milliseconds(10));
    }

    // The editor's child window inside ours, or 0.
    Window editorWindow()
    {
        Window root = 0, up = 0, *children = nullptr;
        unsigned count = 0;
        XQueryTree(display, parent, &root, &up, &children, &count);
        // Exactly one child counts: none and several both give 0, so a non-zero result also shows
        // that no second view is left beside the first.
        const Window found = count == 1 ? children[0] : 0;
        if (children)
            XFree(children);
        return found;
    }

    std::pair<unsigned, unsigned> sizeOf(Window window)
    {
        Window root = 0;
        int x = 0, y = 0;
        unsigned width = 0, height = 0, border = 0, depth = 0;
        XGetGeometry(display, window, &root, &x, &y, &width, &height, &border, &depth);
        return {width, height};
    }

    // What the editor shows, as it publishes it on its window.
    std::string shownText(Window window)
    {
        const Atom property = XInternAtom(display, "_TARNEL_EDITOR_TEXT", False);
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        std::string text;
        // The length of 65536 counts 32-bit units, so up to 256 KiB are read. A missing property
        // still returns Success but with no data, which gives the empty string. items counts
        // elements of the property's format and equals the byte count for format 8.
        if (XGetWindowProperty(display, window, property, 0, 65536, False, AnyPropertyType, &type, &format, &items,
                               &after, &data) == Success &&
            data) {
            text.assign(reinterpret_cast<char*>(data), items);
            XFree(data);
        }
        return text;
    }

    std::vector<std::string> xErrors()
    {
        std::vector<std::string> errors;
        for (const std::string& line : test::linesOf(test::readFile(dir / "calls.log")))
            if (line.starts_with("view.error"))
                errors.push_back(line);
        return errors;
    }

    Display* display = nullptr;
    Window parent = 0;
};

TEST_F(BridgeEditorTest, SizeCallsNeedAViewAndOnlyEmbeddedX11IsOffered)
{
    // Only the plug-in is created, with no gui create, so there is no view whose size could be
    // asked, adjusted or set.
    create();
    uint32_t width = 300, height = 200;
    EXPECT_FALSE(gui().get_size(plugin, &width, &height));
    EXPECT_FALSE(gui().can_resize(plugin));
    EXPECT_FALSE(gui().adjust_size(plugin, &width, &height));
    EXPECT_FALSE(gui().set_size(plugin, width, height));
    EXPECT_TRUE(gui().is_api_supported(plugin, CLAP_WINDOW_API_X11, false));
    EXPECT_FALSE(gui().is_api_supported(plugin, CLAP_WINDOW_API_X11, true));
    EXPECT_FALSE(gui().is_api_supported(plugin, "cocoa", false));
    EXPECT_FALSE(gui().create(plugin, CLAP_WINDOW_API_X11, true));
    // Both start as something other than the expected answer, so a call that returned true without
    // writing them would fail below.
    const char* api = nullptr;
    bool floating = true;
    ASSERT_TRUE(gui().get_preferred_api(plugin, &api, &floating));
    EXPECT_STREQ(api, "x11");
    EXPECT_FALSE(floating);
}

TEST_F(BridgeEditorTest, TheEditorLivesInTheHostWindowAndNegotiatesItsSize)
{
    Bridge& bridge = bridgeWithClips(2);
    // Drops what was logged so far, so the later call returns only requests made from here on.
    hostRequests();
    ASSERT_TRUE(open());
    uint32_t width = 0, height = 0;
    ASSERT_TRUE(gui().get_size(plugin, &width, &height));
    EXPECT_EQ(width, 400u);
    EXPECT_EQ(height, 300u);
    EXPECT_TRUE(gui().can_resize(plugin));
    serve();
    EXPECT_GE(loop.fdCount(), 1u) << "the editor's X connection is watched by the host";
    EXPECT_GE(loop.timerCount(), 2u) << "the bridge's tick and the editor's redraw timer";
    const Window editor = editorWindow();
    ASSERT_NE(editor, 0u);
    EXPECT_EQ(sizeOf(editor), std::make_pair(400u, 300u));
    const std::string shown = shownText(editor);
    EXPECT_NE(shown.find("Selected regions: 2"), std::string::npos) << "opening selects the track's clips: " << shown;

    // The host resizes; sizes beyond the editor's limits are adjusted.
    uint32_t w = 5000, h = 100;
    // adjust_size writes the allowed size back into its arguments. One call covers both limits:
    // 5000 comes down to the greatest width, 1600, and 100 goes up to the least height, 150.
    EXPECT_TRUE(gui().adjust_size(plugin, &w, &h));
    EXPECT_EQ(w, 1600u);
    EXPECT_EQ(h, 150u);
    ASSERT_TRUE(gui().set_size(plugin, 500, 420));
    serve(2);
    EXPECT_EQ(sizeOf(editor), std::make_pair(500u, 420u));

    // The editor asks for room when more is selected: 24 regions need more height.
    std::vector<ClipSpec> regions;
    for (int i = 0; i < 24; ++i) {
        ClipSpec clip;
        clip.id = "r" + std::to_string(i);
        clip.path = dir / "source.wav";
        clip.start = 0.05 * i;
        clip.duration = 0.04;
        clip.sourceDuration = 0.04;
        regions.push_back(clip);
    }
    bridge.playClips(regions, true);
    bridge.binding().document()->selectAll(bridge.binding().track());
    serve();
    const auto requested = hostRequests();
    // The width must still be the 500 set above; the prefix leaves the height open.
    EXPECT_TRUE(std::any_of(requested.begin(), requested.end(),
                            [](const std::string& line) { return line.starts_with("gui request_resize 500x"); }))
        << "the plug-in's wish reaches the host";
    gui().destroy(plugin);
    XSync(display, False);
    EXPECT_EQ(editorWindow(), 0u);
    EXPECT_EQ(xErrors(), std::vector<std::string>{});
}

TEST_F(BridgeEditorTest, AnEditOpensTheWindowOnTheRequestedClipsAgainAndAgain)
{
    Bridge& bridge = bridgeWithClips(3);
    hostRequests();
    // c2 is the clip named Take 2. Opening would otherwise select the track's clips, here 3, so
    // the count of 1 below shows that the request decided.
    bridge.receive(R"({"type":"edit","clips":["c2"]})");
    EXPECT_TRUE(contains(hostRequests(), "gui request_show"));
    // The edit was received once, before the loop, so each opening has to find the requested clip
    // again after the previous view was destroyed.
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(open());
        serve(4);
        const Window editor = editorWindow();
        ASSERT_NE(editor, 0u);
        const std::string shown = shownText(editor);
        EXPECT_NE(shown.find("Selected regions: 1"), std::string::npos) << shown;
        EXPECT_NE(shown.find("Take 2"), std::string::npos) << shown;
        gui().destroy(plugin);
        XSync(display, False);
        EXPECT_EQ(editorWindow(), 0u);
    }
    // A second create releases the first view (removing it from the window),
    // and a second parent takes the view out of the first window.
    ASSERT_TRUE(open());
    ASSERT_TRUE(open());
    serve(2);
    EXPECT_NE(editorWindow(), 0u);
    const Window other = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 640, 480, 0, 0, 0);
    XSync(display, False);  // the plug-in's own connection must find it
    clap_window_t moved{CLAP_WINDOW_API_X11, {}};
    moved.x11 = other;
    ASSERT_TRUE(gui().set_parent(plugin, &moved));
    XSync(display, False);
    EXPECT_EQ(editorWindow(), 0u) << "nothing is left in the first window";
    serve(2);
    EXPECT_EQ(xErrors(), std::vector<std::string>{});
    EXPECT_EQ(loop.fdCount(), 1u) << "the released view's descriptor is gone";
    // The view goes before the window it now sits in. TearDown knows only the first window, so
    // this one is destroyed here.
    gui().destroy(plugin);
    XDestroyWindow(display, other);
}

// A host reads the bridge's timer and fd support once init returned, so the
// bridge registers nothing before its first main-thread callback; and a host
// that destroys it with the editor still open finds nothing of it left.
TEST_F(BridgeEditorTest, RegistersOnlyOnceInitReturnedAndWithdrawsEverythingBeforeDestroyReturns)
{
    bridgeWithClips(1);
    // The host's first main-thread calls after init (its look at the
    // parameters) started them; its rules saw nothing inside init.
    EXPECT_EQ(loop.timerCount(context), 3u)
        << "the tick, the link's reconnection and the plug-in's own, through its factory's run loop";
    serve(1);
    EXPECT_EQ(loop.timerCount(context), 3u);
    ASSERT_TRUE(open());
    serve(2);
    EXPECT_EQ(loop.timerCount(context), 4u) << "and the editor's redraw timer";
    EXPECT_EQ(loop.fdCount(context), 1u) << "the editor's X connection (no host mod listens)";
    // No gui destroy comes first: destroying the plug-in has to withdraw the editor's timer and
    // descriptor together with the bridge's own.
    context.destroyPlugin(plugin);
    // TearDown would otherwise destroy the plug-in a second time.
    plugin = nullptr;
    EXPECT_EQ(loop.timerCount(context), 0u);
    EXPECT_EQ(loop.fdCount(context), 0u);
    EXPECT_EQ(context.reportRuleBreaks(), std::vector<std::string>{});
}

}  // namespace
}  // namespace tarnel
