/*
 * Checks the calls one plug-in makes into its host against where the plug-in stands in its life
 * and which thread it calls from. The host brackets init and destroy with the Calling and Returned
 * methods, and these move phase_, which the checks read. The checks build on each other:
 * registration uses mainThreadCall, which uses call, and the first rule found broken is recorded
 * and ends the check with false. Parameter rules are handed on to params_, which writes into the
 * same breaks_.
 */
#include "clap-hosting/ClapRules.h"

#include "clap-hosting/AudioThreadScope.h"

#include <cstring>

namespace tarnel::host {

namespace {

template <typename Ext>
const Ext* pluginExtension(const clap_plugin_t* plugin, const char* id)
{
    // A missing plug-in, a missing get_extension and an extension the plug-in does not offer all
    // end as nullptr, so callers test one thing.
    return plugin && plugin->get_extension ? static_cast<const Ext*>(plugin->get_extension(plugin, id)) : nullptr;
}

}  // namespace

void ClapRules::initCalling() { phase_ = Phase::Initialising; }

void ClapRules::initReturned(const clap_plugin_t* plugin, bool initialised)
{
    phase_ = Phase::Initialised;
    // After a failed init the phase still moves on, but plugin_ stays null and both support flags
    // stay false, so a later timer or fd registration is refused for lack of support.
    if (!initialised)
        return;
    plugin_ = plugin;
    // What a host reads once init returned: before that, the plug-in cannot
    // count on the host knowing how to deliver timer and fd events.
    const auto* timers = pluginExtension<clap_plugin_timer_support_t>(plugin, CLAP_EXT_TIMER_SUPPORT);
    const auto* fds = pluginExtension<clap_plugin_posix_fd_support_t>(plugin, CLAP_EXT_POSIX_FD_SUPPORT);
    timerSupport_ = timers && timers->on_timer;
    fdSupport_ = fds && fds->on_fd;
    params_.scan(plugin);
}

void ClapRules::destroyCalling() { phase_ = Phase::Destroying; }

void ClapRules::destroyReturned(size_t timersLeft, size_t fdsLeft)
{
    phase_ = Phase::Destroyed;
    // Dropped so that a later rescan cannot call into the destroyed plug-in.
    plugin_ = nullptr;
    if (timersLeft > 0)
        breaks_.add("%zu timer(s) still registered when destroy returned", timersLeft);
    if (fdsLeft > 0)
        breaks_.add("%zu fd(s) still registered when destroy returned", fdsLeft);
}

bool ClapRules::onMainThread() const
{
    return std::this_thread::get_id() == mainThread_ && !AudioThreadScope::active();
}

bool ClapRules::call(const char* what)
{
    // Initialising, Initialised and Destroying pass here; registration narrows them further. The
    // phase is atomic because this check runs on any thread.
    switch (phase_.load()) {
    case Phase::Created:
        breaks_.add("%s called from create_plugin, before init (the host's functions are for an initialising "
                    "plug-in)",
                    what);
        return false;
    case Phase::Destroyed:
        breaks_.add("%s called after destroy returned", what);
        return false;
    default: return true;
    }
}

bool ClapRules::mainThreadCall(const char* what)
{
    // The phase comes first, so a call that is both too early and on the wrong thread is recorded
    // once, for the phase.
    if (!call(what))
        return false;
    if (onMainThread())
        return true;
    breaks_.add("%s called %s; it is for the main thread only", what,
                AudioThreadScope::active() ? "on the audio thread" : "off the main thread");
    return false;
}

bool ClapRules::nonAudioCall(const char* what)
{
    if (!call(what))
        return false;
    if (!AudioThreadScope::active())
        return true;
    breaks_.add("%s called on the audio thread, where it must not be", what);
    return false;
}

bool ClapRules::registration(const char* what, bool supported, const char* extension)
{
    if (!mainThreadCall(what))
        return false;
    // Must precede the support test: until init has returned the flags are still false, and the
    // plug-in would be blamed for a missing extension instead of for calling too early.
    switch (phase_.load()) {
    case Phase::Initialising:
        breaks_.add("%s called before init returned: the host reads %s only once init returned, so it would "
                    "have nowhere to send the event",
                    what, extension);
        return false;
    case Phase::Destroying:
        breaks_.add("%s called from destroy", what);
        return false;
    default: break;
    }
    if (!supported) {
        breaks_.add("%s called without providing %s to receive the event", what, extension);
        return false;
    }
    return true;
}

bool ClapRules::timerRegistration(const char* what)
{
    return registration(what, timerSupport_, "clap_plugin_timer_support.on_timer");
}

bool ClapRules::fdRegistration(const char* what)
{
    return registration(what, fdSupport_, "clap_plugin_posix_fd_support.on_fd");
}

bool ClapRules::timerAnswer(const char* what, clap_id id, LoopRefusal refusal)
{
    if (refusal == LoopRefusal::None)
        return true;
    breaks_.add("%s with id %u, which is not registered (never given out or already withdrawn)", what, id);
    return false;
}

bool ClapRules::fdAnswer(const char* what, int fd, clap_posix_fd_flags_t flags, LoopRefusal refusal)
{
    switch (refusal) {
    case LoopRefusal::None: return true;
    case LoopRefusal::AlreadyRegistered:
        breaks_.add("%s for fd %d, which is already registered (modify_fd changes its flags)", what, fd);
        break;
    case LoopRefusal::NotRegistered:
        breaks_.add("%s for fd %d, which is not registered%s", what, fd,
                    std::strcmp(what, "modify_fd") == 0 ? " (register_fd comes first)" : "");
        break;
    case LoopRefusal::UnknownFlags:
        // Unknown flags on an fd that is already registered get a message about the flags alone;
        // for another call the cause is worded together with a bad fd, by falling through.
        if (std::strcmp(what, "modify_fd") == 0) {
            breaks_.add("%s for fd %d with flags 0x%x, which CLAP does not know", what, fd, flags);
            break;
        }
        [[fallthrough]];
    case LoopRefusal::BadFd:
        breaks_.add("%s with fd %d and flags 0x%x: not an fd, or flags CLAP does not know", what, fd, flags);
        break;
    }
    return false;
}

bool ClapRules::latencyChange()
{
    if (!mainThreadCall("latency changed"))
        return false;
    // activating_ is a plain bool, so it is read only after the main-thread check has passed.
    if (activating_)
        return true;
    breaks_.add("latency changed called outside activate (an active plug-in requests a restart, an inactive one "
                "tells its latency in its next activate)");
    return false;
}

void ClapRules::paramsRescan(clap_param_rescan_flags flags) { params_.rescan(plugin_, flags, active_); }

}  // namespace tarnel::host
