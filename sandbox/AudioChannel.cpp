#include "sandbox/AudioChannel.h"

#include "sandbox/Futex.h"

#include <algorithm>
#include <memory>

namespace tarnel {

namespace {

constexpr size_t kSamplesOffset = (sizeof(AudioHeader) + 63) / 64 * 64;

using Clock = std::chrono::steady_clock;

}  // namespace

size_t audioBlockBytes(uint32_t maxFrames, uint32_t lanes)
{
    return kSamplesOffset + size_t{lanes} * 2 * maxFrames * sizeof(float);
}

AudioChannel::AudioChannel(Key, std::unique_ptr<SharedMemory> memory, uint32_t maxFrames, uint32_t laneCapacity)
    : memory_(std::move(memory)),
      header_(static_cast<AudioHeader*>(memory_->data())),
      samples_(reinterpret_cast<float*>(static_cast<char*>(memory_->data()) + kSamplesOffset)),
      maxFrames_(maxFrames),
      laneCapacity_(laneCapacity)
{
}

std::unique_ptr<AudioChannel> AudioChannel::create(uint32_t maxFrames, uint32_t laneCapacity, std::string& error)
{
    if (maxFrames == 0 || maxFrames > kMaxAudioFrames || laneCapacity == 0 || laneCapacity > kMaxAudioLanes) {
        error = "no audio block for " + std::to_string(maxFrames) + " frames and " + std::to_string(laneCapacity) +
                " lanes";
        return nullptr;
    }
    std::unique_ptr<SharedMemory> memory =
        SharedMemory::create("tarnel-audio", audioBlockBytes(maxFrames, laneCapacity), error);
    if (!memory)
        return nullptr;
    // The mapping is fresh and zero-filled: the header is built in place.
    AudioHeader* header = std::construct_at(static_cast<AudioHeader*>(memory->data()));
    header->maxFrames = maxFrames;
    header->laneCapacity = laneCapacity;
    return std::make_unique<AudioChannel>(Key{}, std::move(memory), maxFrames, laneCapacity);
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
    const uint32_t maxFrames = header->maxFrames;
    const uint32_t lanes = header->laneCapacity;
    if (header->magic != kAudioMagic || maxFrames == 0 || maxFrames > kMaxAudioFrames || lanes == 0 ||
        lanes > kMaxAudioLanes || memory->size() < audioBlockBytes(maxFrames, lanes)) {
        error = "not an audio block";
        return nullptr;
    }
    return std::make_unique<AudioChannel>(Key{}, std::move(memory), maxFrames, lanes);
}

float* AudioChannel::channel(uint32_t lane, uint32_t channel) const
{
    return samples_ + (size_t{lane} * 2 + channel) * maxFrames_;
}

AudioChannel::Outcome AudioChannel::ask(std::chrono::nanoseconds limit)
{
    if (header_->answered.load(std::memory_order_acquire) != lastAsked_)
        return Outcome::StillBusy;
    const uint32_t number = lastAsked_ + 1;
    lastAsked_ = number;
    header_->asked.store(number, std::memory_order_release);
    futexWake(header_->asked);
    const Clock::time_point deadline = Clock::now() + limit;
    for (;;) {
        const uint32_t seen = header_->answered.load(std::memory_order_acquire);
        if (seen == number)
            return Outcome::Answered;
        const Clock::time_point now = Clock::now();
        if (now >= deadline)
            return Outcome::Late;
        futexWait(header_->answered, seen, deadline - now);
    }
}

uint32_t AudioChannel::answeredLanes() const
{
    return std::min(header_->answer.lanes, laneCapacity_);
}

std::span<const ParamPoint> AudioChannel::answeredParams() const
{
    return {header_->answer.outParams, std::min(header_->answer.outParamCount, kMaxParamPoints)};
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
        if (now >= deadline)
            return false;
        futexWait(header_->asked, asked, deadline - now);
    }
}

void AudioChannel::finishCall()
{
    header_->answered.store(lastServed_, std::memory_order_release);
    futexWake(header_->answered);
}

}  // namespace tarnel
