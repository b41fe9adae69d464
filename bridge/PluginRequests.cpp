/*
 * Collects what the plug-in asked for since the last tick and passes it to the host on the main
 * thread, dropping requests the host has no extension for.
 */
#include "bridge/PluginRequests.h"

#include "common/Log.h"

namespace tarnel {

void PluginRequests::init()
{
    if (!host_->get_extension)
        return;
    hostState_ = static_cast<const clap_host_state_t*>(host_->get_extension(host_, CLAP_EXT_STATE));
    hostGui_ = static_cast<const clap_host_gui_t*>(host_->get_extension(host_, CLAP_EXT_GUI));
}

void PluginRequests::tick(std::optional<uint64_t> documentChanges)
{
    // Exchange reads and clears in one step, so a request arriving meanwhile waits for the next
    // tick.
    bool changed = dirty_.exchange(false, std::memory_order_relaxed);
    // Seen 3, now 5: the host is told once, and 5 is remembered.
    if (documentChanges && *documentChanges != seenChanges_) {
        seenChanges_ = *documentChanges;
        changed = true;
    }
    if (changed && hostState_ && hostState_->mark_dirty) {
        if (!toldBefore_)
            logf("bridge: the plug-in changed its state; the host is told the project has unsaved changes "
                 "(and again at each change)");
        toldBefore_ = true;
        hostState_->mark_dirty(host_);
    }
    if (editorWanted_.exchange(false, std::memory_order_relaxed) && hostGui_ && hostGui_->request_show)
        hostGui_->request_show(host_);
}

}  // namespace tarnel
