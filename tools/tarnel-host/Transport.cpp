/*
 * Keeps a song position in beats and describes it to plug-ins as a CLAP transport event per block.
 * Requests are merged under a mutex into one pending set, which beginBlock applies before it fills
 * in the event; endBlock then advances the position at the tempo now in force. The two are called
 * in that order around a block. Position and settings have no lock of their own, so changes from
 * the main thread have to go through request.
 */
#include "tarnel-host/Transport.h"

#include <cmath>

namespace tarnel::host {

namespace {

// CLAP times are fixed-point integers with 2^31 steps per beat or second: 1.5 beats become
// 3221225472.
clap_beattime beatTime(double beats) { return static_cast<clap_beattime>(std::llround(beats * CLAP_BEATTIME_FACTOR)); }
clap_sectime secTime(double seconds) { return static_cast<clap_sectime>(std::llround(seconds * CLAP_SECTIME_FACTOR)); }

}  // namespace

Transport::Transport(const TransportSettings& settings, double sampleRate)
    : settings_(settings), sampleRate_(sampleRate), beats_(settings.startBeats)
{
}

// For plain values the latest request wins. Toggles add up, so two before the next block cancel
// out. An explicit value drops a toggle that was waiting, while a toggle arriving after a value is
// kept and flips it: play, then toggle, ends stopped.
void Transport::request(const TransportRequests& requests)
{
    std::lock_guard lock(requestMutex_);
    if (requests.playing)
        pending_.playing = requests.playing;
    if (requests.playing)
        pending_.togglePlay = false;
    if (requests.togglePlay)
        pending_.togglePlay = !pending_.togglePlay;
    if (requests.recording)
        pending_.toggleRecord = false;
    if (requests.toggleRecord)
        pending_.toggleRecord = !pending_.toggleRecord;
    if (requests.jumpBeats)
        pending_.jumpBeats = requests.jumpBeats;
    if (requests.loopActive) {
        pending_.loopActive = requests.loopActive;
        pending_.toggleLoop = false;
    }
    if (requests.toggleLoop)
        pending_.toggleLoop = !pending_.toggleLoop;
    if (requests.loopRegion)
        pending_.loopRegion = requests.loopRegion;
    if (requests.recording)
        pending_.recording = requests.recording;
    if (requests.tempo)
        pending_.tempo = requests.tempo;
    if (requests.timeSignature)
        pending_.timeSignature = requests.timeSignature;
    hasPending_ = true;
}

// Runs with the request mutex held. Values are set before their toggles, which is the order
// request merges them for.
void Transport::apply(const TransportRequests& requests)
{
    if (requests.loopRegion) {
        settings_.loopStartBeats = requests.loopRegion->first;
        settings_.loopEndBeats = requests.loopRegion->second;
    }
    if (requests.loopActive)
        settings_.loopActive = *requests.loopActive;
    if (requests.toggleLoop)
        settings_.loopActive = !settings_.loopActive;
    if (requests.jumpBeats)
        beats_ = *requests.jumpBeats;
    if (requests.playing)
        settings_.playing = *requests.playing;
    if (requests.togglePlay)
        settings_.playing = !settings_.playing;
    if (requests.recording)
        recording_ = *requests.recording;
    if (requests.toggleRecord)
        recording_ = !recording_;
    // A tempo of zero or less is ignored, as beginBlock divides by it; the same goes for a zero in
    // the time signature.
    if (requests.tempo && *requests.tempo > 0.0)
        settings_.tempo = *requests.tempo;
    if (requests.timeSignature && requests.timeSignature->first > 0 && requests.timeSignature->second > 0) {
        settings_.numerator = requests.timeSignature->first;
        settings_.denominator = requests.timeSignature->second;
    }
}

void Transport::beginBlock(clap_event_transport_t& event)
{
    // When the lock is taken elsewhere, the block runs with the old settings and the requests wait
    // for a later one. hasPending_ is read only once the lock is held.
    std::unique_lock lock(requestMutex_, std::try_to_lock);
    if (lock.owns_lock() && hasPending_) {
        apply(pending_);
        pending_ = TransportRequests();
        hasPending_ = false;
    }
    if (lock.owns_lock())
        lock.unlock();

    const double secondsPerBeat = 60.0 / settings_.tempo;
    event = {};
    event.header.size = sizeof(clap_event_transport_t);
    event.header.time = 0;
    event.header.space_id = CLAP_CORE_EVENT_SPACE_ID;
    event.header.type = CLAP_EVENT_TRANSPORT;
    event.flags = CLAP_TRANSPORT_HAS_TEMPO | CLAP_TRANSPORT_HAS_BEATS_TIMELINE | CLAP_TRANSPORT_HAS_SECONDS_TIMELINE |
                  CLAP_TRANSPORT_HAS_TIME_SIGNATURE;
    if (settings_.playing)
        event.flags |= CLAP_TRANSPORT_IS_PLAYING;
    if (recording_)
        event.flags |= CLAP_TRANSPORT_IS_RECORDING;
    if (settings_.loopActive)
        event.flags |= CLAP_TRANSPORT_IS_LOOP_ACTIVE;
    event.song_pos_beats = beatTime(beats_);
    // Seconds are derived from beats at the current tempo, so a tempo change shifts them while the
    // beat stays: beat 8 is 4 s at 120 and 8 s at 60.
    event.song_pos_seconds = secTime(beats_ * secondsPerBeat);
    event.tempo = settings_.tempo;
    event.tempo_inc = 0.0;
    event.loop_start_beats = beatTime(settings_.loopStartBeats);
    event.loop_end_beats = beatTime(settings_.loopEndBeats);
    event.loop_start_seconds = secTime(settings_.loopStartBeats * secondsPerBeat);
    event.loop_end_seconds = secTime(settings_.loopEndBeats * secondsPerBeat);
    // A bar holds `numerator` notes of 1/denominator; a beat is a quarter note.
    const double barBeats = settings_.numerator * 4.0 / settings_.denominator;
    // In 6/8 a bar is 6 * 4 / 8 = 3 beats, so beat 7.5 lies in bar 2, counted from 0, which starts
    // at beat 6. The small addition keeps a position that rounding left just short of a bar line
    // in the new bar.
    const double bar = std::floor(beats_ / barBeats + 1e-9);
    event.bar_number = static_cast<int32_t>(bar);
    event.bar_start = beatTime(bar * barBeats);
    event.tsig_num = settings_.numerator;
    event.tsig_denom = settings_.denominator;
}

void Transport::endBlock(uint32_t frames)
{
    if (!settings_.playing)
        return;
    // At 120 and 48000 Hz, 256 frames add about 0.0107 beats.
    beats_ += frames * beatsPerSample();
    // The overshoot is carried into the loop: with a loop from 4 to 8, 8.01 becomes 4.01. The
    // remainder also brings back a position several lengths past the end, such as 17, which
    // becomes 5. An empty or reversed region never wraps, so fmod gets no zero divisor.
    const double loopLength = settings_.loopEndBeats - settings_.loopStartBeats;
    // The loop wraps at block boundaries: sample-exact when the loop holds whole blocks.
    if (settings_.loopActive && loopLength > 0.0 && beats_ >= settings_.loopEndBeats - 1e-9)
        beats_ = settings_.loopStartBeats + std::fmod(beats_ - settings_.loopEndBeats, loopLength);
}

}  // namespace tarnel::host
