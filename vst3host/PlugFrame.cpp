#include "vst3host/PlugFrame.h"

#include "common/Log.h"
#include "vst3host/TakeIf.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace tarnel {

using namespace Steinberg;
using Linux::IEventHandler;
using Linux::ITimerHandler;

namespace {

// A rectangle's extent, or 0 when it is empty, inverted or too large.
int32_t extent(int32 from, int32 to)
{
    const int64_t size = static_cast<int64_t>(to) - from;
    return size > 0 && size <= std::numeric_limits<int32_t>::max() ? static_cast<int32_t>(size) : 0;
}

}  // namespace

tresult PLUGIN_API PlugFrame::queryInterface(const TUID iid, void** obj)
{
    // Without a backend there is no run loop to offer. A frame that had one
    // keeps answering after detach, so its interfaces never change.
    if (obj && !offersRunLoop_ && FUnknownPrivate::iidEqual(iid, Linux::IRunLoop::iid)) {
        *obj = nullptr;
        return kNoInterface;
    }
    return HostObject::queryInterface(iid, obj);
}

tresult PLUGIN_API PlugFrame::resizeView(IPlugView* view, ViewRect* newSize)
{
    if (!view || !newSize)
        return kInvalidArgument;
    const int32_t width = extent(newSize->left, newSize->right);
    const int32_t height = extent(newSize->top, newSize->bottom);
    if (width == 0 || height == 0)
        return kInvalidArgument;
    if (detached_ || !resize)
        return kResultFalse;
    try {
        // A copy: the owner may replace `resize` or detach while it answers.
        const auto ask = resize;
        return ask(width, height) ? kResultTrue : kResultFalse;
    } catch (...) {
        return kResultFalse;
    }
}

tresult PLUGIN_API PlugFrame::registerEventHandler(IEventHandler* handler, Linux::FileDescriptor fd)
{
    if (!handler || fd < 0)
        return kInvalidArgument;
    if (!backend_ || holds(handler, fd))
        return kResultFalse;
    try {
        // Room first, so that nothing can fail once the backend watches the fd.
        fdHandlers_.reserve(fdHandlers_.size() + 1);
        if (!watches(fd) && !backend_->addFd(fd)) {
            logf("vst3: editor run loop cannot watch fd %d", fd);
            return kResultFalse;
        }
        fdHandlers_.push_back({handler, fd});
        return kResultOk;
    } catch (...) {
        return kResultFalse;
    }
}

tresult PLUGIN_API PlugFrame::unregisterEventHandler(IEventHandler* handler)
{
    if (!handler)
        return kInvalidArgument;
    // Released only at the end: a handler's last release may call back in.
    std::vector<FdHandler> removed;
    try {
        removed = takeIf(fdHandlers_, [handler](const FdHandler& e) { return e.handler.get() == handler; });
        for (const FdHandler& entry : removed) {
            if (backend_ && !watches(entry.fd))
                backend_->removeFd(entry.fd);
        }
    } catch (...) {
    }
    return removed.empty() ? kResultFalse : kResultOk;
}

tresult PLUGIN_API PlugFrame::registerTimer(ITimerHandler* handler, Linux::TimerInterval milliseconds)
{
    if (!handler || milliseconds == 0)
        return kInvalidArgument;
    if (!backend_)
        return kResultFalse;
    const auto period = static_cast<uint32_t>(
        std::min<Linux::TimerInterval>(milliseconds, std::numeric_limits<uint32_t>::max()));
    try {
        timers_.reserve(timers_.size() + 1);
        uint64_t id = 0;
        if (!backend_->addTimer(period, id)) {
            logf("vst3: editor run loop cannot start a %u ms timer", period);
            return kResultFalse;
        }
        timers_.push_back({handler, id});
        return kResultOk;
    } catch (...) {
        return kResultFalse;
    }
}

tresult PLUGIN_API PlugFrame::unregisterTimer(ITimerHandler* handler)
{
    if (!handler)
        return kInvalidArgument;
    std::vector<Timer> removed;
    try {
        removed = takeIf(timers_, [handler](const Timer& t) { return t.handler.get() == handler; });
        for (const Timer& timer : removed) {
            if (backend_)
                backend_->removeTimer(timer.id);
        }
    } catch (...) {
    }
    return removed.empty() ? kResultFalse : kResultOk;
}

void PlugFrame::onFd(int fd)
{
    try {
        // The handlers as they are now, each held for its call: one may
        // unregister itself or another, or detach the frame, while called.
        std::vector<IPtr<IEventHandler>> due;
        for (const FdHandler& entry : fdHandlers_) {
            if (entry.fd == fd)
                due.push_back(entry.handler);
        }
        for (const IPtr<IEventHandler>& handler : due) {
            if (holds(handler.get(), fd))
                handler->onFDIsSet(fd);
        }
    } catch (...) {
    }
}

void PlugFrame::onTimer(uint64_t id)
{
    const auto found = std::find_if(timers_.begin(), timers_.end(), [id](const Timer& t) { return t.id == id; });
    if (found == timers_.end())
        return;
    const IPtr<ITimerHandler> handler = found->handler;
    handler->onTimer();
}

void PlugFrame::detach()
{
    detached_ = true;
    resize = nullptr;
    RunLoopBackend* backend = std::exchange(backend_, nullptr);
    std::vector<FdHandler> fdHandlers = std::exchange(fdHandlers_, {});
    std::vector<Timer> timers = std::exchange(timers_, {});
    if (!backend)
        return;
    try {
        std::vector<int> fds;
        for (const FdHandler& entry : fdHandlers) {
            if (std::find(fds.begin(), fds.end(), entry.fd) == fds.end())
                fds.push_back(entry.fd);
        }
        for (int fd : fds)
            backend->removeFd(fd);
        for (const Timer& timer : timers)
            backend->removeTimer(timer.id);
    } catch (...) {
    }
    // The handlers are released here, with the frame already empty.
}

bool PlugFrame::watches(int fd) const
{
    return std::any_of(fdHandlers_.begin(), fdHandlers_.end(), [fd](const FdHandler& e) { return e.fd == fd; });
}

bool PlugFrame::holds(const IEventHandler* handler, int fd) const
{
    return std::any_of(fdHandlers_.begin(), fdHandlers_.end(),
                       [&](const FdHandler& e) { return e.fd == fd && e.handler.get() == handler; });
}

}  // namespace tarnel
