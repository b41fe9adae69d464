/*
 * Owns one CLAP plug-in and takes it through its life in the order CLAP demands: init once, then
 * activate and deactivate in turn, then destroy. Each of these steps is logged in the host context
 * before the plug-in is called, so that anything logged during the call follows it. `active_`
 * follows the plug-in's real state and decides whether a deactivate is due. Extensions are looked
 * up afresh at each use, and the context must outlive the instance, because the plug-in was
 * created with its host pointer.
 */
#include "tarnel-host/PluginInstance.h"

#include <cstdio>
#include <cstring>

#include "tarnel-host/ClapLibrary.h"
#include "tarnel-host/HostContext.h"

namespace tarnel::host {

std::unique_ptr<PluginInstance> PluginInstance::create(const ClapLibrary& library, HostContext& context,
                                                       const std::string& pluginId, std::string& error)
{
    const clap_plugin_factory_t& factory = library.factory();
    const clap_plugin_t* plugin = factory.create_plugin(&factory, context.clapHost(), pluginId.c_str());
    if (!plugin) {
        error = library.path() + " could not create plug-in '" + pluginId +
                "' (unknown id or refused this host); --list shows the ids it offers";
        return nullptr;
    }
    // From here the instance owns the plug-in, so a failed init still leads to destroy through the
    // destructor.
    auto instance = std::make_unique<PluginInstance>(plugin, context);
    if (!instance->init(error))
        return nullptr;
    return instance;
}

PluginInstance::PluginInstance(const clap_plugin_t* plugin, HostContext& context) : plugin_(plugin), context_(context)
{
}

PluginInstance::~PluginInstance()
{
    // CLAP forbids destroying an active plug-in. The call does nothing when the plug-in is not
    // active.
    deactivate();
    context_.record("destroy");
    context_.destroyPlugin(plugin_);
}

bool PluginInstance::init(std::string& error)
{
    context_.record("init");
    if (!context_.initPlugin(plugin_)) {
        // The descriptor or its id may be null, and the message then shows a question mark.
        error = std::string("plug-in '") + (plugin_->desc && plugin_->desc->id ? plugin_->desc->id : "?") +
                "' failed to initialise";
        return false;
    }
    return true;
}

bool PluginInstance::activate(double sampleRate, uint32_t minFrames, uint32_t maxFrames, std::string& error)
{
    char line[96];
    std::snprintf(line, sizeof(line), "activate %.0f %u..%u", sampleRate, minFrames, maxFrames);
    context_.record(line);
    // The mark covers just the activate call, and it is cleared before the result is looked at, so
    // a refusal does not leave it set.
    context_.setActivating(true);
    const bool ok = plugin_->activate(plugin_, sampleRate, minFrames, maxFrames);
    context_.setActivating(false);
    if (!ok) {
        error = "the plug-in refused to activate at " + std::to_string(static_cast<long>(sampleRate)) + " Hz";
        return false;
    }
    // Set only on success, so a refused activation is not followed by a deactivate.
    active_ = true;
    context_.setPluginActive(true);
    // Asked only now, since CLAP allows the latency query while a plug-in is activating or active.
    context_.record("latency " + std::to_string(latency()));
    return true;
}

void PluginInstance::deactivate()
{
    if (!active_)
        return;
    context_.record("deactivate");
    plugin_->deactivate(plugin_);
    active_ = false;
    context_.setPluginActive(false);
}

uint32_t PluginInstance::latency() const
{
    const auto* ext = extension<clap_plugin_latency_t>(CLAP_EXT_LATENCY);
    return ext && ext->get ? ext->get(plugin_) : 0;
}

uint32_t PluginInstance::mainChannels(bool input) const
{
    const auto* ports = extension<clap_plugin_audio_ports_t>(CLAP_EXT_AUDIO_PORTS);
    // The count is checked first, so that port 0 is not asked for when there is none. CLAP puts
    // the main port, where there is one, at index 0.
    if (!ports || ports->count(plugin_, input) == 0)
        return 0;
    clap_audio_port_info_t info{};
    return ports->get(plugin_, 0, input, &info) ? info.channel_count : 0;
}

bool PluginInstance::setRenderMode(clap_plugin_render_mode mode, std::string& error)
{
    const char* name = mode == CLAP_RENDER_OFFLINE ? "offline" : "realtime";
    const auto* render = extension<clap_plugin_render_t>(CLAP_EXT_RENDER);
    if (!render) {
        context_.record(std::string("render mode ") + name + " (plug-in has no clap.render)");
        return true;  // a plug-in without the extension renders the same either way
    }
    // The real-time requirement matters only for offline rendering, so it is not asked about when
    // the mode is realtime.
    if (mode == CLAP_RENDER_OFFLINE && render->has_hard_realtime_requirement(plugin_)) {
        error = "the plug-in needs real time and cannot render offline";
        return false;
    }
    const bool ok = render->set(plugin_, mode);
    context_.record(std::string("render mode ") + name + (ok ? "" : " (refused)"));
    if (!ok)
        error = std::string("the plug-in refused render mode ") + name;
    return ok;
}

// `path` runs from the outermost element inwards, and the ids are built up in that order.
bool PluginInstance::setProjectLocation(const std::vector<LocationElement>& path)
{
    const auto* ext = extension<clap_plugin_project_location_t>(CLAP_EXT_PROJECT_LOCATION);
    if (!ext) {
        context_.record("project-location not offered by the plug-in");
        return false;
    }
    std::vector<clap_project_location_element_t> elements(path.size());
    std::string text;
    for (size_t i = 0; i < path.size(); ++i) {
        clap_project_location_element_t& element = elements[i];
        element.flags = CLAP_PROJECT_LOCATION_HAS_INDEX;
        element.kind = path[i].kind;
        // Tracks are all announced as audio tracks; for other kinds of element the field stays 0.
        element.track_kind = path[i].kind == CLAP_PROJECT_LOCATION_TRACK ? CLAP_PROJECT_LOCATION_AUDIO_TRACK : 0;
        element.index = 0;
        // The text grows with each element: for "Song" and "Drums" the ids become "Song" and
        // "Song/Drums", while the second name stays "Drums". Equal names under different parents
        // thus keep different ids. Texts too long for CLAP's fixed arrays are cut, with the
        // terminator kept.
        text += (i ? "/" : "") + path[i].name;
        // Ids are stable as a host's would be: the path down to the element.
        std::snprintf(element.id, sizeof(element.id), "%s", text.c_str());
        std::snprintf(element.name, sizeof(element.name), "%s", path[i].name.c_str());
    }
    context_.record("project-location set " + text);
    // The array lives only until this function returns, so the plug-in must copy whatever it wants
    // to keep.
    ext->set(plugin_, elements.data(), static_cast<uint32_t>(elements.size()));
    return true;
}

}  // namespace tarnel::host
