#pragma once

#include "clap/clap.h"

#include <atomic>
#include <chrono>
#include <cstdint>

namespace tarnel {

// A periodic main-thread tick. With the host's timer support the host calls
// the plug-in's on_timer; without it the process's tick thread (when asked
// for), shared by every ticker of the process, asks for a main-thread
// callback every period and marks the tick as due.
//
// Hosts read a plug-in's extensions, its timer support among them, only once
// init has returned, so nothing is registered with the host while the
// plug-in initialises: the ticker asks for a main-thread callback instead,
// and its owner starts it from its first main-thread call after init (see
// MainThreadStart), which some hosts make long before, or instead of, that
// callback.
class Ticker {
public:
    enum class WithoutHostTimers {
        HelperThread,  // tick through request_callback, from the tick thread
        NoTick,        // the owner's callbacks are enough
    };

    // From init, on the main thread; registers nothing with the host.
    Ticker(const clap_host_t* host, uint32_t periodMs, WithoutHostTimers without = WithoutHostTimers::HelperThread);
    // Unregisters the host timer or leaves the tick thread.
    ~Ticker();
    Ticker(const Ticker&) = delete;
    Ticker& operator=(const Ticker&) = delete;

    // Main thread, after init returned: registers the host timer the first
    // time (or joins the tick thread when the host does not take it).
    void start();
    // on_main_thread: true once per period in which the tick thread ticked.
    bool due() { return onTickThread_ && due_.exchange(false); }
    // on_timer: whether `id` is this ticker's host timer.
    bool owns(clap_id id) const { return timerId_ != CLAP_INVALID_ID && id == timerId_; }

    // The tick thread's: the period, and one tick of it.
    std::chrono::milliseconds period() const { return std::chrono::milliseconds(periodMs_); }
    void tick();

private:
    void joinTickThread();

    const clap_host_t* host_;
    const uint32_t periodMs_;
    const WithoutHostTimers without_;
    const clap_host_timer_support_t* hostTimers_ = nullptr;
    bool registrationPending_ = false;
    clap_id timerId_ = CLAP_INVALID_ID;
    std::atomic<bool> due_{false};
    bool onTickThread_ = false;
};

}  // namespace tarnel
