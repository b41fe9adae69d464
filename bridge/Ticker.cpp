#include "bridge/Ticker.h"


#include <chrono>

namespace tarnel {

Ticker::Ticker(const clap_host_t* host, uint32_t periodMs) : host_(host)
{
    const auto* support =
        static_cast<const clap_host_timer_support_t*>(host->get_extension(host, CLAP_EXT_TIMER_SUPPORT));
    if (support && support->register_timer && support->unregister_timer &&
        support->register_timer(host, periodMs, &timerId_) && timerId_ != CLAP_INVALID_ID) {
        hostTimer_ = support;
        return;
    }
    timerId_ = CLAP_INVALID_ID;
    thread_ = std::thread([this, periodMs] { run(periodMs); });
}

Ticker::~Ticker()
{
    if (hostTimer_) {
        hostTimer_->unregister_timer(host_, timerId_);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void Ticker::run(uint32_t periodMs)
{
    const auto period = std::chrono::milliseconds(periodMs);
    auto next = std::chrono::steady_clock::now() + period;
    std::unique_lock<std::mutex> lock(mutex_);
    while (!wake_.wait_until(lock, next, [this] { return stopping_; })) {
        next += period;
        const auto now = std::chrono::steady_clock::now();
        if (next < now)
            next = now + period;  // a stalled machine does not get a burst of ticks
        due_.store(true);
        host_->request_callback(host_);
    }
}

}  // namespace tarnel
