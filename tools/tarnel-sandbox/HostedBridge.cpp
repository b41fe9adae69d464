/*
 * Plays the CLAP host for one plug-in inside the sandbox and carries what passes between it and
 * the workstation. create() builds the clap_host_t and the plug-in; handle() then runs the
 * workstation's requests by their `op` and returns a JSON answer. The other way, the host
 * callbacks turn the plug-in's calls into messages that leave through notify_, on the main thread
 * only: post() queues those of other threads until onCallback(). Audio runs apart from this,
 * through a BridgeAudio in the pool between activate() and deactivate(). rules_ is asked before a
 * host callback acts, and is told of each step in the plug-in's life.
 */
#include "tarnel-sandbox/HostedBridge.h"

#include "bridge/Bridge.h"
#include "common/Catalog.h"
#include "common/ExtensionTable.h"
#include "common/Log.h"
#include "sandbox/ClapValues.h"

#include <cstring>
#include <thread>

namespace tarnel::sandbox {

namespace {

using Json = nlohmann::json;

// Set while the program's globals are initialised, before main(), and so on the main thread.
std::thread::id gMainThread = std::this_thread::get_id();

bool onMainThread()
{
    return std::this_thread::get_id() == gMainThread;
}

// A stream over bytes in memory, for the plug-in's state.
struct OutStream {
    clap_ostream_t stream{};
    std::vector<uint8_t> bytes;
    OutStream()
    {
        // The stream carries its own struct's address, so an OutStream must not be copied or moved
        // after construction.
        stream.ctx = this;
        stream.write = [](const clap_ostream_t* self, const void* data, uint64_t size) -> int64_t {
            auto& bytes = static_cast<OutStream*>(self->ctx)->bytes;
            const auto* from = static_cast<const uint8_t*>(data);
            // Takes each write whole and returns its full size, so the plug-in never has to repeat
            // a partial write.
            bytes.insert(bytes.end(), from, from + size);
            return static_cast<int64_t>(size);
        };
    }
};

struct InStream {
    clap_istream_t stream{};
    // Only a reference: the bytes have to outlive the stream.
    const std::vector<uint8_t>& bytes;
    size_t offset = 0;
    explicit InStream(const std::vector<uint8_t>& from) : bytes(from)
    {
        stream.ctx = this;
        stream.read = [](const clap_istream_t* self, void* data, uint64_t size) -> int64_t {
            auto& in = *static_cast<InStream*>(self->ctx);
            // Hands out what is left at most. Reads of 4 from 10 bytes give 4, 4, 2 and then 0,
            // which is CLAP's sign for the end of the stream.
            const size_t count = std::min<size_t>(size, in.bytes.size() - in.offset);
            std::memcpy(data, in.bytes.data() + in.offset, count);
            in.offset += count;
            return static_cast<int64_t>(count);
        };
    }
};

// A missing key and a member that is not a string both give an empty text, where Json::value()
// would throw on the wrong type.
std::string textOr(const Json& json, const char* key)
{
    const auto member = json.find(key);
    return member != json.end() && member->is_string() ? member->get<std::string>() : std::string();
}

}  // namespace

// The bridge's line to the host mod: through the workstation's bridge.
class HostedBridge::ForwardedLink : public HostLink {
public:
    explicit ForwardedLink(HostedBridge& owner) : owner_(owner) {}
    void start() override {}
    // Drops the lines that came in but were not polled yet.
    void stop() override { owner_.lines_.clear(); }
    void setHello(const std::string& text) override { owner_.post({{"op", "linkHello"}, {"text", text}}); }
    void send(const std::string& text) override { owner_.post({{"op", "linkSend"}, {"text", text}}); }
    // Gives one line per call, oldest first, and false once none is left. lines_ has no lock, so
    // this belongs on the thread that calls HostedBridge::line().
    bool poll(std::string& line) override
    {
        if (owner_.lines_.empty())
            return false;
        line = std::move(owner_.lines_.front());
        owner_.lines_.pop_front();
        return true;
    }

private:
    // The link goes to the plug-in, which ~HostedBridge() destroys before the bridge's own members
    // go.
    HostedBridge& owner_;
};

HostedBridge::HostedBridge(Key, host::EventLoop& loop, AudioPool& pool, Notify notify)
    : loop_(loop), pool_(pool), notify_(std::move(notify))
{
    // Done before there is a plug-in, so that timers, fds and callbacks it asks for during init()
    // find their client in the loop. The destructor undoes it, also when create() gives up
    // halfway.
    loop_.add(*this);
}

template <typename Ext>
const Ext* HostedBridge::extension(const char* id) const
{
    // Null before the plug-in exists or when it lacks the extension. Nothing checks `Ext` against
    // `id`; the caller has to name a matching pair.
    return plugin_ ? static_cast<const Ext*>(plugin_->get_extension(plugin_, id)) : nullptr;
}

// Returns null with `error` set when a step fails; the half-built bridge then cleans up through
// its destructor. The order matters: the plug-in may use the host from its first call on, so
// names, offered extensions and track info are in place before it is made.
std::unique_ptr<HostedBridge> HostedBridge::create(host::EventLoop& loop, AudioPool& pool, Notify notify,
                                                   const Json& request, std::string& error, const PluginMaker& make)
{
    // On the heap from the start, because host_data and the link keep the bridge's address.
    auto bridge = std::make_unique<HostedBridge>(Key{}, loop, pool, std::move(notify));
    const Json plugin = request.value("plugin", Json::object());
    const Json host = request.value("host", Json::object());
    // value() falls back to an empty object only when the key is missing; a member of another type
    // comes through as it is and is refused here.
    if (!plugin.is_object() || !host.is_object()) {
        error = "create: no plug-in or host described";
        return nullptr;
    }
    CatalogEntry entry;
    entry.clapId = textOr(plugin, "id");
    entry.name = textOr(plugin, "name");
    entry.vendor = textOr(plugin, "vendor");
    entry.version = textOr(plugin, "version");
    entry.path = textOr(plugin, "path");
    bridge->descriptor_ = makeDescriptors({entry});
    if (bridge->descriptor_.size() != 1) {
        error = "create: no descriptor for " + entry.path;
        return nullptr;
    }
    // What the published descriptor says, not what the catalog's rules would make of it.
    Descriptor& descriptor = *bridge->descriptor_[0];
    descriptor.id = entry.clapId;
    // Assigning the string may have moved its characters, so the C pointer is taken anew.
    descriptor.clapDescriptor.id = descriptor.id.c_str();

    for (const Json& id : request.value("extensions", Json::array()))
        if (id.is_string())
            bridge->offered_.insert(id.get<std::string>());
    bridge->hostName_ = textOr(host, "name");
    bridge->hostVendor_ = textOr(host, "vendor");
    bridge->hostUrl_ = textOr(host, "url");
    bridge->hostVersion_ = textOr(host, "version");
    bridge->trackInfoKnown_ = readTrackInfo(request.value("trackInfo", Json()), bridge->trackInfo_);

    clap_host_t& clapHost = bridge->host_;
    clapHost.clap_version = CLAP_VERSION;
    clapHost.host_data = bridge.get();
    // clap_host_t holds bare pointers, hence the texts are kept as members that live as long as
    // the bridge.
    clapHost.name = bridge->hostName_.c_str();
    clapHost.vendor = bridge->hostVendor_.c_str();
    clapHost.url = bridge->hostUrl_.c_str();
    clapHost.version = bridge->hostVersion_.c_str();
    clapHost.get_extension = hostExtension;
    clapHost.request_restart = [](const clap_host_t* self) {
        if (!of(self).rules_.call("request_restart"))
            return;
        // A flag and not a message: several requests before the main thread's next turn become one
        // "restart". It is set before askCallback(), so that the turn it causes finds it.
        of(self).restartAsked_.store(true);
        of(self).loop_.askCallback(of(self));
    };
    clapHost.request_process = [](const clap_host_t* self) {
        if (!of(self).rules_.call("request_process"))
            return;
        of(self).processAsked_.store(true);
        of(self).loop_.askCallback(of(self));
    };
    clapHost.request_callback = [](const clap_host_t* self) {
        if (of(self).rules_.call("request_callback"))
            of(self).loop_.askCallback(of(self));
    };

    auto link = std::make_unique<ForwardedLink>(*bridge);
    // A caller can pass its own maker; without one, createBridgePlugin() makes the plug-in.
    bridge->plugin_ = make ? make(&bridge->host_, &descriptor.clapDescriptor, entry.path, std::move(link))
                           : createBridgePlugin(&bridge->host_, &descriptor.clapDescriptor, entry.path, std::move(link));
    bridge->rules_.initCalling();
    // A maker that returned null counts as a failed start, without a call to init().
    const bool initialised = bridge->plugin_ && bridge->plugin_->init(bridge->plugin_);
    bridge->rules_.initReturned(bridge->plugin_, initialised);
    // The plug-in still has to be destroyed after a failed init(), which happens as `bridge` goes
    // out of scope.
    if (!initialised) {
        bridge->reportRuleBreaks();
        error = "create: the bridge did not start";
        return nullptr;
    }
    return bridge;
}

HostedBridge::~HostedBridge()
{
    if (plugin_) {
        deactivate();
        rules_.destroyCalling();
        plugin_->destroy(plugin_);
        // The counts show what the plug-in left registered after its destroy(). loop_.remove() has
        // to come later, as it would drop these timers and fds.
        rules_.destroyReturned(loop_.timerCount(*this), loop_.fdCount(*this));
        reportRuleBreaks();
    }
    loop_.remove(*this);
}

std::vector<std::string> HostedBridge::reportRuleBreaks()
{
    // The broken rules go both to the log and to the caller.
    std::vector<std::string> broken = rules_.breaks().take();
    for (const std::string& what : broken)
        logf("sandbox: CLAP rule broken: %s", what.c_str());
    return broken;
}

// Answers the plug-in's question for a host extension. The tables are static and shared by all
// bridges, so each function finds its own bridge through of(self). A call that rules_ refuses
// returns early or answers false, and neither the loop nor the workstation hears of it.
const void* HostedBridge::hostExtension(const clap_host_t* host, const char* id)
{
    static const clap_host_timer_support_t timers = {
        [](const clap_host_t* self, uint32_t period, clap_id* id) {
            // Without a place for the id no timer is made, since the plug-in could never
            // unregister it.
            if (!of(self).rules_.timerRegistration("register_timer") || !id)
                return false;
            *id = of(self).loop_.addTimer(of(self), period);
            return true;
        },
        [](const clap_host_t* self, clap_id id) {
            HostedBridge& bridge = of(self);
            // The thread check comes first and stops the rest. removeTimer() then runs as an
            // argument, so timerAnswer() sees the loop's own result and decides what the plug-in
            // hears.
            return bridge.rules_.mainThreadCall("unregister_timer") &&
                   bridge.rules_.timerAnswer("unregister_timer", id, bridge.loop_.removeTimer(bridge, id));
        },
    };
    static const clap_host_posix_fd_support_t fds = {
        [](const clap_host_t* self, int fd, clap_posix_fd_flags_t flags) {
            HostedBridge& bridge = of(self);
            return bridge.rules_.fdRegistration("register_fd") &&
                   bridge.rules_.fdAnswer("register_fd", fd, flags, bridge.loop_.addFd(bridge, fd, flags));
        },
        [](const clap_host_t* self, int fd, clap_posix_fd_flags_t flags) {
            HostedBridge& bridge = of(self);
            return bridge.rules_.mainThreadCall("modify_fd") &&
                   bridge.rules_.fdAnswer("modify_fd", fd, flags, bridge.loop_.changeFd(bridge, fd, flags));
        },
        [](const clap_host_t* self, int fd) {
            HostedBridge& bridge = of(self);
            // Unregistering has no flags, so 0 stands in their place.
            return bridge.rules_.mainThreadCall("unregister_fd") &&
                   bridge.rules_.fdAnswer("unregister_fd", fd, 0, bridge.loop_.removeFd(bridge, fd));
        },
    };
    static const clap_host_latency_t latency = {
        [](const clap_host_t* self) {
            HostedBridge& bridge = of(self);
            if (!bridge.rules_.latencyChange())
                return;
            // Read right here, so the message carries the new latency and the workstation need not
            // ask back; 0 if the plug-in has no latency extension.
            const auto* plugin = bridge.extension<clap_plugin_latency_t>(CLAP_EXT_LATENCY);
            bridge.post({{"op", "latencyChanged"}, {"latency", plugin ? plugin->get(bridge.plugin_) : 0}});
        },
    };
    static const clap_host_params_t params = {
        [](const clap_host_t* self, clap_param_rescan_flags flags) {
            if (!of(self).rules_.mainThreadCall("params rescan"))
                return;
            // The flags are shown to rules_ as well before the workstation gets them.
            of(self).rules_.paramsRescan(flags);
            of(self).post({{"op", "paramsRescan"}, {"flags", flags}});
        },
        [](const clap_host_t* self, clap_id param, clap_param_clear_flags flags) {
            if (of(self).rules_.mainThreadCall("params clear"))
                of(self).post({{"op", "paramsClear"}, {"param", param}, {"flags", flags}});
        },
        [](const clap_host_t* self) {
            // CLAP allows this from any thread but the audio thread, so the message may well take
            // post()'s queue.
            if (of(self).rules_.nonAudioCall("params request_flush"))
                of(self).post({{"op", "paramsFlush"}});
        },
    };
    static const clap_host_gui_t gui = {
        [](const clap_host_t* self) {
            if (of(self).rules_.call("gui resize_hints_changed"))
                of(self).post({{"op", "guiResizeHints"}});
        },
        [](const clap_host_t* self, uint32_t width, uint32_t height) {
            if (!of(self).rules_.call("gui request_resize"))
                return false;
            // Answered here: the workstation's host says yes by resizing the
            // window, which comes back as guiSetSize.
            of(self).post({{"op", "guiResize"}, {"width", width}, {"height", height}});
            return true;
        },
        [](const clap_host_t* self) {
            if (!of(self).rules_.call("gui request_show"))
                return false;
            // True says only that the wish was passed on, not that the window is visible.
            of(self).post({{"op", "guiShow"}});
            return true;
        },
        [](const clap_host_t* self) {
            if (!of(self).rules_.call("gui request_hide"))
                return false;
            of(self).post({{"op", "guiHide"}});
            return true;
        },
        [](const clap_host_t* self, bool destroyed) {
            // `destroyed` is passed along because CLAP then expects the host to call the plug-in's
            // gui destroy(), which comes back as guiDestroy.
            if (of(self).rules_.mainThreadCall("gui closed"))
                of(self).post({{"op", "guiClosed"}, {"destroyed", destroyed}});
        },
    };
    static const clap_host_state_t state = {
        [](const clap_host_t* self) {
            if (of(self).rules_.mainThreadCall("state mark_dirty"))
                of(self).post({{"op", "stateDirty"}});
        },
    };
    static const clap_host_track_info_t trackInfo = {
        [](const clap_host_t* self, clap_track_info_t* info) {
            HostedBridge& bridge = of(self);
            // Answered from the copy that create() and the "trackInfo" request keep, without
            // asking the workstation. When it returns false, `*info` is left untouched.
            if (!bridge.rules_.mainThreadCall("track-info get") || !info || !bridge.trackInfoKnown_)
                return false;
            *info = bridge.trackInfo_;
            return true;
        },
    };
    // These functions only name the action and its values; requestTransport() checks the thread
    // and completes the message.
    static const clap_host_transport_control_t transport = {
        [](const clap_host_t* self) { of(self).requestTransport({{"call", "start"}}); },
        [](const clap_host_t* self) { of(self).requestTransport({{"call", "stop"}}); },
        [](const clap_host_t* self) { of(self).requestTransport({{"call", "continue"}}); },
        [](const clap_host_t* self) { of(self).requestTransport({{"call", "pause"}}); },
        [](const clap_host_t* self) { of(self).requestTransport({{"call", "togglePlay"}}); },
        [](const clap_host_t* self, clap_beattime position) {
            // Sent as CLAP's raw fixed-point integer, in which one beat is 2147483648 (2 to the
            // 31st), so nothing is rounded on the way.
            of(self).requestTransport({{"call", "jump"}, {"beats", position}});
        },
        [](const clap_host_t* self, clap_beattime start, clap_beattime duration) {
            of(self).requestTransport({{"call", "loopRegion"}, {"beats", start}, {"duration", duration}});
        },
        [](const clap_host_t* self) { of(self).requestTransport({{"call", "toggleLoop"}}); },
        [](const clap_host_t* self, bool enable) {
            of(self).requestTransport({{"call", "enableLoop"}, {"flag", enable}});
        },
        [](const clap_host_t* self, bool record) {
            of(self).requestTransport({{"call", "record"}, {"flag", record}});
        },
        [](const clap_host_t* self) { of(self).requestTransport({{"call", "toggleRecord"}}); },
        [](const clap_host_t* self, double tempo) {
            of(self).requestTransport({{"call", "tempo"}, {"value", tempo}});
        },
        [](const clap_host_t* self, uint16_t numerator, uint16_t denominator) {
            of(self).requestTransport({{"call", "timeSignature"}, {"numerator", numerator},
                           {"denominator", denominator}});
        },
    };

    if (!id || !of(host).rules_.call("get_extension"))
        return nullptr;
    // The timers and fds are the sandbox's own; the rest is offered when
    // the workstation's host offers it.
    if (const void* own = findExtension({{CLAP_EXT_TIMER_SUPPORT, &timers}, {CLAP_EXT_POSIX_FD_SUPPORT, &fds}}, id))
        return own;
    // Having a table below is not enough: if the workstation did not list the gui extension, the
    // plug-in gets null for it.
    if (!of(host).offers(id))
        return nullptr;
    // Both track-info ids lead to the same table, so a plug-in that knows only the compat id is
    // served too.
    return findExtension({{CLAP_EXT_LATENCY, &latency},
                          {CLAP_EXT_PARAMS, &params},
                          {CLAP_EXT_GUI, &gui},
                          {CLAP_EXT_STATE, &state},
                          {CLAP_EXT_TRACK_INFO, &trackInfo},
                          {CLAP_EXT_TRACK_INFO_COMPAT, &trackInfo},
                          {CLAP_EXT_TRANSPORT_CONTROL, &transport}},
                         id);
}

void HostedBridge::requestTransport(Json message)
{
    if (!rules_.mainThreadCall("transport request"))
        return;
    // Added here for all actions: {"call": "jump", "beats": ...} goes out with "op": "transport"
    // beside them.
    message["op"] = "transport";
    post(std::move(message));
}

// Sends at once on the main thread and queues on any other, because notify_ is called on the main
// thread only. A main-thread message can therefore leave before one that another thread queued
// earlier.
void HostedBridge::post(Json message)
{
    if (onMainThread()) {
        notify_(std::move(message));
        return;
    }
    {
        std::lock_guard<std::mutex> lock(pendingMutex_);
        pending_.push_back(std::move(message));
    }
    // Asked after the message is in the queue, so the turn it causes finds it; the lock is already
    // released.
    loop_.askCallback(*this);
}

void HostedBridge::sendPending()
{
    // Reads and clears in one step: a request that comes in just after sets the flag again and
    // asks for its own callback. The two flags go out ahead of the queued messages.
    if (restartAsked_.exchange(false))
        notify_({{"op", "restart"}});
    if (processAsked_.exchange(false))
        notify_({{"op", "process"}});
    std::vector<Json> pending;
    {
        std::lock_guard<std::mutex> lock(pendingMutex_);
        // Empties the queue in one move, so that notify_ runs without the lock and other threads
        // can keep posting meanwhile.
        pending.swap(pending_);
    }
    for (Json& message : pending)
        notify_(std::move(message));
}

void HostedBridge::onTimer(clap_id id)
{
    if (const auto* timers = extension<clap_plugin_timer_support_t>(CLAP_EXT_TIMER_SUPPORT))
        timers->on_timer(plugin_, id);
}

void HostedBridge::onFd(int fd, clap_posix_fd_flags_t flags)
{
    if (const auto* fds = extension<clap_plugin_posix_fd_support_t>(CLAP_EXT_POSIX_FD_SUPPORT))
        fds->on_fd(plugin_, fd, flags);
}

void HostedBridge::onCallback()
{
    // The plug-in goes first: a restart it requests in here only sets a flag, which sendPending()
    // then sends in the same turn.
    plugin_->on_main_thread(plugin_);
    sendPending();
}

// Asks the plug-in about a fixed list and returns the ids it answers. Timer and fd support are not
// in it, as the sandbox serves those itself.
Json HostedBridge::offeredExtensions() const
{
    Json ids = Json::array();
    for (const char* id : {CLAP_EXT_AUDIO_PORTS, CLAP_EXT_RENDER, CLAP_EXT_LATENCY, CLAP_EXT_STATE, CLAP_EXT_TRACK_INFO,
                           CLAP_EXT_TRACK_INFO_COMPAT, CLAP_EXT_PROJECT_LOCATION, CLAP_EXT_PARAMS, CLAP_EXT_GUI})
        if (plugin_->get_extension(plugin_, id))
            ids.push_back(id);
    return ids;
}

void HostedBridge::catchUp()
{
    // Taken before the test and not inside it: with lines waiting, a short-circuit would leave the
    // request in the loop and the callback would run a second time.
    const bool asked = loop_.takeCallback(*this);
    if (asked || !lines_.empty())
        onCallback();
}

// Keeps a line for the plug-in's link and asks for a callback, in whose turn the plug-in can poll
// it.
void HostedBridge::line(std::string text)
{
    lines_.push_back(std::move(text));
    loop_.askCallback(*this);
}

// Replaces any earlier activation with a new one on the channel whose descriptor came with the
// request. If the channel does not open, the earlier activation stays as it was; after any later
// refusal the plug-in is inactive.
Json HostedBridge::activate(const Json& request, ControlChannel& control)
{
    std::string error;
    std::unique_ptr<AudioChannel> channel = AudioChannel::open(control.takeFd(), error);
    if (!channel)
        return {{"ok", false}, {"error", error}};
    deactivate();
    const double sampleRate = request.value("sampleRate", 0.0);
    const uint32_t minFrames = request.value("minFrames", 1u);
    // The channel's size is the upper limit: a request for 4096 frames on a channel of 1024
    // activates with 1024. A missing value counts as 0 and is refused below.
    const uint32_t maxFrames = std::min(request.value("maxFrames", 0u), channel->maxFrames());
    // Written as a negation so that a NaN rate is refused along with zero and negative ones.
    if (!(sampleRate > 0.0) || maxFrames == 0)
        return {{"ok", false}, {"error", "activate refused"}};
    // Marks the time inside activate() for rules_, since CLAP lets a plug-in report a changed
    // latency only while it is being activated.
    rules_.setActivating(true);
    const bool activated = plugin_->activate(plugin_, sampleRate, minFrames, maxFrames);
    rules_.setActivating(false);
    if (!activated)
        return {{"ok", false}, {"error", "activate refused"}};
    active_ = true;
    rules_.setActive(true);
    audio_ = std::make_unique<BridgeAudio>(plugin_, std::move(channel));
    // A new BridgeAudio starts in real time; the mode from an earlier renderMode request has to be
    // handed on before the pool can serve it.
    audio_->setOffline(offline_);
    if (!pool_.add(*audio_)) {
        // Dropped first, so that deactivate() does not take a bridge out of the pool that never
        // got in. active_ is already true, so the plug-in itself is still deactivated.
        audio_.reset();
        deactivate();
        return {{"ok", false}, {"error", "the sandbox serves " + std::to_string(AudioPool::kMaxBridges) +
                                             " active bridges already"}};
    }
    // Asked only now, because the latency may depend on the rate and block size just set.
    const auto* latency = extension<clap_plugin_latency_t>(CLAP_EXT_LATENCY);
    return {{"ok", true}, {"latency", latency ? latency->get(plugin_) : 0}};
}

// Can be called in any state: without audio or activation it only repeats the inactive state,
// which is why activate() and the destructor call it unasked.
void HostedBridge::deactivate()
{
    if (audio_) {
        // Out of the pool before the object goes and before the plug-in is deactivated, so that no
        // pool thread is left with a block of this bridge.
        pool_.remove(*audio_);
        audio_.reset();
    }
    if (active_)
        plugin_->deactivate(plugin_);
    active_ = false;
    rules_.setActive(false);
}

// Runs one request and returns its answer, which carries "ok" in every case. An extension that the
// plug-in lacks gives false, not an error that ends the bridge.
Json HostedBridge::handle(const std::string& op, const Json& request, ControlChannel& control)
{
    const auto* params = extension<clap_plugin_params_t>(CLAP_EXT_PARAMS);
    const auto* gui = extension<clap_plugin_gui_t>(CLAP_EXT_GUI);
    // Requests without a parameter leave this at CLAP_INVALID_ID; only the branches for single
    // parameters use it.
    const clap_id param = request.value("param", CLAP_INVALID_ID);
    if (op == "activate")
        return activate(request, control);
    if (op == "deactivate") {
        deactivate();
        return {{"ok", true}};
    }
    if (op == "renderMode") {
        const auto* render = extension<clap_plugin_render_t>(CLAP_EXT_RENDER);
        const bool offline = request.value("offline", false);
        const bool ok = render && render->set(plugin_, offline ? CLAP_RENDER_OFFLINE : CLAP_RENDER_REALTIME);
        if (ok) {
            // Remembered only if the plug-in accepted the mode, and kept for the next activate()
            // when no audio runs now.
            offline_ = offline;
            if (audio_)
                audio_->setOffline(offline);
        }
        return {{"ok", ok}};
    }
    if (op == "saveState") {
        const auto* state = extension<clap_plugin_state_t>(CLAP_EXT_STATE);
        OutStream out;
        const bool ok = state && state->save(plugin_, &out.stream);
        // If saving fails, "state" holds whatever was written until then, so "ok" has to be read
        // first.
        return {{"ok", ok}, {"state", Json::binary(std::move(out.bytes))}};
    }
    if (op == "loadState") {
        const auto* state = extension<clap_plugin_state_t>(CLAP_EXT_STATE);
        const Json blob = request.value("state", Json());
        if (!state || !blob.is_binary())
            return {{"ok", false}};
        // `in` reads straight from the blob, a local copy that lives until load() has returned.
        InStream in(blob.get_binary());
        return {{"ok", state->load(plugin_, &in.stream)}};
    }
    if (op == "trackInfo") {
        // Updated before changed(), because the plug-in may fetch the info from inside that call
        // and is answered from this copy.
        trackInfoKnown_ = readTrackInfo(request.value("info", Json()), trackInfo_);
        if (const auto* info = extension<clap_plugin_track_info_t>(CLAP_EXT_TRACK_INFO))
            info->changed(plugin_);
        return {{"ok", true}};
    }
    if (op == "location") {
        std::vector<clap_project_location_element_t> path;
        const auto* location = extension<clap_plugin_project_location_t>(CLAP_EXT_PROJECT_LOCATION);
        if (!location || !readLocation(request.value("elements", Json()), path))
            return {{"ok", false}};
        location->set(plugin_, path.data(), static_cast<uint32_t>(path.size()));
        return {{"ok", true}};
    }
    if (op == "paramCount")
        return {{"ok", params != nullptr}, {"count", params ? params->count(plugin_) : 0}};
    if (op == "paramInfo") {
        clap_param_info_t info{};
        if (!params || !params->get_info(plugin_, request.value("index", 0u), &info))
            return {{"ok", false}};
        return {{"ok", true}, {"info", paramInfoJson(info)}};
    }
    if (op == "paramValue") {
        double value = 0.0;
        const bool ok = params && params->get_value(plugin_, param, &value);
        return {{"ok", ok}, {"value", value}};
    }
    if (op == "paramToText") {
        char text[256] = {};
        const bool ok = params && params->value_to_text(plugin_, param, request.value("value", 0.0), text, sizeof(text));
        // Cuts at the first zero byte, and at 256 characters if the plug-in wrote none.
        return {{"ok", ok}, {"text", std::string(text, strnlen(text, sizeof(text)))}};
    }
    if (op == "paramFromText") {
        double value = 0.0;
        const std::string text = request.value("text", std::string());
        const bool ok = params && params->text_to_value(plugin_, param, text.c_str(), &value);
        return {{"ok", ok}, {"value", value}};
    }
    if (op == "paramFlush") {
        if (!params)
            return {{"ok", false}};
        std::vector<AudioEvent> events;
        for (const Json& event : request.value("events", Json::array())) {
            AudioEvent read;
            // An event that cannot be read is left out, and the others are still flushed.
            if (readEvent(event, read))
                events.push_back(read);
        }
        // Sized once and never grown, so that the headers collected below keep pointing at valid
        // storage. Each event uses the slot of its own index, so a skipped one leaves a gap here
        // but none in `headers`.
        std::vector<ClapEventStorage> storage(events.size());
        std::vector<const clap_event_header_t*> headers;
        for (size_t i = 0; i < events.size(); ++i)
            if (const clap_event_header_t* header = clapEventOf(events[i], storage[i]))
                headers.push_back(header);
        // One context for both lists: `in` is what the plug-in reads, `out` collects what it
        // pushes.
        struct Lists {
            std::vector<const clap_event_header_t*>* in;
            Json out = Json::array();
        } lists{&headers};
        clap_input_events_t in{&lists,
                               [](const clap_input_events_t* list) {
                                   return static_cast<uint32_t>(static_cast<Lists*>(list->ctx)->in->size());
                               },
                               [](const clap_input_events_t* list, uint32_t index) -> const clap_event_header_t* {
                                   auto* all = static_cast<Lists*>(list->ctx)->in;
                                   return index < all->size() ? (*all)[index] : nullptr;
                               }};
        clap_output_events_t out{&lists, [](const clap_output_events_t* list, const clap_event_header_t* event) {
                                     AudioEvent pushed;
                                     if (event && audioEventOf(*event, pushed))
                                         static_cast<Lists*>(list->ctx)->out.push_back(eventJson(pushed));
                                     // `out` can grow, so unlike the audio path there is no full
                                     // list to report; events without a JSON form are dropped
                                     // silently.
                                     return true;
                                 }};
        params->flush(plugin_, &in, &out);
        return {{"ok", true}, {"events", lists.out}};
    }
    if (op == "guiCreate") {
        const std::string api = request.value("api", std::string());
        return {{"ok", gui && gui->create(plugin_, api.c_str(), request.value("floating", false))}};
    }
    if (op == "guiDestroy") {
        if (gui)
            gui->destroy(plugin_);
        // destroy() returns nothing, so "ok" only says whether the plug-in has a gui.
        return {{"ok", gui != nullptr}};
    }
    if (op == "guiSize") {
        uint32_t width = 0;
        uint32_t height = 0;
        const bool ok = gui && gui->get_size(plugin_, &width, &height);
        return {{"ok", ok}, {"width", width}, {"height", height}};
    }
    if (op == "guiCanResize")
        return {{"ok", gui && gui->can_resize(plugin_)}};
    if (op == "guiAdjustSize") {
        // Goes in as the wished size and comes out as the one the plug-in can take: 805 may come
        // back as 800.
        uint32_t width = request.value("width", 0u);
        uint32_t height = request.value("height", 0u);
        const bool ok = gui && gui->adjust_size(plugin_, &width, &height);
        return {{"ok", ok}, {"width", width}, {"height", height}};
    }
    // Also the second half of a resize that the plug-in asked for through request_resize.
    if (op == "guiSetSize")
        return {{"ok", gui && gui->set_size(plugin_, request.value("width", 0u), request.value("height", 0u))}};
    if (op == "guiSetParent") {
        clap_window_t window{};
        window.api = CLAP_WINDOW_API_X11;
        // The X11 window's number as it came with the request, or 0 if it named none.
        window.x11 = request.value("x11", clap_xwnd{0});
        return {{"ok", gui && gui->set_parent(plugin_, &window)}};
    }
    // An op that matches no branch is answered like a failed request, with its name in the error.
    return {{"ok", false}, {"error", "unknown request '" + op + "'"}};
}

}  // namespace tarnel::sandbox
