#pragma once

#include "bridge/ParamList.h"
#include "bridge/ParamSync.h"
#include "bridge/SpscRing.h"
#include "clap/clap.h"
#include "vst3host/Vst3Instance.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

namespace tarnel {

// VST3 restart flags the bridge acts on.
inline constexpr int32_t kParamValuesChanged = 4;
inline constexpr int32_t kLatencyChanged = 8;
inline constexpr int32_t kParamTitlesChanged = 16;

// One parameter change for the extra playback lanes, at a sample of the block.
struct LaneParam {
    uint32_t id = 0;
    int32_t sampleOffset = 0;
    double value = 0.0;
};

// The plug-in's parameters as the host sees them (clap.params), kept in step
// both ways: the host's values and modulations go to the plug-in's processor
// (and its lanes) at their sample and to its controller on the main thread;
// the controller's edit gestures and the processor's output values come back
// to the host as events. The processor is the main instance the bridge
// hosts; its list changes reach the host as CLAP allows (a new list only
// while the bridge is deactivated).
//
// Threads: the audio thread calls takeBlock, output and takeLaneChanges (and
// flush while active) and never waits for the main thread, which only
// swaps the instance and the slot table under a lock the audio thread just
// tries. pushEdit and restartRequested come from any thread of the plug-in's.
// Everything else is the main thread's.
class ParamMirror {
public:
    explicit ParamMirror(const clap_host_t* host) : host_(host) {}
    ParamMirror(const ParamMirror&) = delete;
    ParamMirror& operator=(const ParamMirror&) = delete;

    // From init: the host's clap.params, if it has one.
    void init();

    // Main thread: the instance whose parameters are mirrored from now on
    // (null: none), and its list adopted. The caller keeps it alive until it
    // sets another.
    void setInstance(Vst3Instance* instance);
    // Main thread: the plug-in's list again, told to the host as CLAP allows
    // while `active` (a changed list waits for the deactivation).
    void refresh(bool active);
    // Main thread: the controller's values, the host told when they moved.
    void syncValues();
    // A changed list waits for the next deactivation.
    bool pending() const { return list_.pending(); }
    // Main thread, at each turn: the plug-in's restart requests and the
    // host's values for its controller. True when the plug-in said its
    // latency changed.
    bool serviceMainThread(bool active);

    // Any thread of the plug-in's: an edit gesture of its controller, a restart request.
    void pushEdit(const ParamEdit& edit);
    void restartRequested(int32_t flags);

    // clap.params, main thread.
    uint32_t count() const { return static_cast<uint32_t>(list_.size()); }
    bool info(uint32_t index, clap_param_info_t& info) const { return list_.info(index, info); }
    bool value(clap_id id, double& value) const;
    bool toText(clap_id id, double value, char* display, uint32_t size) const;
    bool fromText(clap_id id, const char* text, double& value) const;

    // Audio thread: the controller's gestures out to the host, the host's
    // values and modulations in to the processor, for one block of `frames`
    // (skipped in a block in which the main thread swaps the table).
    void takeBlock(const clap_input_events_t* in, const clap_output_events_t* out, uint32_t frames);
    // Audio thread: a value the processor reported, to the host in this
    // block and to the controller at the next main-thread turn; false when
    // the host does not know the parameter.
    bool output(uint32_t id, double value, const clap_output_events_t* out);
    // Audio thread: the changes the lanes are to play too, in order.
    template <typename Apply>
    void takeLaneChanges(Apply&& apply)
    {
        LaneParam change;
        while (laneQueue_.pop(change))
            apply(change);
    }

private:
    void adopt(std::vector<Vst3Param> list);
    bool syncFromController();
    void rescanValues();
    void takeEdits(const clap_output_events_t* out);
    void takeHostValues(const clap_input_events_t* in, uint32_t frames);

    const clap_host_t* host_;
    const clap_host_params_t* hostParams_ = nullptr;
    Vst3Instance* instance_ = nullptr;
    ParamList list_;  // as the host sees it
    ParamSync sync_;
    // Keeps a swap of the instance or the slot table out of the audio
    // thread's parameter traffic, which only ever tries it.
    std::mutex mutex_;
    SpscRing<ParamEdit> edits_;
    SpscRing<LaneParam> laneQueue_;
    std::atomic<int32_t> restartFlags_{0};
    std::atomic<bool> controllerCallbackAsked_{false};  // for the host's values, until served
};

}  // namespace tarnel
