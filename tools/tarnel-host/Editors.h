#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tarnel-host/SessionSpec.h"
#include "tarnel-host/Track.h"

namespace tarnel::host {

class MainLoop;

// The editor windows of a run's tracks, as a workstation keeps them: each
// track's editor opens on request (the command line, the plug-in's
// request_show, a session command) in a window titled
// "<track> — <plug-in name>", and is closed before its plug-in is
// deactivated. Main thread only.
//
// Request log lines besides the editors' own: "editor command ACTION" for a
// session's command, "editor not opened: REASON" for a request_show that
// could not be granted, "editor not open: nothing to close|resize".
class Editors {
public:
    Editors(MainLoop& loop, std::vector<std::unique_ptr<Track>>& tracks) : loop_(loop), tracks_(tracks) {}
    ~Editors() { closeAll(); }
    Editors(const Editors&) = delete;
    Editors& operator=(const Editors&) = delete;

    // Opens the track's editor, or shows it when it is open but hidden.
    // False with the reason in `error`.
    bool open(Track& track, std::string& error);
    // After every turn of the main loop: what the plug-ins asked for
    // (request_show, request_hide, a resize asked from another thread) and
    // what happened to the open windows. A request_show that cannot be
    // granted is recorded and told on standard error; the run goes on.
    void serve();
    // A session's command for the track's editor window. False with the
    // reason when it asks to open an editor that cannot open.
    bool apply(Track& track, const EditorAction& action, std::string& error);
    // Brings the track's editor window above the others, some time before
    // its screenshot, so that the editor can draw all of it.
    void raise(Track& track);
    // The track's editor window as a PNG file at `path`.
    bool screenshot(Track& track, const std::string& path, std::string& error);
    // Closes every editor; none opens any more after it (the run is ending).
    void closeAll();

private:
    MainLoop& loop_;
    std::vector<std::unique_ptr<Track>>& tracks_;
    bool closed_ = false;
};

// "<track> — <plug-in name>", or the plug-in's name alone for a plug-in
// without a track name.
std::string editorTitle(const Track& track);
// "open", "close" or "resize WxH", as a session file writes it.
std::string editorActionText(const EditorAction& action);

}  // namespace tarnel::host
