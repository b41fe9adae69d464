/*
 * Creates, prepares and renders one main plug-in instance plus extra lanes that share its
 * settings. The main thread builds instances outside the render lock and publishes them under it,
 * while the audio thread takes the lock with lockForBlock, checks ready, then calls render. Sample
 * rate, block size and offline mode are kept here, so instances made later start with the same
 * values. outputs_ holds one slot for the main instance and one for each lane.
 */
#include "bridge/HostedPlugin.h"

#include "common/Log.h"

#include <algorithm>

namespace tarnel {

bool HostedPlugin::load(const std::string& path, bool offerRunLoop)
{
    std::string error;
    module_ = Vst3Module::load(path, error, offerRunLoop);
    if (!module_) {
        lastError_ = path + ": " + error;
        return false;
    }
    path_ = path;
    lastError_.clear();
    return true;
}

bool HostedPlugin::createInstance(const std::function<void(Vst3Instance&)>& setup)
{
    std::string error;
    std::unique_ptr<Vst3Instance> created = Vst3Instance::create(module_, error);
    if (!created) {
        lastError_ = error;
        logf("bridge: cannot create %s: %s", path_.c_str(), error.c_str());
        return false;
    }
    created->offline = offline_.load();
    // Setup runs without the render lock: the audio thread cannot see the instance until it is
    // moved into instance_ below.
    setup(*created);
    std::lock_guard<std::mutex> lock(renderMutex_);
    instance_ = std::move(created);
    return true;
}

void HostedPlugin::prepareLogged(Vst3Instance& instance)
{
    std::string error;
    if (!instance.prepare(sampleRate_, static_cast<int>(maxFrames_), 2, error))
        logf("bridge: prepare failed: %s", error.c_str());
}

void HostedPlugin::activate(double sampleRate, uint32_t maxFrames, bool prepare)
{
    std::lock_guard<std::mutex> lock(renderMutex_);
    sampleRate_ = sampleRate;
    maxFrames_ = maxFrames;
    if (prepare && instance_) {
        prepareLogged(*instance_);
        for (const auto& lane : lanes_)
            prepareLogged(*lane->instance);
    }
    // Done even when nothing is prepared. assign may move the storage, so the channel pointers are
    // taken again each time.
    for (const auto& lane : lanes_) {
        lane->left.assign(maxFrames_, 0.0f);
        lane->right.assign(maxFrames_, 0.0f);
        lane->channels = {lane->left.data(), lane->right.data()};
    }
    activated_ = true;
}

void HostedPlugin::deactivate()
{
    std::lock_guard<std::mutex> lock(renderMutex_);
    if (instance_) {
        instance_->unprepare();
        for (const auto& lane : lanes_)
            lane->instance->unprepare();
    }
    activated_ = false;
}

void HostedPlugin::prepareInstance()
{
    std::lock_guard<std::mutex> lock(renderMutex_);
    // Before activation there is no need to prepare: activate does it when called with prepare
    // set.
    if (!activated_)
        return;
    if (instance_)
        prepareLogged(*instance_);
}

bool HostedPlugin::setOffline(bool offline)
{
    if (offline == offline_.load())
        return false;
    std::lock_guard<std::mutex> lock(renderMutex_);
    offline_.store(offline);
    // A prepared instance is set up again so the new process mode takes effect.
    auto apply = [&](Vst3Instance& instance) {
        instance.offline = offline;
        // An unprepared instance only takes the flag, which its next prepare finds already set.
        if (instance.prepared)
            prepareLogged(instance);
    };
    if (instance_)
        apply(*instance_);
    for (const auto& lane : lanes_)
        apply(*lane->instance);
    return true;
}

const ARA::ARAPlugInExtensionInstance* HostedPlugin::addLane(ARA::ARADocumentControllerRef controller)
{
    const int number = static_cast<int>(lanes_.size()) + 1;
    std::string error;
    std::unique_ptr<Vst3Instance> created = Vst3Instance::create(module_, error);
    const ARA::ARAPlugInExtensionInstance* extension =
        created ? created->bindAra(controller, kAraPlaybackRenderer) : nullptr;
    if (!extension) {
        logf("bridge: no playback renderer for lane %d: %s", number,
             error.empty() ? "bindToDocumentController failed" : error.c_str());
        return nullptr;
    }
    created->offline = offline_.load();
    std::vector<uint8_t> component, controllerState;
    // The lane starts from the main instance's current state; if that cannot be saved, it keeps
    // its own initial one.
    if (instance_->saveState(component, controllerState))
        created->loadState(component, controllerState);
    auto lane = std::make_unique<Lane>();
    lane->instance = std::move(created);
    lane->left.assign(maxFrames_, 0.0f);
    lane->right.assign(maxFrames_, 0.0f);
    lane->channels = {lane->left.data(), lane->right.data()};
    // Creation, binding and state loading are over by now, so rendering is held off only for the
    // preparing and the publishing.
    std::lock_guard<std::mutex> lock(renderMutex_);
    if (activated_)
        prepareLogged(*lane->instance);
    lanes_.push_back(std::move(lane));
    // Two lanes make three outputs: the main one at index 0, the lanes at 1 and 2.
    outputs_.resize(lanes_.size() + 1);
    return extension;
}

AraDocument::Lock HostedPlugin::renderLock()
{
    // The job runs with the render lock held, so it must not call anything here that takes it:
    // std::mutex is not recursive and the thread would deadlock. Only instances whose suspend
    // returned true are prepared again, so one that was not running stays that way.
    return [this](const std::function<void()>& job) {
        std::lock_guard<std::mutex> lock(renderMutex_);
        std::vector<Vst3Instance*> suspended;
        if (instance_ && instance_->suspend())
            suspended.push_back(instance_.get());
        for (const auto& lane : lanes_)
            if (lane->instance->suspend())
                suspended.push_back(lane->instance.get());
        job();
        for (Vst3Instance* instance : suspended)
            prepareLogged(*instance);
    };
}

void HostedPlugin::unprepareAll()
{
    std::lock_guard<std::mutex> lock(renderMutex_);
    if (instance_)
        instance_->unprepare();
    for (const auto& lane : lanes_)
        lane->instance->unprepare();
}

void HostedPlugin::dropInstances()
{
    std::lock_guard<std::mutex> lock(renderMutex_);
    lanes_.clear();
    // Back to the main slot alone, since the lane buffers the other slots pointed to are gone.
    outputs_.resize(1);
    instance_.reset();
}

std::unique_lock<std::mutex> HostedPlugin::lockForBlock()
{
    // In real time a busy lock is not waited for; the caller must check owns_lock before it
    // renders.
    std::unique_lock<std::mutex> lock(renderMutex_, std::try_to_lock);
    if (!lock.owns_lock() && offline_.load(std::memory_order_relaxed))
        lock.lock();  // an offline render never loses a block
    return lock;
}

float* const* const* HostedPlugin::render(float* const* out, int channels, uint32_t frames, int64_t projectTime,
                                          const TransportInfo& transport)
{
    // Mono has no out[1] to read, so the second pointer repeats the first.
    float* mainChannels[2] = {out[0], channels == 2 ? out[1] : out[0]};
    instance_->process(mainChannels, channels, static_cast<int>(frames), projectTime, transport);
    outputs_[0] = out;
    for (size_t i = 0; i < lanes_.size(); ++i) {
        Lane& lane = *lanes_[i];
        outputs_[i + 1] = lane.channels.data();
        // An inactive lane still has its output slot and delivers silence. frames must not exceed
        // maxFrames_, which ready checks, or the fill would run past the buffers.
        std::fill_n(lane.left.data(), frames, 0.0f);
        std::fill_n(lane.right.data(), frames, 0.0f);
        // This acquire pairs with the release store in setLaneActive.
        if (lane.active.load(std::memory_order_acquire))
            lane.instance->process(lane.channels.data(), channels, static_cast<int>(frames), projectTime, transport);
    }
    return outputs_.data();
}

void HostedPlugin::queueLaneParam(const LaneParam& change)
{
    for (const auto& lane : lanes_)
        lane->instance->queueParam(change.id, change.sampleOffset, change.value);
}

}  // namespace tarnel
