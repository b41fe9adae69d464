#pragma once

#include <atomic>
#include <thread>

#include "clap/clap.h"
#include "clap-hosting/EventLoop.h"
#include "clap-hosting/ParamRules.h"
#include "clap-hosting/RuleBreaks.h"

namespace tarnel::host {

// The CLAP rules for the calls one plug-in makes into its host, checked the
// way the CLAP reference host's checking mode does: the thread a call comes
// from, the plug-in's life (nothing before init is called, nothing after
// destroy returned; timers and fds only once the host knows the plug-in's
// timer and fd support, which it reads after init returned), what only an
// activation or a deactivated plug-in may do, and what the plug-in says
// about its parameters. A broken rule is added to breaks(); the check then
// answers false so the host can refuse the call.
//
// The main thread is the one that made this object; a call made inside one
// of the plug-in's audio-thread calls (AudioThreadScope) is not a
// main-thread call, even offline, where the main thread renders.
class ClapRules {
public:
    ClapRules() : mainThread_(std::this_thread::get_id()), params_(breaks_) {}
    ClapRules(const ClapRules&) = delete;
    ClapRules& operator=(const ClapRules&) = delete;

    RuleBreaks& breaks() { return breaks_; }

    // The plug-in's life as the host drives it, main thread.
    void initCalling();
    void initReturned(const clap_plugin_t* plugin, bool initialised);
    void destroyCalling();
    void destroyReturned(size_t timersLeft, size_t fdsLeft);
    void setActivating(bool activating) { activating_ = activating; }
    void setActive(bool active) { active_ = active; }
    bool activating() const { return activating_; }
    bool active() const { return active_; }

    bool onMainThread() const;

    // One host call named `what`; false when it broke a rule.
    // Any thread, while the plug-in exists for the host.
    bool call(const char* what);
    // [main-thread]
    bool mainThreadCall(const char* what);
    // [thread-safe, !audio-thread]
    bool nonAudioCall(const char* what);
    // register_timer / register_fd: main thread, and the plug-in offers the
    // extension that receives the events, as the host learnt after init.
    bool timerRegistration(const char* what);
    bool fdRegistration(const char* what);
    // What the event loop answered a timer or fd call of the plug-in: a
    // refusal is a rule it broke. True when the call was done.
    bool timerAnswer(const char* what, clap_id id, LoopRefusal refusal);
    bool fdAnswer(const char* what, int fd, clap_posix_fd_flags_t flags, LoopRefusal refusal);
    // clap_host_latency.changed: main thread, while being activated.
    bool latencyChange();
    // clap_host_params.rescan, after its main-thread check.
    void paramsRescan(clap_param_rescan_flags flags);
    // What the plug-in sent, main thread.
    void paramOutput(const ParamOutput& event) { params_.output(event); }

private:
    enum class Phase { Created, Initialising, Initialised, Destroying, Destroyed };
    bool registration(const char* what, bool supported, const char* extension);

    const std::thread::id mainThread_;
    RuleBreaks breaks_;
    ParamRules params_;
    std::atomic<Phase> phase_{Phase::Created};
    const clap_plugin_t* plugin_ = nullptr;
    bool timerSupport_ = false;
    bool fdSupport_ = false;
    bool activating_ = false;
    std::atomic<bool> active_{false};
};

}  // namespace tarnel::host
