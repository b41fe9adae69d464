// The plug-in's processing algorithms (ARA 2): which it offers, which a clip
// asks for its file, which is in use.
#include "ara/AraDocument.h"
#include "common/Log.h"

#include <algorithm>
#include <cstring>

namespace tarnel {

using namespace ARA;

namespace {

// More would be no choice a user could make.
constexpr ARAInt32 kMostAlgorithms = 64;

// Null gives an empty string. strnlen looks at no more than 1024 bytes, so text that has no
// terminator within them is cut there instead of being read on.
std::string textOf(ARAUtf8String text)
{
    return text ? std::string(text, strnlen(text, 1024)) : std::string();
}

}  // namespace

// Fills algorithms_ in the plug-in's own order: the position in the list is the index ARA's calls
// take, which requestAlgorithms and algorithmOf both rely on. create() calls it once the
// controller exists.
void AraDocument::readAlgorithms()
{
    const ARADocumentControllerInterface& controller = dc();
    // The size check has to come first: a plug-in built for an earlier ARA may hand over a shorter
    // struct, whose later fields must not be read.
    if (!ARA_IMPLEMENTS_FIELD(&controller, ARADocumentControllerInterface, requestProcessingAlgorithmForAudioSource) ||
        !controller.getProcessingAlgorithmsCount || !controller.getProcessingAlgorithmProperties ||
        !controller.getProcessingAlgorithmForAudioSource || !controller.requestProcessingAlgorithmForAudioSource)
        return;
    const ARAInt32 count = std::min(controller.getProcessingAlgorithmsCount(controller_), kMostAlgorithms);
    for (ARAInt32 i = 0; i < count; ++i) {
        const ARAProcessingAlgorithmProperties* properties = controller.getProcessingAlgorithmProperties(controller_, i);
        if (!properties || properties->structSize < kARAProcessingAlgorithmPropertiesMinSize ||
            !properties->persistentID) {
            logf("ara: the plug-in's processing algorithm %d has no usable properties; it offers none", i);
            // Leaving out just the bad entry would shift the later ones off their index: with
            // entry 1 of three skipped, entry 2 would sit at position 1. So the whole list goes.
            algorithms_.clear();
            return;
        }
        algorithms_.push_back({textOf(properties->persistentID), textOf(properties->name)});
    }
}

void AraDocument::requestAlgorithms(const std::vector<ClipSpec>& clips)
{
    std::vector<std::pair<Source*, ARAInt32>> requests;
    for (const ClipSpec& clip : clips) {
        if (clip.algorithm.empty())
            continue;
        const auto found = sources_.find(clip.path);
        Source* source = found == sources_.end() ? nullptr : found->second.get();
        // A source without a ref does not exist in the plug-in yet. A request equal to the last
        // one is not sent again, so resending the same clips costs nothing.
        if (!source || !source->ref || source->requestedAlgorithm == clip.algorithm)
            continue;
        if (std::any_of(requests.begin(), requests.end(), [&](const auto& request) { return request.first == source; }))
            continue;  // the first clip on the file speaks for it
        const auto algorithm = std::find_if(algorithms_.begin(), algorithms_.end(),
                                            [&](const Algorithm& offered) { return offered.id == clip.algorithm; });
        if (algorithm == algorithms_.end()) {
            // Remembering the id keeps a clip list that is sent again from logging the same line
            // each time. requestedAlgorithm stays as it was.
            if (source->unknownAlgorithm != clip.algorithm)
                logf("ara: clip %s asks for processing algorithm '%s', which the plug-in does not offer; ignored",
                     clip.id.c_str(), clip.algorithm.c_str());
            source->unknownAlgorithm = clip.algorithm;
            continue;
        }
        source->requestedAlgorithm = clip.algorithm;
        requests.emplace_back(source, static_cast<ARAInt32>(algorithm - algorithms_.begin()));
        logf("ara: processing algorithm '%s' asked for %s", algorithm->name.c_str(), source->path.c_str());
    }
    // Returning here avoids an empty edit cycle, which would hold off offline rendering for
    // nothing.
    if (requests.empty())
        return;
    const EditCycle cycle(*this);
    for (const auto& [source, index] : requests)
        dc().requestProcessingAlgorithmForAudioSource(controller_, source->ref, index);
}

std::string AraDocument::algorithmOf(const Source& source) const
{
    // A list that is not empty also means that readAlgorithms found the function called below.
    if (algorithms_.empty() || !source.ref)
        return {};
    if (!source.analyzed)
        return source.requestedAlgorithm;
    const ARAInt32 index = dc().getProcessingAlgorithmForAudioSource(controller_, source.ref);
    // An index outside the list, negative ones included, falls back to what a clip asked for.
    if (index < 0 || static_cast<size_t>(index) >= algorithms_.size())
        return source.requestedAlgorithm;
    return algorithms_[static_cast<size_t>(index)].id;
}

}  // namespace tarnel
