#include "bridge/TickThread.h"

#include "bridge/Ticker.h"

#include <algorithm>
#include <pthread.h>

namespace tarnel {

TickThread gTickThread;

TickThread::~TickThread()
{
    // Only a process that ends with bridges still open gets here with a thread.
    std::unique_lock<std::mutex> lock(mutex_);
    ++serial_;
    std::thread running = std::move(thread_);
    lock.unlock();
    changed_.notify_all();
    if (running.joinable())
        running.join();
}

void TickThread::add(Ticker& ticker)
{
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.push_back({&ticker, Clock::now() + ticker.period()});
    if (!thread_.joinable()) {
        thread_ = std::thread([this, serial = serial_] { run(serial); });
        pthread_setname_np(thread_.native_handle(), kName);
    }
    changed_.notify_all();
}

void TickThread::remove(Ticker& ticker)
{
    std::unique_lock<std::mutex> lock(mutex_);
    const auto found =
        std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.ticker == &ticker; });
    if (found == entries_.end())
        return;
    entries_.erase(found);
    std::thread last;
    if (entries_.empty()) {
        // Joined here: a module unloaded after its last bridge leaves no
        // thread running its code.
        ++serial_;
        last = std::move(thread_);
    }
    lock.unlock();
    changed_.notify_all();
    if (last.joinable())
        last.join();
}

void TickThread::run(uint64_t serial)
{
    std::unique_lock<std::mutex> lock(mutex_);
    while (serial == serial_) {
        const Clock::time_point now = Clock::now();
        Clock::time_point until = Clock::time_point::max();
        for (Entry& entry : entries_) {
            if (entry.next <= now) {
                entry.next += entry.ticker->period();
                if (entry.next < now)
                    entry.next = now + entry.ticker->period();  // a stalled machine gets no burst of ticks
                entry.ticker->tick();
            }
            until = std::min(until, entry.next);
        }
        changed_.wait_until(lock, until);
    }
}

}  // namespace tarnel
