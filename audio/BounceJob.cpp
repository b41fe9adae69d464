#include "audio/BounceJob.h"

#include "audiofile/AudioFile.h"
#include "common/RegularFile.h"
#include "common/Log.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <shared_mutex>
#include <vector>

namespace tarnel {

BounceJob::BounceJob(std::shared_ptr<Vst3Module> module, std::shared_ptr<AraDocument> document,
                     std::string modification, std::string path, Finished finished)
    : module_(std::move(module)),
      document_(std::move(document)),
      modification_(std::move(modification)),
      path_(std::move(path)),
      finished_(std::move(finished))
{
}

BounceJob::~BounceJob()
{
    cancelled_.store(true, std::memory_order_relaxed);
    if (worker_.joinable())
        worker_.join();
    tearDown();
}

bool BounceJob::start(std::string& error)
{
    const std::optional<SourceClip> whole = document_->wholeSource(modification_);
    if (!whole) {
        error = "no audio modification " + modification_;
        return false;
    }
    clip_ = whole->clip;
    sampleRate_ = whole->sampleRate;
    channelCount_ = whole->channels;
    // Checked before rendering, so a refused path costs no time; render()
    // checks again before it writes.
    if (!pathsAreFiles(error))
        return false;
    // Before the instance exists: it may make its readers anywhere from here on.
    reads_ = document_->watchReads(modification_);
    instance_ = Vst3Instance::create(module_, error);
    if (!instance_)
        return false;
    const ARA::ARAPlugInExtensionInstance* extension =
        instance_->bindAra(document_->controllerRef(), kAraPlaybackRenderer);
    if (!extension) {
        if (error.empty())
            error = "bindToDocumentController failed";
        return false;
    }
    instance_->offline = true;
    // Not a track of the arrangement: the plug-in's views hide it.
    track_ = document_->addTrack(clip_.name + " (bounce)", true);
    document_->setClips(track_, {clip_});
    // Nothing renders on this track while the document changes it.
    document_->attach(track_, 0, extension, [](const std::function<void()>& job) { job(); });
    if (!instance_->prepare(sampleRate_, kBlock, 2, error))
        return false;
    worker_ = std::thread([this] { render(); });
    return true;
}

void BounceJob::render()
{
    const int64_t frames = std::llround(clip_.sourceDuration * sampleRate_);
    const int64_t latency = instance_->latency();
    const int64_t total = frames + latency;
    std::vector<float> left(static_cast<size_t>(total), 0.0f);
    std::vector<float> right(static_cast<size_t>(total), 0.0f);
    TransportInfo transport;
    transport.playing = true;
    transport.tempo = 120.0;
    for (int64_t offset = 0; offset < total; offset += kBlock) {
        // A bridge that goes does not wait for the rest of a long source.
        if (cancelled_.load(std::memory_order_relaxed)) {
            markDone(false);
            return;
        }
        transport.seconds = static_cast<double>(offset) / sampleRate_;
        transport.beats = transport.seconds * 120.0 / 60.0;
        float* channels[2] = {left.data() + offset, right.data() + offset};
        const int64_t count = std::min<int64_t>(kBlock, total - offset);
        // The region plays the source from frame 0; the next block's frames
        // too, for plug-ins that look a little ahead (interpolation, filters).
        reads_->waitFor(offset, offset + count + kBlock);
        const std::shared_lock<EditGate> editsHeldOff = document_->renderingLock();
        instance_->process(channels, 2, static_cast<int>(count), offset, transport);
    }
    // The writer replaces the file whole or not at all.
    if (pathsAreFiles(error_)) {
        const float* written[2] = {left.data() + latency, right.data() + latency};
        writeWavFloat(path_, sampleRate_, channelCount_ < 2 ? 1 : 2, written, frames, error_);
    }
    markDone(true);
}

void BounceJob::markDone(bool tell)
{
    timespec cpu{};
    if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu) == 0)
        workerCpu_ = std::chrono::seconds(cpu.tv_sec) + std::chrono::nanoseconds(cpu.tv_nsec);
    done_.store(true, std::memory_order_release);
    done_.notify_all();
    // The owner may collect the job once done_ is set, but it joins the
    // worker first: the callback still runs on a live job.
    if (tell && finished_)
        finished_();
}

std::string BounceJob::finish()
{
    if (worker_.joinable())
        worker_.join();
    tearDown();
    logf("bounce: %s -> %s %s", modification_.c_str(), path_.c_str(), error_.empty() ? "ok" : error_.c_str());
    return error_;
}

bool BounceJob::pathsAreFiles(std::string& error) const
{
    return isReplaceable(path_, error) && isReplaceable(temporaryPath(), error);
}

void BounceJob::tearDown()
{
    if (instance_)
        instance_->unprepare();
    if (track_) {
        document_->removeTrack(track_);
        track_ = nullptr;
    }
    instance_.reset();
}

}  // namespace tarnel
