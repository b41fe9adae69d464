#pragma once

// A hosted bridge's audio thread in the sandbox: serves the calls of its
// audio block by running the plug-in's process.

#include "clap/plugin.h"
#include "sandbox/AudioChannel.h"
#include "sandbox/ClapValues.h"

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace tarnel::sandbox {

class AudioWorker {
public:
    AudioWorker(const clap_plugin_t* plugin, std::unique_ptr<AudioChannel> channel);
    // Stops and joins the thread (after the plug-in's stop_processing).
    ~AudioWorker();
    AudioWorker(const AudioWorker&) = delete;
    AudioWorker& operator=(const AudioWorker&) = delete;

    // True on this process's audio threads (clap.thread-check's answer).
    static bool onAudioThread();

private:
    void run();
    void serve();

    const clap_plugin_t* plugin_;
    std::unique_ptr<AudioChannel> channel_;
    std::vector<ClapEventStorage> inEvents_;
    std::atomic<bool> running_{true};
    std::thread thread_;
};

}  // namespace tarnel::sandbox
