#include "tarnel-host/CommandLine.h"

#include <cerrno>
#include <cmath>
#include <algorithm>
#include <cstdlib>
#include <set>

namespace tarnel::host {

namespace {

bool parseNumber(const std::string& text, double& value)
{
    if (text.empty())
        return false;
    errno = 0;
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return errno == 0 && *end == '\0' && std::isfinite(value);
}

bool parseUnsigned(const std::string& text, uint64_t max, uint64_t& value)
{
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    errno = 0;
    value = std::strtoull(text.c_str(), nullptr, 10);
    return errno == 0 && value <= max;
}

// ID=VALUE[@SECONDS]
bool parseChange(const std::string& text, bool modulation, ParamChange& change)
{
    const size_t equals = text.find('=');
    if (equals == std::string::npos)
        return false;
    std::string value = text.substr(equals + 1);
    std::string seconds = "0";
    if (const size_t at = value.find('@'); at != std::string::npos) {
        seconds = value.substr(at + 1);
        value.resize(at);
    }
    uint64_t id = 0;
    change.modulation = modulation;
    if (!parseUnsigned(text.substr(0, equals), UINT32_MAX - 1, id) || !parseNumber(value, change.value) ||
        !parseNumber(seconds, change.seconds) || change.seconds < 0.0)
        return false;
    change.paramId = static_cast<clap_id>(id);
    return true;
}

bool parseColor(const std::string& text, clap_color_t& color)
{
    std::string hex = text[0] == '#' ? text.substr(1) : text;
    if (hex.size() != 6 || hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        return false;
    const unsigned long rgb = std::strtoul(hex.c_str(), nullptr, 16);
    color = {255, static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8), static_cast<uint8_t>(rgb)};
    return true;
}

}  // namespace

std::string helpText()
{
    return R"(Usage: tarnel-host PLUGIN.clap --list
       tarnel-host PLUGIN.clap --plugin ID [options]
       tarnel-host PLUGIN.clap --session FILE.json [--offline] [--log FILE]
                   [--messages FILE] [--idle S] [--show-params]
                   [--editor TRACK [--screenshot FILE.png]]

A headless CLAP host: loads PLUGIN.clap, creates the plug-in ID, processes
audio through it and writes what came out. The main thread runs the plug-in's
timers, file descriptors and callbacks while a separate thread processes
blocks at real-time pace (or, with --offline, the main thread renders as fast
as it can).

With --session, the host runs several plug-ins of PLUGIN.clap on tracks of
one timeline and plays the host mod for them: it listens on the bridges'
socket (bridge.sock in the runtime folder under $HOME), sends each track's
bridge its clips once it says hello, waits (up to 30 s) until every track
with clips reports them all analysed, renders, sends the session's commands
when the render reaches them, and waits (up to 60 s) for the answer to every
bounce request it sent. The session file is one JSON object (times in
seconds, relative paths from the file's folder):

  {"seconds": 1, "sampleRate": 48000, "block": 256,
   "transport": {"tempo": 120, "timeSignature": [4, 4], "playing": true,
                 "startBeat": 0, "loop": [0, 8]},
   "project": "Song",          every track gets the location Song/<name>/<device>
   "tempoMap": [[0, 0], [2, 4]],
   "tracks": [{"name": "Vocals", "plugin": "ID", "device": "Tune",
               "location": true, "input": "in.wav", "output": "out.wav",
               "loadState": "a.state", "saveState": "b.state",
               "params": [{"id": 0, "value": 0.5, "at": 0.2, "modulation": false}],
               "snapshot": {"projectId": "p1", "trackId": "t1"},
               "clips": [{"id": "c1", "path": "take.wav", "start": 0.1,
                          "duration": 0.5}]}],
   "commands": [{"at": 0.5, "track": "Vocals", "message": {"type": "select"}},
                {"at": 0.6, "track": 0, "line": "raw text"},
                {"at": 0.7, "track": 0, "clips": []}]}

Only "seconds", "tracks" and each track's "name" and "plugin" are required.
Clips are sent as written ("path" made absolute); "snapshot" adds members to
the track's snapshots; a command, due "at" seconds into the render (up to
"seconds"), sends "message" as JSON, "line" as it is, or gives the track new
"clips" in a new snapshot; {"at": 0.5, "track": 0, "editor": "open"} does
what a user does with the track's editor window instead: "open", "close"
(its close button) or "resize WxH".

Editors open in top-level X11 windows on the display DISPLAY names, titled
"<track> — <plug-in name>": the one --editor names, and any whose plug-in
asks to be shown (a bridge does on the host mod's "edit"). They close before
the plug-ins are deactivated.

  --list                    print the plug-ins of the file: id, name, vendor,
                            version, features, description (tab-separated),
                            then exit
  --plugin ID               the plug-in to create
  --input FILE              audio to feed the main input (default: silence)
  --output FILE             write the main output as a 32-bit float WAV file
  --seconds S               how long to render (default: the input's length,
                            or 1 second without input)
  --sample-rate HZ          default: the input's rate, or 48000
  --block FRAMES            frames per process call (default 256)
  --offline                 render on the main thread as fast as possible,
                            with the plug-in's render mode set to offline
  --tempo BPM               transport tempo (default 120)
  --time-signature N/D      default 4/4
  --stopped                 start with the transport stopped (default: playing)
  --start-beat B            where the transport starts (default 0)
  --loop START:END          loop region in beats, looping on
  --param ID=VALUE[@S]      set a parameter to VALUE at S seconds (default 0);
                            repeatable
  --mod ID=AMOUNT[@S]       modulate a parameter by AMOUNT from S seconds on;
                            repeatable
  --load-state FILE         load the plug-in's state from FILE before activating
  --save-state FILE         save the plug-in's state to FILE after rendering
  --track-name NAME         track name the plug-in can ask for
  --track-color RRGGBB      track colour the plug-in can ask for
  --location PROJECT/TRACK/DEVICE
                            tell the plug-in where it sits in the project
  --idle S                  keep the main loop running S seconds after
                            rendering (timers, fds, callbacks)
  --show-params             after rendering, print every parameter: id, name,
                            flags, range, default, value and value text
  --log FILE                record everything the plug-in asked the host for
                            (with a session: each line starts with the track
                            name, and "link:" lines tell the socket's traffic)
  --session FILE            play the session FILE (see above)
  --messages FILE           with --session: every line a bridge sent, as
                            "TRACK<tab>LINE" (TRACK empty before its hello)
  --loop-minutes M          with --session: render it again and again for M
                            minutes in this one process, print resident
                            memory and open descriptors every minute, and
                            fail when a loop's outputs, states, bounces or
                            captures differ from the first loop's
  --editor                  open the plug-in's editor (clap.gui, X11) in a
                            window before rendering; with --session:
  --editor TRACK            open the editor of the track named TRACK
  --screenshot FILE.png     with --editor: after rendering and --idle, write
                            a picture of the editor's window as a PNG file;
                            the window is raised when the render ends, and
                            --idle (0.5 is plenty) gives the editor time to
                            draw before the picture is taken
  --picture FILE.png        after the render, draw the session: one row per
                            track with its clips (name, fades and gain as
                            their level, the lane each played on) above the
                            waveform of the track's output, on a time axis
  --help                    show this text
  --version                 print the version and exit

The host checks that the plug-in keeps the CLAP rules, as the CLAP
reference host's checking mode does: the thread each call into the host
comes from; no host call from create_plugin or after destroy returned;
timers and fds registered only once init returned (hosts read the
plug-in's timer and fd support then), with ids and fds it really has,
and all withdrawn when destroy returns; params.request_flush not from the
audio thread; latency changed only inside activate; parameter rescans
whose flags cover what changed (CLAP_PARAM_RESCAN_ALL only while
deactivated); output events in time order inside their block; gestures
begun before they end and never begun twice; parameter values inside
their range. Each broken rule is printed as "tarnel-host: CLAP rule
broken: WHAT" (and recorded in the --log file); the run goes on, but its
exit status is 3.

Exit status: 0 on success, 1 when something went wrong (the reason is
printed), 3 when the plug-in broke a CLAP rule.
)";
}

bool parseCommandLine(const std::vector<std::string>& args, Options& options, std::string& error)
{
    // In a session --editor names a track; for the single plug-in it stands alone.
    const bool session = std::find(args.begin(), args.end(), "--session") != args.end();
    std::set<std::string> given;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg.rfind("--", 0) == 0)
            given.insert(arg);
        auto value = [&](std::string& out) {
            if (i + 1 >= args.size()) {
                error = arg + " needs a value";
                return false;
            }
            out = args[++i];
            return true;
        };
        std::string text;
        auto bad = [&](const char* what) {
            error = "bad value for " + arg + ": '" + text + "' (expected " + what + ")";
            return false;
        };
        if (arg == "--help" || arg == "-h") {
            options.help = true;
        } else if (arg == "--version") {
            options.version = true;
        } else if (arg == "--list") {
            options.list = true;
        } else if (arg == "--offline") {
            options.offline = true;
        } else if (arg == "--show-params") {
            options.showParams = true;
        } else if (arg == "--stopped") {
            options.transport.playing = false;
        } else if (arg == "--plugin") {
            if (!value(options.pluginId))
                return false;
        } else if (arg == "--input") {
            if (!value(options.inputPath))
                return false;
        } else if (arg == "--output") {
            if (!value(options.outputPath))
                return false;
        } else if (arg == "--log") {
            if (!value(options.logPath))
                return false;
        } else if (arg == "--session") {
            if (!value(options.sessionPath))
                return false;
        } else if (arg == "--messages") {
            if (!value(options.messagesPath))
                return false;
        } else if (arg == "--editor") {
            if (options.editor) {
                error = "--editor can be given only once";
                return false;
            }
            options.editor = true;
            if (session && !value(options.editorTrack))
                return false;
        } else if (arg == "--picture") {
            if (!value(options.picturePath))
                return false;
            if (options.picturePath.empty()) {
                error = "--picture needs a file name";
                return false;
            }
        } else if (arg == "--screenshot") {
            if (!value(options.screenshotPath))
                return false;
            if (options.screenshotPath.empty())
                return bad("a file name");
        } else if (arg == "--load-state") {
            if (!value(options.loadStatePath))
                return false;
        } else if (arg == "--save-state") {
            if (!value(options.saveStatePath))
                return false;
        } else if (arg == "--track-name") {
            if (!value(text))
                return false;
            options.track.name = text;
        } else if (arg == "--track-color") {
            clap_color_t color{};
            if (!value(text))
                return false;
            if (!parseColor(text, color))
                return bad("six hex digits RRGGBB");
            options.track.color = color;
        } else if (arg == "--location") {
            if (!value(text))
                return false;
            std::vector<std::string> parts;
            for (size_t start = 0;;) {
                const size_t slash = text.find('/', start);
                parts.push_back(text.substr(start, slash - start));
                if (slash == std::string::npos)
                    break;
                start = slash + 1;
            }
            if (parts.size() != 3 || parts[0].empty() || parts[1].empty() || parts[2].empty())
                return bad("PROJECT/TRACK/DEVICE");
            options.location = {{CLAP_PROJECT_LOCATION_PROJECT, parts[0]},
                                {CLAP_PROJECT_LOCATION_TRACK, parts[1]},
                                {CLAP_PROJECT_LOCATION_DEVICE, parts[2]}};
        } else if (arg == "--seconds" || arg == "--sample-rate" || arg == "--tempo" || arg == "--start-beat" ||
                   arg == "--idle" || arg == "--loop-minutes") {
            double number = 0.0;
            if (!value(text))
                return false;
            if (!parseNumber(text, number) || number < 0.0 || (arg != "--start-beat" && arg != "--idle" && number == 0.0) ||
                (arg == "--seconds" && number > 24 * 3600.0) || (arg == "--sample-rate" && number > 768000.0) ||
                (arg == "--idle" && number > 3600.0) || (arg == "--loop-minutes" && number > 7 * 24 * 60.0))
                return bad("a positive number in range");
            if (arg == "--seconds")
                options.seconds = number;
            else if (arg == "--sample-rate")
                options.sampleRate = number;
            else if (arg == "--tempo")
                options.transport.tempo = number;
            else if (arg == "--loop-minutes")
                options.loopMinutes = number;
            else if (arg == "--start-beat")
                options.transport.startBeats = number;
            else
                options.idleSeconds = number;
        } else if (arg == "--block") {
            uint64_t frames = 0;
            if (!value(text))
                return false;
            if (!parseUnsigned(text, 65536, frames) || frames == 0)
                return bad("frames from 1 to 65536");
            options.blockFrames = static_cast<uint32_t>(frames);
        } else if (arg == "--time-signature") {
            if (!value(text))
                return false;
            const size_t slash = text.find('/');
            uint64_t num = 0;
            uint64_t denom = 0;
            if (slash == std::string::npos || !parseUnsigned(text.substr(0, slash), 64, num) ||
                !parseUnsigned(text.substr(slash + 1), 64, denom) || num == 0 || denom == 0 ||
                (denom & (denom - 1)) != 0)
                return bad("N/D with D a power of two, e.g. 6/8");
            options.transport.numerator = static_cast<uint16_t>(num);
            options.transport.denominator = static_cast<uint16_t>(denom);
        } else if (arg == "--loop") {
            if (!value(text))
                return false;
            const size_t colon = text.find(':');
            double start = 0.0;
            double end = 0.0;
            if (colon == std::string::npos || !parseNumber(text.substr(0, colon), start) ||
                !parseNumber(text.substr(colon + 1), end) || start < 0.0 || end <= start)
                return bad("START:END in beats with START < END");
            options.transport.loopActive = true;
            options.transport.loopStartBeats = start;
            options.transport.loopEndBeats = end;
        } else if (arg == "--param" || arg == "--mod") {
            ParamChange change;
            if (!value(text))
                return false;
            if (!parseChange(text, arg == "--mod", change))
                return bad("ID=VALUE or ID=VALUE@SECONDS");
            options.changes.push_back(change);
        } else if (!arg.empty() && arg[0] == '-') {
            error = "unknown option " + arg + " (see --help)";
            return false;
        } else if (options.pluginPath.empty()) {
            options.pluginPath = arg;
        } else {
            error = "only one plug-in file can be given (got " + options.pluginPath + " and " + arg + ")";
            return false;
        }
    }
    if (options.help || options.version)
        return true;
    if (options.pluginPath.empty()) {
        error = "no plug-in file given (see --help)";
        return false;
    }
    if (!options.screenshotPath.empty() && !options.editor) {
        error = "--screenshot needs --editor";
        return false;
    }
    if (!options.sessionPath.empty()) {
        // The session file describes the tracks; these would silently lose to it.
        for (const char* option : {"--list", "--plugin", "--input", "--output", "--seconds", "--sample-rate", "--block",
                                   "--tempo", "--time-signature", "--stopped", "--start-beat", "--loop", "--param",
                                   "--mod", "--load-state", "--save-state", "--track-name", "--track-color",
                                   "--location"}) {
            if (given.count(option)) {
                error = std::string(option) + " cannot be used with --session (the session file describes the tracks)";
                return false;
            }
        }
        return true;
    }
    if (options.loopMinutes > 0.0) {
        error = "--loop-minutes needs --session";
        return false;
    }
    if (!options.messagesPath.empty()) {
        error = "--messages needs --session";
        return false;
    }
    if (!options.list && options.pluginId.empty()) {
        error = "no --plugin ID given; --list shows the ids in " + options.pluginPath;
        return false;
    }
    return true;
}

}  // namespace tarnel::host
