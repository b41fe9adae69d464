#pragma once

#include "clap/clap.h"

#include <atomic>
#include <cstdint>
#include <optional>

namespace tarnel {

// What the plug-in asks of the host beside its audio and its parameters:
// that the project be saved again, because the plug-in changed its state
// where the host cannot see it (an edit in its own editor: its ARA document
// data changed, or its VST3 controller said its state is dirty), and that
// its editor be shown. The plug-in may ask from any thread; the host hears
// it at the bridge's next tick, on its main thread, once however often it
// was asked (clap_host_state.mark_dirty, clap_host_gui.request_show).
class PluginRequests {
public:
    explicit PluginRequests(const clap_host_t* host) : host_(host) {}
    PluginRequests(const PluginRequests&) = delete;
    PluginRequests& operator=(const PluginRequests&) = delete;

    // From init: the host's clap.state and clap.gui, if it has them.
    void init();

    // Any thread, never blocks.
    void stateDirty() { dirty_.store(true, std::memory_order_relaxed); }
    void showEditor() { editorWanted_.store(true, std::memory_order_relaxed); }

    // Main thread: the bridge joined a document whose data changed
    // `changes` times so far (AraDocument::dataChanges); those were not this
    // track's doing.
    void joined(uint64_t changes) { seenChanges_ = changes; }
    // Main thread, at each tick, with the document's count of data changes
    // (none without a document): passes on what was asked since the last.
    void tick(std::optional<uint64_t> documentChanges);

private:
    const clap_host_t* host_;
    const clap_host_state_t* hostState_ = nullptr;
    const clap_host_gui_t* hostGui_ = nullptr;
    std::atomic<bool> dirty_{false};
    std::atomic<bool> editorWanted_{false};
    uint64_t seenChanges_ = 0;
    bool toldBefore_ = false;  // the first time is logged
};

}  // namespace tarnel
