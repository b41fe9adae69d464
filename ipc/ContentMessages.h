#pragma once

// The host mod's "content" request, the bridge's answer, and its
// "contentChanged" notice: what the plug-in found in the track's audio.

#include "ara/PluginContent.h"
#include "ara/ara.h"

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tarnel {

using Json = nlohmann::json;

// {"type":"content","id":"r1","clips":[...],"modifications":[...],"sources":[paths],
//  "types":["notes",...],"range":[start, duration]}: every member but "type" optional.
struct ContentRequest {
    std::string id;
    std::vector<std::string> clips;
    std::vector<std::string> modifications;
    std::vector<std::string> sources;
    std::vector<ARA::ARAContentType> types;  // all six when the request names none
    // Song seconds for clips, source seconds for sources and modifications.
    std::optional<ARA::ARAContentTimeRange> range;
};

// The longest time a range may reach, in seconds (about 115 days).
inline constexpr double kLongestContentRange = 1e7;

// What is wrong with the request, "" when nothing is. Its id is read first,
// so that a bad request still gets its answer.
std::string readContentRequest(const Json& message, ContentRequest& request);

// One target's answer: its content type by type (none: the plug-in has none
// of it), or what keeps it from being read.
struct ContentResult {
    std::string kind;  // "clip", "modification" or "source"
    std::string target;
    std::vector<std::pair<ARA::ARAContentType, std::optional<ContentOfType>>> types;
    std::string algorithm;  // the processing algorithm in use, when the plug-in has a choice
    std::string error;
};

// {"type":"content","id":...,"results":[{"clip":"c1","notes":{"grade":"detected","events":[...]},
//  "tempo":null,...,"error":""}]}, with a top-level "error" when the request was refused.
std::string writeContentAnswer(const std::string& id, const std::vector<ContentResult>& results,
                               const std::string& error);

// {"type":"contentChanged","clip"|"modification"|"source":target,"range":[s,d] (absent: all),
//  "scopes":[what changed: "signal","notes","timing","tuning","harmony"]}
std::string writeContentChanged(const std::string& kind, const std::string& target,
                                const std::optional<ARA::ARAContentTimeRange>& range, ARA::ARAContentUpdateFlags flags);

}  // namespace tarnel
