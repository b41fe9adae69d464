#pragma once

#include "audio/BounceJob.h"
#include "ipc/Messages.h"

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarnel {

// The host mod's bounce requests, one at a time: the jobs of a request run
// one after the other, each on a worker thread of its own (BounceJob), and
// the request gets one answer when its last job is done. A request that
// comes while another runs is refused at once. Main thread only, but for
// the wake: a job that ends asks for a main-thread turn at once, so the next
// job starts and the answer leaves without waiting for a tick.
class BounceQueue {
public:
    // Where the answers go (a line for the host mod).
    using Answer = std::function<void(const std::string& line)>;
    // Any thread, must not block: asks for a main-thread turn that calls pump().
    using Wake = std::function<void()>;

    explicit BounceQueue(Answer answer, Wake wake = {}) : answer_(std::move(answer)), wake_(std::move(wake)) {}
    ~BounceQueue() { clear(); }
    BounceQueue(const BounceQueue&) = delete;
    BounceQueue& operator=(const BounceQueue&) = delete;

    // Starts `request` on `document` (null: the plug-in is not running,
    // which is the answer).
    void request(const BounceRequest& request, const std::shared_ptr<Vst3Module>& module,
                 const std::shared_ptr<AraDocument>& document);
    // At the turn a finished job asked for (and at each tick, for hosts that
    // give no such turn): collects a finished job and starts the next;
    // answers once the last one is done.
    void pump();
    // Stops whatever runs, unanswered (the bridge goes).
    void clear();

    bool busy() const { return requestId_.has_value(); }
    // The job running now, if any.
    const BounceJob* running() const { return job_.get(); }

private:
    Answer answer_;
    Wake wake_;
    std::deque<std::unique_ptr<BounceJob>> queue_;
    std::unique_ptr<BounceJob> job_;
    // The request in progress; an empty id is a valid id, so "none" is its own state.
    std::optional<std::string> requestId_;
    std::vector<BounceResult> results_;
};

}  // namespace tarnel
