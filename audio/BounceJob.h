#pragma once

#include "ara/AraDocument.h"
#include "ara/ClipSpec.h"
#include "vst3host/Vst3Instance.h"
#include "vst3host/Vst3Module.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace tarnel {

// Renders one audio modification of a document to a WAV file: a plug-in
// instance of its own plays the modification's whole source on a temporary
// track, offline, on a worker thread. A bounce is an export: each block waits
// for the frames a plug-in streams ahead on its own threads, and for any edit
// cycle of the document, so the plug-in never has reason to play silence.
// Those waits wake on what they wait for (the readers' deliveries, the end
// of an edit cycle), and the job's end is told at once to whoever collects
// it: nothing in a bounce waits on a clock.
class BounceJob {
public:
    static constexpr int kBlock = 512;
    // Called on the worker thread once done() is true (not for a job the
    // destructor stops); must not block.
    using Finished = std::function<void()>;

    BounceJob(std::shared_ptr<Vst3Module> module, std::shared_ptr<AraDocument> document, std::string modification,
              std::string path, Finished finished = {});
    // Stops a running worker at its next block (no file is written), joins it
    // and leaves the document as it found it.
    ~BounceJob();
    BounceJob(const BounceJob&) = delete;
    BounceJob& operator=(const BounceJob&) = delete;

    // Main thread: sets up the instance and the track, starts the worker.
    bool start(std::string& error);
    // Main thread, once done(): tears down and returns the error ("" on success).
    std::string finish();
    bool done() const { return done_.load(std::memory_order_acquire); }
    // Any thread: returns once done() is true.
    void waitDone() const { done_.wait(false, std::memory_order_acquire); }
    // Once done(): the CPU time the worker thread used, rendering and writing.
    std::chrono::nanoseconds workerCpuTime() const { return workerCpu_; }

    const std::string& modification() const { return modification_; }
    const std::string& path() const { return path_; }

private:
    void render();
    // The worker's last act: the job is done and its owner hears of it.
    void markDone(bool tell);
    void tearDown();
    // Where the file writer puts the bytes before they replace the target.
    std::string temporaryPath() const { return path_ + ".tmp"; }
    // Both the target and the temporary file may only be regular files (or
    // missing): a FIFO, folder or link the user put there is refused and
    // left as it is.
    bool pathsAreFiles(std::string& error) const;

    std::shared_ptr<Vst3Module> module_;
    std::shared_ptr<AraDocument> document_;
    std::string modification_;
    std::string path_;
    Finished finished_;
    ClipSpec clip_;
    double sampleRate_ = 0.0;
    int32_t channelCount_ = 0;
    std::shared_ptr<ReadAheadWatch> reads_;
    std::unique_ptr<Vst3Instance> instance_;
    AraDocument::Track* track_ = nullptr;
    std::thread worker_;
    std::atomic<bool> done_{false};
    std::atomic<bool> cancelled_{false};
    std::chrono::nanoseconds workerCpu_{0};
    std::string error_;
};

}  // namespace tarnel
