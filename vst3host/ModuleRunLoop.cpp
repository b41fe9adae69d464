/*
 * Keeps two records under one mutex: what the plug-in has registered, and what the serving backend
 * has been told to watch. Registration calls change the first, and reconcile() brings the second
 * in line, at once on the server's thread and otherwise when that thread next reconciles. Events
 * travel the other way through onFd() and onTimer(), which find the handlers under the lock but
 * call them without it, so a handler may register or unregister from inside its own call.
 */
#include "vst3host/ModuleRunLoop.h"

#include "common/Log.h"
#include "vst3host/TakeIf.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace tarnel {

using namespace Steinberg;
using Linux::IEventHandler;
using Linux::ITimerHandler;

// Everything a call takes out of the loop (handlers unregistered, refused or
// closed) is released only once the lock is free: a handler's last release
// runs the plug-in's code, which may call back in.

ModuleRunLoop::~ModuleRunLoop()
{
    // Harmless after an earlier close(), which has left the lists empty.
    close();
}

tresult ModuleRunLoop::registerEventHandler(IEventHandler* handler, int fd)
{
    if (!handler || fd < 0)
        return kInvalidArgument;
    // Declared outside the try block, so it is destroyed after the lock guard inside it; the
    // vectors of removed handlers below rely on the same order.
    Refused refused;
    try {
        std::lock_guard<std::mutex> lock(mutex_);
        // Only the exact pair counts as a duplicate: one handler may watch several descriptors,
        // and several handlers may share one.
        if (closed_ || holds(handler, fd))
            return kResultFalse;
        fdHandlers_.push_back({handler, fd});
        if (serving())
            reconcile(refused);
        // Looked up again because reconcile() drops the entry when the server refuses the
        // descriptor. From another thread, kResultOk means only that the registration is waiting.
        return holds(handler, fd) ? kResultOk : kResultFalse;
    } catch (...) {
        return kResultFalse;
    }
}

tresult ModuleRunLoop::unregisterEventHandler(IEventHandler* handler)
{
    if (!handler)
        return kInvalidArgument;
    std::vector<FdHandler> removed;
    Refused refused;
    try {
        std::lock_guard<std::mutex> lock(mutex_);
        // One call takes the handler off every descriptor it was registered for.
        removed = takeIf(fdHandlers_, [handler](const FdHandler& e) { return e.handler.get() == handler; });
        // On another thread the server goes on watching for now; an event that arrives meanwhile
        // finds no handler in onFd().
        if (serving())
            reconcile(refused);
    } catch (...) {
    }
    return removed.empty() ? kResultFalse : kResultOk;
}

tresult ModuleRunLoop::registerTimer(ITimerHandler* handler, Linux::TimerInterval milliseconds)
{
    if (!handler || milliseconds == 0)
        return kInvalidArgument;
    // Clipped rather than cut to 32 bits, where a period of 4294967296 ms would wrap to 0.
    const auto period = static_cast<uint32_t>(
        std::min<Linux::TimerInterval>(milliseconds, std::numeric_limits<uint32_t>::max()));
    Refused refused;
    try {
        std::lock_guard<std::mutex> lock(mutex_);
        if (closed_)
            return kResultFalse;
        // A handler may have several timers, so its pointer cannot tell them apart; the key also
        // shows below whether this one survived reconcile().
        const uint64_t key = nextKey_++;
        timers_.push_back({handler, period, key});
        if (serving())
            reconcile(refused);
        const bool kept = std::any_of(timers_.begin(), timers_.end(), [key](const Timer& t) { return t.key == key; });
        return kept ? kResultOk : kResultFalse;
    } catch (...) {
        return kResultFalse;
    }
}

tresult ModuleRunLoop::unregisterTimer(ITimerHandler* handler)
{
    if (!handler)
        return kInvalidArgument;
    std::vector<Timer> removed;
    Refused refused;
    try {
        std::lock_guard<std::mutex> lock(mutex_);
        removed = takeIf(timers_, [handler](const Timer& t) { return t.handler.get() == handler; });
        if (serving())
            reconcile(refused);
    } catch (...) {
    }
    return removed.empty() ? kResultFalse : kResultOk;
}

void ModuleRunLoop::offer(RunLoopBackend& backend)
{
    Refused refused;
    try {
        std::lock_guard<std::mutex> lock(mutex_);
        if (closed_ || std::find(backends_.begin(), backends_.end(), &backend) != backends_.end())
            return;
        backends_.push_back(&backend);
        // Only the first backend starts serving at once; later ones wait their turn in the list.
        if (backends_.size() == 1) {
            serverThread_ = std::this_thread::get_id();
            reconcile(refused);
        }
    } catch (...) {
    }
}

void ModuleRunLoop::withdraw(RunLoopBackend& backend)
{
    Refused refused;
    try {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto found = std::find(backends_.begin(), backends_.end(), &backend);
        if (found == backends_.end())
            return;
        // A backend that was not serving has been given nothing, so there is nothing to take back.
        if (found != backends_.begin()) {
            backends_.erase(found);
            return;
        }
        // Must come before the erase: server() is the front of the list and would already name the
        // next backend. It also empties the served lists, so that reconcile() registers everything
        // anew.
        withdrawAll();
        backends_.erase(found);
        // The next one takes over everything the plug-in has.
        serverThread_ = std::this_thread::get_id();
        // With no backend left this does nothing, and the registrations stay here for the next
        // offer().
        reconcile(refused);
    } catch (...) {
    }
}

void ModuleRunLoop::sync()
{
    Refused refused;
    try {
        std::lock_guard<std::mutex> lock(mutex_);
        if (serving())
            reconcile(refused);
    } catch (...) {
    }
}

void ModuleRunLoop::onFd(const RunLoopBackend& backend, int fd)
{
    try {
        // The handlers as they are now, each held for its call: one may
        // unregister itself or another while it is called.
        std::vector<IPtr<IEventHandler>> due;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (server() != &backend)
                return;
            for (const FdHandler& entry : fdHandlers_) {
                if (entry.fd == fd)
                    due.push_back(entry.handler);
            }
        }
        for (const IPtr<IEventHandler>& handler : due) {
            bool still = false;
            {
                // Checked anew before each call, since an earlier handler may have unregistered
                // this one or made the backend withdraw. The lock is dropped again before the call
                // because the mutex is not recursive.
                std::lock_guard<std::mutex> lock(mutex_);
                still = server() == &backend && holds(handler.get(), fd);
            }
            if (still)
                handler->onFDIsSet(fd);
        }
    } catch (...) {
    }
}

void ModuleRunLoop::onTimer(const RunLoopBackend& backend, uint64_t id)
{
    try {
        IPtr<ITimerHandler> handler;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (server() != &backend)
                return;
            // The backend's id leads to our key, and the key to the timer. A timer unregistered on
            // another thread may still have its served entry, but the second lookup then finds
            // nothing and the event is dropped.
            const auto served = std::find_if(servedTimers_.begin(), servedTimers_.end(),
                                             [id](const ServedTimer& t) { return t.id == id; });
            if (served == servedTimers_.end())
                return;
            const auto timer = std::find_if(timers_.begin(), timers_.end(),
                                            [&](const Timer& t) { return t.key == served->key; });
            if (timer != timers_.end())
                handler = timer->handler;
        }
        // The local reference keeps the handler alive even if it unregisters itself here.
        if (handler)
            handler->onTimer();
    } catch (...) {
    }
}

void ModuleRunLoop::close()
{
    // These outlive the lock, so the handlers are released at the end of the function, when a call
    // back in already finds the loop closed.
    std::vector<FdHandler> fdHandlers;
    std::vector<Timer> timers;
    try {
        std::lock_guard<std::mutex> lock(mutex_);
        closed_ = true;
        fdHandlers = std::exchange(fdHandlers_, {});
        timers = std::exchange(timers_, {});
        if (serving()) {
            withdrawAll();
        } else {
            // Only the server's thread may talk to it; what it still watches
            // has no handler any more and goes when it withdraws.
            servedFds_.clear();
            servedTimers_.clear();
        }
    } catch (...) {
    }
}

bool ModuleRunLoop::holds(const IEventHandler* handler, int fd) const
{
    return std::any_of(fdHandlers_.begin(), fdHandlers_.end(),
                       [&](const FdHandler& e) { return e.fd == fd && e.handler.get() == handler; });
}

// True while at least one handler is left on the descriptor, which is what keeps the server
// watching it.
bool ModuleRunLoop::wants(int fd) const
{
    return std::any_of(fdHandlers_.begin(), fdHandlers_.end(), [fd](const FdHandler& e) { return e.fd == fd; });
}

// Works from the differences between the two records, so calling it with nothing changed makes no
// backend calls.
void ModuleRunLoop::reconcile(Refused& refused)
{
    RunLoopBackend* backend = server();
    if (!backend)
        return;
    // What the plug-in let go of leaves the server first.
    for (auto it = servedFds_.begin(); it != servedFds_.end();) {
        if (wants(*it)) {
            ++it;
            continue;
        }
        backend->removeFd(*it);
        it = servedFds_.erase(it);
    }
    for (auto it = servedTimers_.begin(); it != servedTimers_.end();) {
        const uint64_t key = it->key;
        if (std::any_of(timers_.begin(), timers_.end(), [key](const Timer& t) { return t.key == key; })) {
            ++it;
            continue;
        }
        backend->removeTimer(it->id);
        it = servedTimers_.erase(it);
    }

    // Each descriptor is listed once however many handlers share it. With two handlers on fd 7,
    // one on fd 9 and 9 already served, only 7 is added.
    std::vector<int> missing;
    for (const FdHandler& entry : fdHandlers_) {
        if (std::find(servedFds_.begin(), servedFds_.end(), entry.fd) == servedFds_.end() &&
            std::find(missing.begin(), missing.end(), entry.fd) == missing.end())
            missing.push_back(entry.fd);
    }
    for (int fd : missing) {
        // Room first, so that nothing can fail once the server watches it.
        servedFds_.reserve(servedFds_.size() + 1);
        if (backend->addFd(fd)) {
            servedFds_.push_back(fd);
            continue;
        }
        logf("vst3: plug-in run loop cannot watch fd %d", fd);
        // Every handler on the refused descriptor goes, and moves into `refused` to outlive the
        // lock.
        for (FdHandler& entry : takeIf(fdHandlers_, [fd](const FdHandler& e) { return e.fd == fd; }))
            refused.fdHandlers.push_back(std::move(entry));
    }
    for (auto it = timers_.begin(); it != timers_.end();) {
        const uint64_t key = it->key;
        if (std::any_of(servedTimers_.begin(), servedTimers_.end(),
                        [key](const ServedTimer& t) { return t.key == key; })) {
            ++it;
            continue;
        }
        // Reserved before the backend starts the timer, for the same reason as with descriptors.
        servedTimers_.reserve(servedTimers_.size() + 1);
        uint64_t id = 0;
        if (backend->addTimer(it->periodMs, id)) {
            servedTimers_.push_back({key, id});
            ++it;
            continue;
        }
        logf("vst3: plug-in run loop cannot start a %u ms timer", it->periodMs);
        // Moved out before the erase, which would otherwise release the handler under the lock.
        refused.timers.push_back(std::move(*it));
        it = timers_.erase(it);
    }
}

// Undoes only the server's side: fdHandlers_ and timers_ are untouched, so another backend can be
// given the same registrations.
void ModuleRunLoop::withdrawAll()
{
    RunLoopBackend* backend = server();
    if (backend) {
        for (int fd : servedFds_)
            backend->removeFd(fd);
        for (const ServedTimer& timer : servedTimers_)
            backend->removeTimer(timer.id);
    }
    servedFds_.clear();
    servedTimers_.clear();
}

}  // namespace tarnel
