#pragma once

namespace tarnel::host {

// Marks the calling thread as the audio thread while one of the plug-in's
// audio-thread calls runs on it (process, start/stop_processing, a flush
// while active). Offline the main thread renders, so the thread alone does
// not tell which role a call comes from.
class AudioThreadScope {
public:
    AudioThreadScope() { ++depth_; }
    ~AudioThreadScope() { --depth_; }
    AudioThreadScope(const AudioThreadScope&) = delete;
    AudioThreadScope& operator=(const AudioThreadScope&) = delete;

    static bool active() { return depth_ > 0; }

private:
    static inline thread_local int depth_ = 0;
};

}  // namespace tarnel::host
