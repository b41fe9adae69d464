#pragma once

#include "bridge/PluginRunLoops.h"
#include "clap/clap.h"
#include "vst3host/Vst3Instance.h"

#include "pluginterfaces/gui/iplugview.h"

#include <cstdint>

namespace tarnel {

// The plug-in's editor view inside the host's window (X11 embedding): what
// the CLAP gui calls do with it, and size negotiation in both directions
// (the view asks through its frame, the host through set_size). Its frame
// and run loop come from the bridge's PluginRunLoops. Main thread only.
class EmbeddedEditor {
public:
    EmbeddedEditor(const clap_host_t* host, PluginRunLoops& runLoops);
    ~EmbeddedEditor() { release(); }
    EmbeddedEditor(const EmbeddedEditor&) = delete;
    EmbeddedEditor& operator=(const EmbeddedEditor&) = delete;

    // A view of `instance`'s editor, in place of any earlier one; false
    // (and logged) when the plug-in has no X11 editor.
    bool create(Vst3Instance& instance);
    // Leaves the window and lets the view go.
    void release();
    bool size(uint32_t& width, uint32_t& height) const;
    bool canResize() const;
    bool adjustSize(uint32_t& width, uint32_t& height) const;
    bool setSize(uint32_t width, uint32_t height);
    // Embeds the view in `window` (leaving any earlier one); whether it is
    // embedded now.
    bool setParent(const clap_window_t* window);

private:
    const clap_host_t* host_;
    const clap_host_gui_t* hostGui_ = nullptr;
    PluginRunLoops& runLoops_;
    Steinberg::IPtr<Steinberg::IPlugView> view_;
    bool attached_ = false;
};

}  // namespace tarnel
