/*
 * Fills the tables of C function pointers through which a CLAP plug-in calls its host, and makes
 * the host's own calls back into the plug-in. A callback finds its HostContext through host_data,
 * has the call checked by rules_, records it, and then answers at once, hands it to the main loop
 * or the transport, or raises an atomic flag that the main thread collects later. In the other
 * direction the loop calls onTimer, onFd and onCallback, which reach the plug-in given to
 * setPlugin. Lines recorded off the main thread go through fixed stack buffers and may be cut
 * short.
 */
#include "tarnel-host/HostContext.h"
#include "common/Version.h"

#include <cstdio>
#include <cstring>

#include "tarnel-host/MainLoop.h"
#include "tarnel-host/Transport.h"

namespace tarnel::host {

namespace {

// Runs a callback body; nothing may be thrown back into the plug-in.
template <typename Result, typename Body>
Result guarded(Result fallback, Body body) noexcept
{
    try {
        return body();
    } catch (...) {
        // The plug-in receives the fallback as its answer, so callers pass the refusing value:
        // false, or null for an extension. Whatever the body did before it threw stays done.
        return fallback;
    }
}

// Picked by argument count, for callbacks that return nothing: an exception merely ends the body
// early.
template <typename Body>
void guarded(Body body) noexcept
{
    try {
        body();
    } catch (...) {
    }
}

// CLAP_BEATTIME_FACTOR is 2^31, so a raw value of 3 * 2^30 comes out as 1.5 beats. Both operands
// become double first, as an integer division would drop the fraction.
double beats(clap_beattime time) { return static_cast<double>(time) / static_cast<double>(CLAP_BEATTIME_FACTOR); }

const char* severityName(clap_log_severity severity)
{
    switch (severity) {
    case CLAP_LOG_DEBUG: return "debug";
    case CLAP_LOG_INFO: return "info";
    case CLAP_LOG_WARNING: return "warning";
    case CLAP_LOG_ERROR: return "error";
    case CLAP_LOG_FATAL: return "fatal";
    case CLAP_LOG_HOST_MISBEHAVING: return "host-misbehaving";
    case CLAP_LOG_PLUGIN_MISBEHAVING: return "plugin-misbehaving";
    default: return "unknown";
    }
}

// Beat positions come in 31-bit fixed point: nine digits show them without the noise.
std::string number(double value)
{
    // Nine digits with sign and exponent fit with plenty to spare. %g drops trailing zeros, so
    // 120.0 becomes "120" while a third becomes "0.333333333".
    char text[64];
    std::snprintf(text, sizeof(text), "%.9g", value);
    return text;
}

}  // namespace

// The constructing thread counts as the main thread from here on: isMainThread compares against
// this id and nothing changes it later. Build the context on the thread that will make the
// main-thread calls.
HostContext::HostContext(RequestLog& log, TrackInfo trackInfo, double startBeats)
    : log_(log), trackInfo_(std::move(trackInfo)), startBeats_(startBeats), mainThread_(std::this_thread::get_id())
{
    host_.clap_version = CLAP_VERSION;
    // from() casts this pointer back to the context, so the object must stay at its address for as
    // long as the plug-in can use host_.
    host_.host_data = this;
    host_.name = "tarnel-host";
    host_.vendor = "Tarnel";
    host_.url = "";
    host_.version = kVersion;
    host_.get_extension = &HostContext::getExtension;
    host_.request_restart = &HostContext::requestRestart;
    host_.request_process = &HostContext::requestProcess;
    host_.request_callback = &HostContext::requestCallback;

    // Only lambdas without captures convert to the plain function pointers CLAP wants, hence the
    // detour through from(host). The inner lambdas can capture by reference because guarded runs
    // them before it returns.
    gui_.resize_hints_changed = [](const clap_host_t* host) {
        guarded([&] {
            if (from(host).rules_.call("gui resize_hints_changed"))
                from(host).record("gui resize_hints_changed");
        });
    };
    gui_.request_resize = [](const clap_host_t* host, uint32_t width, uint32_t height) {
        return guarded(false, [&] {
            HostContext& self = from(host);
            if (!self.rules_.call("gui request_resize"))
                return false;
            self.record("gui request_resize " + std::to_string(width) + "x" + std::to_string(height));
            // A size with a zero side is refused on either thread, after it was recorded. This
            // also leaves 0 free to mean "no request" in pendingResize_.
            if (width == 0 || height == 0)
                return false;
            if (!self.isMainThread()) {
                // The window belongs to the main thread: acknowledged now, applied there.
                if (self.resizeHandled_)
                    self.pendingResize_ = uint64_t{width} << 32 | height;
                return true;
            }
            // No window: any size is fine.
            return !self.resizeHandler_ || self.resizeHandler_(width, height);
        });
    };
    gui_.request_show = [](const clap_host_t* host) {
        return guarded(false, [&] {
            HostContext& self = from(host);
            if (!self.rules_.call("gui request_show"))
                return false;
            self.record("gui request_show");
            self.guiRequest_ = static_cast<int>(GuiRequest::Show);
            // True means the wish was noted, not that a window is visible: that waits until
            // takeGuiRequest is served.
            return true;
        });
    };
    gui_.request_hide = [](const clap_host_t* host) {
        return guarded(false, [&] {
            HostContext& self = from(host);
            if (!self.rules_.call("gui request_hide"))
                return false;
            self.record("gui request_hide");
            self.guiRequest_ = static_cast<int>(GuiRequest::Hide);
            return true;
        });
    };
    gui_.closed = [](const clap_host_t* host, bool wasDestroyed) {
        guarded([&] {
            if (from(host).onMainThread("gui closed"))
                from(host).record(std::string("gui closed destroyed=") + (wasDestroyed ? "1" : "0"));
        });
    };

    latency_.changed = [](const clap_host_t* host) {
        guarded([&] {
            HostContext& self = from(host);
            if (!self.rules_.latencyChange())
                return;
            self.record("latency changed");
            // Only the fact of a change is kept, not a value. Several changes before
            // takeLatencyChange count as one.
            self.latencyChanged_ = true;
        });
    };

    trackInfoExt_.get = [](const clap_host_t* host, clap_track_info_t* info) {
        return guarded(false, [&] {
            HostContext& self = from(host);
            if (!self.onMainThread("track-info get"))
                return false;
            self.record("track-info get");
            if (!info)
                return false;
            // Clears whatever the plug-in left in its struct, so the |= below start from no flags
            // and members without a value read as zero.
            std::memset(info, 0, sizeof(*info));
            if (self.trackInfo_.name) {
                info->flags |= CLAP_TRACK_INFO_HAS_TRACK_NAME;
                // Copies at most the size of the field and ends it with a null, so a long track
                // name arrives cut short.
                std::snprintf(info->name, sizeof(info->name), "%s", self.trackInfo_.name->c_str());
            }
            if (self.trackInfo_.color) {
                info->flags |= CLAP_TRACK_INFO_HAS_TRACK_COLOR;
                info->color = *self.trackInfo_.color;
            }
            info->flags |= CLAP_TRACK_INFO_HAS_AUDIO_CHANNEL;
            info->audio_channel_count = self.trackInfo_.channelCount;
            // One channel is reported as mono and two as stereo. Any other count, say 6, gets a
            // null port type while audio_channel_count still says 6.
            info->audio_port_type = self.trackInfo_.channelCount == 1   ? CLAP_PORT_MONO
                                    : self.trackInfo_.channelCount == 2 ? CLAP_PORT_STEREO
                                                                        : nullptr;
            return true;
        });
    };

    transportControl_.request_start = [](const clap_host_t* host) {
        guarded([&] {
            TransportRequests r;
            // Start goes back to the position given at construction before playing; continue,
            // further down, sets no jump and so differs from it just in this.
            r.jumpBeats = from(host).startBeats_;
            r.playing = true;
            from(host).requestTransport("start", r);
        });
    };
    transportControl_.request_stop = [](const clap_host_t* host) {
        guarded([&] {
            TransportRequests r;
            r.playing = false;
            // The jump back is what separates stop from pause, which sets playing to false and
            // nothing else.
            r.jumpBeats = from(host).startBeats_;
            from(host).requestTransport("stop", r);
        });
    };
    transportControl_.request_continue = [](const clap_host_t* host) {
        guarded([&] {
            TransportRequests r;
            r.playing = true;
            from(host).requestTransport("continue", r);
        });
    };
    transportControl_.request_pause = [](const clap_host_t* host) {
        guarded([&] {
            TransportRequests r;
            r.playing = false;
            from(host).requestTransport("pause", r);
        });
    };
    transportControl_.request_toggle_play = [](const clap_host_t* host) {
        guarded([&] {
            TransportRequests r;
            r.togglePlay = true;
            from(host).requestTransport("toggle_play", r);
        });
    };
    transportControl_.request_jump = [](const clap_host_t* host, clap_beattime position) {
        guarded([&] {
            TransportRequests r;
            r.jumpBeats = beats(position);
            from(host).requestTransport(("jump " + number(beats(position))).c_str(), r);
        });
    };
    transportControl_.request_loop_region = [](const clap_host_t* host, clap_beattime start, clap_beattime duration) {
        guarded([&] {
            TransportRequests r;
            // CLAP passes start and duration, but the request holds start and end. A start of 4
            // beats with a duration of 8 is passed on as {4, 12}, while the log line keeps the
            // plug-in's own numbers, "loop_region 4 8".
            r.loopRegion = std::pair{beats(start), beats(start) + beats(duration)};
            from(host).requestTransport(
                ("loop_region " + number(beats(start)) + " " + number(beats(duration))).c_str(), r);
        });
    };
    transportControl_.request_toggle_loop = [](const clap_host_t* host) {
        guarded([&] {
            TransportRequests r;
            r.toggleLoop = true;
            from(host).requestTransport("toggle_loop", r);
        });
    };
    transportControl_.request_enable_loop = [](const clap_host_t* host, bool enabled) {
        guarded([&] {
            TransportRequests r;
            r.loopActive = enabled;
            from(host).requestTransport(enabled ? "enable_loop 1" : "enable_loop 0", r);
        });
    };
    transportControl_.request_record = [](const clap_host_t* host, bool recording) {
        guarded([&] {
            TransportRequests r;
            r.recording = recording;
            from(host).requestTransport(recording ? "record 1" : "record 0", r);
        });
    };
    transportControl_.request_toggle_record = [](const clap_host_t* host) {
        guarded([&] {
            TransportRequests r;
            r.toggleRecord = true;
            from(host).requestTransport("toggle_record", r);
        });
    };
    transportControl_.request_tempo = [](const clap_host_t* host, double tempo) {
        guarded([&] {
            TransportRequests r;
            r.tempo = tempo;
            from(host).requestTransport(("tempo " + number(tempo)).c_str(), r);
        });
    };
    transportControl_.request_time_signature = [](const clap_host_t* host, uint16_t num, uint16_t denom) {
        guarded([&] {
            TransportRequests r;
            r.timeSignature = std::pair{num, denom};
            from(host).requestTransport(("time_signature " + std::to_string(num) + "/" + std::to_string(denom)).c_str(),
                                        r);
        });
    };

    params_.rescan = [](const clap_host_t* host, clap_param_rescan_flags flags) {
        guarded([&] {
            HostContext& self = from(host);
            if (!self.onMainThread("params rescan"))
                return;
            char text[64];
            std::snprintf(text, sizeof(text), "params rescan flags=0x%x", flags);
            self.record(text);
            // The flags are judged after the line is written, so the log holds the request
            // whatever the verdict.
            self.rules_.paramsRescan(flags);
        });
    };
    params_.clear = [](const clap_host_t* host, clap_id id, clap_param_clear_flags flags) {
        guarded([&] {
            char text[80];
            std::snprintf(text, sizeof(text), "params clear id=%u flags=0x%x", id, flags);
            if (from(host).onMainThread("params clear"))
                from(host).record(text);
        });
    };
    params_.request_flush = [](const clap_host_t* host) {
        guarded([&] {
            HostContext& self = from(host);
            if (!self.rules_.nonAudioCall("params request_flush"))
                return;
            // Atomic because this call is accepted from threads other than the main one. It is set
            // before the recording, so a failure to build the log line cannot lose the request.
            self.flushRequested_ = true;
            self.record("params request_flush");
        });
    };

    timerSupport_.register_timer = [](const clap_host_t* host, uint32_t periodMs, clap_id* id) {
        return guarded(false, [&] {
            HostContext& self = from(host);
            // The rule check stands first, so it runs even when a null id or a missing loop would
            // refuse the timer anyway.
            if (!self.rules_.timerRegistration("register_timer") || !id || !self.loop_)
                return false;
            // The context passes itself as the client, which is how the loop knows whose onTimer
            // to call and whose timers to count in destroyPlugin.
            return self.loop_.load()->registerTimer(self, periodMs, *id);
        });
    };
    timerSupport_.unregister_timer = [](const clap_host_t* host, clap_id id) {
        return guarded(false, [&] {
            HostContext& self = from(host);
            return self.loop_ && self.onMainThread("unregister_timer") && self.loop_.load()->unregisterTimer(self, id);
        });
    };

    fdSupport_.register_fd = [](const clap_host_t* host, int fd, clap_posix_fd_flags_t flags) {
        return guarded(false, [&] {
            HostContext& self = from(host);
            return self.rules_.fdRegistration("register_fd") && self.loop_ && self.loop_.load()->registerFd(self, fd, flags);
        });
    };
    fdSupport_.modify_fd = [](const clap_host_t* host, int fd, clap_posix_fd_flags_t flags) {
        return guarded(false, [&] {
            HostContext& self = from(host);
            return self.loop_ && self.onMainThread("modify_fd") && self.loop_.load()->modifyFd(self, fd, flags);
        });
    };
    fdSupport_.unregister_fd = [](const clap_host_t* host, int fd) {
        return guarded(false, [&] {
            HostContext& self = from(host);
            return self.loop_ && self.onMainThread("unregister_fd") && self.loop_.load()->unregisterFd(self, fd);
        });
    };

    logExt_.log = [](const clap_host_t* host, clap_log_severity severity, const char* message) {
        guarded([&] {
            HostContext& self = from(host);
            if (!self.rules_.call("log"))
                return;
            // A null message is treated as empty text, since both %s and the string concatenation
            // below need a real string.
            const char* text = message ? message : "";
            // The severities are ordered numbers, so this takes in error, fatal and the two
            // misbehaving ones as well as warning. Standard error is left to the main thread
            // because writing to it can block.
            if (severity >= CLAP_LOG_WARNING && self.isMainThread())
                std::fprintf(stderr, "tarnel-host: plug-in %s: %s\n", severityName(severity), text);
            if (self.isMainThread()) {
                self.record(std::string("log ") + severityName(severity) + ": " + text);
            } else {
                // No allocation here: this may be the audio thread.
                char line[256];
                // Text beyond 255 characters is cut here, whereas the main-thread branch above
                // records the whole message.
                std::snprintf(line, sizeof(line), "log %s: %s", severityName(severity), text);
                self.tryRecord(line);
            }
        });
    };

    state_.mark_dirty = [](const clap_host_t* host) {
        guarded([&] {
            HostContext& self = from(host);
            if (!self.onMainThread("state mark_dirty"))
                return;
            // A plain counter is enough, as the check above turns away calls from other threads.
            ++self.dirtyCount_;
            self.record("state mark_dirty");
        });
    };
}

std::optional<std::pair<uint32_t, uint32_t>> HostContext::takeResizeRequest()
{
    // Reading and clearing in one atomic step means that a size stored by another thread at the
    // same moment is either returned now or left for the next call. For 800x600 the value is 800 *
    // 2^32 + 600: the shift gives 800, and the cast to 32 bits keeps 600.
    const uint64_t packed = pendingResize_.exchange(0);
    if (packed == 0)
        return std::nullopt;
    return std::pair{static_cast<uint32_t>(packed >> 32), static_cast<uint32_t>(packed)};
}

void HostContext::record(const std::string& line)
{
    // Only the main thread uses write with a freshly built string. Elsewhere the line goes to
    // tryRecord and shares its length limit.
    if (isMainThread())
        log_.write(prefix_ + line);
    else
        tryRecord(line.c_str());
}

void HostContext::tryRecord(const char* line)
{
    // Without a prefix the line passes through uncopied and uncut. prefix_ is read here with no
    // lock, which is why it must not change once the plug-in can call.
    if (prefix_.empty()) {
        log_.tryWrite(line);
        return;
    }
    // Prefix and line share 255 characters: a prefix of 10 leaves 245 for the line.
    char prefixed[256];
    std::snprintf(prefixed, sizeof(prefixed), "%s%s", prefix_.c_str(), line);
    log_.tryWrite(prefixed);
}

bool HostContext::initPlugin(const clap_plugin_t* plugin)
{
    // The rules are told before the call, because the plug-in may already call back into the host
    // from inside init and those calls are checked too.
    rules_.initCalling();
    const bool initialised = plugin->init(plugin);
    rules_.initReturned(plugin, initialised);
    return initialised;
}

void HostContext::destroyPlugin(const clap_plugin_t* plugin)
{
    rules_.destroyCalling();
    plugin->destroy(plugin);
    MainLoop* const loop = loop_.load();
    // Counted after destroy has returned, so the plug-in had its last chance to unregister; what
    // remains is reported to the rules as left over. The context serves only as the key here, and
    // the destroyed plug-in is not touched.
    rules_.destroyReturned(loop ? loop->timerCount(*this) : 0, loop ? loop->fdCount(*this) : 0);
}

std::vector<std::string> HostContext::reportRuleBreaks()
{
    // Callbacks on any thread merely leave their breaks with rules_. Printing waits for this call,
    // which keeps the output to standard error out of the plug-in's calls.
    std::vector<std::string> broken = rules_.breaks().take();
    for (const std::string& what : broken) {
        std::fprintf(stderr, "tarnel-host: CLAP rule broken: %s%s\n", prefix_.c_str(), what.c_str());
        log_.write(prefix_ + "CLAP rule broken: " + what);
    }
    return broken;
}

void HostContext::requestTransport(const char* what, const TransportRequests& requests)
{
    // The transport callbacks all end here, so this one check covers them. A refused request
    // neither reaches the transport nor gets its "transport request_" line.
    if (!onMainThread("transport request"))
        return;
    record(std::string("transport request_") + what);
    // With no transport wired, the request is still recorded and then has no effect.
    if (transport_)
        transport_->request(requests);
}

const void* HostContext::getExtension(const clap_host_t* host, const char* id)
{
    return guarded(static_cast<const void*>(nullptr), [&]() -> const void* {
        HostContext& self = from(host);
        if (!id || !self.rules_.call("get_extension"))
            return nullptr;
        const void* ext = nullptr;
        // The tables are members, so the pointer handed out is valid as long as the context lives
        // and is the same on each query. Both track-info ids lead to one table.
        if (!std::strcmp(id, CLAP_EXT_GUI))
            ext = &self.gui_;
        else if (!std::strcmp(id, CLAP_EXT_LATENCY))
            ext = &self.latency_;
        else if (!std::strcmp(id, CLAP_EXT_TRACK_INFO) || !std::strcmp(id, CLAP_EXT_TRACK_INFO_COMPAT))
            ext = &self.trackInfoExt_;
        else if (!std::strcmp(id, CLAP_EXT_TRANSPORT_CONTROL))
            ext = &self.transportControl_;
        else if (!std::strcmp(id, CLAP_EXT_PARAMS))
            ext = &self.params_;
        else if (!std::strcmp(id, CLAP_EXT_TIMER_SUPPORT))
            ext = &self.timerSupport_;
        else if (!std::strcmp(id, CLAP_EXT_POSIX_FD_SUPPORT))
            ext = &self.fdSupport_;
        else if (!std::strcmp(id, CLAP_EXT_LOG))
            ext = &self.logExt_;
        else if (!std::strcmp(id, CLAP_EXT_STATE))
            ext = &self.state_;
        // Ids without a table are recorded as well, so the log shows what the plug-in looked for
        // in vain.
        self.record(std::string("extension ") + id + (ext ? " offered" : " not offered"));
        return ext;
    });
}

void HostContext::requestRestart(const clap_host_t* host)
{
    HostContext& self = from(host);
    if (!self.rules_.call("request_restart"))
        return;
    self.restartRequested_ = true;
    // CLAP allows this call on any thread, the audio thread included. tryRecord takes the literal
    // as it is, where record would first build a std::string.
    self.tryRecord("request_restart");
}

void HostContext::requestProcess(const clap_host_t* host)
{
    // Processing never pauses in this host, so there is nothing to wake.
    if (from(host).rules_.call("request_process"))
        from(host).tryRecord("request_process");
}

void HostContext::requestCallback(const clap_host_t* host)
{
    HostContext& self = from(host);
    if (!self.rules_.call("request_callback"))
        return;
    // Counted ahead of the habit check, so ignored requests show in callbackRequests() too.
    // Relaxed order suffices, as no other data is published through the counter.
    self.callbackRequests_.fetch_add(1, std::memory_order_relaxed);
    if (self.habits_.ignoreCallbackRequests) {
        self.tryRecord("request_callback (ignored)");
        return;
    }
    // The flag must be up before the loop is asked: onCallback takes the flag, and would skip
    // on_main_thread if it ran first. With no loop yet, the flag stays up until setPlugin finds
    // it.
    self.callbackRequested_ = true;
    self.tryRecord("request_callback");
    if (MainLoop* loop = self.loop_.load())
        loop->askCallback(self);
}

void HostContext::setPlugin(const clap_plugin_t* plugin)
{
    // While this is null, as during init, onCallback returns without touching callbackRequested_,
    // so a request from that time is still there for the check below.
    plugin_ = plugin;
    // A request made before the loop could call anybody back is served now.
    if (MainLoop* loop = loop_.load(); loop && plugin && callbackRequested_.load())
        loop->askCallback(*this);
}

void HostContext::onTimer(clap_id id)
{
    // Written before the plug-in runs, so lines it causes from inside on_timer follow the one that
    // explains them.
    record("timer fire id=" + std::to_string(id));
    // The extension is looked up on each fire instead of being kept, so no table pointer outlives
    // a change of plugin_.
    const auto* timers = plugin_ ? static_cast<const clap_plugin_timer_support_t*>(
                                       plugin_->get_extension(plugin_, CLAP_EXT_TIMER_SUPPORT))
                                 : nullptr;
    if (timers && timers->on_timer)
        timers->on_timer(plugin_, id);
}

void HostContext::onFd(int fd, clap_posix_fd_flags_t flags)
{
    record(fdEventText(fd, flags));
    const auto* fds = plugin_ ? static_cast<const clap_plugin_posix_fd_support_t*>(
                                    plugin_->get_extension(plugin_, CLAP_EXT_POSIX_FD_SUPPORT))
                              : nullptr;
    // A plug-in without the extension, or with a null on_fd, gets no call; the event is in the log
    // all the same.
    if (fds && fds->on_fd)
        fds->on_fd(plugin_, fd, flags);
}

void HostContext::onCallback()
{
    // The null test comes first, so the request is not used up when nobody can be called. Taking
    // the flag before the call matters too: a request made inside on_main_thread raises it again
    // and leads to another round. Several requests made before this point share one call.
    if (!plugin_ || !takeCallbackRequest())
        return;
    record("on_main_thread");
    plugin_->on_main_thread(plugin_);
}

}  // namespace tarnel::host
