#include "tarnel-host/Session.h"

#include <chrono>
#include <cmath>
#include <cstdio>

#include "tarnel-host/AudioEngine.h"
#include "tarnel-host/ClapLibrary.h"
#include "tarnel-host/HostContext.h"
#include "tarnel-host/MainLoop.h"
#include "tarnel-host/PluginInstance.h"
#include "tarnel-host/RequestLog.h"
#include "tarnel-host/StateFile.h"
#include "tarnel-host/Transport.h"
#include "tarnel-host/WavIo.h"

namespace tarnel::host {

namespace {

void listPlugins(const ClapLibrary& library, std::ostream& out)
{
    for (const PluginDescription& plugin : library.describe()) {
        std::string features;
        for (const std::string& feature : plugin.features)
            features += (features.empty() ? "" : " ") + feature;
        out << plugin.id << '\t' << plugin.name << '\t' << plugin.vendor << '\t' << plugin.version << '\t'
            << features << '\t' << plugin.description << '\n';
    }
}

// One line per parameter, as the plug-in reports it after the render:
// "param ID NAME flags=0x.. range=MIN..MAX default=D value=V text=T".
void showParams(const PluginInstance& instance, std::ostream& out)
{
    const auto* params = instance.extension<clap_plugin_params_t>(CLAP_EXT_PARAMS);
    if (!params)
        return;
    const uint32_t count = params->count(instance.plugin());
    for (uint32_t i = 0; i < count; ++i) {
        clap_param_info_t info{};
        if (!params->get_info(instance.plugin(), i, &info))
            continue;
        double value = 0.0;
        const bool haveValue = params->get_value(instance.plugin(), info.id, &value);
        char text[256] = "";
        if (!haveValue || !params->value_to_text(instance.plugin(), info.id, value, text, sizeof(text)))
            text[0] = '\0';
        char shown[32] = "?";
        if (haveValue)
            std::snprintf(shown, sizeof(shown), "%.17g", value);
        char line[1024];
        std::snprintf(line, sizeof(line), "param %u %s flags=0x%x range=%.17g..%.17g default=%.17g value=%s text=%s",
                      info.id, info.name, info.flags, info.min_value, info.max_value, info.default_value, shown,
                      text);
        out << line << '\n';
    }
}

const char* outputTypeName(uint16_t type)
{
    switch (type) {
    case CLAP_EVENT_PARAM_VALUE: return "value";
    case CLAP_EVENT_PARAM_GESTURE_BEGIN: return "gesture_begin";
    default: return "gesture_end";
    }
}

// The main thread's side of a render: everything the plug-in asked for
// between blocks is served here.
class Render {
public:
    Render(HostContext& context, MainLoop& loop, PluginInstance& instance, AudioEngine& engine,
           const EngineSettings& settings, bool offline)
        : context_(context), loop_(loop), instance_(instance), engine_(engine), settings_(settings), offline_(offline)
    {
    }

    bool run(std::string& error)
    {
        if (offline_) {
            if (!engine_.startProcessing()) {
                error = "the plug-in refused to start processing";
                return false;
            }
            while (engine_.processBlock()) {
                loop_.runOnce(std::chrono::milliseconds(0));
                if (!serve(error))
                    return false;
            }
            engine_.stopProcessing();
        } else {
            engine_.startThread();
            while (!engine_.done()) {
                loop_.runOnce(std::chrono::milliseconds(10));
                if (!serve(error))
                    return false;
                if (!engine_.threadRunning())
                    break;
            }
            engine_.stopThread();
            if (!engine_.done()) {
                error = "the plug-in refused to start processing";
                return false;
            }
        }
        context_.log().flush();
        return serve(error);
    }

    // Idle time after rendering: only the main loop runs.
    bool idle(std::chrono::milliseconds duration, std::string& error)
    {
        const auto end = std::chrono::steady_clock::now() + duration;
        while (std::chrono::steady_clock::now() < end) {
            loop_.runOnce(std::chrono::milliseconds(10));
            if (!serve(error))
                return false;
        }
        return true;
    }

    // Restarts, flushes outside processing, the plug-in's parameter output.
    bool serve(std::string& error)
    {
        if (context_.takeRestartRequest() && !restart(error))
            return false;
        if (context_.takeFlushRequest())
            flushPending_ = true;
        if (flushPending_)
            flush();
        drainOutput();
        return true;
    }

private:
    bool restart(std::string& error)
    {
        context_.record("restart");
        const bool threadWasRunning = engine_.threadRunning();
        engine_.stopThread();
        const bool wasProcessing = engine_.processing();
        engine_.stopProcessing();
        instance_.deactivate();
        // What the plug-in asked for while deactivating is served before it runs again.
        loop_.runOnce(std::chrono::milliseconds(0));
        if (!instance_.activate(settings_.sampleRate, 1, settings_.blockFrames, error))
            return false;
        if (wasProcessing && !engine_.startProcessing()) {
            error = "the plug-in refused to start processing after a restart";
            return false;
        }
        if (threadWasRunning && !engine_.done())
            engine_.startThread();
        return true;
    }

    // Delivers parameter events outside process, on the thread that may call flush: the audio thread
    // while active (the main thread is that thread offline), the main thread once deactivated.
    void flush()
    {
        if (engine_.threadRunning()) {
            flushPending_ = false;  // its next block carries the events
            return;
        }
        if (!offline_ && instance_.active())
            return;  // kept until deactivated
        flushPending_ = false;
        const auto* params = instance_.extension<clap_plugin_params_t>(CLAP_EXT_PARAMS);
        if (!params || !params->flush)
            return;
        context_.record("params flush");
        InputEventList none(0);
        params->flush(instance_.plugin(), none.clapList(), engine_.outputEvents().clapList());
    }

    void drainOutput()
    {
        ParamOutput event;
        while (engine_.outputEvents().pop(event)) {
            char line[160];
            if (event.type == CLAP_EVENT_PARAM_VALUE)
                std::snprintf(line, sizeof(line), "param output value id=%u value=%.17g flags=0x%x", event.paramId,
                              event.value, event.flags);
            else
                std::snprintf(line, sizeof(line), "param output %s id=%u", outputTypeName(event.type), event.paramId);
            context_.record(line);
        }
    }

    HostContext& context_;
    MainLoop& loop_;
    PluginInstance& instance_;
    AudioEngine& engine_;
    EngineSettings settings_;
    bool offline_;
    bool flushPending_ = false;
};

}  // namespace

bool runSession(const Options& options, std::ostream& out, std::string& error)
{
    RequestLog log;
    if (!options.logPath.empty() && !log.open(options.logPath, error))
        return false;

    std::unique_ptr<ClapLibrary> library = ClapLibrary::load(options.pluginPath, error);
    if (!library)
        return false;
    if (options.list) {
        listPlugins(*library, out);
        return true;
    }

    AudioData input;
    if (!options.inputPath.empty() && !readAudioFile(options.inputPath, input, error))
        return false;

    EngineSettings settings;
    settings.sampleRate = options.sampleRate > 0.0 ? options.sampleRate : input.sampleRate > 0.0 ? input.sampleRate : 48000.0;
    if (input.sampleRate > 0.0 && input.sampleRate != settings.sampleRate) {
        error = "the input " + options.inputPath + " has " + std::to_string(static_cast<long>(input.sampleRate)) +
                " Hz but the host runs at " + std::to_string(static_cast<long>(settings.sampleRate)) +
                " Hz; this host does not resample";
        return false;
    }
    settings.blockFrames = options.blockFrames;
    settings.totalFrames = options.seconds >= 0.0 ? std::llround(options.seconds * settings.sampleRate)
                           : input.frames() > 0   ? input.frames()
                                                  : std::llround(settings.sampleRate);

    TrackInfo track = options.track;
    if (!input.channels.empty())
        track.channelCount = static_cast<int32_t>(input.channels.size());
    HostContext context(log, track, options.transport.startBeats);
    MainLoop loop(context);
    context.setMainLoop(&loop);
    Transport transport(options.transport, settings.sampleRate);
    context.setTransport(&transport);

    std::unique_ptr<PluginInstance> instance = PluginInstance::create(*library, context, options.pluginId, error);
    if (!instance)
        return false;
    loop.setPlugin(instance->plugin());

    if (const auto* gui = instance->extension<clap_plugin_gui_t>(CLAP_EXT_GUI))
        context.record(std::string("plug-in gui x11 ") +
                       (gui->is_api_supported(instance->plugin(), CLAP_WINDOW_API_X11, false) ? "supported"
                                                                                                : "not supported"));
    if (!options.location.empty())
        instance->setProjectLocation(options.location);
    if (!options.loadStatePath.empty()) {
        if (!loadStateFile(instance->plugin(), instance->extension<clap_plugin_state_t>(CLAP_EXT_STATE),
                           options.loadStatePath, error))
            return false;
        context.record("state loaded from " + options.loadStatePath);
    }
    if (!instance->setRenderMode(options.offline ? CLAP_RENDER_OFFLINE : CLAP_RENDER_REALTIME, error))
        return false;

    settings.inputChannels = instance->mainChannels(true);
    settings.outputChannels = instance->mainChannels(false);
    if (!instance->activate(settings.sampleRate, 1, settings.blockFrames, error))
        return false;

    Automation automation(options.changes, settings.sampleRate);
    AudioEngine engine(instance->plugin(), context, settings, input, transport, automation);
    Render render(context, loop, *instance, engine, settings, options.offline);
    if (!render.run(error))
        return false;
    if (options.idleSeconds > 0.0 &&
        !render.idle(std::chrono::milliseconds(std::llround(options.idleSeconds * 1000.0)), error))
        return false;
    if (engine.errorBlocks() > 0)
        std::fprintf(stderr, "tarnel-host: warning: %zu blocks failed to process and are silent in the output\n",
                     engine.errorBlocks());

    instance->deactivate();
    // The main-thread flush is only allowed once deactivated; deliver what the plug-in still holds.
    render.serve(error);
    if (!options.saveStatePath.empty()) {
        if (!saveStateFile(instance->plugin(), instance->extension<clap_plugin_state_t>(CLAP_EXT_STATE),
                           options.saveStatePath, error))
            return false;
        context.record("state saved to " + options.saveStatePath);
    }
    if (options.showParams)
        showParams(*instance, out);
    if (!options.outputPath.empty()) {
        if (engine.output().channels.empty()) {
            error = "the plug-in has no audio output, so there is nothing to write to " + options.outputPath;
            return false;
        }
        if (!writeWavFile(options.outputPath, engine.output(), error))
            return false;
    }
    loop.setPlugin(nullptr);
    instance.reset();
    log.flush();
    return true;
}

}  // namespace tarnel::host
