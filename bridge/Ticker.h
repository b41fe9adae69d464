#pragma once

#include "clap/clap.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace tarnel {

// The bridge's periodic main-thread tick. With the host's timer support the
// host calls the plug-in's on_timer; without it a helper thread asks for a
// main-thread callback every period and marks the tick as due.
class Ticker {
public:
    Ticker(const clap_host_t* host, uint32_t periodMs);
    // Unregisters the host timer or stops the helper thread.
    ~Ticker();
    Ticker(const Ticker&) = delete;
    Ticker& operator=(const Ticker&) = delete;

    // on_timer: whether `id` is this ticker's host timer.
    bool owns(clap_id id) const { return hostTimer_ && id == timerId_; }
    // on_main_thread: true once per period in which the helper thread woke.
    bool takeDue() { return due_.exchange(false); }
    bool usesHostTimer() const { return hostTimer_ != nullptr; }

private:
    void run(uint32_t periodMs);

    const clap_host_t* host_;
    const clap_host_timer_support_t* hostTimer_ = nullptr;
    clap_id timerId_ = CLAP_INVALID_ID;
    std::atomic<bool> due_{false};
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace tarnel
