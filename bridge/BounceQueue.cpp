/*
 * Works through the jobs of one bounce request in order and sends a single answer with a result
 * per job. request() fills the queue, and pump() moves it on each time it is called.
 */
#include "bridge/BounceQueue.h"

#include "common/Log.h"

namespace tarnel {

void BounceQueue::request(const BounceRequest& request, const std::shared_ptr<Vst3Module>& module,
                          const std::shared_ptr<AraDocument>& document)
{
    if (!document || requestId_) {
        answer_(writeBounceRefusal(request.id, document ? "a bounce is already running"
                                                       : "the ARA plug-in is not running"));
        return;
    }
    requestId_ = request.id;
    results_.clear();
    for (const BounceJobSpec& job : request.jobs)
        queue_.push_back(std::make_unique<BounceJob>(module, document, job.modification, job.path, wake_));
    // Starts the first job; a request without jobs is answered right here with no results.
    pump();
}

void BounceQueue::pump()
{
    if (!requestId_)
        return;
    if (job_) {
        if (!job_->done())
            return;
        const std::string error = job_->finish();
        results_.push_back({job_->modification(), job_->path(), error});
        job_.reset();
    }
    // A job that fails to start is recorded and the next is tried in the same turn, so one failure
    // does not end the request.
    while (!queue_.empty()) {
        job_ = std::move(queue_.front());
        queue_.pop_front();
        std::string error;
        if (job_->start(error))
            return;
        logf("bounce: %s failed: %s", job_->modification().c_str(), error.c_str());
        results_.push_back({job_->modification(), job_->path(), error});
        job_.reset();
    }
    // requestId_ is still set during the answer, so a request made from inside it is refused.
    answer_(writeBounced(*requestId_, results_));
    requestId_.reset();
    results_.clear();
}

void BounceQueue::clear()
{
    job_.reset();
    queue_.clear();
    requestId_.reset();
    results_.clear();
}

}  // namespace tarnel
