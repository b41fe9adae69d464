#include "bridge/Ticker.h"

#include <chrono>

namespace tarnel {

Ticker::Ticker(const clap_host_t* host, uint32_t periodMs, WithoutHostTimers without)
    : host_(host), periodMs_(periodMs), without_(without)
{
    const auto* support = host->get_extension ? static_cast<const clap_host_timer_support_t*>(
                                                    host->get_extension(host, CLAP_EXT_TIMER_SUPPORT))
                                              : nullptr;
    if (support && support->register_timer && support->unregister_timer) {
        hostTimers_ = support;
        registrationPending_ = true;
        host->request_callback(host);
        return;
    }
    if (without_ == WithoutHostTimers::HelperThread)
        startThread();
}

Ticker::~Ticker()
{
    if (timerId_ != CLAP_INVALID_ID)
        hostTimers_->unregister_timer(host_, timerId_);
    if (!thread_.joinable())
        return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void Ticker::start()
{
    if (!registrationPending_)
        return;
    registrationPending_ = false;
    clap_id id = CLAP_INVALID_ID;
    if (hostTimers_->register_timer(host_, periodMs_, &id) && id != CLAP_INVALID_ID)
        timerId_ = id;
    else if (without_ == WithoutHostTimers::HelperThread)
        startThread();
}

void Ticker::startThread()
{
    thread_ = std::thread([this] { run(); });
}

void Ticker::run()
{
    const auto period = std::chrono::milliseconds(periodMs_);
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
