#pragma once

#include "clap/clap.h"

#include <cstdint>

namespace tarnel {

// What the host is told of the bridge's latency. A CLAP plug-in may report a
// new latency (clap_host_latency.changed) only from inside activate: an
// active bridge asks for a restart, so that the host deactivates it and
// activates it again, and an inactive one tells its next activation. Main
// thread only.
class LatencyReport {
public:
    explicit LatencyReport(const clap_host_t* host) : host_(host) {}
    LatencyReport(const LatencyReport&) = delete;
    LatencyReport& operator=(const LatencyReport&) = delete;

    // From init: the host's clap.latency, if it has one.
    void init();
    // Outside activate: the latency changed.
    void changed(bool active);
    // Inside activate, with the latency the bridge has from now on.
    void activating(uint32_t samples);

private:
    const clap_host_t* host_;
    const clap_host_latency_t* hostLatency_ = nullptr;
    uint32_t told_ = 0;  // a host that was told nothing reads 0 or asks
};

}  // namespace tarnel
