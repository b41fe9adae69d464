#pragma once

// Whether a sandbox that died may be started again: a plug-in that keeps
// crashing stays down instead of taking the machine with it.

#include <chrono>
#include <deque>

namespace tarnel {

class CrashHistory {
public:
    using Clock = std::chrono::steady_clock;

    explicit CrashHistory(int most = 3, Clock::duration window = std::chrono::minutes(1))
        : most_(most), window_(window)
    {
    }

    void crashed(Clock::time_point when)
    {
        crashes_.push_back(when);
        while (crashes_.size() > static_cast<size_t>(most_))
            crashes_.pop_front();
    }
    // False once `most` crashes fell within one window.
    bool mayRestart() const
    {
        return crashes_.size() < static_cast<size_t>(most_) || crashes_.back() - crashes_.front() > window_;
    }
    int crashesKept() const { return static_cast<int>(crashes_.size()); }

private:
    int most_;
    Clock::duration window_;
    std::deque<Clock::time_point> crashes_;
};

}  // namespace tarnel
