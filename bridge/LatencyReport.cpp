/*
 * Keeps the latency the host reads; a change met while active only asks for a restart, and the
 * activation that follows announces it.
 */
#include "bridge/LatencyReport.h"

#include "common/Log.h"

namespace tarnel {

void LatencyReport::init()
{
    if (host_->get_extension)
        hostLatency_ = static_cast<const clap_host_latency_t*>(host_->get_extension(host_, CLAP_EXT_LATENCY));
}

void LatencyReport::update(uint32_t pluginLatency, bool active)
{
    if (!dirty_.exchange(false) || pluginLatency == latency_.load())
        return;
    latency_.store(pluginLatency);
    logf("bridge: latency now %u", pluginLatency);
    if (active)
        host_->request_restart(host_);
}

void LatencyReport::activating(uint32_t samples)
{
    latency_.store(samples);
    // Compared with told_, not latency_: update may have stored this value already, and the
    // announcement would then be lost.
    if (samples == told_)
        return;
    told_ = samples;
    if (hostLatency_ && hostLatency_->changed)
        hostLatency_->changed(host_);
}

}  // namespace tarnel
