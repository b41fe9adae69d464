// A session file tells tarnel-host to play the host mod for a set of tracks:
// one plug-in instance per track, all from the one .clap file on the command
// line, rendered together on one timeline, with each bridge told its clips
// over the real socket and a timeline of messages sent as the render goes.
//
// The file is one JSON object. Times are seconds, beats are quarter notes,
// and relative paths are relative to the session file's folder. Members:
//
//   "seconds"     number, required: length of the render
//   "sampleRate"  number: default the first input's rate, or 48000
//   "block"       integer 1..65536: frames per process call (default 256)
//   "transport"   object: the host's timeline, all optional:
//                   "tempo" (120), "timeSignature" [4, 4], "playing" (true),
//                   "startBeat" (0), "loop" [startBeat, endBeat]
//                 Snapshots carry the same tempo and signature.
//   "project"     string: a project name; every track then gets a project
//                 location "<project>/<track name>/<device>" (ids are those
//                 paths), so the bridges bind at once and share a document
//   "tempoMap"    array of [seconds, quarter notes] pairs, sent in snapshots
//   "keySignatures", "chords"
//                 arrays of objects, "tuning" an object: the song's harmony
//                 and tuning, sent in snapshots as they are (the bridge
//                 reads and checks them: {"position": quarters, "root": r,
//                 "intervals": [12 numbers], "name": text}, chords also
//                 "bass"; {"concertPitch": Hz, "root": r, "tunings": [12
//                 cents], "name": text})
//   "tracks"      array of track objects, at least one:
//     "name"        string, required, distinct: the track name the plug-in
//                   is told, matched with the "track" of its bridge's hello
//     "plugin"      string, required: the CLAP plug-in id to create
//     "device"      string: the device name of its location (default: the plug-in id)
//     "location"    boolean: whether it gets the project location
//                   (default: whether "project" is given)
//     "input", "output", "loadState", "saveState"
//                   strings: the input WAV (default silence), the output WAV
//                   (default not written), state files as with --load-state
//                   and --save-state
//     "params"      array of {"id": integer, "value": number, "at": seconds
//                   (0), "modulation": boolean (false)}, as --param and --mod
//     "snapshot"    object: members added to this track's snapshots, or
//                   replacing the ones made here ("projectId" and "trackId"
//                   for a track without location, "arranger", ...)
//     "clips"       array of clip objects exactly as the bridge reads them
//                   ("id", "path", "start", "duration", fades, curves ...);
//                   they are checked for the member types the bridge would
//                   reject and sent as they are, except that a relative
//                   "path" is made absolute
//   "commands"    array, sent when the render reaches "at":
//     "at"          number, required, 0 up to "seconds" (at the end: after
//                   the last block); like a parameter's "at" it counts from
//                   the start of the render, which is song time as long as
//                   the transport starts at beat 0 and plays straight on
//     "track"       integer index or string name, required
//     and exactly one of
//     "message"     any JSON value, sent as one compact line as it is
//     "line"        string, sent as it is (one line: for text that is not JSON)
//     "clips"       array of clip objects: the track's new clips, sent as a
//                   new snapshot (and in the snapshot of any later reconnect)
//     "editor"      string: what the user does with the track's editor
//                   window (nothing is sent): "open" (as the plug-in's
//                   request_show), "close" (its close button) or
//                   "resize WxH" (dragging it to that size)
//
// Example:
//   {"seconds": 1, "project": "Song",
//    "tracks": [{"name": "Vocals", "plugin": "com.example.ara", "output": "vocals.wav",
//                "clips": [{"id": "c1", "path": "take.wav", "start": 0.1, "duration": 0.5}]}],
//    "commands": [{"at": 0.5, "track": "Vocals", "message": {"type": "select", "clips": ["c1"]}}]}
#include "tarnel-host/SessionFile.h"

#include "common/TextFile.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <set>
#include <sstream>

namespace tarnel::host {

namespace {

constexpr size_t kMaxNameBytes = CLAP_NAME_SIZE - 1;
// The largest side an X window can have.
constexpr uint32_t kMaxWindowSide = 32767;

// Finds where a text stops being JSON: the reader's own message, with line and column.
class SyntaxErrorFinder : public nlohmann::json_sax<Json> {
public:
    std::string message;
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override { return true; }
    bool key(string_t&) override { return true; }
    bool end_object() override { return true; }
    bool start_array(std::size_t) override { return true; }
    bool end_array() override { return true; }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& failure) override
    {
        message = failure.what();
        return false;
    }
};

std::string syntaxError(const std::string& text)
{
    SyntaxErrorFinder finder;
    Json::sax_parse(text, &finder);
    // "[json.exception.parse_error.101] parse error at line 1, column 2: ..." without the bracket.
    const size_t bracket = finder.message.find("] ");
    return bracket == std::string::npos ? finder.message : finder.message.substr(bracket + 2);
}

std::string join(const std::string& where, const std::string& name)
{
    return where.empty() ? name : where + "." + name;
}

std::string indexed(const std::string& where, size_t index) { return where + "[" + std::to_string(index) + "]"; }

// Reads members by name with their types checked; the first fault ends the
// reading with a message naming the file and the member.
class Reader {
public:
    Reader(std::string file, std::string folder) : file_(std::move(file)), folder_(std::move(folder)) {}

    bool fail(const std::string& where, const std::string& what)
    {
        error_ = file_ + ": " + (where.empty() ? "" : where + ": ") + what;
        return false;
    }
    const std::string& error() const { return error_; }

    // Every member of `object` must be one of `known` (a misspelt member would otherwise be ignored).
    bool onlyKnown(const Json& object, const std::string& where, std::initializer_list<const char*> known)
    {
        for (const auto& member : object.items()) {
            const std::string& name = member.key();  // no structured binding: older clang cannot capture one
            if (std::none_of(known.begin(), known.end(), [&](const char* k) { return name == k; }))
                return fail(join(where, name), "unknown member");
        }
        return true;
    }

    bool object(const Json& value, const std::string& where)
    {
        return value.is_object() || fail(where, "expected an object");
    }

    // Each returns true when the member is absent (leaving `out`) or of the
    // right type (stored in `out`); `required` makes absence an error.
    bool number(const Json& object, const std::string& where, const char* name, double& out, bool required = false)
    {
        const Json* member = find(object, where, name, required);
        if (!member)
            return error_.empty();
        if (!member->is_number())
            return fail(join(where, name), "expected a number");
        out = member->get<double>();
        return true;
    }

    bool integer(const Json& object, const std::string& where, const char* name, int64_t& out, bool required = false)
    {
        const Json* member = find(object, where, name, required);
        if (!member)
            return error_.empty();
        if (!member->is_number_integer())
            return fail(join(where, name), "expected an integer");
        out = member->get<int64_t>();
        return true;
    }

    bool text(const Json& object, const std::string& where, const char* name, std::string& out, bool required = false)
    {
        const Json* member = find(object, where, name, required);
        if (!member)
            return error_.empty();
        if (!member->is_string())
            return fail(join(where, name), "expected a string");
        out = member->get<std::string>();
        return true;
    }

    bool boolean(const Json& object, const std::string& where, const char* name, bool& out)
    {
        const Json* member = find(object, where, name, false);
        if (!member)
            return true;
        if (!member->is_boolean())
            return fail(join(where, name), "expected true or false");
        out = member->get<bool>();
        return true;
    }

    // A path member: relative paths are taken from the session file's folder.
    bool path(const Json& object, const std::string& where, const char* name, std::string& out)
    {
        if (!text(object, where, name, out))
            return false;
        if (out.empty() && object.contains(name))
            return fail(join(where, name), "expected a file name");
        out = resolve(out);
        return true;
    }

    std::string resolve(const std::string& path) const
    {
        return path.empty() || path[0] == '/' ? path : folder_ + "/" + path;
    }

private:
    const Json* find(const Json& object, const std::string& where, const char* name, bool required)
    {
        const auto it = object.find(name);
        if (it != object.end())
            return &*it;
        if (required)
            fail(join(where, name), "missing");
        return nullptr;
    }

    std::string file_;
    std::string folder_;
    std::string error_;
};

bool readName(Reader& reader, const Json& object, const std::string& where, const char* name, std::string& out,
              bool required)
{
    if (!reader.text(object, where, name, out, required))
        return false;
    if (object.contains(name) && out.empty())
        return reader.fail(join(where, name), "must not be empty");
    if (out.size() > kMaxNameBytes)
        return reader.fail(join(where, name), "longer than " + std::to_string(kMaxNameBytes) + " bytes");
    return true;
}

// A clip object: the members the bridge reads must have the types it
// accepts; what it skips or ignores passes through untouched.
bool readClip(Reader& reader, Json& clip, const std::string& where)
{
    if (!reader.object(clip, where))
        return false;
    std::string text;
    double number = 0.0;
    bool flag = false;
    for (const char* name : {"id", "modification", "origin", "key", "path", "name"})
        if (!reader.text(clip, where, name, text))
            return false;
    for (const char* name : {"start", "duration", "sourceStart", "sourceDuration"})
        if (!reader.number(clip, where, name, number))
            return false;
    if (!reader.boolean(clip, where, "silent", flag))
        return false;
    for (const char* name : {"fadeIn", "fadeOut"}) {
        const auto fade = clip.find(name);
        if (fade == clip.end() || !fade->is_object())
            continue;
        const std::string at = join(where, name);
        for (const char* member : {"length", "center", "exponent", "offset"})
            if (!reader.number(*fade, at, member, number))
                return false;
        if (!reader.boolean(*fade, at, "sCurve", flag))
            return false;
    }
    for (const char* name : {"gain", "pan"}) {
        const auto curve = clip.find(name);
        if (curve == clip.end() || !curve->is_array())
            continue;
        for (size_t i = 0; i < curve->size(); ++i) {
            const Json& point = (*curve)[i];
            if (!point.is_array() || point.size() != 4)
                continue;
            if (!point[0].is_number() || !point[1].is_number() || !point[2].is_number() || !point[3].is_boolean())
                return reader.fail(indexed(join(where, name), i),
                                   "expected [position, value, tension, curved] (three numbers and true or false)");
        }
    }
    if (const auto path = clip.find("path"); path != clip.end() && !path->get<std::string>().empty())
        *path = reader.resolve(path->get<std::string>());
    return true;
}

bool readClips(Reader& reader, Json& clips, const std::string& where)
{
    if (!clips.is_array())
        return reader.fail(where, "expected an array of clip objects");
    for (size_t i = 0; i < clips.size(); ++i)
        if (!readClip(reader, clips[i], indexed(where, i)))
            return false;
    return true;
}

// [a, b] of two numbers, into `first` and `second`.
bool readPair(Reader& reader, const Json& object, const std::string& where, const char* name, double& first,
              double& second, const char* expected)
{
    const auto it = object.find(name);
    if (it == object.end())
        return true;
    if (!it->is_array() || it->size() != 2 || !(*it)[0].is_number() || !(*it)[1].is_number())
        return reader.fail(join(where, name), expected);
    first = (*it)[0].get<double>();
    second = (*it)[1].get<double>();
    return true;
}

bool readTransport(Reader& reader, const Json& root, TransportSettings& transport)
{
    const auto it = root.find("transport");
    if (it == root.end())
        return true;
    const Json& object = *it;
    const std::string where = "transport";
    if (!reader.object(object, where) ||
        !reader.onlyKnown(object, where, {"tempo", "timeSignature", "playing", "startBeat", "loop"}) ||
        !reader.number(object, where, "tempo", transport.tempo) ||
        !reader.boolean(object, where, "playing", transport.playing) ||
        !reader.number(object, where, "startBeat", transport.startBeats))
        return false;
    if (!(transport.tempo > 0.0))
        return reader.fail(join(where, "tempo"), "must be above 0");
    if (transport.startBeats < 0.0)
        return reader.fail(join(where, "startBeat"), "must not be negative");
    if (const auto signature = object.find("timeSignature"); signature != object.end()) {
        const Json& s = *signature;
        const bool valid = s.is_array() && s.size() == 2 && s[0].is_number_integer() && s[1].is_number_integer() &&
                           s[0].get<int64_t>() >= 1 && s[0].get<int64_t>() <= 64 && s[1].get<int64_t>() >= 1 &&
                           s[1].get<int64_t>() <= 64 && (s[1].get<int64_t>() & (s[1].get<int64_t>() - 1)) == 0;
        if (!valid)
            return reader.fail(join(where, "timeSignature"),
                               "expected [numerator, denominator] with the denominator a power of two, e.g. [6, 8]");
        transport.numerator = static_cast<uint16_t>(s[0].get<int64_t>());
        transport.denominator = static_cast<uint16_t>(s[1].get<int64_t>());
    }
    if (object.contains("loop")) {
        if (!readPair(reader, object, where, "loop", transport.loopStartBeats, transport.loopEndBeats,
                      "expected [startBeat, endBeat]"))
            return false;
        if (transport.loopStartBeats < 0.0 || transport.loopEndBeats <= transport.loopStartBeats)
            return reader.fail(join(where, "loop"), "expected [startBeat, endBeat] with 0 <= startBeat < endBeat");
        transport.loopActive = true;
    }
    return true;
}

bool readParams(Reader& reader, const Json& track, const std::string& where, std::vector<ParamChange>& changes)
{
    const auto it = track.find("params");
    if (it == track.end())
        return true;
    const std::string list = join(where, "params");
    if (!it->is_array())
        return reader.fail(list, "expected an array");
    for (size_t i = 0; i < it->size(); ++i) {
        const Json& entry = (*it)[i];
        const std::string at = indexed(list, i);
        ParamChange change;
        int64_t id = 0;
        if (!reader.object(entry, at) || !reader.onlyKnown(entry, at, {"id", "value", "at", "modulation"}) ||
            !reader.integer(entry, at, "id", id, true) || !reader.number(entry, at, "value", change.value, true) ||
            !reader.number(entry, at, "at", change.seconds) ||
            !reader.boolean(entry, at, "modulation", change.modulation))
            return false;
        if (id < 0 || id >= static_cast<int64_t>(CLAP_INVALID_ID))
            return reader.fail(join(at, "id"), "not a parameter id");
        if (change.seconds < 0.0)
            return reader.fail(join(at, "at"), "must not be negative");
        change.paramId = static_cast<clap_id>(id);
        changes.push_back(change);
    }
    return true;
}

bool readTrack(Reader& reader, Json& object, size_t index, const std::string& project, TrackSpec& track)
{
    const std::string where = indexed("tracks", index);
    if (!reader.object(object, where) ||
        !reader.onlyKnown(object, where,
                          {"name", "plugin", "device", "location", "input", "output", "loadState", "saveState",
                           "params", "snapshot", "clips"}) ||
        !readName(reader, object, where, "name", track.name, true) ||
        !reader.text(object, where, "plugin", track.pluginId, true))
        return false;
    if (track.pluginId.empty())
        return reader.fail(join(where, "plugin"), "must not be empty");
    std::string device = track.pluginId;
    bool located = !project.empty();
    if (!readName(reader, object, where, "device", device, false) ||
        !reader.boolean(object, where, "location", located) || !reader.path(object, where, "input", track.inputPath) ||
        !reader.path(object, where, "output", track.outputPath) ||
        !reader.path(object, where, "loadState", track.loadStatePath) ||
        !reader.path(object, where, "saveState", track.saveStatePath) ||
        !readParams(reader, object, where, track.changes))
        return false;
    if (device.size() > kMaxNameBytes)
        return reader.fail(join(where, "plugin"), "too long to name the device; give a shorter \"device\"");
    if (located && project.empty())
        return reader.fail(join(where, "location"), "needs the session's \"project\"");
    if (located)
        track.location = {{CLAP_PROJECT_LOCATION_PROJECT, project},
                          {CLAP_PROJECT_LOCATION_TRACK, track.name},
                          {CLAP_PROJECT_LOCATION_DEVICE, device}};
    track.info.name = track.name;
    if (const auto extra = object.find("snapshot"); extra != object.end()) {
        if (!reader.object(*extra, join(where, "snapshot")))
            return false;
        track.snapshotExtra = *extra;
    }
    if (const auto clips = object.find("clips"); clips != object.end()) {
        if (!readClips(reader, *clips, join(where, "clips")))
            return false;
        track.clips = *clips;
    }
    return true;
}

// "open", "close" or "resize WxH".
bool readEditorAction(const std::string& text, EditorAction& action)
{
    if (text == "open" || text == "close") {
        action.kind = text == "open" ? EditorAction::Kind::Open : EditorAction::Kind::Close;
        return true;
    }
    const std::string prefix = "resize ";
    if (text.rfind(prefix, 0) != 0)
        return false;
    const std::string size = text.substr(prefix.size());
    const size_t x = size.find('x');
    if (x == std::string::npos)
        return false;
    const auto side = [](const std::string& digits, uint32_t& out) {
        if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos)
            return false;
        out = static_cast<uint32_t>(std::stoul(digits));
        return out >= 1 && out <= kMaxWindowSide;
    };
    action.kind = EditorAction::Kind::Resize;
    return side(size.substr(0, x), action.width) && side(size.substr(x + 1), action.height);
}

bool readCommand(Reader& reader, Json& object, size_t index, const SessionSpec& spec, CommandSpec& command)
{
    const std::string where = indexed("commands", index);
    if (!reader.object(object, where) ||
        !reader.onlyKnown(object, where, {"at", "track", "message", "line", "clips", "editor"}) ||
        !reader.number(object, where, "at", command.seconds, true))
        return false;
    if (command.seconds < 0.0 || command.seconds > spec.seconds)
        return reader.fail(join(where, "at"), "must lie within the render (0 to " +
                                                  Json(spec.seconds).dump() + " seconds)");
    const auto track = object.find("track");
    if (track == object.end())
        return reader.fail(join(where, "track"), "missing");
    if (track->is_number_integer()) {
        const int64_t number = track->get<int64_t>();
        if (number < 0 || number >= static_cast<int64_t>(spec.tracks.size()))
            return reader.fail(join(where, "track"), "no track " + std::to_string(number) + " (there are " +
                                                         std::to_string(spec.tracks.size()) + ")");
        command.track = static_cast<size_t>(number);
    } else if (track->is_string()) {
        const auto named = std::find_if(spec.tracks.begin(), spec.tracks.end(),
                                        [&](const TrackSpec& t) { return t.name == track->get<std::string>(); });
        if (named == spec.tracks.end())
            return reader.fail(join(where, "track"), "no track named '" + track->get<std::string>() + "'");
        command.track = static_cast<size_t>(named - spec.tracks.begin());
    } else {
        return reader.fail(join(where, "track"), "expected a track index or name");
    }
    const int kinds =
        object.contains("message") + object.contains("line") + object.contains("clips") + object.contains("editor");
    if (kinds != 1)
        return reader.fail(where, "needs exactly one of \"message\", \"line\", \"clips\" and \"editor\"");
    if (object.contains("message")) {
        command.kind = CommandSpec::Kind::Message;
        command.message = object["message"];
    } else if (object.contains("line")) {
        command.kind = CommandSpec::Kind::Line;
        if (!reader.text(object, where, "line", command.line))
            return false;
        if (command.line.find('\n') != std::string::npos)
            return reader.fail(join(where, "line"), "must be one line (no line feed)");
    } else if (object.contains("clips")) {
        command.kind = CommandSpec::Kind::Clips;
        if (!readClips(reader, object["clips"], join(where, "clips")))
            return false;
        command.clips = object["clips"];
    } else {
        command.kind = CommandSpec::Kind::Editor;
        std::string action;
        if (!reader.text(object, where, "editor", action))
            return false;
        if (!readEditorAction(action, command.editor))
            return reader.fail(join(where, "editor"), "expected \"open\", \"close\" or \"resize WxH\" (W and H 1 to " +
                                                          std::to_string(kMaxWindowSide) + ")");
    }
    return true;
}

bool readTempoMap(Reader& reader, const Json& root, Json& tempoMap)
{
    const auto it = root.find("tempoMap");
    if (it == root.end())
        return true;
    if (!it->is_array())
        return reader.fail("tempoMap", "expected an array of [seconds, quarter notes] pairs");
    for (size_t i = 0; i < it->size(); ++i) {
        const Json& point = (*it)[i];
        if (!point.is_array() || point.size() != 2 || !point[0].is_number() || !point[1].is_number())
            return reader.fail(indexed("tempoMap", i), "expected [seconds, quarter notes]");
    }
    tempoMap = *it;
    return true;
}

bool readHarmony(Reader& reader, const Json& root, Json& harmony)
{
    for (const char* name : {"keySignatures", "chords", "tuning"}) {
        const auto it = root.find(name);
        if (it == root.end())
            continue;
        const bool tuning = std::string(name) == "tuning";
        if (tuning ? !it->is_object() : !it->is_array())
            return reader.fail(name, tuning ? "expected an object" : "expected an array of objects");
        harmony[name] = *it;
    }
    return true;
}

bool readRoot(Reader& reader, Json& root, SessionSpec& spec)
{
    if (!root.is_object())
        return reader.fail("", "expected a JSON object");
    int64_t block = spec.blockFrames;
    std::string project;
    if (!reader.onlyKnown(root, "",
                          {"seconds", "sampleRate", "block", "transport", "project", "tempoMap", "keySignatures",
                           "chords", "tuning", "tracks", "commands"}) ||
        !reader.number(root, "", "seconds", spec.seconds, true) ||
        !reader.number(root, "", "sampleRate", spec.sampleRate) || !reader.integer(root, "", "block", block) ||
        !readName(reader, root, "", "project", project, false) || !readTransport(reader, root, spec.transport) ||
        !readTempoMap(reader, root, spec.tempoMap) || !readHarmony(reader, root, spec.harmony))
        return false;
    if (!(spec.seconds > 0.0) || spec.seconds > 24 * 3600.0)
        return reader.fail("seconds", "must be above 0 and at most a day");
    if (root.contains("sampleRate") && (!(spec.sampleRate > 0.0) || spec.sampleRate > 768000.0))
        return reader.fail("sampleRate", "must be above 0 and at most 768000");
    if (block < 1 || block > 65536)
        return reader.fail("block", "must be 1 to 65536 frames");
    spec.blockFrames = static_cast<uint32_t>(block);

    const auto tracks = root.find("tracks");
    if (tracks == root.end())
        return reader.fail("tracks", "missing");
    if (!tracks->is_array() || tracks->empty())
        return reader.fail("tracks", "expected an array of at least one track");
    std::set<std::string> names;
    for (size_t i = 0; i < tracks->size(); ++i) {
        TrackSpec track;
        if (!readTrack(reader, (*tracks)[i], i, project, track))
            return false;
        if (!names.insert(track.name).second)
            return reader.fail(join(indexed("tracks", i), "name"), "'" + track.name + "' names another track too");
        spec.tracks.push_back(std::move(track));
    }

    if (const auto commands = root.find("commands"); commands != root.end()) {
        if (!commands->is_array())
            return reader.fail("commands", "expected an array");
        for (size_t i = 0; i < commands->size(); ++i) {
            CommandSpec command;
            if (!readCommand(reader, (*commands)[i], i, spec, command))
                return false;
            spec.commands.push_back(std::move(command));
        }
    }
    // Stable: commands at one time keep the file's order.
    std::stable_sort(spec.commands.begin(), spec.commands.end(),
                     [](const CommandSpec& a, const CommandSpec& b) { return a.seconds < b.seconds; });
    spec.hostMod = true;
    return true;
}

}  // namespace

bool readSessionFile(const std::string& path, SessionSpec& spec, std::string& error)
{
    std::string content;
    if (std::string why; !readTextFile(path, content, why)) {
        error = "cannot read session file " + path + ": " + why;
        return false;
    }
    Json root = Json::parse(content, nullptr, /*allow_exceptions=*/false);
    if (root.is_discarded()) {
        error = path + ": not valid JSON: " + syntaxError(content);
        return false;
    }
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "" : path.substr(0, slash);
    Reader reader(path, folder);
    SessionSpec read;
    if (!readRoot(reader, root, read)) {
        error = reader.error();
        return false;
    }
    spec = std::move(read);
    return true;
}

}  // namespace tarnel::host
