#pragma once

#include "vst3host/RunLoopBackend.h"

#include "pluginterfaces/base/smartpointer.h"
#include "pluginterfaces/gui/iplugview.h"

#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace tarnel {

// The Linux run loop of a whole plug-in module: the one its factory gets
// with the host context, so that the plug-in has a run loop before it shows
// an editor, and without one. JUCE, for one, makes the thread that hands it
// a run loop its message thread; without one it runs a message thread of its
// own, and the host's view calls then come from a thread it does not expect.
//
// The plug-in may call it from any thread. Its handlers are served by one
// backend at a time, on the thread that offered it (the host's main thread):
// the first of the backends offered, and when that one withdraws, the next,
// which takes everything over. While no backend serves, and for calls from
// other threads until the next sync(), registrations wait here; none is
// lost. Handlers are held (counted) until the plug-in unregisters them or
// the module closes the loop.
class ModuleRunLoop {
public:
    ModuleRunLoop() = default;
    ~ModuleRunLoop();
    ModuleRunLoop(const ModuleRunLoop&) = delete;
    ModuleRunLoop& operator=(const ModuleRunLoop&) = delete;

    // Linux::IRunLoop, any thread; no exception leaves them.
    Steinberg::tresult registerEventHandler(Steinberg::Linux::IEventHandler* handler, int fd);
    Steinberg::tresult unregisterEventHandler(Steinberg::Linux::IEventHandler* handler);
    Steinberg::tresult registerTimer(Steinberg::Linux::ITimerHandler* handler,
                                     Steinberg::Linux::TimerInterval milliseconds);
    Steinberg::tresult unregisterTimer(Steinberg::Linux::ITimerHandler* handler);

    // The host's main thread. An offered backend must withdraw before it goes.
    void offer(RunLoopBackend& backend);
    void withdraw(RunLoopBackend& backend);
    // Hands the serving backend what the plug-in changed from other threads.
    void sync();
    // From the owner of `backend`: a descriptor is readable, a timer is due.
    // Events of a backend that does not serve are ignored.
    void onFd(const RunLoopBackend& backend, int fd);
    void onTimer(const RunLoopBackend& backend, uint64_t id);

    // The module unloads, its exit entry point has run: the serving backend
    // lets go of everything, and so does the loop of every handler the
    // plug-in left behind (while its code is still loaded). From then on
    // registrations are refused.
    void close();

private:
    struct FdHandler {
        Steinberg::IPtr<Steinberg::Linux::IEventHandler> handler;
        int fd;
    };
    struct Timer {
        Steinberg::IPtr<Steinberg::Linux::ITimerHandler> handler;
        uint32_t periodMs;
        uint64_t key;  // ours: a backend's ids change when another serves
    };
    struct ServedTimer {
        uint64_t key;
        uint64_t id;
    };
    // What the plug-in loses when the server refuses it; released unlocked.
    struct Refused {
        std::vector<FdHandler> fdHandlers;
        std::vector<Timer> timers;
    };

    // All with mutex_ held.
    RunLoopBackend* server() const { return backends_.empty() ? nullptr : backends_.front(); }
    bool serving() const { return server() && std::this_thread::get_id() == serverThread_; }
    bool holds(const Steinberg::Linux::IEventHandler* handler, int fd) const;
    bool wants(int fd) const;
    // Makes the server's registrations those the plug-in has now.
    void reconcile(Refused& refused);
    // Takes everything back from the server.
    void withdrawAll();

    std::mutex mutex_;
    std::vector<FdHandler> fdHandlers_;
    std::vector<Timer> timers_;
    uint64_t nextKey_ = 1;
    std::vector<RunLoopBackend*> backends_;  // in the order offered
    std::thread::id serverThread_;
    std::vector<int> servedFds_;
    std::vector<ServedTimer> servedTimers_;
    bool closed_ = false;
};

}  // namespace tarnel
