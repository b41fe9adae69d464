// The fixture plug-in's editor in a real X server: made through
// Vst3Instance from the real bundle, embedded in a top-level window of the
// test's own, its run loop served by a PlugFrame and a small poll() loop.
#include "ara/AraDocument.h"
#include "ara/EditorSize.h"
#include "ara/EditorWindow.h"
#include "ara/FixtureParams.h"
#include "audiofile/AudioFile.h"
#include "common/Log.h"
#include "support/RunProgram.h"
#include "support/TempDir.h"
#include "vst3host/PlugFrame.h"
#include "vst3host/Vst3Instance.h"
#include "vst3host/Vst3Module.h"

#include "pluginterfaces/gui/iplugview.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <poll.h>
#include <string>
#include <utility>
#include <vector>

// Last: Xlib's macros (None, Bool, Status ...) would disturb the headers above.
#include <X11/Xlib.h>

namespace tarnel {
namespace {

using namespace std::chrono_literals;
using namespace tarnel::fixture;
using Clock = std::chrono::steady_clock;
using Steinberg::IPlugView;
using Steinberg::IPtr;
using Steinberg::kInvalidArgument;
using Steinberg::kResultFalse;
using Steinberg::kResultOk;
using Steinberg::kResultTrue;
using Steinberg::ViewRect;

// The host's event loop: serves the descriptors and timers a PlugFrame
// registers, with poll().
class PollLoop : public RunLoopBackend {
public:
    bool addFd(int fd) override
    {
        fds.push_back(fd);
        return true;
    }
    void removeFd(int fd) override { std::erase(fds, fd); }
    bool addTimer(uint32_t periodMs, uint64_t& id) override
    {
        // Ids start at 1 and are never reused, so an id that serveOnce collected cannot come to
        // mean a newer timer.
        id = nextId_++;
        const std::chrono::milliseconds period(periodMs);
        timers.push_back({id, period, Clock::now() + period});
        return true;
    }
    void removeTimer(uint64_t id) override
    {
        std::erase_if(timers, [id](const Timer& timer) { return timer.id == id; });
    }

    // Serves `frame` until `done` holds or `limit` has passed; whether `done` held.
    bool runUntil(PlugFrame& frame, const std::function<bool()>& done, Clock::duration limit = 5s)
    {
        const Clock::time_point deadline = Clock::now() + limit;
        // The condition is tested before the clock, so a state already reached counts even when
        // the time is up, and the last round of callbacks is judged before giving up.
        while (!done()) {
            if (Clock::now() >= deadline)
                return false;
            serveOnce(frame, deadline);
        }
        return true;
    }
    void runFor(PlugFrame& frame, Clock::duration span)
    {
        runUntil(frame, [] { return false; }, span);
    }

    struct Timer {
        uint64_t id;
        std::chrono::milliseconds period;
        Clock::time_point due;
    };
    std::vector<int> fds;
    std::vector<Timer> timers;
    // Callbacks delivered so far, counted just before each call; tests compare them to tell a
    // descriptor wake-up from a timer tick.
    int fdCalls = 0;
    int timerCalls = 0;

private:
    // One round: sleeps until a descriptor is ready, the nearest timer is due or the deadline
    // comes, then serves descriptors first and due timers after them.
    void serveOnce(PlugFrame& frame, Clock::time_point deadline)
    {
        Clock::time_point wake = deadline;
        for (const Timer& timer : timers)
            wake = std::min(wake, timer.due);
        // Rounded up, because 0.4 ms cut down to 0 would make poll() return at once and the loop
        // spin until the time came. An overdue timer gives a negative wait, which is raised to 0
        // below, since poll() takes a negative time-out as forever.
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(wake - Clock::now()).count();
        std::vector<pollfd> polled;
        for (int fd : fds)
            polled.push_back({fd, POLLIN, 0});
        if (poll(polled.data(), polled.size(), static_cast<int>(std::max<long long>(wait, 0))) < 0)
            return;
        // Each one is looked up again before it is served: an earlier
        // callback may have withdrawn it.
        for (const pollfd& entry : polled) {
            // poll() reports POLLHUP and POLLERR unasked. They are passed on as well, or a broken
            // connection would wake every round with no callback to deal with it.
            if ((entry.revents & (POLLIN | POLLHUP | POLLERR)) && std::count(fds.begin(), fds.end(), entry.fd)) {
                ++fdCalls;
                frame.onFd(entry.fd);
            }
        }
        const Clock::time_point now = Clock::now();
        // Only ids are gathered here, because onTimer may add or remove timers and so invalidate
        // iterators and references into the vector.
        std::vector<uint64_t> due;
        for (const Timer& timer : timers) {
            if (timer.due <= now)
                due.push_back(timer.id);
        }
        for (uint64_t id : due) {
            const auto found = std::find_if(timers.begin(), timers.end(), [id](const Timer& t) { return t.id == id; });
            if (found == timers.end())
                continue;
            // Counted from now, not from the old due time, so missed ticks are dropped: a 50 ms
            // timer due at 100 but served at 170 is next due at 220, not 150.
            found->due = now + found->period;  // before the call, which may remove it
            ++timerCalls;
            frame.onTimer(id);
        }
    }

    uint64_t nextId_ = 1;
};

struct DisplayCloser {
    void operator()(Display* display) const { XCloseDisplay(display); }
};

// The host's side of the embedding: the test's own X connection and the
// top-level window the editor goes into.
class HostWindow {
public:
    HostWindow() : display_(XOpenDisplay(nullptr))
    {
        if (!display_)
            return;
        Display* display = display_.get();
        const int screen = DefaultScreen(display);
        window_ = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, 800, 600, 0,
                                      BlackPixel(display, screen), WhitePixel(display, screen));
        // The editor's child can be seen, and so get Expose events, only while its parent is
        // mapped.
        XMapWindow(display, window_);
        // False creates the atom if it does not exist yet, so the property can be looked up before
        // an editor has ever drawn.
        textAtom_ = XInternAtom(display, EditorWindow::kTextProperty, False);
        // Xlib buffers requests per connection. The window must exist on the server before the
        // view, on its own connection, names it as parent.
        XSync(display, False);
    }
    ~HostWindow()
    {
        if (display_ && window_)
            XDestroyWindow(display_.get(), window_);
    }

    bool available() const { return display_ != nullptr; }
    // What IPlugView::attached takes: the window id as the pointer's value.
    void* parent() const { return reinterpret_cast<void*>(static_cast<uintptr_t>(window_)); }

    // Asks the server, so it sees windows made by other connections too, which is how the editor's
    // child shows up here.
    std::vector<Window> children()
    {
        Window root = 0;
        Window parent = 0;
        Window* list = nullptr;
        unsigned count = 0;
        std::vector<Window> found;
        if (window_ && XQueryTree(display_.get(), window_, &root, &parent, &list, &count)) {
            found.assign(list, list + count);
            XFree(list);
        }
        return found;
    }
    // The one child window, or 0.
    Window child()
    {
        const std::vector<Window> found = children();
        // Two or more children also give 0, so a window left over from an earlier attachment makes
        // the tests fail instead of being picked by chance.
        return found.size() == 1 ? found[0] : 0;
    }
    std::pair<unsigned, unsigned> sizeOf(Window window)
    {
        Window root = 0;
        int x = 0;
        int y = 0;
        unsigned width = 0;
        unsigned height = 0;
        unsigned border = 0;
        unsigned depth = 0;
        XGetGeometry(display_.get(), window, &root, &x, &y, &width, &height, &border, &depth);
        return {width, height};
    }
    // The text the editor last drew into `window`, or "".
    std::string shownText(Window window)
    {
        Atom type = 0;
        int format = 0;
        unsigned long items = 0;
        unsigned long left = 0;
        unsigned char* data = nullptr;
        std::string text;
        // The length is counted in 32-bit units, so up to 256 KiB of text are read. A window
        // without the property yields no data and thus an empty string.
        if (XGetWindowProperty(display_.get(), window, textAtom_, 0, 1 << 16, False, AnyPropertyType, &type, &format,
                               &items, &left, &data) == Success && data) {
            text.assign(reinterpret_cast<const char*>(data), items);
            XFree(data);
        }
        return text;
    }
    // Wipes the editor's text and makes the server tell it to draw again.
    void expose(Window window)
    {
        // With the old text gone, any text read later must come from a new drawing.
        XDeleteProperty(display_.get(), window, textAtom_);
        // Zero width and height mean up to the window's edges, and True asks for the Expose event.
        XClearArea(display_.get(), window, 0, 0, 0, 0, True);
        XSync(display_.get(), False);
    }
    void destroy()
    {
        // The server destroys the editor's child along with this window. Clearing window_ makes
        // children() return nothing and keeps the destructor from destroying it again.
        XDestroyWindow(display_.get(), std::exchange(window_, 0));
        XSync(display_.get(), False);
    }
    // The id of a window that existed a moment ago.
    void* deadWindow()
    {
        Display* display = display_.get();
        const Window gone = XCreateSimpleWindow(display, window_, 0, 0, 10, 10, 0, 0, 0);
        XDestroyWindow(display, gone);
        // The server must have carried out the destruction before the view's connection uses the
        // id, or the window might still be there.
        XSync(display, False);
        return reinterpret_cast<void*>(static_cast<uintptr_t>(gone));
    }

private:
    std::unique_ptr<Display, DisplayCloser> display_;
    Window window_ = 0;
    Atom textAtom_ = 0;
};

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

class EditorViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // No display named is a reason to skip, but one that is named and cannot be opened is a
        // failure.
        const char* name = std::getenv("DISPLAY");
        if (!name || !*name)
            GTEST_SKIP() << "DISPLAY is not set; scripts/test.sh starts Xvfb for these tests";
        ASSERT_TRUE(host.available()) << "cannot open X display " << name;
        setenv("TARNEL_FIXTURE_LOG", callLogPath.c_str(), 1);
        setLogFile(logPath);
        frame = makeHostObject<PlugFrame>(&loop);
        // Plays the host's part in a resize: every wish is recorded, then refused or granted. It
        // reads view and acceptWishes at call time, so it also serves a view opened later.
        frame->resize = [this](int32_t width, int32_t height) {
            wishes.emplace_back(width, height);
            if (!acceptWishes)
                return false;
            // Accepting means telling the view its new size.
            ViewRect rect(0, 0, width, height);
            return view->onSize(&rect) == kResultOk;
        };
    }
    void TearDown() override
    {
        // GoogleTest calls TearDown even after a skip in SetUp, when there is no frame yet.
        if (frame)
            frame->detach();
        view = nullptr;
        // Detached while the instance still lives, because the track was given that instance's
        // extension. The track is null if the test bound no song or has detached it itself.
        if (document && track)
            document->detach(track);
        instance.reset();
        document.reset();
        unsetenv("TARNEL_FIXTURE_LOG");
        setLogFile("");
    }

    // The bundle's editor, told of the frame.
    void openEditor(const std::string& bundle = "AraFixture")
    {
        std::string error;
        module = Vst3Module::load(test::fixtureBundle(bundle), error);
        ASSERT_TRUE(module) << error;
        instance = Vst3Instance::create(module, error);
        ASSERT_TRUE(instance) << error;
        // owned() takes over the reference that createEditor() returns without adding another.
        view = Steinberg::owned(instance->createEditor());
        ASSERT_TRUE(view);
        // Must come before attached(), since the view finds its run loop through the frame and
        // refuses to attach without one.
        ASSERT_EQ(view->setFrame(frame), kResultOk);
    }

    // A song of `count` clips on one track, its instance bound in every role.
    void bindToSong(int count)
    {
        const std::string file = dir / "clip.wav";
        // 4800 samples at 48 kHz make 0.1 s of a constant level, which all clips share as their
        // source.
        std::vector<float> samples(4800, 0.25f);
        const float* channels[] = {samples.data()};
        std::string error;
        ASSERT_TRUE(writeWavFloat(file, 48000, 1, channels, 4800, error)) << error;
        // The counter gives each song of a test its own name, editor-1 and then editor-2, so a
        // second round does not ask for the first one's document.
        document = acquireDocument(module->araFactory, "editor-" + std::to_string(++songs), "Song", error);
        ASSERT_TRUE(document) << error;
        track = document->addTrack("Lead");
        const ARA::ARAPlugInExtensionInstance* extension = instance->bindAra(document->controllerRef(), kAraAllRoles);
        ASSERT_TRUE(extension);
        document->attach(track, 0, extension, {});
        std::vector<ClipSpec> clips;
        for (int i = 1; i <= count; ++i) {
            ClipSpec clip;
            clip.id = "c" + std::to_string(i);
            clip.modification = "m" + std::to_string(i);
            clip.path = file;
            clip.name = "Clip " + std::to_string(i);
            clip.start = i;
            clip.duration = clip.sourceDuration = 0.05;
            clips.push_back(clip);
        }
        document->setClips(track, clips);
    }

    bool attach() { return view->attached(host.parent(), Steinberg::kPlatformTypeX11EmbedWindowID) == kResultOk; }
    // Serves the editor until it shows text with `part` in it.
    bool runUntilShown(const std::string& part = "")
    {
        return loop.runUntil(*frame, [&] {
            const std::string text = host.shownText(host.child());
            return !text.empty() && contains(text, part);
        });
    }

    // The plug-in's call log since the last call.
    std::vector<std::string> calls()
    {
        const auto lines = test::linesOf(test::readFile(callLogPath));
        // Emptying the file makes the next call start here; tests also call this just to drop the
        // lines of their preparation.
        test::writeFile(callLogPath, "");
        return lines;
    }
    std::vector<std::string> errorsIn(const std::vector<std::string>& lines)
    {
        std::vector<std::string> errors;
        std::copy_if(lines.begin(), lines.end(), std::back_inserter(errors),
                     [](const std::string& line) { return line.starts_with("view.error"); });
        return errors;
    }

    test::TempDir dir;
    std::string callLogPath = dir / "calls.log";
    std::string logPath = dir / "bridge.log";
    HostWindow host;
    PollLoop loop;
    std::vector<std::pair<int32_t, int32_t>> wishes;
    bool acceptWishes = true;
    int songs = 0;
    // Released in the reverse order: the view, the frame, the instance, the
    // document, and the module's code last.
    std::shared_ptr<Vst3Module> module;
    std::shared_ptr<AraDocument> document;
    // Valid only with document. A test that detaches it sets it back to null, or TearDown would
    // detach it again.
    AraDocument::Track* track = nullptr;
    std::unique_ptr<Vst3Instance> instance;
    IPtr<PlugFrame> frame;
    IPtr<IPlugView> view;
};

// A plain TEST, since nothing here needs an X server: every attached() call is meant to be
// refused. It therefore runs where the EditorViewTest cases skip.
TEST(EditorView, EmbedsOnlyIntoX11Windows)
{
    std::string error;
    auto module = Vst3Module::load(test::fixtureBundle("AraFixture"), error);
    ASSERT_TRUE(module) << error;
    auto instance = Vst3Instance::create(module, error);
    ASSERT_TRUE(instance) << error;
    IPtr<IPlugView> view = Steinberg::owned(instance->createEditor());
    ASSERT_TRUE(view);
    EXPECT_EQ(view->isPlatformTypeSupported(Steinberg::kPlatformTypeX11EmbedWindowID), kResultTrue);
    for (const char* type : {Steinberg::kPlatformTypeHIView, Steinberg::kPlatformTypeNSView,
                             Steinberg::kPlatformTypeHWND, "", static_cast<const char*>(nullptr)}) {
        SCOPED_TRACE(type ? type : "null");
        EXPECT_EQ(view->isPlatformTypeSupported(type), kResultFalse);
        EXPECT_EQ(view->attached(reinterpret_cast<void*>(0x200001), type), kResultFalse);
    }
    // A fitting type with no parent is told apart from a wrong type by its result code.
    EXPECT_EQ(view->attached(nullptr, Steinberg::kPlatformTypeX11EmbedWindowID), kInvalidArgument);
    EXPECT_EQ(view->canResize(), kResultTrue);

    struct Case {
        ViewRect asked;
        ViewRect fitted;
    };
    // The top left corner stays and right and bottom move. The second case asks for 100 by 50 at
    // (10, 20) and is enlarged to the minimum size; the last has its bottom 300 above its top,
    // which also ends in the minimum height while the width of 400 is kept.
    const Case cases[] = {
        {ViewRect(0, 0, 640, 480), ViewRect(0, 0, 640, 480)},
        {ViewRect(10, 20, 110, 70), ViewRect(10, 20, kMinEditorWidth + 10, kMinEditorHeight + 20)},
        {ViewRect(0, 0, 5000, 5000), ViewRect(0, 0, kMaxEditorWidth, kMaxEditorHeight)},
        {ViewRect(0, 300, 400, 0), ViewRect(0, 300, 400, 300 + kMinEditorHeight)},
    };
    for (const Case& c : cases) {
        ViewRect rect = c.asked;
        EXPECT_EQ(view->checkSizeConstraint(&rect), kResultOk);
        EXPECT_EQ(std::vector<int>({rect.left, rect.top, rect.right, rect.bottom}),
                  std::vector<int>({c.fitted.left, c.fitted.top, c.fitted.right, c.fitted.bottom}));
    }
}

TEST_F(EditorViewTest, LivesInAChildWindowServedByTheHostsRunLoop)
{
    openEditor();
    calls();
    ASSERT_TRUE(attach());
    const Window child = host.child();
    ASSERT_NE(child, 0u) << "one child window under the host's";
    EXPECT_EQ(host.sizeOf(child), std::make_pair(unsigned(kDefaultEditorWidth), unsigned(kDefaultEditorHeight)));
    EXPECT_EQ(loop.fds.size(), 1u) << "its X connection";
    ASSERT_EQ(loop.timers.size(), 1u);
    EXPECT_EQ(loop.timers[0].period, 50ms);
    // The second attempt must fail without touching the first; the call log at the end shows both
    // attempts and a single error.
    EXPECT_EQ(view->attached(host.parent(), Steinberg::kPlatformTypeX11EmbedWindowID), kResultFalse)
        << "attached twice";

    ASSERT_TRUE(runUntilShown());
    EXPECT_EQ(host.shownText(child), "Fixture Gain\nGain: 0.0 dB\nSelected regions: none");
    EXPECT_GT(loop.timerCalls, 0) << "the first drawing comes from the timer";

    // The server's Expose reaches the view through its descriptor; it draws again.
    const int fdCalls = loop.fdCalls;
    host.expose(child);
    ASSERT_TRUE(runUntilShown("Fixture Gain"));
    EXPECT_GT(loop.fdCalls, fdCalls);
    EXPECT_LE(loop.fdCalls - fdCalls, 5) << "the view reads what made its descriptor readable, or the loop spins";

    // A parameter change shows at the next tick.
    instance->setParamValue(kGainId, (-6.0 - kMinGainDb) / (kMaxGainDb - kMinGainDb));
    EXPECT_TRUE(runUntilShown("Gain: -6.0 dB")) << host.shownText(child);

    EXPECT_EQ(view->removed(), kResultOk);
    EXPECT_TRUE(host.children().empty());
    EXPECT_TRUE(loop.fds.empty());
    EXPECT_TRUE(loop.timers.empty());
    // A second removed() fails but is logged like the first, hence two view.removed lines below
    // and no error for it.
    EXPECT_EQ(view->removed(), kResultFalse);
    EXPECT_EQ(calls(), (std::vector<std::string>{"view.attached X11EmbedWindowID", "view.attached X11EmbedWindowID",
                                                 "view.error attached: already attached", "view.removed",
                                                 "view.removed"}));
}

TEST_F(EditorViewTest, ResizesItsWindowWithinItsLimits)
{
    openEditor();
    ASSERT_TRUE(attach());
    const Window child = host.child();
    ASSERT_NE(child, 0u);
    struct Case {
        int32_t width;
        int32_t height;
        bool taken;
    };
    // Both limits are themselves allowed; one pixel over the maximum width is not. A refused size
    // must change nothing: after 520 by 410, asking for 100 by 100 leaves 520 by 410.
    const Case cases[] = {
        {520, 410, true},
        {100, 100, false},
        {kMaxEditorWidth + 1, 300, false},
        {kMinEditorWidth, kMinEditorHeight, true},
        {kMaxEditorWidth, kMaxEditorHeight, true},
    };
    std::pair<unsigned, unsigned> expected(kDefaultEditorWidth, kDefaultEditorHeight);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        ViewRect rect(0, 0, c.width, c.height);
        EXPECT_EQ(view->onSize(&rect), c.taken ? kResultOk : kResultFalse);
        if (c.taken)
            expected = {unsigned(c.width), unsigned(c.height)};
        // No callback is served in between, so the X window must have its new size by the time
        // onSize() returns.
        EXPECT_EQ(host.sizeOf(child), expected);
        ViewRect reported;
        ASSERT_EQ(view->getSize(&reported), kResultOk);
        EXPECT_EQ(std::make_pair(unsigned(reported.getWidth()), unsigned(reported.getHeight())), expected);
    }
    // Long enough for two ticks of the 50 ms timer, so that errors from drawing at the last size
    // would reach the call log checked at the end.
    loop.runFor(*frame, 120ms);
    ASSERT_EQ(view->removed(), kResultOk);

    // A size set while detached is the one the next window takes.
    ViewRect rect(0, 0, 420, 310);
    ASSERT_EQ(view->onSize(&rect), kResultOk);
    ASSERT_TRUE(attach());
    EXPECT_EQ(host.sizeOf(host.child()), std::make_pair(420u, 310u));
    ASSERT_EQ(view->removed(), kResultOk);
    EXPECT_TRUE(errorsIn(calls()).empty());
}

TEST_F(EditorViewTest, ShowsTheSelectionAndAsksForRoomWhenItGrows)
{
    struct Case {
        const char* bundle;
        bool accept;
    };
    // Each bundle is paired with one answer of the host, so growth is seen both granted and
    // refused.
    const Case cases[] = {{"AraFixture", true}, {"AraFixtureSingle", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bundle);
        openEditor(c.bundle);
        acceptWishes = c.accept;
        wishes.clear();
        bindToSong(24);
        ASSERT_TRUE(attach());
        const Window child = host.child();

        ASSERT_EQ(document->select(track, {"c1", "c2"}), 2);
        EXPECT_TRUE(runUntilShown("Selected regions: 2")) << host.shownText(child);
        EXPECT_TRUE(contains(host.shownText(child), "\n  Clip 1 (m1)  clip gain 0.0 dB\n  Clip 2 (m2)  clip gain 0.0 dB"))
            << host.shownText(child);
        EXPECT_TRUE(wishes.empty()) << "two regions fit";

        // The user turns the selected regions down: the editor shows it.
        instance->setParamValue(kClipGainId, (-6.0 - kMinGainDb) / (kMaxGainDb - kMinGainDb));
        EXPECT_TRUE(runUntilShown("Clip 2 (m2)  clip gain -6.0 dB")) << host.shownText(child);

        // Every region: more lines than the window has room for.
        calls();
        document->selectAll(track);
        ASSERT_TRUE(runUntilShown("Selected regions: 24"));
        loop.runFor(*frame, 150ms);  // a few more ticks: the wish is made once
        ASSERT_EQ(wishes.size(), 1u);
        const auto [width, height] = wishes[0];
        // The wish is for more lines, so only the height grows, and no further than the editor's
        // maximum.
        EXPECT_EQ(width, kDefaultEditorWidth);
        EXPECT_GT(height, kDefaultEditorHeight);
        EXPECT_LE(height, kMaxEditorHeight);
        const std::string size = std::to_string(width) + "x" + std::to_string(height);
        const std::vector<std::string> log = calls();
        EXPECT_NE(std::find(log.begin(), log.end(), "view.resizeView " + size + (c.accept ? " accepted" : " refused")),
                  log.end());
        EXPECT_TRUE(errorsIn(log).empty());
        const auto shown = host.sizeOf(child);
        if (c.accept)
            EXPECT_EQ(shown, std::make_pair(unsigned(width), unsigned(height)));
        else
            EXPECT_EQ(shown, std::make_pair(unsigned(kDefaultEditorWidth), unsigned(kDefaultEditorHeight)));
        const std::string text = host.shownText(child);
        // Clip 24 was not selected when the clip gain went down, so it still reads 0.0 dB. Its
        // line is in the text even where the larger window was refused.
        EXPECT_TRUE(contains(text, "Clip 24 (m24)  clip gain 0.0 dB")) << text;

        // Taken apart in TearDown's order, so that the next bundle starts with nothing left of
        // this one; the frame, the loop and the host window are reused.
        ASSERT_EQ(view->removed(), kResultOk);
        view->setFrame(nullptr);
        view = nullptr;
        document->detach(track);
        track = nullptr;
        instance.reset();
        document.reset();
    }
}

TEST_F(EditorViewTest, AttachesAndRemovesAgainAndAgain)
{
    openEditor();
    calls();
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(attach());
        ASSERT_NE(host.child(), 0u);
        ASSERT_TRUE(runUntilShown("Fixture Gain"));
        ASSERT_EQ(view->removed(), kResultOk);
        // Checking after each round pins a leftover window, descriptor or timer to the attachment
        // that left it.
        ASSERT_TRUE(host.children().empty());
        ASSERT_TRUE(loop.fds.empty() && loop.timers.empty());
    }
    const std::vector<std::string> log = calls();
    EXPECT_TRUE(errorsIn(log).empty()) << errorsIn(log)[0];
    EXPECT_EQ(std::count(log.begin(), log.end(), "view.removed"), 20);
}

TEST_F(EditorViewTest, RefusesToAttachWithoutARunLoopOrAUsableParent)
{
    openEditor();
    // A frame that exists but has no backend behind it, unlike the first case, which has no frame
    // at all.
    auto noRunLoop = makeHostObject<PlugFrame>(nullptr);
    struct Case {
        const char* name;
        Steinberg::IPlugFrame* frame;
        void* parent;
        std::string error;
    };
    // The first two have a good parent and fail for want of a run loop; the third has a run loop
    // and fails in X.
    const Case cases[] = {
        {"no frame", nullptr, host.parent(), "view.error attached: no run loop"},
        {"a frame without a run loop", noRunLoop, host.parent(), "view.error attached: no run loop"},
        {"a parent that is gone", frame, host.deadWindow(), "view.error x11: BadWindow"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        calls();
        view->setFrame(c.frame);
        EXPECT_EQ(view->attached(c.parent, Steinberg::kPlatformTypeX11EmbedWindowID), kResultFalse);
        const std::vector<std::string> errors = errorsIn(calls());
        ASSERT_FALSE(errors.empty());
        EXPECT_TRUE(errors[0].starts_with(c.error)) << errors[0];
        EXPECT_TRUE(host.children().empty());
        EXPECT_TRUE(loop.fds.empty() && loop.timers.empty());
        EXPECT_EQ(view->removed(), kResultFalse);
    }
    // Nothing was left half made: with a run loop and a real parent it works.
    view->setFrame(frame);
    ASSERT_TRUE(attach());
    ASSERT_EQ(view->removed(), kResultOk);
}

TEST_F(EditorViewTest, OutlivesTheHostsWindow)
{
    openEditor();
    ASSERT_TRUE(attach());
    ASSERT_TRUE(runUntilShown());
    calls();
    // The host closes its window before it removes the view.
    host.destroy();
    // Two ticks of the 50 ms timer pass with the view's window already destroyed by the server;
    // the view has to cope with them without logging an error.
    loop.runFor(*frame, 120ms);
    // Still answered with success, since the view was attached; it must also give back its
    // descriptor and timer.
    EXPECT_EQ(view->removed(), kResultOk);
    EXPECT_TRUE(loop.fds.empty() && loop.timers.empty());
    const std::vector<std::string> log = calls();
    EXPECT_TRUE(errorsIn(log).empty()) << errorsIn(log)[0];
}

}  // namespace
}  // namespace tarnel
