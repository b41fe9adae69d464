// The host side of an embedded editor on its own, with a recording backend
// and small handlers in place of a plug-in (RunLoopDoubles.h).
#include "vst3host/PlugFrame.h"

#include "vst3host/RunLoopDoubles.h"

#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace tarnel {
namespace {

using namespace Steinberg;
using Linux::IEventHandler;
using Linux::IRunLoop;
using Linux::ITimerHandler;
using test::Handler;
using test::RecordingBackend;

// Only onSize matters: the frame must leave it to its owner.
class CountingView : public HostObject<IPlugView> {
public:
    tresult PLUGIN_API isPlatformTypeSupported(FIDString) override { return kResultFalse; }
    tresult PLUGIN_API attached(void*, FIDString) override { return kResultFalse; }
    tresult PLUGIN_API removed() override { return kResultFalse; }
    tresult PLUGIN_API onWheel(float) override { return kResultFalse; }
    tresult PLUGIN_API onKeyDown(char16, int16, int16) override { return kResultFalse; }
    tresult PLUGIN_API onKeyUp(char16, int16, int16) override { return kResultFalse; }
    tresult PLUGIN_API getSize(ViewRect*) override { return kResultFalse; }
    tresult PLUGIN_API onSize(ViewRect*) override
    {
        ++sizes;
        return kResultOk;
    }
    tresult PLUGIN_API onFocus(TBool) override { return kResultFalse; }
    tresult PLUGIN_API setFrame(IPlugFrame*) override { return kResultFalse; }
    tresult PLUGIN_API canResize() override { return kResultFalse; }
    tresult PLUGIN_API checkSizeConstraint(ViewRect*) override { return kResultFalse; }

    // Counts calls to onSize, so a test can prove that the frame left that call alone.
    int sizes = 0;
};

// Asks a frame with a backend and one without the same questions. Only the IRunLoop answer may
// differ, and the reference count must come back to one in both rounds.
TEST(PlugFrame, OffersARunLoopOnlyWithABackend)
{
    RecordingBackend backend;
    // Both entries are cast because the braced list needs one element type: a RecordingBackend
    // pointer and a bare nullptr would not deduce to any.
    for (RunLoopBackend* given : {static_cast<RunLoopBackend*>(&backend), static_cast<RunLoopBackend*>(nullptr)}) {
        SCOPED_TRACE(given ? "with backend" : "without backend");
        auto frame = makeHostObject<PlugFrame>(given);
        // The frame reaches FUnknown through IPlugFrame and through IRunLoop, so the cast names
        // one path. This pointer is the identity that the other queries are compared with.
        FUnknown* asFrame = static_cast<IPlugFrame*>(frame.get());
        void* found = nullptr;
        ASSERT_EQ(asFrame->queryInterface(FUnknown::iid, &found), kResultOk);
        EXPECT_EQ(found, asFrame);
        // A successful queryInterface adds a reference that the caller owns. Leaving out this
        // release would upset the count checked at the end of the round.
        frame->release();
        ASSERT_EQ(asFrame->queryInterface(IPlugFrame::iid, &found), kResultOk);
        EXPECT_EQ(found, asFrame);
        frame->release();
        const tresult runLoop = asFrame->queryInterface(IRunLoop::iid, &found);
        EXPECT_EQ(runLoop, given ? kResultOk : kNoInterface);
        if (runLoop == kResultOk) {
            EXPECT_EQ(found, static_cast<IRunLoop*>(frame.get()));
            // Every way to FUnknown gives the same object.
            void* identity = nullptr;
            ASSERT_EQ(static_cast<IRunLoop*>(found)->queryInterface(FUnknown::iid, &identity), kResultOk);
            EXPECT_EQ(identity, asFrame);
            // Two releases for two successful queries: the one for IRunLoop and the one for
            // FUnknown made through it.
            frame->release();
            frame->release();
        } else {
            // `found` still held the frame from the query before, so null here shows that a failed
            // query clears the pointer.
            EXPECT_EQ(found, nullptr);
        }
        // Event handlers belong to the plug-in's side, so the frame refuses this interface even
        // when it has a run loop. No reference is added and none is released.
        EXPECT_EQ(asFrame->queryInterface(IEventHandler::iid, &found), kNoInterface);
        EXPECT_EQ(asFrame->queryInterface(IPlugFrame::iid, nullptr), kInvalidArgument);
        // With the queries' references given back, only `frame` holds the object: addRef makes
        // that 2 and release takes it back to 1. A missed release above shows up here.
        EXPECT_EQ(frame->addRef(), 2u);
        EXPECT_EQ(frame->release(), 1u);
    }
}

// Sends each request to a new frame without a backend, so resizing cannot depend on a run loop.
// Bad arguments give kInvalidArgument before the owner is asked; a missing, refusing or throwing
// owner gives kResultFalse.
TEST(PlugFrame, PassesResizeWishesToTheOwner)
{
    struct Case {
        const char* name;
        ViewRect rect;
        bool withView;
        bool withRect;
        int owner;  // -1 none, 0 refuses, 1 accepts, 2 throws
        tresult result;
        // True if the request got as far as the owner, whatever the owner then did, so the
        // throwing row has it set too.
        bool asked;
    };
    // The owner gets a size without a position: the first row is 410 - 10 = 400 wide and 360 - 20
    // = 340 high. In the last row the width would be 2147483647 + 2147483648 = 4294967295, which
    // no int32 can hold, so it must be refused and not wrapped.
    const Case cases[] = {
        {"accepted", ViewRect(10, 20, 410, 360), true, true, 1, kResultTrue, true},
        {"refused", ViewRect(0, 0, 400, 340), true, true, 0, kResultFalse, true},
        {"owner throws", ViewRect(0, 0, 400, 340), true, true, 2, kResultFalse, true},
        {"no owner", ViewRect(0, 0, 400, 340), true, true, -1, kResultFalse, false},
        {"null view", ViewRect(0, 0, 400, 340), false, true, 1, kInvalidArgument, false},
        {"null rect", ViewRect(0, 0, 400, 340), true, false, 1, kInvalidArgument, false},
        {"empty", ViewRect(0, 0, 0, 340), true, true, 1, kInvalidArgument, false},
        {"inverted", ViewRect(0, 340, 400, 0), true, true, 1, kInvalidArgument, false},
        {"overflowing", ViewRect(std::numeric_limits<int32>::min(), 0, std::numeric_limits<int32>::max(), 300), true,
         true, 1, kInvalidArgument, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto frame = makeHostObject<PlugFrame>(nullptr);
        auto view = makeHostObject<CountingView>();
        std::vector<std::pair<int32_t, int32_t>> asked;
        if (c.owner >= 0) {
            frame->resize = [&](int32_t width, int32_t height) {
                // Recorded before the throw, so an owner that fails still counts as asked.
                asked.emplace_back(width, height);
                if (c.owner == 2)
                    throw std::runtime_error("owner failed");
                return c.owner == 1;
            };
        }
        // resizeView takes a pointer to a rectangle it could write to, and the cases are const, so
        // it gets a copy.
        ViewRect rect = c.rect;
        EXPECT_EQ(frame->resizeView(c.withView ? view.get() : nullptr, c.withRect ? &rect : nullptr), c.result);
        // The size is worked out only for rows that reach the owner. Doing it for the overflowing
        // row would itself overflow a signed integer.
        if (c.asked)
            EXPECT_EQ(asked, (std::vector<std::pair<int32_t, int32_t>>{{c.rect.getWidth(), c.rect.getHeight()}}));
        else
            EXPECT_TRUE(asked.empty());
        EXPECT_EQ(view->sizes, 0) << "onSize is the owner's call";
    }
}

// Puts `a` and `b` on fd 7 and `c` and `a` on fd 9, then takes them off one handler at a time. The
// backend should hear of an fd only when its first handler comes and its last one goes.
TEST(PlugFrame, DispatchesEachFdToItsHandlersAndWatchesItOnce)
{
    RecordingBackend backend;
    auto frame = makeHostObject<PlugFrame>(&backend);
    auto a = makeHostObject<Handler>();
    auto b = makeHostObject<Handler>();
    auto c = makeHostObject<Handler>();

    EXPECT_EQ(frame->registerEventHandler(a, 7), kResultOk);
    EXPECT_EQ(frame->registerEventHandler(b, 7), kResultOk);
    EXPECT_EQ(frame->registerEventHandler(c, 9), kResultOk);
    EXPECT_EQ(frame->registerEventHandler(a, 9), kResultOk);
    // Four registrations, two fds, two requests. taken() also empties the record, so each later
    // check sees only what was asked after this one.
    EXPECT_EQ(backend.taken(), (std::vector<std::string>{"addFd 7", "addFd 9"}));
    // The pair of handler and fd must be unique. The same handler on another fd was accepted
    // above.
    EXPECT_EQ(frame->registerEventHandler(a, 7), kResultFalse) << "already registered";
    EXPECT_EQ(frame->registerEventHandler(nullptr, 7), kInvalidArgument);
    EXPECT_EQ(frame->registerEventHandler(b, -1), kInvalidArgument);
    EXPECT_TRUE(backend.taken().empty());
    // One reference is the test's own, plus one each for fds 7 and 9.
    EXPECT_EQ(a->references(), 3u) << "held once per registration";

    frame->onFd(7);
    frame->onFd(9);
    // No handler is on fd 3, so this event must reach none of them.
    frame->onFd(3);
    EXPECT_EQ(a->fds, (std::vector<int>{7, 9}));
    EXPECT_EQ(b->fds, (std::vector<int>{7}));
    EXPECT_EQ(c->fds, (std::vector<int>{9}));

    // An fd stays watched while any handler is on it.
    EXPECT_EQ(frame->unregisterEventHandler(a), kResultOk);
    EXPECT_EQ(backend.taken(), std::vector<std::string>{});
    EXPECT_EQ(a->references(), 1u);
    EXPECT_EQ(frame->unregisterEventHandler(a), kResultFalse);
    EXPECT_EQ(frame->unregisterEventHandler(nullptr), kInvalidArgument);
    EXPECT_EQ(frame->unregisterEventHandler(b), kResultOk);
    EXPECT_EQ(backend.taken(), std::vector<std::string>{"removeFd 7"});
    // An event that arrives after the fd was dropped is ignored, so `b` stays at its one call.
    frame->onFd(7);
    EXPECT_EQ(b->fds.size(), 1u);
    EXPECT_EQ(frame->unregisterEventHandler(c), kResultOk);
    EXPECT_EQ(backend.taken(), std::vector<std::string>{"removeFd 9"});
}

// Registers one handler for two timers, ticks them by the ids the backend gave, and removes both
// with one call. Unlike an fd, a second timer for the same handler is no duplicate.
TEST(PlugFrame, TimersTickUntilUnregistered)
{
    RecordingBackend backend;
    auto frame = makeHostObject<PlugFrame>(&backend);
    auto handler = makeHostObject<Handler>();

    EXPECT_EQ(frame->registerTimer(handler, 50), kResultOk);
    // The backend takes a 32-bit period. Simply dropping the high bits of 2^40 would leave 0, so
    // the frame must cap the value at 4294967295 instead.
    EXPECT_EQ(frame->registerTimer(handler, uint64_t{1} << 40), kResultOk) << "a period too long is cut";
    EXPECT_EQ(frame->registerTimer(handler, 0), kInvalidArgument);
    EXPECT_EQ(frame->registerTimer(nullptr, 50), kInvalidArgument);
    EXPECT_EQ(backend.taken(), (std::vector<std::string>{"addTimer 50 -> 1", "addTimer 4294967295 -> 2"}));

    frame->onTimer(1);
    frame->onTimer(2);
    // Id 3 was never given out, so the count stays at the two real ticks.
    frame->onTimer(3);
    EXPECT_EQ(handler->ticks, 2);

    EXPECT_EQ(frame->unregisterTimer(handler), kResultOk);
    EXPECT_EQ(backend.taken(), (std::vector<std::string>{"removeTimer 1", "removeTimer 2"}));
    EXPECT_EQ(frame->unregisterTimer(handler), kResultFalse);
    frame->onTimer(1);
    EXPECT_EQ(handler->ticks, 2);
    EXPECT_EQ(handler->references(), 1u);
}

// Registers while the backend says no, and checks that the frame keeps neither a reference nor an
// entry that could still be called.
TEST(PlugFrame, KeepsNothingTheBackendRefused)
{
    RecordingBackend backend;
    backend.refuse = true;
    auto frame = makeHostObject<PlugFrame>(&backend);
    auto handler = makeHostObject<Handler>();
    EXPECT_EQ(frame->registerEventHandler(handler, 5), kResultFalse);
    EXPECT_EQ(frame->registerTimer(handler, 50), kResultFalse);
    EXPECT_EQ(handler->references(), 1u);
    frame->onFd(5);
    // The recording backend sets an id even when it refuses, and its first is 1. A timer kept by
    // mistake would therefore answer to this call.
    frame->onTimer(1);
    EXPECT_TRUE(handler->fds.empty());
    EXPECT_EQ(handler->ticks, 0);

    // The refused fd was never watched, so a later handler asks again.
    backend.refuse = false;
    // Throws away the refused requests, which the backend recorded as well, so that the next check
    // sees only the new one.
    backend.taken();
    EXPECT_EQ(frame->registerEventHandler(handler, 5), kResultOk);
    EXPECT_EQ(backend.taken(), std::vector<std::string>{"addFd 5"});
    frame->detach();
}

// Changes the registrations from inside a callback. The frame must neither call a handler that has
// just been removed nor let the running one be destroyed before it returns.
TEST(PlugFrame, HandlersMayUnregisterOrDetachWhileCalled)
{
    struct Case {
        const char* name;
        // What the first handler does while called; `second` shares its fd.
        std::function<void(PlugFrame&, IPtr<Handler>& first, IPtr<Handler>& second)> action;
        // Whether the second handler still gets the event that the first one is handling.
        bool secondCalled;
        std::vector<std::string> backendCalls;
    };
    // The backend calls follow from who is left. After the first row `second` still needs fd 4, so
    // only the timer goes; after the third nobody does, but the timer of `first` stays.
    const Case cases[] = {
        {"unregisters itself, its last other holder gone",
         [](PlugFrame& frame, IPtr<Handler>& first, IPtr<Handler>&) {
             // Taken before the smart pointer is cleared, because both unregister calls still need
             // the address. After the second of them only the dispatch keeps the handler alive,
             // and with it the function now running.
             Handler* self = first.get();
             first = nullptr;  // now only the frame (and its dispatch) hold it
             frame.unregisterEventHandler(self);
             frame.unregisterTimer(self);
         },
         true, {"removeTimer 1"}},
        {"unregisters the next handler",
         [](PlugFrame& frame, IPtr<Handler>&, IPtr<Handler>& second) { frame.unregisterEventHandler(second); },
         false, {}},
        {"unregisters both",
         [](PlugFrame& frame, IPtr<Handler>& first, IPtr<Handler>& second) {
             frame.unregisterEventHandler(first);
             frame.unregisterEventHandler(second);
         },
         false, {"removeFd 4"}},
        {"detaches the frame", [](PlugFrame& frame, IPtr<Handler>&, IPtr<Handler>&) { frame.detach(); }, false,
         {"removeFd 4", "removeTimer 1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingBackend backend;
        auto frame = makeHostObject<PlugFrame>(&backend);
        auto first = makeHostObject<Handler>();
        auto second = makeHostObject<Handler>();
        ASSERT_EQ(frame->registerEventHandler(first, 4), kResultOk);
        ASSERT_EQ(frame->registerEventHandler(second, 4), kResultOk);
        ASSERT_EQ(frame->registerTimer(first, 20), kResultOk);
        backend.taken();
        int calls = 0;
        // The frame is captured as a plain pointer and adds no reference. `first` and `second` are
        // captured by reference, so an action that clears `first` clears the test's own pointer.
        first->action = [&, frame = frame.get()] {
            if (calls++ == 0)
                c.action(*frame, first, second);
        };
        frame->onFd(4);
        // Counted in a local variable, because in the first row the handler is already gone here.
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(!second->fds.empty(), c.secondCalled);
        EXPECT_EQ(backend.taken(), c.backendCalls);
        // Some rows leave registrations behind, such as `first` on its fd and timer in the second
        // row. This ends them before the next round.
        frame->detach();
    }

    // A timer handler that unregisters itself while it ticks.
    RecordingBackend backend;
    auto frame = makeHostObject<PlugFrame>(&backend);
    auto ticking = makeHostObject<Handler>();
    ASSERT_EQ(frame->registerTimer(ticking, 10), kResultOk);
    Handler* raw = ticking.get();
    ticking->action = [&] {
        // The running lambda is stored in the handler itself, so from here on the frame's
        // references alone must keep it alive until onTimer has returned.
        ticking = nullptr;
        EXPECT_EQ(frame->unregisterTimer(raw), kResultOk);
    };
    frame->onTimer(1);
    EXPECT_EQ(backend.calls.back(), "removeTimer 1");
}

// Detaches a frame with two handlers on fd 3, one on fd 8 and two timers, then tries each way in
// again. Nothing may reach the backend, the handlers or the owner after that.
TEST(PlugFrame, DetachReleasesEverythingAndForwardsNothingMore)
{
    RecordingBackend backend;
    auto frame = makeHostObject<PlugFrame>(&backend);
    auto view = makeHostObject<CountingView>();
    auto a = makeHostObject<Handler>();
    auto b = makeHostObject<Handler>();
    int asked = 0;
    // This owner counts the request and accepts it, so the kResultFalse from resizeView below
    // cannot be its answer.
    frame->resize = [&](int32_t, int32_t) { return ++asked > 0; };
    ASSERT_EQ(frame->registerEventHandler(a, 3), kResultOk);
    ASSERT_EQ(frame->registerEventHandler(b, 3), kResultOk);
    ASSERT_EQ(frame->registerEventHandler(b, 8), kResultOk);
    ASSERT_EQ(frame->registerTimer(a, 50), kResultOk);
    ASSERT_EQ(frame->registerTimer(b, 100), kResultOk);
    backend.taken();

    frame->detach();
    // Fd 3 is dropped once although two handlers shared it. The fds go before the timers.
    EXPECT_EQ(backend.taken(), (std::vector<std::string>{"removeFd 3", "removeFd 8", "removeTimer 1", "removeTimer 2"}));
    EXPECT_EQ(a->references(), 1u);
    EXPECT_EQ(b->references(), 1u);

    EXPECT_EQ(frame->registerEventHandler(a, 3), kResultFalse);
    EXPECT_EQ(frame->registerTimer(a, 50), kResultFalse);
    EXPECT_EQ(frame->unregisterTimer(a), kResultFalse);
    frame->onFd(3);
    frame->onTimer(1);
    // A proper rectangle, so that the refusal comes from the detached state and not from the check
    // of the arguments.
    ViewRect rect(0, 0, 400, 300);
    EXPECT_EQ(frame->resizeView(view, &rect), kResultFalse);
    EXPECT_TRUE(backend.taken().empty());
    EXPECT_TRUE(a->fds.empty() && b->fds.empty());
    EXPECT_EQ(a->ticks + b->ticks, 0);
    EXPECT_EQ(asked, 0);

    // Its interfaces stay what they were.
    void* found = nullptr;
    ASSERT_EQ(static_cast<IPlugFrame*>(frame.get())->queryInterface(IRunLoop::iid, &found), kResultOk);
    frame->release();
    // Detaching twice is allowed, and the second time there is nothing left to remove.
    frame->detach();
    EXPECT_TRUE(backend.taken().empty());
}

}  // namespace
}  // namespace tarnel
