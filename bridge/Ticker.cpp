/*
 * Gets a periodic tick from the host's timer or, failing that, from the shared tick thread. The
 * constructor only looks for timer support, and start() does the registering and falls back to the
 * thread if the host refuses. The destructor undoes whichever of the two took effect.
 */
#include "bridge/Ticker.h"

#include "bridge/TickThread.h"

namespace tarnel {

Ticker::Ticker(const clap_host_t* host, uint32_t periodMs, WithoutHostTimers without)
    : host_(host), periodMs_(periodMs), without_(without)
{
    const auto* support = host->get_extension ? static_cast<const clap_host_timer_support_t*>(
                                                    host->get_extension(host, CLAP_EXT_TIMER_SUPPORT))
                                              : nullptr;
    // Both functions are required, since the destructor calls unregister_timer unchecked.
    if (support && support->register_timer && support->unregister_timer) {
        hostTimers_ = support;
        registrationPending_ = true;
        host->request_callback(host);
        return;
    }
    if (without_ == WithoutHostTimers::HelperThread)
        joinTickThread();
}

Ticker::~Ticker()
{
    if (timerId_ != CLAP_INVALID_ID)
        hostTimers_->unregister_timer(host_, timerId_);
    // remove() must return before the members go, as the thread calls tick() on them.
    if (onTickThread_)
        gTickThread.remove(*this);
}

void Ticker::start()
{
    if (!registrationPending_)
        return;
    // Cleared first, so a second start() registers nothing.
    registrationPending_ = false;
    clap_id id = CLAP_INVALID_ID;
    if (hostTimers_->register_timer(host_, periodMs_, &id) && id != CLAP_INVALID_ID)
        timerId_ = id;
    else if (without_ == WithoutHostTimers::HelperThread)
        joinTickThread();
}

void Ticker::joinTickThread()
{
    onTickThread_ = true;
    gTickThread.add(*this);
}

void Ticker::tick()
{
    // Stored before the request, so the callback it brings finds the tick due.
    due_.store(true);
    host_->request_callback(host_);
}

}  // namespace tarnel
