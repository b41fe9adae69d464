// Which regions the plug-in's editor shows as selected, which tracks it
// hides, and how far its analysis of a track's files has come.
#include "ara/AraDocument.h"

#include <algorithm>
#include <limits>

namespace tarnel {

using namespace ARA;

int AraDocument::selectWhere(Track* track, const std::function<bool(const std::string&)>& predicate)
{
    // Only the first renderer's editor view is told; a track without renderers still gets its
    // regions counted.
    const ARAPlugInExtensionInstance* editor = track->renderers.empty() ? nullptr : track->renderers[0];
    std::vector<ARAPlaybackRegionRef> regions;
    // Starting values that any clip replaces. They survive only when nothing matches, and then no
    // range is sent.
    double first = std::numeric_limits<double>::infinity();
    double last = -std::numeric_limits<double>::infinity();
    for (const auto& [id, clip] : track->clips) {
        // A clip without a region cannot be shown as selected, so the result may be lower than the
        // number of matching ids.
        if (!clip->region || !predicate(id))
            continue;
        regions.push_back(clip->region);
        first = std::min(first, clip->spec.start);
        last = std::max(last, clip->spec.start + clip->spec.duration);
    }
    if (editor && editor->editorViewRef && editor->editorViewInterface) {
        // The range spans from the earliest start to the latest end, gaps included: clips at 2 to
        // 5 and 8 to 10 seconds give start 2 and duration 8.
        const ARAContentTimeRange range = {first, last - first};
        const ARAViewSelection selection = {sizeof(ARAViewSelection),
                                            regions.size(),
                                            regions.empty() ? nullptr : regions.data(),
                                            1,
                                            &track->sequence,
                                            regions.empty() ? nullptr : &range};
        // The selection points to local data, valid only during this call.
        editor->editorViewInterface->notifySelection(editor->editorViewRef, &selection);
    }
    return static_cast<int>(regions.size());
}

void AraDocument::tellHiddenTracks(const Track* leaving)
{
    for (const auto& track : tracks_) {
        if (track.get() != leaving && !track->renderers.empty())
            tellHiddenTracks(track->renderers[0], leaving);
    }
    // Set after the loop on purpose: when the last track is shown again, each view must still see
    // the old value, or its empty list would be held back and the track would stay hidden there.
    hiddenTold_ = leaving || std::any_of(tracks_.begin(), tracks_.end(), [](const auto& t) { return t->hidden; });
}

// A leaving track is listed as hidden whatever its own flag says.
void AraDocument::tellHiddenTracks(const ARAPlugInExtensionInstance* view, const Track* leaving)
{
    if (!view || !view->editorViewRef || !view->editorViewInterface)
        return;
    std::vector<ARARegionSequenceRef> hidden;
    for (const auto& track : tracks_) {
        if (track->hidden || track.get() == leaving)
            hidden.push_back(track->sequence);
    }
    // Every call replaces the last list: an empty one is only worth sending
    // when the views still hide something.
    if (hidden.empty() && !hiddenTold_)
        return;
    view->editorViewInterface->notifyHideRegionSequences(view->editorViewRef, hidden.size(),
                                                         hidden.empty() ? nullptr : hidden.data());
}

void AraDocument::selectAll(Track* track)
{
    selectWhere(track, [](const std::string&) { return true; });
}

int AraDocument::select(Track* track, const std::vector<std::string>& ids)
{
    // "a" selects "a" itself and the copies the workstation names "a#2" ...
    const auto matches = [&ids](const std::string& id) {
        // The character after the prefix must be '#', so "a" matches "a#2" but neither "ab" nor
        // "ab#2".
        return std::any_of(ids.begin(), ids.end(), [&id](const std::string& wanted) {
            return id == wanted || (id.size() > wanted.size() && id.compare(0, wanted.size(), wanted) == 0
                                    && id[wanted.size()] == '#');
        });
    };
    // Checked beforehand because selectWhere would send an empty selection when nothing matches;
    // this way unknown ids leave the editor's selection as it is.
    const bool any = std::any_of(track->clips.begin(), track->clips.end(),
                                 [&matches](const auto& entry) { return matches(entry.first); });
    return any ? selectWhere(track, matches) : 0;
}

int AraDocument::clipCount(const Track* track) const
{
    return static_cast<int>(track->clips.size());
}

float AraDocument::analysisProgress(const Track* track) const
{
    // A set, so a file played by several clips weighs once. One analyzed source and one at 0.5
    // give 0.75.
    std::set<const Source*> sources;
    for (const auto& [id, clip] : track->clips)
        sources.insert(clip->modification->source);
    if (sources.empty())
        return 0.0f;
    float sum = 0.0f;
    for (const Source* source : sources)
        sum += source->analyzed ? 1.0f : source->progress.load();
    return sum / static_cast<float>(sources.size());
}

bool AraDocument::analysisDone(const Track* track) const
{
    // all_of is true for an empty range, so a track without clips would otherwise count as
    // analyzed.
    if (track->clips.empty())
        return false;
    return std::all_of(track->clips.begin(), track->clips.end(),
                       [](const auto& entry) { return entry.second->modification->source->analyzed.load(); });
}

}  // namespace tarnel
