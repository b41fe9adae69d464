#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tarnel-host/AudioEngine.h"
#include "tarnel-host/MainLoop.h"
#include "tarnel-host/Track.h"

namespace tarnel::host {

// The main thread's side of a render: runs the engine (offline on this
// thread, or its real-time thread) and serves between blocks whatever the
// plug-ins asked for: the main loop, restarts, flushes, their parameter
// output, and the caller's chores.
class Render {
public:
    // Chores run after every turn of the main loop; they get the frames
    // rendered so far, or -1 before rendering started.
    using Chores = std::function<void(int64_t renderedFrames)>;
    enum class Wait { Done, TimedOut, Failed };

    Render(MainLoop& loop, AudioEngine& engine, std::vector<std::unique_ptr<Track>>& tracks, bool offline,
           Chores chores = {});

    bool run(std::string& error);
    // Idle time: only the main loop (and the chores) run.
    bool idle(std::chrono::milliseconds duration, std::string& error);
    // Serves like idle until `done` holds or `timeout` passes.
    Wait serveUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout, std::string& error);
    // Restarts, flushes outside processing, the plug-ins' parameter output, the chores.
    bool serve(std::string& error);
    // After run: one line of what the render measured (blocks, those that
    // missed their real-time deadline, audio against wall time, the longest
    // block, the main-thread callbacks the plug-ins asked for meanwhile).
    std::string statistics() const;

private:
    bool restart(size_t index, std::string& error);
    void flush(size_t index);
    void drainOutput(Track& track);
    uint64_t callbackRequests() const;

    MainLoop& loop_;
    AudioEngine& engine_;
    std::vector<std::unique_ptr<Track>>& tracks_;
    bool offline_;
    Chores chores_;
    bool started_ = false;
    std::vector<char> flushPending_;
    std::chrono::steady_clock::duration wallTime_{};
    uint64_t callbacksBefore_ = 0;
    uint64_t callbacksAfter_ = 0;
};

}  // namespace tarnel::host
