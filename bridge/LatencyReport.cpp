/*
 * Passes a latency on to the host only when it differs from the last one told, and asks for a
 * restart while the bridge is active.
 */
#include "bridge/LatencyReport.h"

namespace tarnel {

void LatencyReport::init()
{
    if (host_->get_extension)
        hostLatency_ = static_cast<const clap_host_latency_t*>(host_->get_extension(host_, CLAP_EXT_LATENCY));
}

void LatencyReport::changed(bool active)
{
    if (active)
        host_->request_restart(host_);
}

void LatencyReport::activating(uint32_t samples)
{
    if (samples == told_)
        return;
    told_ = samples;
    if (hostLatency_ && hostLatency_->changed)
        hostLatency_->changed(host_);
}

}  // namespace tarnel
