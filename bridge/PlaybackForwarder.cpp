/*
 * Carries playback requests from the thread that makes them to the host's transport on the main
 * thread. Each function from requests() puts an entry in a shared queue, and forward() hands the
 * entries on in order, turning seconds into beats.
 */
#include "bridge/PlaybackForwarder.h"

#include <cmath>

namespace tarnel {

PlaybackForwarder::PlaybackForwarder(const clap_host_t* host, const clap_host_transport_control_t* transport,
                                     std::function<double()> tempo)
    : host_(host), transport_(transport), tempo_(std::move(tempo)), queue_(std::make_shared<Queue>(host))
{
}

void PlaybackForwarder::Queue::post(Request request)
{
    // Held while the host is asked, so that close() waits for a request in flight.
    std::lock_guard<std::mutex> lock(mutex);
    if (closed)
        return;
    requests.push_back(request);
    host->request_callback(host);
}

PlaybackRequests PlaybackForwarder::requests() const
{
    PlaybackRequests requests;
    // The functions hold the queue and not this object, so the queue lives as long as any of them
    // does.
    const std::shared_ptr<Queue> queue = queue_;
    requests.startPlayback = [queue] { queue->post({Request::Start}); };
    requests.stopPlayback = [queue] { queue->post({Request::Stop}); };
    requests.setPosition = [queue](double seconds) { queue->post({Request::Position, seconds}); };
    requests.setCycleRange = [queue](double start, double duration) {
        queue->post({Request::Cycle, start, duration});
    };
    requests.enableCycle = [queue](bool on) { queue->post({Request::EnableCycle, on ? 1.0 : 0.0}); };
    return requests;
}

void PlaybackForwarder::forward()
{
    // The entries are swapped out so that the host is called without the lock; otherwise a request
    // made during such a call could not take the mutex.
    std::vector<Request> due;
    {
        std::lock_guard<std::mutex> lock(queue_->mutex);
        due.swap(queue_->requests);
    }
    if (due.empty())
        return;
    // Seconds to CLAP beat time at the tempo of the latest block.
    const double tempo = tempo_();
    auto beatTime = [tempo](double seconds) -> clap_beattime {
        // At 120 BPM, 2 s gives 2 * 120 / 60 = 4 beats, then scaled to CLAP's fixed-point unit.
        return std::llround(seconds * tempo / 60.0 * static_cast<double>(CLAP_BEATTIME_FACTOR));
    };
    for (const Request& request : due) {
        switch (request.kind) {
        case Request::Start: transport_->request_continue(host_); break;
        case Request::Stop: transport_->request_pause(host_); break;
        case Request::Position: transport_->request_jump(host_, beatTime(request.first)); break;
        case Request::Cycle:
            transport_->request_loop_region(host_, beatTime(request.first), beatTime(request.second));
            break;
        case Request::EnableCycle: transport_->request_enable_loop(host_, request.first != 0.0); break;
        }
    }
}

void PlaybackForwarder::close()
{
    // Requests still waiting are dropped; a second close, as from the destructor, changes nothing.
    std::lock_guard<std::mutex> lock(queue_->mutex);
    queue_->closed = true;
    queue_->requests.clear();
}

}  // namespace tarnel
