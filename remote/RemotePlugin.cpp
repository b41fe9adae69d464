/*
 * Runs a plug-in in a sandbox process and stands in for it towards the host: main-thread calls
 * become JSON requests, audio blocks go through an AudioChannel. When the process dies or its
 * audio hangs, process() plays fallback_ while onMainThread() starts another process and replays
 * the location, render mode, state, clip lines, activation and editor remembered here. The audio
 * thread shares atomics with the main thread: it raises edited_ or hung_ and asks for a callback,
 * and the slow work follows in that turn. init() must come first, as it builds the link and loop
 * that destroy() takes down.
 */
#include "remote/RemotePlugin.h"

#include "sandbox/Fields.h"

#include "audio/Span.h"
#include "common/Log.h"
#include "common/RuntimePaths.h"
#include "ipc/Messages.h"
#include "sandbox/ClapValues.h"
#include "sandbox/Protocol.h"

#include <algorithm>
#include <cstring>
#include <unistd.h>

namespace tarnel {

namespace {

using Json = nlohmann::json;

template <typename Ext>
const Ext* hostExtension(const clap_host_t* host, const char* id)
{
    return host->get_extension ? static_cast<const Ext*>(host->get_extension(host, id)) : nullptr;
}

// The host extensions the hosted bridge may use, when the workstation's host has them.
constexpr const char* kHostExtensions[] = {CLAP_EXT_LATENCY,    CLAP_EXT_PARAMS,           CLAP_EXT_GUI,
                                           CLAP_EXT_STATE,      CLAP_EXT_TRACK_INFO,       CLAP_EXT_TRACK_INFO_COMPAT,
                                           CLAP_EXT_TRANSPORT_CONTROL};

// How often at most the state of a plug-in that keeps changing it (a note
// dragged in its editor) is copied for a restart.
constexpr std::chrono::seconds kDirtyCopyInterval{1};

}  // namespace

RemotePlugin::RemotePlugin(const clap_host_t* host, const Descriptor& descriptor) : host_(host), descriptor_(descriptor)
{
    // Points into the caller's Descriptor, not into a copy, so that Descriptor must outlive the
    // plug-in object.
    plugin_.desc = &descriptor.clapDescriptor;
    plugin_.plugin_data = this;
}

RemotePlugin::~RemotePlugin()
{
    if (sandbox_)
        sandbox_->detach(bridge_);
}

// Sends one JSON request for this bridge and hands back the answer in reply. It needs created_,
// which is why startBridge() sends the create message through sandbox_ directly. False covers a
// missing bridge, a refusal and a dead process alike.
bool RemotePlugin::request(const char* op, Json message, Json& reply, int passFd)
{
    if (!sandbox_ || !created_)
        return false;
    message["op"] = op;
    std::string error;
    if (sandbox_->request(bridge_, std::move(message), reply, error, passFd))
        return true;
    if (!sandbox_->alive())
        logf("bridge: %s: %s", op, error.c_str());
    return false;
}

// Looks up the host's extensions, then builds ticker, run loop, link and bridge in that order.
// Returns true even when the sandbox cannot start: the plug-in then stays loaded and process()
// plays the fallback.
bool RemotePlugin::init()
{
    std::string error;
    const bool haveRuntimeDir = createRuntimeDir(error);
    setLogFile(haveRuntimeDir ? runtimeDir() + "/bridge.log" : std::string());
    hostLatency_ = hostExtension<clap_host_latency_t>(host_, CLAP_EXT_LATENCY);
    hostParams_ = hostExtension<clap_host_params_t>(host_, CLAP_EXT_PARAMS);
    hostGui_ = hostExtension<clap_host_gui_t>(host_, CLAP_EXT_GUI);
    hostState_ = hostExtension<clap_host_state_t>(host_, CLAP_EXT_STATE);
    hostTrackInfo_ = hostExtension<clap_host_track_info_t>(host_, CLAP_EXT_TRACK_INFO);
    if (!hostTrackInfo_)
        hostTrackInfo_ = hostExtension<clap_host_track_info_t>(host_, CLAP_EXT_TRACK_INFO_COMPAT);
    hostTransport_ = hostExtension<clap_host_transport_control_t>(host_, CLAP_EXT_TRANSPORT_CONTROL);

    // Served by on_main_thread where the host answers request_callback; its
    // tick does the same where it does not.
    ticker_ = std::make_unique<Ticker>(host_, 30, Ticker::WithoutHostTimers::NoTick);

    const clap_host_t* wakeHost = host_;
    // link_ takes a raw pointer to this loop, so the loop is built first, and destroy() stops the
    // link before it frees the loop. The wake callback captures just the host pointer, not this.
    hostLoop_ = std::make_unique<HostRunLoop>(host_);
    link_ = std::make_unique<LinkSocket>(
        runtimeDir() + "/bridge.sock", [wakeHost] { wakeHost->request_callback(wakeHost); }, hostLoop_.get(),
        [this] { onMainThread(); });
    SandboxConnection::bridgeCreated(descriptor_.path);
    if (!startBridge(error))
        logf("bridge: isolated %s cannot run: %s", descriptor_.path.c_str(), error.c_str());
    link_->start();
    return true;
}

// Serves both the first start and recover(). Attaches to a sandbox, creates the plug-in there,
// then replays what is remembered; on a first start there is normally nothing to replay yet. Once
// the create request has succeeded the result is true: a replay step that fails does not undo the
// start.
bool RemotePlugin::startBridge(std::string& error)
{
    sandbox_ = SandboxConnection::forPlugin(descriptor_.path, error);
    if (!sandbox_)
        return false;
    bridge_ = sandbox_->attach(*this);
    Json extensions = Json::array();
    for (const char* id : kHostExtensions)
        if (hostExtension<void>(host_, id))
            extensions.push_back(id);
    Json trackInfo;
    if (hostTrackInfo_) {
        clap_track_info_t info{};
        if (hostTrackInfo_->get(host_, &info))
            trackInfo = trackInfoJson(info);
    }
    const Json create = {
        {"op", "create"},
        {"plugin",
         {{"id", descriptor_.id}, {"name", descriptor_.name}, {"vendor", descriptor_.vendor},
          {"version", descriptor_.version}, {"path", descriptor_.path}}},
        {"host",
         {{"name", host_->name ? host_->name : ""}, {"vendor", host_->vendor ? host_->vendor : ""},
          {"url", host_->url ? host_->url : ""}, {"version", host_->version ? host_->version : ""}}},
        {"extensions", extensions},
        {"trackInfo", trackInfo}};
    Json reply;
    created_ = sandbox_->request(bridge_, create, reply, error);
    if (!created_)
        return false;
    offered_.clear();
    for (const Json& id : fieldOr(reply, "extensions", Json::array()))
        if (id.is_string())
            offered_.push_back(id.get<std::string>());
    logf("bridge: %s runs isolated in sandbox process %d", descriptor_.path.c_str(),
         static_cast<int>(sandbox_->pid()));

    // What the bridge had before a crash, in the order the host first gave it.
    if (!location_.is_null())
        request("location", {{"elements", location_}}, reply);
    if (offline_.load())
        request("renderMode", {{"offline", true}}, reply);
    if (!state_.empty())
        request("loadState", {{"state", Json::binary(state_)}}, reply);
    // The clips before the activation: the sandbox applies the lines before
    // the request that follows them, so no block plays without the clips.
    for (const std::string* line : {&snapshotLine_, &selectLine_})
        if (!line->empty())
            sandbox_->tell(bridge_, {{"op", "line"}, {"text", *line}});
    // active_ stays set across a crash, so the host need not activate again; the new process gets
    // the stored sample rate and frame limits with a new audio block.
    if (active_)
        activateInSandbox();
    if (guiCreated_ && request("guiCreate", {{"api", CLAP_WINDOW_API_X11}, {"floating", false}}, reply)) {
        if (guiSize_)
            request("guiSetSize", {{"width", guiSize_->first}, {"height", guiSize_->second}}, reply);
        if (guiParent_)
            request("guiSetParent", {{"x11", *guiParent_}}, reply);
    }
    return true;
}

// Shuts down from the outside in: first the sources of callbacks (tick, link, host loop), then the
// audio, then the plug-in in the sandbox, and last the connection. The requests must precede the
// reset of sandbox_, without which request() refuses. bridgeDestroyed() balances the
// bridgeCreated() of init().
void RemotePlugin::destroy()
{
    ticker_.reset();
    link_->stop();
    hostLoop_.reset();
    deactivate();
    Json reply;
    request("destroy", Json::object(), reply);
    if (sandbox_) {
        sandbox_->detach(bridge_);
        sandbox_.reset();
    }
    SandboxConnection::bridgeDestroyed(descriptor_.path);
}

bool RemotePlugin::activateInSandbox()
{
    std::string error;
    std::unique_ptr<AudioChannel> block = AudioChannel::create(std::max<uint32_t>(maxFrames_, 1), 2, error);
    if (!block) {
        logf("bridge: no audio block for the sandbox: %s", error.c_str());
        return false;
    }
    Json reply;
    const bool activated = request("activate", {{"sampleRate", sampleRate_}, {"minFrames", minFrames_},
                                                {"maxFrames", maxFrames_}}, reply, block->fd());
    if (activated)
        latency_.store(fieldOr(reply, "latency", 0u));
    else
        block->close();  // every block plays the fallback
    // The release store pairs with the acquire loads in process() and flushParams(). Blocks from
    // before a restart stay in audioBlocks_ until deactivate(), because the audio thread may still
    // be using the pointer it loaded before this store.
    audio_.store(block.get(), std::memory_order_release);
    audioBlocks_.push_back(std::move(block));
    return activated;
}

bool RemotePlugin::activate(double sampleRate, uint32_t minFrames, uint32_t maxFrames)
{
    sampleRate_ = sampleRate;
    minFrames_ = minFrames;
    maxFrames_ = maxFrames;
    // Set whether or not the sandbox activates, so a later restart tries again. The fallback is
    // prepared last because it takes latency_, which the activate reply may just have updated.
    // True is returned in either case, as the fallback can fill the output.
    active_ = true;
    activateInSandbox();
    fallback_.prepare(sampleRate, maxFrames, latency_.load());
    return true;
}

void RemotePlugin::deactivate()
{
    if (!active_)
        return;
    Json reply;
    request("deactivate", Json::object(), reply);
    active_ = false;
    // Null first, free second: the pointer must not outlive the blocks it refers to. This relies
    // on the host no longer processing during deactivate, as CLAP requires.
    audio_.store(nullptr, std::memory_order_release);
    audioBlocks_.clear();
}

void RemotePlugin::fallbackBlock(float* const* out, int channels, uint32_t frames,
                                 const clap_event_transport_t* transport)
{
    for (int c = 0; c < channels; ++c)
        std::fill_n(out[c], frames, 0.0f);
    float* const* sources[1] = {out};
    const bool playing = transport && (transport->flags & CLAP_TRANSPORT_IS_PLAYING);
    // song_pos_seconds is fixed point: 3221225472 divided by the factor 2147483648 gives 1.5 s.
    // Without a seconds timeline the position is taken as 0.
    const double seconds = transport && (transport->flags & CLAP_TRANSPORT_HAS_SECONDS_TIMELINE)
                               ? static_cast<double>(transport->song_pos_seconds) / CLAP_SECTIME_FACTOR
                               : 0.0;
    fallback_.mix(sources, 1, channels, static_cast<int>(frames), seconds, playing);
}

clap_process_status RemotePlugin::process(const clap_process_t& block)
{
    if (block.audio_outputs_count == 0 || !block.audio_outputs || !block.audio_outputs[0].data32 ||
        block.audio_outputs[0].channel_count == 0)
        return CLAP_PROCESS_CONTINUE;
    float* const* out = block.audio_outputs[0].data32;
    const uint32_t outputChannels = block.audio_outputs[0].channel_count;
    // One or two channels are exchanged with the sandbox; with 6 output channels, 0 and 1 carry
    // sound and the loop at the end clears 2 to 5.
    const int channels = outputChannels < 2 ? 1 : 2;
    const uint32_t frames = block.frames_count;
    const float* const* input = nullptr;
    int inputChannels = 0;
    if (block.audio_inputs_count > 0 && block.audio_inputs && block.audio_inputs[0].data32) {
        input = block.audio_inputs[0].data32;
        inputChannels = static_cast<int>(block.audio_inputs[0].channel_count);
    }
    // Fed even when the sandbox goes on to answer, so the fallback already has the recent input if
    // a later block goes unanswered.
    fallback_.pushInput(input, inputChannels, static_cast<int>(frames));

    bool rendered = false;
    AudioChannel* const audio = audio_.load(std::memory_order_acquire);
    if (audio && frames > 0 && frames <= audio->maxFrames()) {
        AudioCall& call = audio->call();
        call.frames = frames;
        call.channels = static_cast<uint32_t>(channels);
        call.steadyTime = block.steady_time;
        call.hasTransport = block.transport != nullptr;
        if (block.transport)
            call.transport = *block.transport;
        call.eventCount = 0;
        // Leads to edited_, which is tested and set in one step, so a run of edits asks for a
        // single callback until onMainThread() clears the flag.
        bool valueSet = false;
        const uint32_t eventCount = block.in_events ? block.in_events->size(block.in_events) : 0;
        for (uint32_t i = 0; i < eventCount && call.eventCount < kMaxAudioEvents; ++i)
            if (const clap_event_header_t* header = block.in_events->get(block.in_events, i)) {
                // Judged before the conversion, so a value event counts as an edit even if
                // audioEventOf() rejects it. A slot is used up only when the conversion succeeds;
                // the next event reuses the slot of a rejected one.
                valueSet = valueSet || (header->space_id == CLAP_CORE_EVENT_SPACE_ID &&
                                        header->type == CLAP_EVENT_PARAM_VALUE);
                if (audioEventOf(*header, call.events[call.eventCount]))
                    ++call.eventCount;
            }
        // A value the user set in the workstation is an edit like one made in
        // the plug-in's editor (a clip's gain, a mode): worth a fresh copy.
        if (valueSet && !edited_.exchange(true, std::memory_order_relaxed))
            host_->request_callback(host_);
        // With mono input and stereo output, channel 1 has no input of its own and gets a copy of
        // channel 0; without input both are silent.
        for (int c = 0; c < channels; ++c) {
            float* to = audio->channel(0, static_cast<uint32_t>(c));
            if (input && c < inputChannels && input[c])
                std::copy_n(input[c], frames, to);
            else if (input && inputChannels > 0 && input[0])
                std::copy_n(input[0], frames, to);
            else
                std::fill_n(to, frames, 0.0f);
        }
        // Realtime, the block's own time; offline, as long as the sandbox lives.
        const auto limit = offline_.load(std::memory_order_relaxed)
                               ? std::chrono::nanoseconds(kSandboxReplyLimit)
                               : std::chrono::nanoseconds(static_cast<int64_t>(frames * 1e9 / sampleRate_));
        // In realtime the wait is the block's duration: 480 frames at 48000 Hz give 10,000,000 ns,
        // or 10 ms. The time is taken before the wait, so watchAnswer() measures from question to
        // question.
        const auto asked = std::chrono::steady_clock::now();
        const AudioChannel::Outcome outcome = audio->ask(limit);
        watchAnswer(outcome, asked, offline_.load(std::memory_order_relaxed) ? kSandboxReplyLimit : kAudioAnswerLimit);
        // Buffer 0 carries the input and buffer 1 the result, so an answer with fewer than two
        // buffers has no output to copy and the fallback plays.
        if (outcome == AudioChannel::Outcome::Answered && audio->answeredBuffers() >= 2) {
            for (int c = 0; c < channels; ++c)
                std::copy_n(audio->channel(1, static_cast<uint32_t>(c)), frames, out[c]);
            bool gestureEnded = false;
            ClapEventStorage storage;
            for (const AudioEvent& event : audio->answeredEvents()) {
                gestureEnded = gestureEnded || event.type == CLAP_EVENT_PARAM_GESTURE_END;
                if (const clap_event_header_t* header = clapEventOf(event, storage); header && block.out_events)
                    block.out_events->try_push(block.out_events, header);
            }
            // An edit in the plug-in's editor: its state is copied on the main thread.
            if (gestureEnded && !edited_.exchange(true, std::memory_order_relaxed))
                host_->request_callback(host_);
            rendered = true;
        }
    }
    if (!rendered)
        fallbackBlock(out, channels, frames, block.transport);
    for (uint32_t c = 2; c < outputChannels; ++c)
        if (out[c])
            std::fill_n(out[c], frames, 0.0f);
    return CLAP_PROCESS_CONTINUE;
}

// Measures how long the sandbox's audio has been silent. Late starts the clock at this question;
// outcomes other than Late, Answered and Gone leave it as it is, and a question asked limit or
// more after that start sets hung_. If Late came at 5.0 s and limit were 2 s, an unanswered
// question at 7.0 s would report the hang, one at 6.9 s would not. The exchange on hung_ keeps it
// to one callback per hang.
void RemotePlugin::watchAnswer(AudioChannel::Outcome outcome, std::chrono::steady_clock::time_point asked,
                               std::chrono::milliseconds limit)
{
    using Outcome = AudioChannel::Outcome;
    if (outcome == Outcome::Answered || outcome == Outcome::Gone) {
        unansweredSince_ = {};
        return;
    }
    if (outcome == Outcome::Late)
        unansweredSince_ = asked;
    // Still nothing long after: the sandbox's audio thread is hung, and is
    // treated like a crash on the main thread.
    if (unansweredSince_ != std::chrono::steady_clock::time_point{} && asked - unansweredSince_ >= limit &&
        !hung_.exchange(true))
        host_->request_callback(host_);
}

// Takes one line from the link, learns from it and passes it on unchanged. The last snapshot and
// the last select or edit line are stored even when no sandbox is running, so startBridge() can
// replay them; a line that does not parse is still passed on.
void RemotePlugin::forwardLine(const std::string& line)
{
    // The fallback needs to know where the clips are.
    if (const std::optional<Json> message = parseMessage(line)) {
        std::string type;
        std::string error;
        std::vector<ClipSpec> clips;
        if (readType(*message, type, error) && type == "snapshot" && readClips(*message, clips, error)) {
            std::vector<Span> spans;
            for (const ClipSpec& clip : clips) {
                if (clip.silent)
                    continue;
                Span span = spanOf(clip);
                span.lane = 0;
                spans.push_back(span);
            }
            fallback_.setSpans(std::move(spans), fieldOr(*message, "arranger", true));
        }
        if (type == "snapshot")
            snapshotLine_ = line;
        else if (type == "select" || type == "edit")
            selectLine_ = line;
    }
    if (sandbox_ && created_)
        sandbox_->tell(bridge_, {{"op", "line"}, {"text", line}});
}

void RemotePlugin::copyState()
{
    Json reply;
    if (request("saveState", Json::object(), reply) && reply.contains("state") && reply["state"].is_binary())
        keepState(reply["state"].get_binary());
}

void RemotePlugin::keepState(const std::vector<uint8_t>& state)
{
    state_ = state;
    lastCopy_ = std::chrono::steady_clock::now();
    dirtyCopyDue_ = false;
}

// Sends an error in the shape of a normal status. The instance comes from the last hello and the
// counts from the last status, so they do not fall to zero merely because of the error. The parse
// is told not to throw on a bad hello.
void RemotePlugin::sendStatusError(const std::string& error)
{
    StatusInfo status;
    status.instance = fieldOr(Json::parse(hello_, nullptr, false), "instance", std::string());
    status.clips = fieldOr(lastStatus_, "clips", int64_t{0});
    status.analysis = fieldOr(lastStatus_, "analysis", 0.0f);
    status.documentTracks = fieldOr(lastStatus_, "documentTracks", int64_t{0});
    status.error = error;
    link_->send(writeStatus(status));
}

void RemotePlugin::recover()
{
    const auto begun = std::chrono::steady_clock::now();
    const std::string how = sandbox_ ? sandbox_->howItEnded() : std::string("ended");
    if (sandbox_) {
        sandbox_->countCrash();
        sandbox_->detach(bridge_);
        sandbox_.reset();
    }
    created_ = false;
    logf("bridge: the plug-in's process for %s %s; the track plays its input outside its clips until it is back",
         descriptor_.path.c_str(), how.c_str());
    sendStatusError("the plug-in's process " + how + "; restarting it");
    // Cleared before the new start, not after, so that a process which dies during startBridge()
    // can set lost_ again and the next onMainThread() turn sees it.
    lost_.store(false);
    hung_.store(false);
    std::string error;
    const std::string helloBefore = hello_;
    // While this is set, notified() stores a hello without passing it to the link; it goes out
    // after a successful start. After a failed one the former hello is put back and down_ stops
    // further attempts.
    restoring_ = true;
    const bool started = startBridge(error);
    restoring_ = false;
    if (!started) {
        hello_ = helloBefore;
        down_ = true;
        logf("bridge: %s stays off: %s", descriptor_.path.c_str(), error.c_str());
        sendStatusError("the plug-in stays off: " + error);
        return;
    }
    link_->setHello(hello_);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begun);
    logf("bridge: %s is back in sandbox process %d after %lld ms", descriptor_.path.c_str(),
         static_cast<int>(sandbox_->pid()), static_cast<long long>(took.count()));
}

// One main-thread turn, reached from the host's callback, the tick or the link. deliver() comes
// first, so a loss or a dirty state it reports is handled in the same turn; recovery comes before
// the lines are read, so those go to the new process.
void RemotePlugin::onMainThread()
{
    if (sandbox_)
        sandbox_->deliver();
    if (hung_.load() && sandbox_ && !lost_.load())
        sandbox_->giveUp("its audio thread did not answer for " +
                         std::to_string((offline_.load() ? kSandboxReplyLimit : kAudioAnswerLimit).count() / 1000) +
                         " s");
    if (lost_.load() && !down_)
        recover();
    // Cleared before the copy is made: an edit arriving during the copy sets the flag again and
    // brings another turn, instead of being lost.
    bool edited = edited_.exchange(false);
    std::string line;
    while (link_ && link_->poll(line)) {
        forwardLine(line);
        edited = true;
    }
    // The plug-in changed its state where the workstation cannot see it:
    // the host hears it once per turn, and the copy follows at a pace the
    // plug-in's state size cannot make a burden.
    if (std::exchange(stateDirty_, false)) {
        if (hostState_ && hostState_->mark_dirty)
            hostState_->mark_dirty(host_);
        dirtyCopyDue_ = true;
    }
    // With the last copy at 10.0 s, a change at 10.3 s stays due and is copied in the first turn
    // from 11.0 s on. A failed copy is tried again in later turns, since keepState() is what
    // clears the flag.
    if (dirtyCopyDue_ && std::chrono::steady_clock::now() - lastCopy_ >= kDirtyCopyInterval)
        edited = true;
    // A fresh copy after every edit: what a restarted bridge gets back.
    if (edited && created_)
        copyState();
}

void RemotePlugin::enterMainThread()
{
    if (!mainThreadStart_.firstCall())
        return;
    if (ticker_)
        ticker_->start();
    if (link_)
        link_->begin();
}

void RemotePlugin::onTimer(clap_id id)
{
    if (ticker_ && ticker_->owns(id))
        onMainThread();
    else if (hostLoop_)
        hostLoop_->onTimer(id);
}

void RemotePlugin::onFd(int fd)
{
    if (hostLoop_)
        hostLoop_->onFd(fd);
}

void RemotePlugin::wake()
{
    host_->request_callback(host_);
}

// Just marks the loss; the recovery waits for onMainThread(). Closing the audio block makes the
// blocks that follow play the fallback.
void RemotePlugin::sandboxGone()
{
    lost_.store(true);
    if (AudioChannel* audio = audio_.load(std::memory_order_acquire))
        audio->close();
}

void RemotePlugin::notified(const Json& message)
{
    const std::string op = fieldOr(message, "op", std::string());
    if (op == "linkHello") {
        // The host mod knows the workstation's process, not the sandbox's.
        Json hello = Json::parse(fieldOr(message, "text", std::string()), nullptr, false);
        if (hello.is_object())
            hello["pid"] = static_cast<int64_t>(::getpid());
        hello_ = hello.is_object() ? hello.dump(-1, ' ', false, Json::error_handler_t::replace)
                                   : fieldOr(message, "text", std::string());
        if (!restoring_)
            link_->setHello(hello_);
    } else if (op == "linkSend") {
        const std::string text = fieldOr(message, "text", std::string());
        if (const Json sent = Json::parse(text, nullptr, false); fieldOr(sent, "type", std::string()) == "status")
            lastStatus_ = sent;
        link_->send(text);
    } else if (op == "stateDirty") {
        stateDirty_ = true;  // told at the end of this main-thread turn, once
    } else if (op == "restart") {
        host_->request_restart(host_);
    } else if (op == "process") {
        host_->request_process(host_);
    } else if (op == "latencyChanged") {
        // Stored before the host is told, so latency_ is already current if the host asks for it
        // from within changed().
        latency_.store(fieldOr(message, "latency", 0u));
        if (hostLatency_)
            hostLatency_->changed(host_);
    } else if (op == "paramsRescan" && hostParams_) {
        hostParams_->rescan(host_, fieldOr(message, "flags", 0u));
    } else if (op == "paramsClear" && hostParams_) {
        hostParams_->clear(host_, fieldOr(message, "param", CLAP_INVALID_ID), fieldOr(message, "flags", 0u));
    } else if (op == "paramsFlush" && hostParams_) {
        hostParams_->request_flush(host_);
    } else if (op == "guiResizeHints" && hostGui_) {
        hostGui_->resize_hints_changed(host_);
    } else if (op == "guiResize" && hostGui_) {
        hostGui_->request_resize(host_, fieldOr(message, "width", 0u), fieldOr(message, "height", 0u));
    } else if (op == "guiShow" && hostGui_) {
        hostGui_->request_show(host_);
    } else if (op == "guiHide" && hostGui_) {
        hostGui_->request_hide(host_);
    } else if (op == "guiClosed" && hostGui_) {
        hostGui_->closed(host_, fieldOr(message, "destroyed", false));
    } else if (op == "transport" && hostTransport_) {
        const std::string call = fieldOr(message, "call", std::string());
        // Cast without scaling: clap_beattime is fixed point with 2147483648 per beat, so a jump
        // to beat 4 is 8589934592 in the message.
        const auto beats = static_cast<clap_beattime>(fieldOr(message, "beats", 0.0));
        const auto duration = static_cast<clap_beattime>(fieldOr(message, "duration", 0.0));
        const bool flag = fieldOr(message, "flag", false);
        const clap_host_transport_control_t& t = *hostTransport_;
        if (call == "start") t.request_start(host_);
        else if (call == "stop") t.request_stop(host_);
        else if (call == "continue") t.request_continue(host_);
        else if (call == "pause") t.request_pause(host_);
        else if (call == "togglePlay") t.request_toggle_play(host_);
        else if (call == "jump") t.request_jump(host_, beats);
        else if (call == "loopRegion") t.request_loop_region(host_, beats, duration);
        else if (call == "toggleLoop") t.request_toggle_loop(host_);
        else if (call == "enableLoop") t.request_enable_loop(host_, flag);
        else if (call == "record") t.request_record(host_, flag);
        else if (call == "toggleRecord") t.request_toggle_record(host_);
        else if (call == "tempo" && t.request_tempo) t.request_tempo(host_, fieldOr(message, "value", 120.0));
        else if (call == "timeSignature" && t.request_time_signature)
            t.request_time_signature(host_, fieldOr(message, "numerator", uint16_t{4}), fieldOr(message, "denominator", uint16_t{4}));
    }
}

void RemotePlugin::setRenderMode(bool offline)
{
    offline_.store(offline);
    Json reply;
    request("renderMode", {{"offline", offline}}, reply);
}

bool RemotePlugin::saveState(const clap_ostream_t* stream)
{
    Json reply;
    if (!request("saveState", Json::object(), reply) || !reply.contains("state") || !reply["state"].is_binary())
        return false;
    const std::vector<uint8_t>& state = reply["state"].get_binary();
    keepState(state);
    size_t written = 0;
    // The stream may take less than offered: of 100000 bytes, a first write of 65536 leaves 34464
    // for the second. Zero or a negative result ends the save as failed; an empty state writes
    // nothing and succeeds.
    while (written < state.size()) {
        const int64_t result = stream->write(stream, state.data() + written, state.size() - written);
        if (result < 1)
            return false;
        written += static_cast<size_t>(result);
    }
    return true;
}

// Reads to the end of the stream before anything is changed, so a read error leaves state_ and the
// plug-in as they were.
bool RemotePlugin::loadState(const clap_istream_t* stream)
{
    std::vector<uint8_t> state;
    uint8_t buffer[65536];
    for (;;) {
        const int64_t got = stream->read(stream, buffer, sizeof(buffer));
        if (got == 0)
            break;
        if (got < 0)
            return false;
        state.insert(state.end(), buffer, buffer + got);
    }
    // Kept even if the request fails, so a restarted bridge gets this state; copied here because
    // the request below moves state away.
    state_ = state;
    Json reply;
    return request("loadState", {{"state", Json::binary(std::move(state))}}, reply);
}

void RemotePlugin::trackInfoChanged()
{
    clap_track_info_t info{};
    if (!hostTrackInfo_ || !hostTrackInfo_->get(host_, &info))
        return;
    Json reply;
    request("trackInfo", {{"info", trackInfoJson(info)}}, reply);
}

void RemotePlugin::setLocation(const clap_project_location_element_t* path, uint32_t count)
{
    location_ = locationJson(path, count);
    Json reply;
    request("location", {{"elements", location_}}, reply);
}

uint32_t RemotePlugin::paramCount()
{
    Json reply;
    return request("paramCount", Json::object(), reply) ? fieldOr(reply, "count", 0u) : 0;
}

bool RemotePlugin::paramInfo(uint32_t index, clap_param_info_t& info)
{
    Json reply;
    return request("paramInfo", {{"index", index}}, reply) && readParamInfo(fieldOr(reply, "info", Json()), info);
}

bool RemotePlugin::paramValue(clap_id id, double& value)
{
    Json reply;
    if (!request("paramValue", {{"param", id}}, reply))
        return false;
    value = fieldOr(reply, "value", 0.0);
    return true;
}

bool RemotePlugin::paramToText(clap_id id, double value, char* display, uint32_t size)
{
    Json reply;
    if (!display || size == 0 || !request("paramToText", {{"param", id}, {"value", value}}, reply))
        return false;
    // Cuts a long text to size - 1 characters and ends it with a zero; the "%s" keeps a percent
    // sign in the text, as in "50%", from being read as a format.
    std::snprintf(display, size, "%s", fieldOr(reply, "text", std::string()).c_str());
    return true;
}

bool RemotePlugin::paramFromText(clap_id id, const char* text, double& value)
{
    Json reply;
    if (!text || !request("paramFromText", {{"param", id}, {"text", text}}, reply))
        return false;
    value = fieldOr(reply, "value", 0.0);
    return true;
}

// Takes one of two paths: with an audio block the events travel in it as a call with no frames;
// without one they go as a JSON request. Events that cannot be converted are skipped in both.
void RemotePlugin::flushParams(const clap_input_events_t* in, const clap_output_events_t* out)
{
    // Active, this runs on the audio thread: the flush goes through the audio block.
    if (AudioChannel* audio = audio_.load(std::memory_order_acquire)) {
        AudioCall& call = audio->call();
        call.frames = 0;
        call.eventCount = 0;
        const uint32_t count = in ? in->size(in) : 0;
        for (uint32_t i = 0; i < count && call.eventCount < kMaxAudioEvents; ++i)
            if (const clap_event_header_t* header = in->get(in, i))
                if (audioEventOf(*header, call.events[call.eventCount]))
                    ++call.eventCount;
        if (audio->ask(std::chrono::milliseconds(10)) != AudioChannel::Outcome::Answered || !out)
            return;
        ClapEventStorage storage;
        for (const AudioEvent& event : audio->answeredEvents())
            if (const clap_event_header_t* header = clapEventOf(event, storage))
                out->try_push(out, header);
        return;
    }
    Json events = Json::array();
    const uint32_t count = in ? in->size(in) : 0;
    for (uint32_t i = 0; i < count; ++i) {
        AudioEvent event;
        if (const clap_event_header_t* header = in->get(in, i); header && audioEventOf(*header, event))
            events.push_back(eventJson(event));
    }
    Json reply;
    if (!request("paramFlush", {{"events", events}}, reply) || !out)
        return;
    for (const Json& json : fieldOr(reply, "events", Json::array())) {
        AudioEvent event;
        ClapEventStorage storage;
        if (readEvent(json, event))
            if (const clap_event_header_t* header = clapEventOf(event, storage))
                out->try_push(out, header);
    }
}

// Parent and size are noted before the request, as message is moved into it, and they are kept
// even if the sandbox is dead; guiCreated_ depends on the result. Destroying forgets all three
// even if the request fails, so a restart does not bring back an editor the host closed.
bool RemotePlugin::gui(const char* op, Json message, Json& reply)
{
    const std::string name = op;
    // What a restarted bridge needs to put its editor back where it was.
    if (name == "guiSetParent")
        guiParent_ = fieldOr(message, "x11", uint64_t{0});
    else if (name == "guiSetSize")
        guiSize_ = std::make_pair(fieldOr(message, "width", 0u), fieldOr(message, "height", 0u));
    const bool ok = request(op, std::move(message), reply);
    if (name == "guiCreate")
        guiCreated_ = ok;
    else if (name == "guiDestroy") {
        guiCreated_ = false;
        guiParent_.reset();
        guiSize_.reset();
    }
    return ok;
}

}  // namespace tarnel
