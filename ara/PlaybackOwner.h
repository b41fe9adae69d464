#pragma once

#include <functional>
#include <memory>
#include <mutex>

namespace tarnel {

// What the plug-in may ask of the host's transport. Each callable may be empty.
struct PlaybackRequests {
    std::function<void()> startPlayback;
    std::function<void()> stopPlayback;
    std::function<void(double)> setPosition;                // seconds
    std::function<void(double, double)> setCycleRange;      // start and duration, seconds
    std::function<void(bool)> enableCycle;
};

// The bridge instance that steers the transport for a document, and its
// requests. The main thread installs and withdraws them while the plug-in
// makes requests on any of its threads: a request takes the installed set
// under a short lock and calls it outside, so a change of owner never waits
// for a request in flight and no request calls out under the lock. A set
// lives until its last request returns, on whichever thread that is.
class PlaybackOwner {
public:
    // Main thread. The first owner keeps the transport until it clears it.
    void set(const void* owner, PlaybackRequests requests);
    void clear(const void* owner);
    // Any thread. The requests installed now; null when there are none.
    std::shared_ptr<const PlaybackRequests> current() const;

private:
    void replace(std::shared_ptr<const PlaybackRequests> requests);

    const void* owner_ = nullptr;  // main thread only
    mutable std::mutex mutex_;
    std::shared_ptr<const PlaybackRequests> requests_;
};

}  // namespace tarnel
