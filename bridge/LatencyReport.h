#pragma once

#include "clap/clap.h"

#include <atomic>
#include <cstdint>

namespace tarnel {

// The bridge's latency (the plug-in's, once it renders) and what the host is
// told of it. A CLAP plug-in may report a new latency
// (clap_host_latency.changed) only from inside activate: an active bridge
// asks for a restart, so that the host deactivates it and activates it
// again, and an inactive one tells its next activation.
//
// Threads: markDirty from any thread; the rest on the main thread (get also
// for clap.latency).
class LatencyReport {
public:
    explicit LatencyReport(const clap_host_t* host) : host_(host) {}
    LatencyReport(const LatencyReport&) = delete;
    LatencyReport& operator=(const LatencyReport&) = delete;

    // From init: the host's clap.latency, if it has one.
    void init();
    uint32_t get() const { return latency_.load(); }

    // The plug-in said its latency may have changed; it is read at the next
    // main-thread turn (update).
    void markDirty() { dirty_.store(true); }
    // Outside activate: the plug-in's latency now, if it was marked dirty;
    // a new one is logged and told as CLAP allows.
    void update(uint32_t pluginLatency, bool active);
    // Inside activate: the latency the bridge has from now on (the plug-in's,
    // or the one it had when nothing renders yet), told to the host if new.
    void activating(uint32_t samples);
    // Whether update would read the plug-in's latency.
    bool dirty() const { return dirty_.load(); }

private:
    const clap_host_t* host_;
    const clap_host_latency_t* hostLatency_ = nullptr;
    std::atomic<uint32_t> latency_{0};
    std::atomic<bool> dirty_{false};
    uint32_t told_ = 0;  // a host that was told nothing reads 0 or asks
};

}  // namespace tarnel
