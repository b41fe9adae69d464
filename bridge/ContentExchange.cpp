/*
 * Looks up each target of a content question among the track's clips or the document's
 * modifications and sources, reads the asked types from the ARA object behind it and sends all
 * results as one line. Errors stay with the target they concern, while a malformed request or an
 * oversized answer is refused as a whole. In the other direction, each content change taken from
 * the binding becomes a line of its own.
 */
#include "bridge/ContentExchange.h"

#include "common/Log.h"
#include "ipc/IpcClient.h"

namespace tarnel {

namespace {

// Two failed types leave "first; second", and an empty problem adds nothing, so the error stays
// empty when every read succeeds.
void addProblem(std::string& error, const std::string& problem)
{
    if (problem.empty())
        return;
    if (!error.empty())
        error += "; ";
    error += problem;
}

// Every asked type of one of the plug-in's objects.
void readTypes(const AraDocument& document, ContentOwner owner, const void* ref, const ContentRequest& request,
               ContentResult& result)
{
    const ARA::ARAContentTimeRange* range = request.range ? &*request.range : nullptr;
    for (ARA::ARAContentType type : request.types) {
        std::string problem;
        // The type is listed even when its read reports a problem, so one failing type does not
        // hide the others.
        result.types.emplace_back(type, document.readContent(owner, ref, type, range, problem));
        addProblem(result.error, problem);
    }
}

}  // namespace

void ContentExchange::answer(const Json& message, const DocumentBinding& binding)
{
    ContentRequest request;
    if (const std::string problem = readContentRequest(message, request); !problem.empty()) {
        logf("ipc: content request '%s' refused: %s", request.id.c_str(), problem.c_str());
        // The refusal goes out under the request's id with no results, so the asker is not left
        // waiting.
        send_(writeContentAnswer(request.id, {}, problem));
        return;
    }
    const AraDocument* document = binding.document().get();
    const AraDocument::Track* track = binding.track();
    std::vector<ContentResult> results;
    // The reference points into the vector and holds only until the next result is added, so each
    // loop turn finishes with its own before asking for another.
    const auto result = [&](const char* kind, const std::string& target) -> ContentResult& {
        results.push_back({kind, target, {}, {}, {}});
        if (!document)
            results.back().error = "the plug-in has not joined its document yet";
        return results.back();
    };
    for (const std::string& id : request.clips) {
        ContentResult& answer = result("clip", id);
        if (!document)
            continue;
        const auto clip = track->clips.find(id);
        if (clip == track->clips.end())
            answer.error = "no clip " + id + " on this track";
        else if (!clip->second->region)
            answer.error = "clip " + id + " is silent: the plug-in plays nothing of it";
        else
            readTypes(*document, ContentOwner::Region, clip->second->region, request, answer);
        // A clip with a modification names its source's algorithm even if it has no region to
        // read.
        if (clip != track->clips.end() && clip->second->modification)
            answer.algorithm = document->algorithmOf(*clip->second->modification->source);
    }
    for (const std::string& key : request.modifications) {
        ContentResult& answer = result("modification", key);
        if (!document)
            continue;
        const AraDocument::Modification* modification = document->modification(key);
        // A deactivated modification is still found by its key, so it gets its own error and,
        // below, its algorithm too.
        if (!modification)
            answer.error = "no audio modification " + key;
        else if (modification->deactivated)
            answer.error = "audio modification " + key + " is in no clip now";
        else
            readTypes(*document, ContentOwner::Modification, modification->ref, request, answer);
        if (modification)
            answer.algorithm = document->algorithmOf(*modification->source);
    }
    for (const std::string& path : request.sources) {
        ContentResult& answer = result("source", path);
        if (!document)
            continue;
        const AraDocument::Source* source = document->source(path);
        // A source that is known but has no ARA object counts as missing here, yet its algorithm
        // is still reported.
        if (!source || !source->ref)
            answer.error = "no audio source " + path;
        else
            readTypes(*document, ContentOwner::Source, source->ref, request, answer);
        if (source)
            answer.algorithm = document->algorithmOf(*source);
    }
    std::string line = writeContentAnswer(request.id, results, "");
    // A line of exactly the limit still goes out; one byte more and every result is dropped for
    // the error, never cut short.
    if (line.size() > IpcClient::kMaxLineBytes) {
        const std::string error = "the answer would be " + std::to_string(line.size()) + " bytes, more than the " +
                                  std::to_string(IpcClient::kMaxLineBytes) +
                                  " a line may have: ask for fewer targets or types, or a shorter range";
        logf("ipc: content request '%s': %s", request.id.c_str(), error.c_str());
        line = writeContentAnswer(request.id, {}, error);
    }
    send_(line);
}

void ContentExchange::passOn(DocumentBinding& binding)
{
    for (const AraDocument::ContentChange& change : binding.takeContentChanges()) {
        // These are the same three words that label the results of an answer.
        const char* kind = change.owner == ContentOwner::Region         ? "clip"
                           : change.owner == ContentOwner::Modification ? "modification"
                                                                        : "source";
        send_(writeContentChanged(kind, change.key, change.range, change.unchanged));
    }
}

}  // namespace tarnel
