#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace tarnel {

class Ticker;

// The one thread that ticks every Ticker of the process whose host has no
// timers for it: at each one's period it marks the tick due and asks that
// host for a main-thread callback, however many bridges there are. It runs
// while it has a ticker.
class TickThread {
public:
    // Its name among the process's threads.
    static constexpr const char* kName = "tarnel-tick";

    TickThread() = default;
    ~TickThread();
    TickThread(const TickThread&) = delete;
    TickThread& operator=(const TickThread&) = delete;

    // Any thread. Once remove() returned, the thread no longer touches `ticker`.
    void add(Ticker& ticker);
    void remove(Ticker& ticker);

private:
    using Clock = std::chrono::steady_clock;
    struct Entry {
        Ticker* ticker;
        Clock::time_point next;
    };
    void run(uint64_t serial);

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Entry> entries_;
    uint64_t serial_ = 0;  // a thread whose serial is old ends
    std::thread thread_;
};

extern TickThread gTickThread;

}  // namespace tarnel
