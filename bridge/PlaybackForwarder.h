#pragma once

#include "ara/AraDocument.h"
#include "clap/clap.h"

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace tarnel {

// Brings the ARA plug-in's playback requests to the host's transport
// control. ARA lets a plug-in make them on any thread but its render
// threads; CLAP takes transport requests on the main thread only. So a
// request waits in a queue, the host is asked for a main-thread callback,
// and forward() hands the queue to the host there. Once closed (before
// destroy returns) a request reaches the host no more, whichever thread
// still holds one of the functions.
class PlaybackForwarder {
public:
    // `tempo` gives the tempo (BPM) that turns seconds into beats at forwarding time.
    PlaybackForwarder(const clap_host_t* host, const clap_host_transport_control_t* transport,
                      std::function<double()> tempo);
    ~PlaybackForwarder() { close(); }
    PlaybackForwarder(const PlaybackForwarder&) = delete;
    PlaybackForwarder& operator=(const PlaybackForwarder&) = delete;

    // The functions for the document; they stay callable after this is gone.
    PlaybackRequests requests() const;
    // Main thread.
    void forward();
    void close();

private:
    struct Request {
        enum Kind { Start, Stop, Position, Cycle, EnableCycle } kind;
        double first = 0.0;
        double second = 0.0;
    };
    // What the request functions share with the forwarder.
    struct Queue {
        explicit Queue(const clap_host_t* host) : host(host) {}
        void post(Request request);
        const clap_host_t* host;
        std::mutex mutex;
        bool closed = false;
        std::vector<Request> requests;
    };

    const clap_host_t* host_;
    const clap_host_transport_control_t* transport_;
    std::function<double()> tempo_;
    std::shared_ptr<Queue> queue_;
};

}  // namespace tarnel
