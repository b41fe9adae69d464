#pragma once

#include <memory>
#include <string>
#include <vector>

#include "clap/clap.h"

namespace tarnel::host {

class ClapLibrary;
class HostContext;

// One element of the path given to clap.project-location/2.
struct LocationElement {
    uint32_t kind = CLAP_PROJECT_LOCATION_PROJECT;
    std::string name;
};

// A created plug-in instance through its life: init, activate/deactivate,
// extensions. Destroys the instance (deactivating first) when it goes.
class PluginInstance {
public:
    // Creates and initialises `pluginId`; null with the reason in `error`.
    static std::unique_ptr<PluginInstance> create(const ClapLibrary& library, HostContext& context,
                                                  const std::string& pluginId, std::string& error);
    PluginInstance(const clap_plugin_t* plugin, HostContext& context);
    ~PluginInstance();
    PluginInstance(const PluginInstance&) = delete;
    PluginInstance& operator=(const PluginInstance&) = delete;

    const clap_plugin_t* plugin() const { return plugin_; }
    template <typename Ext>
    const Ext* extension(const char* id) const
    {
        return static_cast<const Ext*>(plugin_->get_extension(plugin_, id));
    }

    // Main thread.
    bool activate(double sampleRate, uint32_t minFrames, uint32_t maxFrames, std::string& error);
    void deactivate();
    bool active() const { return active_; }
    uint32_t latency() const;

    // Channel counts of the main input and output port (0 without audio ports).
    uint32_t mainChannels(bool input) const;

    // clap.render: false when the plug-in has no render extension or refused.
    bool setRenderMode(clap_plugin_render_mode mode, std::string& error);
    // clap.project-location/2: false when the plug-in does not offer it.
    bool setProjectLocation(const std::vector<LocationElement>& path);

private:
    bool init(std::string& error);

    const clap_plugin_t* plugin_;
    HostContext& context_;
    bool active_ = false;
};

}  // namespace tarnel::host
