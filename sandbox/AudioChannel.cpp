/*
 * Carries one process call at a time between two processes through shared memory, using two
 * counters as futex words. One end writes the call and its samples and then ask() bumps `asked`;
 * the other takes the number in waitForCall() or takeCall(), writes its answer and publishes the
 * same number with finishCall(). The release stores and acquire loads on those counters order the
 * plain data around them, so the data must be written before the counter moves. Each end keeps its
 * own last number and sizes outside the shared block.
 */
#include "sandbox/AudioChannel.h"

#include "sandbox/Futex.h"

#include <algorithm>
#include <sched.h>
#include <memory>

namespace tarnel {

namespace {

// Rounds the header size up to a multiple of 64 so that the samples start on a fresh 64-byte
// boundary: 130 bytes would give 192.
constexpr size_t kSamplesOffset = (sizeof(AudioHeader) + 63) / 64 * 64;

using Clock = std::chrono::steady_clock;

// How long the bridge's audio thread watches for an answer before it sleeps.
constexpr std::chrono::microseconds kSpin{200};

}  // namespace

size_t audioBlockBytes(uint32_t maxFrames, uint32_t buffers)
{
    // Two channels per buffer: 2 buffers of 512 frames take 2 * 2 * 512 * 4 = 8192 bytes after the
    // header.
    return kSamplesOffset + size_t{buffers} * 2 * maxFrames * sizeof(float);
}

// `memory_` is declared before the pointers and so initialised first; they must come from it,
// since the parameter has already been moved from.
AudioChannel::AudioChannel(Key, std::unique_ptr<SharedMemory> memory, uint32_t maxFrames, uint32_t buffers)
    : memory_(std::move(memory)),
      header_(static_cast<AudioHeader*>(memory_->data())),
      samples_(reinterpret_cast<float*>(static_cast<char*>(memory_->data()) + kSamplesOffset)),
      maxFrames_(maxFrames),
      buffers_(buffers)
{
}

std::unique_ptr<AudioChannel> AudioChannel::create(uint32_t maxFrames, uint32_t buffers, std::string& error)
{
    if (maxFrames == 0 || maxFrames > kMaxAudioFrames || buffers == 0 || buffers > kMaxAudioBuffers) {
        error = "no audio block for " + std::to_string(maxFrames) + " frames and " + std::to_string(buffers) +
                " buffers";
        return nullptr;
    }
    std::unique_ptr<SharedMemory> memory =
        SharedMemory::create("tarnel-audio", audioBlockBytes(maxFrames, buffers), error);
    if (!memory)
        return nullptr;
    // The mapping is fresh and zero-filled: the header is built in place.
    AudioHeader* header = std::construct_at(static_cast<AudioHeader*>(memory->data()));
    header->maxFrames = maxFrames;
    header->buffers = buffers;
    return std::make_unique<AudioChannel>(Key{}, std::move(memory), maxFrames, buffers);
}

std::unique_ptr<AudioChannel> AudioChannel::open(UniqueFd fd, std::string& error)
{
    std::unique_ptr<SharedMemory> memory = SharedMemory::map(std::move(fd), error);
    if (!memory)
        return nullptr;
    if (memory->size() < sizeof(AudioHeader)) {
        error = "audio block too small";
        return nullptr;
    }
    const auto* header = static_cast<const AudioHeader*>(memory->data());
    // The sizes are copied once, and the same copies are checked and kept, so a later change in
    // the shared header cannot move the bounds used here.
    const uint32_t maxFrames = header->maxFrames;
    const uint32_t buffers = header->buffers;
    if (header->magic != kAudioMagic || maxFrames == 0 || maxFrames > kMaxAudioFrames || buffers == 0 ||
        buffers > kMaxAudioBuffers || memory->size() < audioBlockBytes(maxFrames, buffers)) {
        error = "not an audio block";
        return nullptr;
    }
    return std::make_unique<AudioChannel>(Key{}, std::move(memory), maxFrames, buffers);
}

float* AudioChannel::channel(uint32_t buffer, uint32_t channel) const
{
    // Counted in floats: with 512 frames, channel 1 of buffer 1 starts at (1 * 2 + 1) * 512 =
    // 1536. The indices are not checked here.
    return samples_ + (size_t{buffer} * 2 + channel) * maxFrames_;
}

AudioChannel::Outcome AudioChannel::ask(std::chrono::nanoseconds limit)
{
    if (closed_.load(std::memory_order_acquire))
        return Outcome::Gone;
    // After a Late outcome the number stays outstanding: if call 7 was late, further asks return
    // StillBusy until `answered` reaches 7, and only then is 8 asked. This keeps the buffers from
    // being refilled while 7 is still being rendered.
    if (header_->answered.load(std::memory_order_acquire) != lastAsked_)
        return Outcome::StillBusy;
    const uint32_t number = lastAsked_ + 1;
    lastAsked_ = number;
    // The sandbox does not watch for answers on the core this thread waits on.
    header_->call.callerCpu = ::sched_getcpu();
    header_->asked.store(number, std::memory_order_release);
    futexWake(header_->asked);
    const Clock::time_point deadline = Clock::now() + limit;
    // A short render answers sooner than this thread would sleep and wake:
    // it watches the word for a moment before it sleeps on it.
    const Clock::time_point spinUntil = std::min(deadline, Clock::now() + kSpin);
    while (Clock::now() < spinUntil) {
        if (header_->answered.load(std::memory_order_acquire) == number)
            return Outcome::Answered;
        __builtin_ia32_pause();
    }
    for (;;) {
        const uint32_t seen = header_->answered.load(std::memory_order_acquire);
        if (seen == number)
            return Outcome::Answered;
        const Clock::time_point now = Clock::now();
        if (now >= deadline)
            return Outcome::Late;
        if (closed_.load(std::memory_order_acquire))
            return Outcome::Gone;
        // Sleeps only while the word still holds `seen`, so an answer landing just before the wait
        // is not missed; any return simply goes round the loop again.
        futexWait(header_->answered, seen, deadline - now);
    }
}

uint32_t AudioChannel::answeredBuffers() const
{
    // The count comes from shared memory, so it is capped by this end's own copy: 9 reported for a
    // block of 4 gives 4.
    return std::min(header_->answer.buffers, buffers_);
}

std::span<const AudioEvent> AudioChannel::answeredEvents() const
{
    // The span points into the shared block rather than at a copy, so read it before the next
    // ask().
    return {header_->answer.events, std::min(header_->answer.eventCount, kMaxAudioEvents)};
}

void AudioChannel::close()
{
    closed_.store(true, std::memory_order_release);
    // A waiting ask() mostly sees it now, at worst at its limit.
    futexWake(header_->answered);
}

bool AudioChannel::waitForCall(std::chrono::nanoseconds limit)
{
    const Clock::time_point deadline = Clock::now() + limit;
    for (;;) {
        const uint32_t asked = header_->asked.load(std::memory_order_acquire);
        if (asked != lastServed_) {
            lastServed_ = asked;
            return true;
        }
        const Clock::time_point now = Clock::now();
        // A waiting call is taken before the stop flag is looked at; the flag then stays set and
        // ends a later wait that finds no call. The exchange clears it, so one wakeServer() ends
        // one wait.
        if (now >= deadline || stopWaiting_.exchange(false, std::memory_order_acq_rel))
            return false;
        futexWait(header_->asked, asked, deadline - now);
    }
}

bool AudioChannel::takeCall()
{
    const uint32_t asked = header_->asked.load(std::memory_order_acquire);
    if (asked == lastServed_)
        return false;
    lastServed_ = asked;
    return true;
}

void AudioChannel::wakeServer()
{
    stopWaiting_.store(true, std::memory_order_release);
    futexWake(header_->asked);
}

void AudioChannel::finishCall()
{
    // Answers the number last taken, even if the asking end has already given up on it; that is
    // what lets its next ask() go ahead.
    header_->answered.store(lastServed_, std::memory_order_release);
    futexWake(header_->answered);
}

}  // namespace tarnel
