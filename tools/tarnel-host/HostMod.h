#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tarnel-host/LinkServer.h"
#include "tarnel-host/RequestLog.h"
#include "tarnel-host/SessionSpec.h"

namespace tarnel::host {

// Plays the workstation's host mod for a session: listens on the bridges'
// socket, matches each connection to its track by the "track" of its hello,
// sends each track its snapshot after the hello, records every line the
// bridges send, keeps their status, and sends the session's commands when
// the render reaches them. Main thread only.
class HostMod {
public:
    // `spec` must outlive this object.
    HostMod(const SessionSpec& spec, double sampleRate, RequestLog& log);
    ~HostMod();
    HostMod(const HostMod&) = delete;
    HostMod& operator=(const HostMod&) = delete;

    // Listens at `socketPath`; records every received line in `messagesPath` (when not empty).
    bool start(const std::string& socketPath, const std::string& messagesPath, std::string& error);
    // Socket traffic both ways, without waiting.
    void serve();
    // Sends every command not sent yet that is due once `renderedFrames` frames are rendered.
    void sendDueCommands(int64_t renderedFrames);
    // Waits (at most `timeout`) until every bridge sent a line since the last
    // call has queued it for its main thread, so that the next main-thread
    // callback applies it (or, reading on the main thread, has applied it). Offline renders call it after sending, which makes
    // a command take effect at the same block in every run.
    // `serve` gives the main loop a short turn while it waits: a bridge may
    // read its socket on the main thread (through the host's fd support).
    void settle(std::chrono::milliseconds timeout, const std::function<void()>& serve);
    // Who carries out the commands for a track's editor window, which go to
    // no bridge; without one they are recorded as not carried out.
    using EditorHandler = std::function<void(size_t track, const EditorAction& action)>;
    void setEditorHandler(EditorHandler handler) { editorHandler_ = std::move(handler); }
    // Closes every connection and the socket (and removes its file).
    void stop();

    // Every track has a connection and its snapshot; a track with clips has
    // also reported all of them with their audio analysed.
    bool ready() const;
    std::string whyNotReady() const;
    // Every bounce request sent has had its "bounced" answer.
    bool bouncesAnswered() const { return pendingBounces_.empty(); }
    std::string unansweredBounces() const;
    // The clips the host mod sent `track` last (the session's, then each change).
    const Json& clipsOf(size_t track) const { return tracks_[track].clips; }
    // Asks every track's bridge for the content of all its clips; each
    // answer is kept (contentOf) when it comes.
    void requestContent();
    bool contentAnswered() const;
    // The "results" of the track's content answer (null until it came).
    const Json& contentOf(size_t track) const { return tracks_[track].content; }
    // Commands that could not be sent, one text each.
    const std::vector<std::string>& problems() const { return problems_; }

private:
    struct TrackState {
        Json clips;
        int connection = -1;  // the connection its latest hello came on; -1 without one
        bool snapshotSent = false;
        bool haveStatus = false;
        int64_t statusClips = 0;
        double statusAnalysis = 0.0;
        bool contentAsked = false;
        Json content;  // the results of its content answer
    };
    struct PendingBounce {
        size_t track;
        std::string id;
    };
    struct FileCloser {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };

    void handleLine(int connection, const std::string& line);
    void handleHello(int connection, const Json& hello);
    void sendSnapshot(size_t track);
    void sendCommand(size_t index);
    // The track a connection speaks for, or -1.
    long trackOf(int connection) const;
    const std::string& nameOf(size_t track) const { return spec_.tracks[track].name; }
    void record(const std::string& line) { log_.write("link: " + line); }
    // Whether the peer of `connection` read everything sent to it, waiting until `end` at most.
    bool waitTaken(int connection, std::chrono::steady_clock::time_point end, const std::function<void()>& serve);

    const SessionSpec& spec_;
    double sampleRate_;
    RequestLog& log_;
    LinkServer server_;
    std::unique_ptr<std::FILE, FileCloser> messages_;
    std::vector<TrackState> tracks_;
    size_t nextCommand_ = 0;
    std::vector<PendingBounce> pendingBounces_;
    std::vector<int> unsettled_;  // connections sent to since the last settle()
    std::vector<std::string> problems_;
    EditorHandler editorHandler_;
};

}  // namespace tarnel::host
