#pragma once

#include "vst3host/HostObject.h"
#include "vst3host/RunLoopBackend.h"

#include "pluginterfaces/gui/iplugview.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace tarnel {

// The host side of an embedded editor view: the view's resize wishes go to
// `resize`, and its Linux run loop (IRunLoop) is served by the owner's
// RunLoopBackend. Reference counted: the owner holds it, and a view may.
// Main thread only.
//
// The owner calls detach() when the view is gone and before the backend
// goes: the frame then lets go of every handler, withdraws its descriptors
// and timers from the backend and forwards nothing more.
class PlugFrame : public HostObject<Steinberg::IPlugFrame, Steinberg::Linux::IRunLoop> {
public:
    // Without a backend the frame offers no run loop (IRunLoop is not
    // answered), as a host without one would.
    explicit PlugFrame(RunLoopBackend* backend) : backend_(backend), offersRunLoop_(backend != nullptr) {}

    // Asked with the width and height the view wants; true when the owner
    // accepts, and then it is the owner's job to call the view's onSize.
    // An exception counts as a refusal.
    std::function<bool(int32_t width, int32_t height)> resize;

    // From the owner's loop: `fd` is readable; the timer `id` is due.
    void onFd(int fd);
    void onTimer(uint64_t id);
    void detach();

    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;

    // IPlugFrame
    Steinberg::tresult PLUGIN_API resizeView(Steinberg::IPlugView* view, Steinberg::ViewRect* newSize) override;

    // Linux::IRunLoop
    Steinberg::tresult PLUGIN_API registerEventHandler(Steinberg::Linux::IEventHandler* handler,
                                                       Steinberg::Linux::FileDescriptor fd) override;
    Steinberg::tresult PLUGIN_API unregisterEventHandler(Steinberg::Linux::IEventHandler* handler) override;
    Steinberg::tresult PLUGIN_API registerTimer(Steinberg::Linux::ITimerHandler* handler,
                                                Steinberg::Linux::TimerInterval milliseconds) override;
    Steinberg::tresult PLUGIN_API unregisterTimer(Steinberg::Linux::ITimerHandler* handler) override;

private:
    ~PlugFrame() override = default;

    struct FdHandler {
        Steinberg::IPtr<Steinberg::Linux::IEventHandler> handler;
        int fd;
    };
    struct Timer {
        Steinberg::IPtr<Steinberg::Linux::ITimerHandler> handler;
        uint64_t id;
    };

    bool watches(int fd) const;
    bool holds(const Steinberg::Linux::IEventHandler* handler, int fd) const;

    RunLoopBackend* backend_;  // null without a run loop and once detached
    const bool offersRunLoop_;
    bool detached_ = false;
    // In the order registered; the handler references are counted.
    std::vector<FdHandler> fdHandlers_;
    std::vector<Timer> timers_;
};

}  // namespace tarnel
