#pragma once

// The messages exchanged with the host mod: readers for what it sends,
// writers for what a bridge answers. Readers follow one rule: an absent
// member takes its default, a present member of the wrong type (null
// included) rejects the message with the JSON reader's error text, and what
// was read before the failing member stays read. Writers produce compact
// JSON with members in byte order and UTF-8 left unescaped.

#include "ara/ClipSpec.h"
#include "ara/TimelineSpec.h"

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tarnel {

using Json = nlohmann::json;

// "snapshot": the track's arrangement.
struct Snapshot {
    TimelineSpec timeline;
    std::string timelineRefused;  // why its timeline was not taken, "" when it was
    std::vector<ClipSpec> clips;
    bool arranger = true;
};

// "capture": record the output (or the input) for up to `seconds`.
struct CaptureRequest {
    bool input = false;
    double seconds = 0.0;
};

// "transport": jump and/or start or stop; each only when present.
struct TransportRequest {
    std::optional<double> position;  // song time, seconds
    std::optional<bool> play;
};

struct BounceJobSpec {
    std::string modification;
    std::string path;
};

// "bounce": render modifications to files.
struct BounceRequest {
    std::string id;
    std::vector<BounceJobSpec> jobs;
};

struct BounceResult {
    std::string modification;
    std::string path;
    std::string error;  // "" when the file was written
};

// What "hello" tells the host mod about an instance.
struct HelloInfo {
    std::string instance;
    int64_t pid = 0;
    std::string track;
    std::string projectId;
    std::string trackId;
    std::string deviceId;
    std::string descriptor;
    bool bound = false;
    std::optional<std::map<std::string, std::string>> keys;  // written as null until known
    std::string plugin;
    std::string pluginPath;
    std::string error;
    std::string version;  // the bridge's
    // The plug-in's processing algorithms (persistent ID, name), once known.
    std::vector<std::pair<std::string, std::string>> algorithms;
};

// What "status" reports of an instance's ARA work.
struct StatusInfo {
    std::string instance;
    int64_t clips = 0;
    float analysis = 0.0f;
    int64_t documentTracks = 0;
    std::string error;  // what keeps the plug-in from playing; written only when set
};

// Parses one received line; an empty optional when it is not a JSON object.
std::optional<Json> parseMessage(const std::string& line);
// The message's "type", "" when absent.
bool readType(const Json& message, std::string& type, std::string& error);

// "snapshot", in the order its members are acted on: tempo and signature,
// tempo map, clips, arranger.
// A timeline that cannot be ARA content (timelineProblem), or whose
// signature is no 32-bit integer, is refused, not an error: `timeline`
// keeps what it held and `refused` says why ("" when it was taken).
bool readTimeline(const Json& message, TimelineSpec& timeline, std::string& refused, std::string& error);
// A clip's "sourceContent" that cannot be ARA content is refused alone (the
// clip comes without it) and said in `refused`.
bool readClips(const Json& message, std::vector<ClipSpec>& clips, std::string& error,
               std::vector<std::string>* refused = nullptr);
bool readSnapshot(const Json& message, Snapshot& snapshot, std::string& error);
// The snapshot's "projectId" and "trackId" (read only while the bridge has none).
bool readProjectIds(const Json& message, std::string& projectId, std::string& trackId, std::string& error);
// "edit" and "select": the clip ids.
bool readSelection(const Json& message, std::vector<std::string>& clips, std::string& error);
bool readCapture(const Json& message, CaptureRequest& request, std::string& error);
bool readTransport(const Json& message, TransportRequest& request, std::string& error);
bool readBounce(const Json& message, BounceRequest& request, std::string& error);

std::string writeHello(const HelloInfo& hello);
std::string writeStatus(const StatusInfo& status);
std::string writeBounceRefusal(const std::string& id, const std::string& error);
std::string writeBounced(const std::string& id, const std::vector<BounceResult>& results);

}  // namespace tarnel
