#pragma once

#include <cstdint>
#include <mutex>
#include <optional>

#include "clap/events.h"

namespace tarnel::host {

// Where playback starts and how the timeline runs.
struct TransportSettings {
    double tempo = 120.0;
    uint16_t numerator = 4;
    uint16_t denominator = 4;
    bool playing = true;
    double startBeats = 0.0;
    bool loopActive = false;
    double loopStartBeats = 0.0;
    double loopEndBeats = 0.0;
};

// Requests from the plug-in (clap.transport-control), applied at the start
// of the next block.
struct TransportRequests {
    std::optional<bool> playing;
    bool togglePlay = false;
    bool toggleRecord = false;
    std::optional<double> jumpBeats;
    std::optional<bool> loopActive;
    bool toggleLoop = false;
    std::optional<std::pair<double, double>> loopRegion;  // start, end in beats
    std::optional<bool> recording;
    std::optional<double> tempo;
    std::optional<std::pair<uint16_t, uint16_t>> timeSignature;
};

// The host's own timeline with a constant tempo. The audio thread reads and
// advances it per block; the main thread only queues requests.
class Transport {
public:
    Transport(const TransportSettings& settings, double sampleRate);

    // Main thread. Merges into the requests waiting for the next block.
    void request(const TransportRequests& requests);

    // Audio thread (or the offline loop). Applies waiting requests if the
    // main thread is not queuing right now (never blocks), then describes
    // the block's first sample.
    void beginBlock(clap_event_transport_t& event);
    // Moves on by the block's length when playing, wrapping at the loop end.
    void endBlock(uint32_t frames);

    double positionBeats() const { return beats_; }
    bool playing() const { return settings_.playing; }

private:
    void apply(const TransportRequests& requests);
    double beatsPerSample() const { return settings_.tempo / 60.0 / sampleRate_; }

    TransportSettings settings_;
    double sampleRate_;
    double beats_;
    bool recording_ = false;

    std::mutex requestMutex_;
    TransportRequests pending_;
    bool hasPending_ = false;
};

}  // namespace tarnel::host
