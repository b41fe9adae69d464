#pragma once

// One bridge's audio between the workstation and the sandbox: a block of
// shared memory and two futex words, so that one process call is one round
// trip with no allocation, no lock and no system call beyond one wake and
// one wait.
//
// The block, as both processes see it:
//   AudioHeader                 (below; 64-byte aligned parts)
//   samples                     laneCapacity lanes x 2 channels x maxFrames floats,
//                               lane-major; lane 0 is the main instance's, and
//                               carries the block's input in and its output back.
// The bridge fills `call` and lane 0, bumps `asked` and wakes it; the sandbox
// renders, fills `answer` and the lanes it rendered, sets `answered` to the
// same number and wakes it. The bridge never asks again before the last call
// was answered, so neither side ever writes what the other reads. Only the
// bridge's own copies of the sizes are trusted on its side: the sandbox runs
// a plug-in that may scribble anywhere.

#include "common/UniqueFd.h"
#include "sandbox/SharedMemory.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace tarnel {

inline constexpr uint32_t kAudioMagic = 0x31434154;  // "TAC1"
inline constexpr uint32_t kMaxParamPoints = 256;
inline constexpr uint32_t kMaxAudioFrames = 65536;
inline constexpr uint32_t kMaxAudioLanes = 64;

// One parameter value at a sample of the block.
struct ParamPoint {
    uint32_t id = 0;
    int32_t offset = 0;
    double value = 0.0;
};

// What the bridge asks for one block.
struct AudioCall {
    uint32_t frames = 0;
    uint32_t channels = 0;  // 1 or 2
    int64_t projectTime = 0;  // samples
    uint32_t playing = 0;
    uint32_t loopActive = 0;
    int32_t timeSigNum = 4;
    int32_t timeSigDen = 4;
    double tempo = 120.0;
    double seconds = 0.0;
    double beats = 0.0;
    double loopStart = 0.0;
    double loopEnd = 0.0;
    uint32_t paramCount = 0;
    ParamPoint params[kMaxParamPoints];
};

// What the sandbox rendered.
struct AudioAnswer {
    uint32_t lanes = 0;  // lanes rendered, lane 0 included
    uint32_t outParamCount = 0;
    ParamPoint outParams[kMaxParamPoints];
};

struct AudioHeader {
    uint32_t magic = kAudioMagic;
    uint32_t maxFrames = 0;
    uint32_t laneCapacity = 0;
    alignas(64) std::atomic<uint32_t> asked{0};
    alignas(64) std::atomic<uint32_t> answered{0};
    alignas(64) AudioCall call;
    AudioAnswer answer;
};

// Bytes of a block for `maxFrames` frames and `lanes` lanes.
size_t audioBlockBytes(uint32_t maxFrames, uint32_t lanes);

class AudioChannel {
public:
    // The bridge's end: a new block.
    static std::unique_ptr<AudioChannel> create(uint32_t maxFrames, uint32_t laneCapacity, std::string& error);
    // The sandbox's end: the block behind `fd`, checked for its magic and size.
    static std::unique_ptr<AudioChannel> open(UniqueFd fd, std::string& error);

    int fd() const { return memory_->fd(); }
    uint32_t maxFrames() const { return maxFrames_; }
    uint32_t laneCapacity() const { return laneCapacity_; }
    AudioCall& call() { return header_->call; }
    AudioAnswer& answer() { return header_->answer; }
    float* channel(uint32_t lane, uint32_t channel) const;

    // The bridge, on the audio thread.
    enum class Outcome {
        Answered,   // the lanes and `answer` hold the block
        Late,       // asked, no answer within the limit: the block is lost
        StillBusy,  // the last call is still unanswered: not asked again
    };
    Outcome ask(std::chrono::nanoseconds limit);
    // The answer's counts, within what the block holds.
    uint32_t answeredLanes() const;
    std::span<const ParamPoint> answeredParams() const;

    // The sandbox, on its audio thread: true when a call waits to be served.
    bool waitForCall(std::chrono::nanoseconds limit);
    void finishCall();

    struct Key {
    private:
        friend class AudioChannel;
        Key() = default;
    };
    AudioChannel(Key, std::unique_ptr<SharedMemory> memory, uint32_t maxFrames, uint32_t laneCapacity);

private:
    std::unique_ptr<SharedMemory> memory_;
    AudioHeader* header_;
    float* samples_;
    uint32_t maxFrames_;
    uint32_t laneCapacity_;
    uint32_t lastAsked_ = 0;
    uint32_t lastServed_ = 0;
};

}  // namespace tarnel
