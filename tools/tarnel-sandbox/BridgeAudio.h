#pragma once

// A hosted bridge's audio in the sandbox: the calls of its audio block, each
// served by running the plug-in's process on one of the pool's threads
// (tarnel-sandbox/AudioPool.h), never on two at once.

#include "clap/plugin.h"
#include "sandbox/AudioChannel.h"
#include "sandbox/ClapValues.h"

#include <atomic>
#include <memory>
#include <vector>

namespace tarnel::sandbox {

class BridgeAudio {
public:
    BridgeAudio(const clap_plugin_t* plugin, std::unique_ptr<AudioChannel> channel);
    BridgeAudio(const BridgeAudio&) = delete;
    BridgeAudio& operator=(const BridgeAudio&) = delete;

    // On a pool thread, by one thread at a time: serves the call that waits,
    // if one does (the first block starts the plug-in's processing).
    bool serveIfAsked();
    // On a pool thread, after the last call: the plug-in's stop_processing
    // if it was started.
    void stop();
    AudioChannel& channel() { return *channel_; }
    // Main thread: the plug-in renders offline (an export) or in real time.
    void setOffline(bool offline) { offline_.store(offline, std::memory_order_relaxed); }

private:
    void serve();

    const clap_plugin_t* plugin_;
    std::unique_ptr<AudioChannel> channel_;
    std::vector<ClapEventStorage> inEvents_;
    bool processing_ = false;
    std::atomic<bool> offline_{false};
};

}  // namespace tarnel::sandbox
