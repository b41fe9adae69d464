#pragma once

// One bridge's audio between the workstation and the sandbox: a block of
// shared memory and two futex words, so that one process call is one round
// trip with no allocation, no lock and no system call beyond one wake and
// one wait.
//
// The block, as both processes see it:
//   AudioHeader                 (below; 64-byte aligned parts)
//   samples                     `buffers` stereo buffers of `maxFrames` floats
//                               per channel, buffer-major (what each buffer
//                               carries is the caller's protocol).
// The bridge fills `call` and its buffers, bumps `asked` and wakes it; the
// sandbox renders, fills `answer` and its buffers, sets `answered` to the
// same number and wakes it. The bridge never asks again before the last call
// was answered, so neither side ever writes what the other reads. Only the
// bridge's own copies of the sizes are trusted on its side: the sandbox runs
// a plug-in that may scribble anywhere.

#include "common/UniqueFd.h"
#include "sandbox/SharedMemory.h"

#include "clap/events.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace tarnel {

inline constexpr uint32_t kAudioMagic = 0x32434154;  // "TAC2"
inline constexpr uint32_t kMaxAudioEvents = 512;
inline constexpr uint32_t kMaxAudioFrames = 65536;
inline constexpr uint32_t kMaxAudioBuffers = 64;

// A CLAP parameter value, modulation or gesture event of the block.
struct AudioEvent {
    uint16_t type = 0;   // CLAP_EVENT_PARAM_VALUE, _MOD, _GESTURE_BEGIN or _END
    uint16_t flags = 0;  // the event header's flags
    uint32_t time = 0;   // frame of the block
    uint32_t param = 0;
    double value = 0.0;  // value or amount; 0 for gestures
};

// What the bridge asks for one block.
struct AudioCall {
    uint32_t frames = 0;    // 0: no audio, only the events (a parameter flush)
    uint32_t channels = 0;  // 1 or 2
    int32_t callerCpu = -1;  // the core the bridge's thread asked from (a hint: -1 unknown)
    int64_t steadyTime = -1;
    uint32_t hasTransport = 0;
    clap_event_transport_t transport{};
    uint32_t eventCount = 0;
    AudioEvent events[kMaxAudioEvents];
};

// What the sandbox rendered.
struct AudioAnswer {
    uint32_t buffers = 0;  // buffers written
    uint32_t eventCount = 0;
    AudioEvent events[kMaxAudioEvents];
};

struct AudioHeader {
    uint32_t magic = kAudioMagic;
    uint32_t maxFrames = 0;
    uint32_t buffers = 0;
    alignas(64) std::atomic<uint32_t> asked{0};
    alignas(64) std::atomic<uint32_t> answered{0};
    alignas(64) AudioCall call;
    AudioAnswer answer;
};

// Bytes of a block for `maxFrames` frames and `buffers` stereo buffers.
size_t audioBlockBytes(uint32_t maxFrames, uint32_t buffers);

class AudioChannel {
public:
    // The bridge's end: a new block.
    static std::unique_ptr<AudioChannel> create(uint32_t maxFrames, uint32_t buffers, std::string& error);
    // The sandbox's end: the block behind `fd`, checked for its magic and size.
    static std::unique_ptr<AudioChannel> open(UniqueFd fd, std::string& error);

    int fd() const { return memory_->fd(); }
    uint32_t maxFrames() const { return maxFrames_; }
    uint32_t buffers() const { return buffers_; }
    AudioCall& call() { return header_->call; }
    AudioAnswer& answer() { return header_->answer; }
    float* channel(uint32_t buffer, uint32_t channel) const;

    // The bridge, on the audio thread.
    enum class Outcome {
        Answered,   // the buffers and `answer` hold the block
        Late,       // asked, no answer within the limit: the block is lost
        StillBusy,  // the last call is still unanswered: not asked again
        Gone,       // the channel was closed: nothing is asked any more
    };
    Outcome ask(std::chrono::nanoseconds limit);
    // The answer's counts, within what the block holds.
    uint32_t answeredBuffers() const;
    std::span<const AudioEvent> answeredEvents() const;
    // From any thread: the sandbox is gone; ask() returns at once from now on.
    void close();

    // The sandbox, on its audio thread: true when a call waits to be served.
    bool waitForCall(std::chrono::nanoseconds limit);
    // The same without waiting.
    bool takeCall();
    void finishCall();
    // From any thread: ends a waitForCall() at once (it returns false).
    void wakeServer();
    // The word the bridge bumps and wakes for each call, and the last call
    // taken: a server that waits for several channels at once sleeps on
    // these (while the word holds that number, no call is waiting).
    std::atomic<uint32_t>& askedWord() { return header_->asked; }
    uint32_t lastTaken() const { return lastServed_; }

    struct Key {
    private:
        friend class AudioChannel;
        Key() = default;
    };
    AudioChannel(Key, std::unique_ptr<SharedMemory> memory, uint32_t maxFrames, uint32_t buffers);

private:
    std::unique_ptr<SharedMemory> memory_;
    AudioHeader* header_;
    float* samples_;
    uint32_t maxFrames_;
    uint32_t buffers_;
    std::atomic<bool> closed_{false};
    std::atomic<bool> stopWaiting_{false};
    uint32_t lastAsked_ = 0;
    uint32_t lastServed_ = 0;
};

}  // namespace tarnel
