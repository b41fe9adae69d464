/*
 * Plays the host's end of a line-based JSON link to which one bridge per track connects. After
 * start, serve polls the server: a hello ties a connection to the track it names and is answered
 * with a snapshot, and later lines update that track's state. As rendering advances,
 * sendDueCommands sends the scripted commands, and settle waits until the bridges have read what
 * was sent to them. tracks_ runs parallel to spec_.tracks and uses connection -1 for "not
 * connected"; failures that should not stop the run gather in problems_.
 */
#include "tarnel-host/HostMod.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <thread>

namespace tarnel::host {

namespace {

// An indent of -1 puts everything on one line, which the link needs as a line is one message;
// newlines inside strings are escaped. Invalid UTF-8 is replaced, where the default handler would
// throw.
std::string compact(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

// A string member, or `fallback` when it is absent or not a string.
std::string textMember(const Json& object, const char* name, const std::string& fallback = "")
{
    const auto it = object.find(name);
    return it != object.end() && it->is_string() ? it->get<std::string>() : fallback;
}

// Whether the bridge must answer this bounce request: one it can read.
// Members of the wrong type make it reject the request without an answer.
bool isAnswerableBounce(const Json& message)
{
    if (!message.is_object() || textMember(message, "type") != "bounce")
        return false;
    // A missing id does not disqualify the request: it is then tracked under the empty id.
    if (const auto id = message.find("id"); id != message.end() && !id->is_string())
        return false;
    const auto jobs = message.find("jobs");
    // Without an array of jobs there is nothing more to check, and an answer is expected.
    if (jobs == message.end() || !jobs->is_array())
        return true;
    // One bad job spoils the whole request: {"path": 3} makes the result false, whereas a job with
    // no path at all is fine.
    for (const Json& job : *jobs) {
        if (!job.is_object())
            return false;
        for (const char* name : {"modification", "path"})
            if (const auto member = job.find(name); member != job.end() && !member->is_string())
                return false;
    }
    return true;
}

}  // namespace

HostMod::HostMod(const SessionSpec& spec, double sampleRate, RequestLog& log)
    : spec_(spec), sampleRate_(sampleRate), log_(log), tracks_(spec.tracks.size())
{
    // Each track gets its own copy of the clips, because a Clips command replaces them during the
    // run.
    for (size_t i = 0; i < tracks_.size(); ++i)
        tracks_[i].clips = spec.tracks[i].clips;
}

HostMod::~HostMod() { stop(); }

bool HostMod::start(const std::string& socketPath, const std::string& messagesPath, std::string& error)
{
    // An empty path means that no messages file is wanted. Mode "w" discards the content of an
    // existing file, even if listening fails afterwards.
    if (!messagesPath.empty()) {
        messages_.reset(std::fopen(messagesPath.c_str(), "w"));
        if (!messages_) {
            error = "cannot create messages file " + messagesPath + ": " + std::strerror(errno);
            return false;
        }
    }
    if (!server_.listen(socketPath, error))
        return false;
    record("listening on " + socketPath);
    return true;
}

void HostMod::stop() { server_.close(); }

void HostMod::serve()
{
    std::vector<LinkServer::Event> events;
    server_.poll(events);
    for (const LinkServer::Event& event : events) {
        const std::string connection = "connection " + std::to_string(event.connection);
        switch (event.kind) {
        case LinkServer::Event::Kind::Opened:
            record(connection + " opened");
            break;
        case LinkServer::Event::Kind::Refused:
            record(connection + " refused: " + event.text);
            break;
        case LinkServer::Event::Kind::Closed:
            record(connection + " closed: " + event.text);
            // Frees the track, so that sends to it fail cleanly and ready() turns false until a
            // bridge says hello again. Its clips stay for the next snapshot.
            for (TrackState& track : tracks_)
                if (track.connection == event.connection)
                    track.connection = -1;
            break;
        case LinkServer::Event::Kind::Line:
            handleLine(event.connection, event.text);
            break;
        }
    }
}

long HostMod::trackOf(int connection) const
{
    for (size_t i = 0; i < tracks_.size(); ++i)
        if (tracks_[i].connection == connection)
            return static_cast<long>(i);
    // No track: the connection has not said hello, named an unknown track, or was displaced by a
    // newer one.
    return -1;
}

void HostMod::handleLine(int connection, const std::string& line)
{
    // Bad JSON yields a discarded value instead of an exception. That is not an object, so it gets
    // an empty type and ends at the check further down.
    const Json message = Json::parse(line, nullptr, /*allow_exceptions=*/false);
    const std::string type = message.is_object() ? textMember(message, "type") : "";
    // Comes before the lookup, so that the hello's own line already carries its track name in the
    // messages file.
    if (type == "hello")
        handleHello(connection, message);
    const long track = trackOf(connection);
    if (messages_) {
        const std::string name = track < 0 ? "" : nameOf(static_cast<size_t>(track));
        // The raw line is kept, even when it is not valid JSON, behind the track name and a tab;
        // the name is empty for a connection without a track. The flush keeps the file complete up
        // to the latest line if the process dies.
        std::fprintf(messages_.get(), "%s\t%s\n", name.c_str(), line.c_str());
        std::fflush(messages_.get());
    }
    if (!message.is_object()) {
        record("connection " + std::to_string(connection) + " sent a line that is not a JSON object");
        return;
    }
    if (track < 0)
        return;
    TrackState& state = tracks_[static_cast<size_t>(track)];
    if (type == "status") {
        const auto clips = message.find("clips");
        const auto analysis = message.find("analysis");
        // Both members must have the right type, otherwise the previous status stands unchanged.
        if (clips != message.end() && clips->is_number_integer() && analysis != message.end() &&
            analysis->is_number()) {
            state.haveStatus = true;
            state.statusClips = clips->get<int64_t>();
            state.statusAnalysis = analysis->get<double>();
        }
    } else if (type == "content" && state.contentAsked && textMember(message, "id") == "session content") {
        // Clearing the flag marks the track as answered, so a second answer is ignored. An answer
        // with an error or without results counts as well, with an empty array in place of missing
        // results.
        state.contentAsked = false;
        const auto results = message.find("results");
        state.content = results != message.end() && results->is_array() ? *results : Json::array();
        if (message.contains("error"))
            problems_.push_back("'" + nameOf(static_cast<size_t>(track)) +
                                "' answered the content request with: " + textMember(message, "error"));
    } else if (type == "bounced") {
        const std::string id = textMember(message, "id");
        // Ids need only be unique within a track. One answer removes one entry, so two bounces
        // sent with the same id need two answers.
        const auto pending = std::find_if(pendingBounces_.begin(), pendingBounces_.end(), [&](const PendingBounce& p) {
            return p.track == static_cast<size_t>(track) && p.id == id;
        });
        if (pending == pendingBounces_.end())
            record("'" + nameOf(static_cast<size_t>(track)) + "' answered a bounce '" + id + "' never asked for");
        else
            pendingBounces_.erase(pending);
    }
}

void HostMod::handleHello(int connection, const Json& hello)
{
    const std::string name = textMember(hello, "track");
    size_t track = 0;
    // With equal names the first track wins; reaching the end means that no name matched.
    while (track < spec_.tracks.size() && nameOf(track) != name)
        ++track;
    const std::string from = "hello on connection " + std::to_string(connection);
    if (track == spec_.tracks.size()) {
        record(from + " names no track of this session ('" + name + "'); ignored");
        return;
    }
    // Repeated hellos on one connection (a rename, a binding ...) need nothing;
    // a new connection is a bridge that (re)connected and expects its snapshot.
    if (tracks_[track].connection == connection)
        return;
    // A connection that spoke for another track before no longer does.
    for (TrackState& other : tracks_)
        if (other.connection == connection)
            other.connection = -1;
    // If another connection held this track, it is displaced here: trackOf no longer finds it, and
    // its further lines have no effect beyond the messages file.
    tracks_[track].connection = connection;
    record(from + " from '" + name + "'");
    sendSnapshot(track);
}

void HostMod::sendSnapshot(size_t track)
{
    TrackState& state = tracks_[track];
    Json snapshot = {{"type", "snapshot"},
                     {"tempo", spec_.transport.tempo},
                     {"sigNum", spec_.transport.numerator},
                     {"sigDen", spec_.transport.denominator},
                     {"clips", state.clips}};
    if (!spec_.tempoMap.is_null())
        snapshot["tempoMap"] = spec_.tempoMap;
    // Session members go in first and the track's own after them, so for a name in both the
    // track's value wins. Either can also replace a basic member such as "tempo".
    for (const auto& [name, value] : spec_.harmony.items())
        snapshot[name] = value;
    for (const auto& [name, value] : spec_.tracks[track].snapshotExtra.items())
        snapshot[name] = value;
    // Returns silently for an absent bridge, since its next hello triggers a snapshot from the
    // same stored clips.
    if (state.connection < 0 || !server_.send(state.connection, compact(snapshot)))
        return;
    state.snapshotSent = true;
    unsettled_.push_back(state.connection);
    record("snapshot to '" + nameOf(track) + "' with " + std::to_string(state.clips.size()) + " clips");
}

void HostMod::sendDueCommands(int64_t renderedFrames)
{
    // At 48000 Hz a command at 1.5 s falls due once 72000 frames are rendered. The loop stops at
    // the first command not yet due, so the list must be in order of time. The index moves on even
    // if sending fails; there is no second try.
    while (nextCommand_ < spec_.commands.size() &&
           std::llround(spec_.commands[nextCommand_].seconds * sampleRate_) <= renderedFrames)
        sendCommand(nextCommand_++);
}

void HostMod::sendCommand(size_t index)
{
    const CommandSpec& command = spec_.commands[index];
    TrackState& state = tracks_[command.track];
    const std::string what = "command " + std::to_string(index) + " (at " + Json(command.seconds).dump() +
                             " s) for '" + nameOf(command.track) + "'";
    if (command.kind == CommandSpec::Kind::Editor) {
        // Nothing goes over the link: the track's own log lines tell what happened.
        if (editorHandler_)
            editorHandler_(command.track, command.editor);
        else
            problems_.push_back(what + " was not carried out: this run has no editor windows");
        return;
    }
    if (command.kind == CommandSpec::Kind::Clips) {
        // Kept for the snapshot of a later reconnection when it cannot go now.
        state.clips = command.clips;
        // Recorded whether or not a bridge is there; the snapshot has its own log line once it is
        // really sent.
        record(what + ": new clips");
        sendSnapshot(command.track);
        return;
    }
    // A Line goes out exactly as written, so it need not be JSON.
    const std::string text = command.kind == CommandSpec::Kind::Line ? command.line : compact(command.message);
    if (state.connection < 0 || !server_.send(state.connection, text)) {
        problems_.push_back(what + " was not sent: its bridge is not connected");
        record(problems_.back());
        return;
    }
    record(what + " sent");
    unsettled_.push_back(state.connection);
    // Only a Message is examined for a bounce. The answer to one sent as a raw Line is therefore
    // logged as never asked for.
    if (command.kind == CommandSpec::Kind::Message && isAnswerableBounce(command.message))
        pendingBounces_.push_back({command.track, textMember(command.message, "id")});
}

void HostMod::settle(std::chrono::milliseconds timeout, const std::function<void()>& serve)
{
    // unique removes only neighbouring duplicates, hence the sort. A connection that was sent
    // several lines is then waited for once.
    std::sort(unsettled_.begin(), unsettled_.end());
    unsettled_.erase(std::unique(unsettled_.begin(), unsettled_.end()), unsettled_.end());
    // One deadline is shared by all connections: with 500 ms, a bridge that uses up 400 leaves 100
    // for the rest.
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (const int connection : unsettled_) {
        // The bridge's reader reads, queues the lines, asks for the main
        // thread (or, on the main thread, handles them), then reads again.
        // Once it has read an empty line (which it skips) sent after
        // everything else was read, the lines before it are queued and the
        // main-thread callback is asked for, or they were handled.
        if (waitTaken(connection, end, serve) && server_.send(connection, "") && waitTaken(connection, end, serve))
            continue;
        // Running out of time is logged and nothing more; the next connection still gets its turn.
        const long track = trackOf(connection);
        record("connection " + std::to_string(connection) +
               (track < 0 ? std::string() : " of '" + nameOf(static_cast<size_t>(track)) + "'") +
               " had not read its lines after " + std::to_string(timeout.count()) + " ms; the render goes on");
    }
    unsettled_.clear();
}

bool HostMod::waitTaken(int connection, std::chrono::steady_clock::time_point end,
                        const std::function<void()>& serve)
{
    // Tested before the clock, so lines already taken count even after the deadline. The loop does
    // not sleep by itself: its pace, and how far it may overrun the end, depend on serve.
    while (!server_.taken(connection)) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        serve();
    }
    return true;
}

bool HostMod::ready() const
{
    for (const TrackState& state : tracks_) {
        if (state.connection < 0 || !state.snapshotSent)
            return false;
        // A track without clips needs no status. One with 3 clips is ready only when its bridge
        // reports exactly 3 and an analysis of 1.0.
        if (!state.clips.empty() &&
            !(state.haveStatus && state.statusClips == static_cast<int64_t>(state.clips.size()) &&
              state.statusAnalysis == 1.0))
            return false;
    }
    return true;
}

std::string HostMod::whyNotReady() const
{
    std::string text;
    for (size_t i = 0; i < tracks_.size(); ++i) {
        const TrackState& state = tracks_[i];
        std::string why;
        // Gives the first reason that applies to each track, such as "'Bass': status reports 2 of
        // 3 clips, analysis 0.5", with tracks joined by "; ".
        if (state.connection < 0)
            why = "no bridge said hello";
        else if (!state.clips.empty() && !state.haveStatus)
            why = "no status yet";
        else if (!state.clips.empty() && (state.statusClips != static_cast<int64_t>(state.clips.size()) ||
                                          state.statusAnalysis != 1.0))
            why = "status reports " + std::to_string(state.statusClips) + " of " +
                  std::to_string(state.clips.size()) + " clips, analysis " + Json(state.statusAnalysis).dump();
        if (!why.empty())
            text += (text.empty() ? "" : "; ") + ("'" + nameOf(i) + "': " + why);
    }
    return text;
}

void HostMod::requestContent()
{
    for (size_t track = 0; track < tracks_.size(); ++track) {
        TrackState& state = tracks_[track];
        Json ids = Json::array();
        // Clips without an id cannot be asked for and are left out. The request goes out even if
        // the list ends up empty.
        for (const Json& clip : state.clips)
            if (clip.is_object() && clip.contains("id"))
                ids.push_back(clip["id"]);
        const Json request = {{"type", "content"}, {"id", "session content"}, {"clips", ids}};
        // Set only when the request really went out, so that contentAnswered does not wait for a
        // track that could not be asked.
        state.contentAsked = state.connection >= 0 && server_.send(state.connection, compact(request));
        if (!state.contentAsked)
            problems_.push_back("no content request could be sent to '" + nameOf(track) + "'");
    }
}

bool HostMod::contentAnswered() const
{
    // Also true before anything was asked. A bridge that closes without answering leaves its flag
    // set, so a caller waiting on this needs a time limit of its own.
    return std::none_of(tracks_.begin(), tracks_.end(), [](const TrackState& state) { return state.contentAsked; });
}

std::string HostMod::unansweredBounces() const
{
    std::string text;
    // The text is empty when nothing is outstanding; otherwise it reads like "'b1' of 'Bass', 'b2'
    // of 'Bass'", in the order sent.
    for (const PendingBounce& pending : pendingBounces_)
        text += (text.empty() ? "" : ", ") + ("'" + pending.id + "' of '" + nameOf(pending.track) + "'");
    return text;
}

}  // namespace tarnel::host
