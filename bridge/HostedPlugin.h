#pragma once

#include "ara/AraDocument.h"
#include "bridge/ParamMirror.h"
#include "vst3host/Vst3Instance.h"
#include "vst3host/Vst3Module.h"

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tarnel {

// One extra playback lane: another instance of the plug-in, bound as a
// playback renderer only, rendering into buffers of its own.
struct Lane {
    std::unique_ptr<Vst3Instance> instance;
    std::vector<float> left;
    std::vector<float> right;
    std::array<float*, 2> channels{};
    std::atomic<bool> active{false};
};

// The VST3 plug-in a bridge hosts: its module, its main instance (the
// controller, the editor, the binding to the ARA document in every role)
// and the extra playback lanes, more instances bound as playback renderers
// only, for clips that overlap. They are prepared, released and rendered
// together, under the render lock.
//
// Threads: the audio thread holds the render lock for a block
// (lockForBlock) and renders under it; everything else is the main
// thread's, which takes the render lock whenever it changes what renders.
class HostedPlugin {
public:
    HostedPlugin() = default;
    HostedPlugin(const HostedPlugin&) = delete;
    HostedPlugin& operator=(const HostedPlugin&) = delete;

    // Loads the bundle at `path` (offering its factory a run loop when
    // `offerRunLoop`); false with lastError().
    bool load(const std::string& path, bool offerRunLoop);
    // The main instance; `setup` sees it before it can render. False with lastError().
    bool createInstance(const std::function<void(Vst3Instance&)>& setup);

    const std::shared_ptr<Vst3Module>& module() const { return module_; }
    Vst3Instance* instance() const { return instance_.get(); }
    const std::string& path() const { return path_; }
    void setPath(std::string path) { path_ = std::move(path); }
    const std::string& lastError() const { return lastError_; }

    // Activation: the instances prepare for `sampleRate` and blocks of at
    // most `maxFrames`, when `prepare` (an instance renders once it joined
    // a document); the lanes' buffers are sized either way.
    void activate(double sampleRate, uint32_t maxFrames, bool prepare);
    void deactivate();
    bool activated() const { return activated_; }
    double sampleRate() const { return sampleRate_; }
    // Prepares the main instance, as an activated plug-in that just joined
    // its document does (it has no lanes yet).
    void prepareInstance();
    // The process mode of every instance; false when it already was.
    bool setOffline(bool offline);
    bool offline() const { return offline_.load(std::memory_order_relaxed); }

    // Another playback renderer, bound to `controller`: the new lane's
    // binding, or null (and logged) when the plug-in gives none.
    const ARA::ARAPlugInExtensionInstance* addLane(ARA::ARADocumentControllerRef controller);
    size_t laneCount() const { return lanes_.size(); }
    const Lane& lane(size_t index) const { return *lanes_[index]; }
    void setLaneActive(size_t index, bool active) { lanes_[index]->active.store(active, std::memory_order_release); }

    // What the document runs its edits in: rendering held off, the prepared
    // instances suspended and restored after.
    AraDocument::Lock renderLock();
    // Main thread: holds rendering off for as long as the lock is held (a
    // real-time block plays the bridge's fallback meanwhile).
    [[nodiscard]] std::unique_lock<std::mutex> holdRendering() { return std::unique_lock<std::mutex>(renderMutex_); }

    // The bridge goes: first every instance stops, then they go, then the module.
    void unprepareAll();
    void dropInstances();
    void unload() { module_.reset(); }

    // Audio thread. The render lock for one block: waited for offline, where
    // no block is ever lost, tried in real time.
    std::unique_lock<std::mutex> lockForBlock();
    // Under that lock: whether a block of `frames` can be rendered.
    bool ready(uint32_t frames) const { return instance_ && instance_->prepared && frames <= maxFrames_; }
    // Under that lock: renders the main instance into `out` and each active
    // lane into its buffers; the outputs, `out` first (outputCount() of them).
    float* const* const* render(float* const* out, int channels, uint32_t frames, int64_t projectTime,
                                const TransportInfo& transport);
    int outputCount() const { return static_cast<int>(outputs_.size()); }
    // Under that lock: a parameter change for every lane.
    void queueLaneParam(const LaneParam& change);
    // Audio thread outside a block (a parameter flush): `work` under the
    // render lock, if it is free at once.
    template <typename Work>
    void ifRenderingFree(Work&& work)
    {
        std::unique_lock<std::mutex> lock(renderMutex_, std::try_to_lock);
        if (lock.owns_lock())
            work();
    }

private:
    void prepareLogged(Vst3Instance& instance);

    std::string path_;
    std::string lastError_;
    std::shared_ptr<Vst3Module> module_;
    std::unique_ptr<Vst3Instance> instance_;
    std::vector<std::unique_ptr<Lane>> lanes_;
    std::vector<float* const*> outputs_{nullptr};
    std::mutex renderMutex_;
    std::atomic<bool> offline_{false};
    double sampleRate_ = 44100.0;
    uint32_t maxFrames_ = 1024;
    bool activated_ = false;
};

}  // namespace tarnel
