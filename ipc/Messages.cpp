/*
 * Turns one received line into typed requests for the bridge, and the bridge's answers back into
 * JSON text. A line goes through parseMessage first, and the readers then pick members out of the
 * resulting object inside guarded, which turns a JSON type error into a false return with its
 * text. Content of the right type but with impossible values takes a second path: it is refused
 * with a reason while the call still returns true. The functions share no state; results go into
 * the caller's arguments, and the writers all finish in dump.
 */
#include "ipc/Messages.h"

#include "ipc/ContentJson.h"

#include <cmath>
#include <limits>

namespace tarnel {

namespace {

// Runs a reader; a type error of the JSON reader rejects the message.
template <typename Body>
bool guarded(std::string& error, Body&& body)
{
    // Only the JSON library's exceptions are caught. Whatever the body assigned before the throw
    // keeps its new value, so a body that must not leave half a result fills a local first.
    try {
        body();
        return true;
    } catch (const Json::exception& failure) {
        error = failure.what();
        return false;
    }
}

// The indent of -1 puts everything on one line, and line feeds inside strings are escaped, so the
// text can travel as one line of the socket.
std::string dump(const Json& message)
{
    // Invalid UTF-8 from a host name is written as U+FFFD, never an abort.
    return message.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// An integer member (a number is cut towards zero); absent: the fallback.
// Empty when the number lies outside the 32-bit range, which no conversion
// may be asked to take; not a number: the JSON reader's type error.
std::optional<int32_t> readInt32(const Json& message, const char* name, int32_t fallback)
{
    const auto member = message.find(name);
    if (member == message.end())
        return fallback;
    const double value = std::trunc(member->get<double>());
    // Checked after the cut: 2147483647.5 becomes 2147483647 and passes, 2147483648 does not.
    // Converting an out-of-range double to int32_t is undefined, hence the test on the double;
    // written as a negation, it would refuse NaN too.
    if (!(value >= std::numeric_limits<int32_t>::min() && value <= std::numeric_limits<int32_t>::max()))
        return std::nullopt;
    return static_cast<int32_t>(value);
}

// A member as the host mod wrote it, for a log line.
std::string numberText(const Json& message, const char* name)
{
    const auto member = message.find(name);
    return member == message.end() ? "(none)" : dump(*member);
}

FadeSpec readFade(const Json& clip, const char* name)
{
    FadeSpec fade;
    const auto member = clip.find(name);
    // A fade that is no object counts as absent and gives the defaults, but a wrong type inside
    // the object throws and ends the reading of the whole clip list.
    if (member == clip.end() || !member->is_object())
        return fade;
    fade.length = member->value("length", fade.length);
    fade.sCurve = member->value("sCurve", fade.sCurve);
    fade.center = member->value("center", fade.center);
    fade.exponent = member->value("exponent", fade.exponent);
    fade.offset = member->value("offset", fade.offset);
    return fade;
}

std::vector<CurvePoint> readCurve(const Json& clip, const char* name)
{
    std::vector<CurvePoint> curve;
    const auto member = clip.find(name);
    if (member == clip.end() || !member->is_array())
        return curve;
    for (const Json& point : *member) {
        // An entry without exactly four elements is skipped; one with four elements of the wrong
        // types throws instead.
        if (!point.is_array() || point.size() != 4)
            continue;
        curve.push_back({point[0].get<double>(), point[1].get<double>(), point[2].get<double>(),
                         point[3].get<bool>()});
    }
    return curve;
}

// What is wrong with the shape of "keySignatures", "chords" and "tuning",
// "" when nothing is; `timeline` takes what they hold. Read without a type
// error: a member of the wrong shape refuses the context, not the snapshot.
std::string readHarmony(const Json& message, TimelineSpec& timeline)
{
    // Null counts as absent here. The pointer refers into `message` and is valid only while that
    // lives unchanged.
    const auto member = [&](const char* name) -> const Json* {
        const auto found = message.find(name);
        return found == message.end() || found->is_null() ? nullptr : &*found;
    };
    if (const Json* keys = member("keySignatures"))
        if (std::string problem = readKeySignatures(*keys, timeline.keySignatures); !problem.empty())
            return problem;
    if (const Json* chords = member("chords"))
        if (std::string problem = readChords(*chords, timeline.chords); !problem.empty())
            return problem;
    if (const Json* tuning = member("tuning")) {
        // Filled apart from `timeline`, so the tuning is set only once it has been read without a
        // problem.
        TuningSpec read;
        if (std::string problem = readTuning(*tuning, read); !problem.empty())
            return problem;
        timeline.tuning = std::move(read);
    }
    return {};
}

ClipSpec readClip(const Json& element, std::vector<std::string>* refused)
{
    ClipSpec clip;
    clip.id = element.value("id", std::string());
    clip.modification = element.value("modification", std::string());
    clip.origin = element.value("origin", std::string());
    clip.key = element.value("key", std::string());
    clip.path = element.value("path", std::string());
    clip.name = element.value("name", std::string());
    clip.start = element.value("start", 0.0);
    clip.duration = element.value("duration", 0.0);
    clip.sourceStart = element.value("sourceStart", 0.0);
    // Falls back to the duration read above, so the order matters: a clip of 2.5 without
    // "sourceDuration" gets 2.5 for both.
    clip.sourceDuration = element.value("sourceDuration", clip.duration);
    clip.fadeIn = readFade(element, "fadeIn");
    clip.fadeOut = readFade(element, "fadeOut");
    clip.silent = element.value("silent", false);
    clip.gain = readCurve(element, "gain");
    clip.pan = readCurve(element, "pan");
    clip.algorithm = element.value("algorithm", std::string());
    // What the workstation knows of the file is refused alone: the clip still comes.
    if (const auto content = element.find("sourceContent"); content != element.end() && !content->is_null()) {
        SourceContentSpec read;
        if (const std::string problem = readSourceContent(*content, read); !problem.empty()) {
            if (refused)
                refused->push_back("clip " + clip.id + ": " + problem);
        } else {
            clip.sourceContent = std::move(read);
        }
    }
    return clip;
}

}  // namespace

std::optional<Json> parseMessage(const std::string& line)
{
    // With exceptions off, a malformed line yields a discarded value, which is no object either;
    // both it and a valid `[1]` end as an empty optional.
    Json message = Json::parse(line, nullptr, /*allow_exceptions=*/false);
    if (!message.is_object())
        return std::nullopt;
    return message;
}

bool readType(const Json& message, std::string& type, std::string& error)
{
    return guarded(error, [&] { type = message.value("type", std::string()); });
}

bool readTimeline(const Json& message, TimelineSpec& timeline, std::string& refused, std::string& error)
{
    refused.clear();
    return guarded(error, [&] {
        // Everything is gathered here and moved to `timeline` as the last step, so neither a type
        // error nor a refusal half way changes what the caller holds.
        TimelineSpec read;
        read.tempo = message.value("tempo", 120.0);
        const std::optional<int32_t> sigNum = readInt32(message, "sigNum", 4);
        const std::optional<int32_t> sigDen = readInt32(message, "sigDen", 4);
        const auto map = message.find("tempoMap");
        if (map != message.end() && map->is_array()) {
            for (const Json& point : *map) {
                if (point.is_array() && point.size() == 2)
                    read.tempoMap.push_back({point[0].get<double>(), point[1].get<double>()});
            }
        }
        // Decided only after the tempo map, so a wrong type in there still rejects the message. A
        // "sigNum" of 3000000000 without "sigDen" gives "bar signature 3000000000/(none) is not a
        // pair of 32-bit integers".
        if (!sigNum || !sigDen) {
            refused = "bar signature " + numberText(message, "sigNum") + "/" + numberText(message, "sigDen") +
                      " is not a pair of 32-bit integers";
            return;
        }
        read.sigNum = *sigNum;
        read.sigDen = *sigDen;
        refused = readHarmony(message, read);
        if (!refused.empty())
            return;
        refused = timelineProblem(read);
        if (refused.empty())
            timeline = std::move(read);
    });
}

bool readClips(const Json& message, std::vector<ClipSpec>& clips, std::string& error,
               std::vector<std::string>* refused)
{
    // Emptied first, so a missing list means no clips. If the third clip throws, the first two
    // stay in `clips` and the result is false.
    clips.clear();
    return guarded(error, [&] {
        const auto list = message.find("clips");
        if (list == message.end() || !list->is_array())
            return;
        for (const Json& element : *list)
            clips.push_back(readClip(element, refused));
    });
}

bool readSnapshot(const Json& message, Snapshot& snapshot, std::string& error)
{
    // A refused timeline returns true, so clips and arranger are still read. A type error stops
    // the chain: one in the timeline leaves `snapshot.clips` as it was, not even emptied.
    return readTimeline(message, snapshot.timeline, snapshot.timelineRefused, error)
        && readClips(message, snapshot.clips, error)
        && guarded(error, [&] { snapshot.arranger = message.value("arranger", true); });
}

bool readProjectIds(const Json& message, std::string& projectId, std::string& trackId, std::string& error)
{
    return guarded(error, [&] {
        projectId = message.value("projectId", std::string());
        trackId = message.value("trackId", std::string());
    });
}

bool readSelection(const Json& message, std::vector<std::string>& clips, std::string& error)
{
    // The list is converted whole before the assignment, so one element that is no string leaves
    // `clips` unchanged.
    return guarded(error, [&] { clips = message.value("clips", std::vector<std::string>()); });
}

bool readCapture(const Json& message, CaptureRequest& request, std::string& error)
{
    return guarded(error, [&] {
        request.input = message.value("input", false);
        request.seconds = message.value("seconds", 0.0);
    });
}

bool readTransport(const Json& message, TransportRequest& request, std::string& error)
{
    return guarded(error, [&] {
        // Absent members leave the request's fields as they were; a fresh request is needed for
        // them to read as not given.
        if (const auto position = message.find("position"); position != message.end())
            request.position = position->get<double>();
        if (const auto play = message.find("play"); play != message.end())
            request.play = play->get<bool>();
    });
}

bool readBounce(const Json& message, BounceRequest& request, std::string& error)
{
    return guarded(error, [&] {
        request.id = message.value("id", std::string());
        request.jobs.clear();
        const auto jobs = message.find("jobs");
        if (jobs == message.end() || !jobs->is_array())
            return;
        // A job that is no object throws, and the jobs before it stay in the request.
        for (const Json& job : *jobs)
            request.jobs.push_back({job.value("modification", std::string()), job.value("path", std::string())});
    });
}

std::string writeHello(const HelloInfo& hello)
{
    // Unknown keys go out as null, known but empty ones as {}, so the receiver can tell the two
    // apart.
    Json keys = nullptr;
    if (hello.keys)
        keys = Json(*hello.keys);
    Json message = {{"type", "hello"},
                    {"instance", hello.instance},
                    {"pid", hello.pid},
                    {"track", hello.track},
                    {"projectId", hello.projectId},
                    {"trackId", hello.trackId},
                    {"deviceId", hello.deviceId},
                    {"descriptor", hello.descriptor},
                    {"bound", hello.bound},
                    {"keys", std::move(keys)},
                    {"plugin", hello.plugin},
                    {"pluginPath", hello.pluginPath},
                    {"error", hello.error},
                    {"version", hello.version}};
    // Only a plug-in that offers a choice of processing algorithms lists them.
    if (!hello.algorithms.empty()) {
        Json algorithms = Json::array();
        for (const auto& [id, name] : hello.algorithms)
            algorithms.push_back({{"id", id}, {"name", name}});
        message["algorithms"] = std::move(algorithms);
    }
    return dump(message);
}

std::string writeStatus(const StatusInfo& status)
{
    // `analysis` is widened to double, so 0.1f is written with more digits than 0.1.
    Json message = {{"type", "status"},
                    {"instance", status.instance},
                    {"clips", status.clips},
                    {"analysis", status.analysis},
                    {"documentTracks", status.documentTracks}};
    if (!status.error.empty())
        message["error"] = status.error;
    return dump(message);
}

std::string writeBounceRefusal(const std::string& id, const std::string& error)
{
    // A refusal carries one "error" and no "results"; writeBounced uses the same type with
    // "results" and an error per entry.
    return dump({{"type", "bounced"}, {"id", id}, {"error", error}});
}

std::string writeBounced(const std::string& id, const std::vector<BounceResult>& results)
{
    // Starts as an array so that no results are written as [], where a default value would give
    // null.
    Json list = Json::array();
    for (const BounceResult& result : results)
        list.push_back({{"modification", result.modification}, {"path", result.path}, {"error", result.error}});
    return dump({{"type", "bounced"}, {"id", id}, {"results", std::move(list)}});
}

}  // namespace tarnel
