/*
 * Ties one track to the shared ARA document of its project: join binds the main instance, adds the
 * track and publishes the document last, addLane attaches further renderers, and the remaining
 * calls forward to the document with track_. A null document_ means unbound, which the forwarding
 * calls test for first. On the way out, leave must run before release, since taking the track out
 * needs the document.
 */
#include "bridge/DocumentBinding.h"

#include "common/Log.h"

#include <mutex>

namespace tarnel {

namespace {

ARA::ARAColor araColor(const std::array<float, 3>& color)
{
    return ARA::ARAColor{color[0], color[1], color[2]};
}

}  // namespace

bool DocumentBinding::join(HostedPlugin& hosted, const TrackIdentity& identity, const SavedState& saved,
                           const void* owner, PlaybackRequests requests, std::string& error)
{
    Vst3Instance& instance = *hosted.instance();
    const std::string key = identity.documentKey(hosted.path());
    std::shared_ptr<AraDocument> joined =
        acquireDocument(hosted.module()->araFactory, key, identity.documentName(), error);
    const ARA::ARAPlugInExtensionInstance* extension = nullptr;
    if (joined) {
        // A null extension covers two failures: no document, which leaves refused_ alone so a
        // later join may try again, and a plug-in that declines to bind, which sets it for good.
        extension = instance.bindAra(joined->controllerRef(), kAraAllRoles);
        if (!extension)
            refused_ = true;
    }
    if (!extension) {
        // bindAra hands back no text, so a refusal gets this one; a failed acquireDocument keeps
        // the error it wrote.
        if (error.empty())
            error = "bindToDocumentController failed";
        return false;
    }
    // A state that fails to load is only logged: the join goes on and still succeeds.
    if (!saved.component.empty() && !instance.loadState(saved.component, saved.controller))
        logf("bridge: cannot apply the saved plug-in state");
    joined->setPlaybackOwner(owner, std::move(requests));
    track_ = joined->addTrack(identity.trackName());
    if (identity.trackColor())
        joined->setTrackColor(track_, araColor(*identity.trackColor()));
    if (!saved.archive.empty())
        joined->setPendingArchive(track_, saved.archive);
    // Renderer 0 is the main instance; addLane numbers the others from 1.
    joined->attach(track_, 0, extension, hosted.renderLock());
    key_ = key;
    {
        // The audio thread reads the document under the render lock.
        const std::unique_lock<std::mutex> held = hosted.holdRendering();
        document_ = std::move(joined);
    }
    return true;
}

bool DocumentBinding::addLane(HostedPlugin& hosted)
{
    // Needs an earlier successful join: document_ is used here without a test.
    const ARA::ARAPlugInExtensionInstance* extension = hosted.addLane(document_->controllerRef());
    if (!extension)
        return false;
    // The new lane is already counted, so the first one gets number 1.
    const int number = static_cast<int>(hosted.laneCount());
    document_->attach(track_, number, extension, hosted.renderLock());
    logf("bridge: playback renderer for lane %d added", number);
    return true;
}

void DocumentBinding::leave(const void* owner)
{
    if (!document_)
        return;
    document_->clearPlaybackOwner(owner);
    document_->removeTrack(track_);
    track_ = nullptr;
}

void DocumentBinding::setTimeline(const TimelineSpec& timeline)
{
    if (document_)
        document_->setTimeline(timeline);
}

void DocumentBinding::setClips(const std::vector<ClipSpec>& clips)
{
    if (document_)
        document_->setClips(track_, clips);
}

void DocumentBinding::rename(const std::string& name)
{
    if (document_)
        document_->setTrackName(track_, name);
}

void DocumentBinding::recolor(const std::array<float, 3>& color)
{
    if (document_)
        document_->setTrackColor(track_, araColor(color));
}

void DocumentBinding::select()
{
    if (document_)
        document_->select(track_, selection_);
}

void DocumentBinding::showSelection()
{
    // An empty selection goes straight to selectAll. With clips a and b selected, select runs
    // first, and only a result of 0, neither being on the track, brings in selectAll.
    if (document_ && (selection_.empty() || document_->select(track_, selection_) == 0))
        document_->selectAll(track_);
}

bool DocumentBinding::store(std::vector<uint8_t>& archive)
{
    return document_ && document_->store(track_, archive);
}

void DocumentBinding::restore(const std::vector<uint8_t>& archive)
{
    if (!document_)
        return;
    document_->restoreArchive(track_, archive);
}

void DocumentBinding::idle()
{
    if (document_)
        document_->idle();
}

std::vector<AraDocument::ContentChange> DocumentBinding::takeContentChanges()
{
    return document_ ? document_->takeContentChanges(track_) : std::vector<AraDocument::ContentChange>{};
}

uint64_t DocumentBinding::dataChanges() const
{
    return document_ ? document_->dataChanges() : 0;
}

void DocumentBinding::describe(StatusInfo& status) const
{
    // Unbound, the fields keep whatever the caller put in them.
    if (!document_)
        return;
    status.clips = document_->clipCount(track_);
    status.analysis = document_->analysisProgress(track_);
    status.documentTracks = static_cast<int64_t>(document_->tracks().size());
}

std::shared_lock<EditGate> DocumentBinding::renderingLock()
{
    // The default lock owns no mutex, so the caller can hold the result for a block either way.
    return document_ ? document_->renderingLock() : std::shared_lock<EditGate>();
}

}  // namespace tarnel
