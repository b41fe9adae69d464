#pragma once

#include "ara/AraDocument.h"
#include "ara/ClipSpec.h"
#include "ara/TimelineSpec.h"
#include "bridge/HostedPlugin.h"
#include "bridge/SavedState.h"
#include "bridge/TrackIdentity.h"
#include "ipc/Messages.h"

#include <array>
#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <string>
#include <vector>

namespace tarnel {

// The track's place in the shared ARA document of its project: the document
// it joined (once, for the bridge's life), its track there with the hosted
// plug-in's main instance and lanes attached as renderers, and the clips the
// host mod selected for the editor.
//
// Threads: the main thread, but for renderingLock, which the audio thread
// takes under the hosted plug-in's render lock (join makes the document
// visible under that lock).
class DocumentBinding {
public:
    DocumentBinding() = default;
    DocumentBinding(const DocumentBinding&) = delete;
    DocumentBinding& operator=(const DocumentBinding&) = delete;

    bool bound() const { return document_ != nullptr; }
    // The plug-in refused to bind once; it is not asked again.
    bool refused() const { return refused_; }

    // Joins the document of the track's project (made when nobody holds it)
    // with `hosted`'s main instance in every role, gives that instance the
    // saved plug-in state, and adds the track with its name, colour and saved
    // archive; `owner`'s playback requests go to the host from now on. False
    // with `error` when the document or the binding fails.
    bool join(HostedPlugin& hosted, const TrackIdentity& identity, const SavedState& saved, const void* owner,
              PlaybackRequests requests, std::string& error);
    // Another playback renderer for the track: a new lane of `hosted`.
    bool addLane(HostedPlugin& hosted);
    // Bound or not, the bridge goes: first the track leaves the document,
    // and once the plug-in's instances are gone, the document is let go.
    void leave(const void* owner);
    void release() { document_.reset(); }

    // Unbound, these do nothing.
    void setTimeline(const TimelineSpec& timeline);
    void setClips(const std::vector<ClipSpec>& clips);
    void rename(const std::string& name);
    void recolor(const std::array<float, 3>& color);

    // The clips the host mod selected, kept while unbound.
    void setSelection(std::vector<std::string> clips) { selection_ = std::move(clips); }
    // The selection, selected in the plug-in's views now.
    void select();
    // What an editor shows: the selection, or every clip of the track when
    // there is none or none of it is on the track.
    void showSelection();

    // Archiving: the track's archive, and an archive to restore (the track's
    // clips are made again from it as they are applied next).
    bool store(std::vector<uint8_t>& archive);
    void restore(const std::vector<uint8_t>& archive);

    // At each tick: the document's work, and what the host mod hears of it.
    void idle();
    std::vector<AraDocument::ContentChange> takeContentChanges();
    uint64_t dataChanges() const;
    void describe(StatusInfo& status) const;
    int clipCount() const { return document_ ? document_->clipCount(track_) : 0; }
    bool analysisDone() const { return document_ && document_->analysisDone(track_); }

    // Audio thread, under the render lock: edits of other tracks held off
    // for an offline block (none held unbound).
    std::shared_lock<EditGate> renderingLock();

    const std::shared_ptr<AraDocument>& document() const { return document_; }
    AraDocument::Track* track() const { return track_; }
    const std::string& key() const { return key_; }

private:
    std::shared_ptr<AraDocument> document_;
    AraDocument::Track* track_ = nullptr;
    std::string key_;
    bool refused_ = false;
    std::vector<std::string> selection_;
};

}  // namespace tarnel
