/*
 * Turns the argument list into an Options. Small text parsers judge single values, OptionTable
 * ties them to CLI11 options, and parseCommandLine() runs the table and then checks the rules that
 * hold between options. Values are written into the caller's Options while the parse is going on,
 * so after a failure it may be partly filled. A bad value leaves the parse as an exception, which
 * parseCommandLine() turns into false and a message. The same table, built with another form of
 * --editor, also formats the help text.
 */
#include "tarnel-host/CommandLine.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>

namespace tarnel::host {

namespace {

// Takes the whole text or refuses it: strtod() has to stop at the terminator, so "1.5s" fails.
// strtod() also reads "inf" and "nan", which isfinite() turns away. `value` may have been
// overwritten even when the result is false.
bool parseNumber(const std::string& text, double& value)
{
    if (text.empty())
        return false;
    // strtod() sets errno on a range error but does not clear it on success, so a value left by an
    // earlier call would make a good number fail.
    errno = 0;
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return errno == 0 && *end == '\0' && std::isfinite(value);
}

// The digits are checked first because strtoull() would skip leading blanks and accept a sign,
// turning "-1" into a huge number. A number too big for 64 bits shows in errno, a smaller one is
// held against `max`. There is no lower limit: callers that cannot use 0 test for it themselves.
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
    // The limit leaves out UINT32_MAX, which is CLAP_INVALID_ID and so cannot name a parameter.
    // The value may be negative, the time may not.
    if (!parseUnsigned(text.substr(0, equals), UINT32_MAX - 1, id) || !parseNumber(value, change.value) ||
        !parseNumber(seconds, change.seconds) || change.seconds < 0.0)
        return false;
    change.paramId = static_cast<clap_id>(id);
    return true;
}

// The '#' in front is optional. The length and digit checks come before strtoul(), which would
// otherwise stop quietly at the first character that is no hex digit.
bool parseColor(const std::string& text, clap_color_t& color)
{
    std::string hex = !text.empty() && text[0] == '#' ? text.substr(1) : text;
    if (hex.size() != 6 || hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        return false;
    const unsigned long rgb = std::strtoul(hex.c_str(), nullptr, 16);
    // The order is alpha, red, green, blue, with alpha fully opaque. Each cast keeps the low eight
    // bits: "FF8000" becomes 255, 255, 128, 0.
    color = {255, static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8), static_cast<uint8_t>(rgb)};
    return true;
}

// Splits at every slash and wants exactly three parts with something in each, so "Song/Vox/Tune"
// passes while "Song//Tune" and "Song/Vox" fail. A name therefore cannot contain a slash itself.
// `location` is replaced as a whole, and only on success, running from the project down to the
// device.
bool parseLocation(const std::string& text, std::vector<LocationElement>& location)
{
    std::vector<std::string> parts;
    for (size_t start = 0;;) {
        const size_t slash = text.find('/', start);
        // For the last part `slash` is npos, and the huge length that results makes substr() run
        // to the end of the text.
        parts.push_back(text.substr(start, slash - start));
        if (slash == std::string::npos)
            break;
        start = slash + 1;
    }
    if (parts.size() != 3 || parts[0].empty() || parts[1].empty() || parts[2].empty())
        return false;
    location = {{CLAP_PROJECT_LOCATION_PROJECT, parts[0]},
                {CLAP_PROJECT_LOCATION_TRACK, parts[1]},
                {CLAP_PROJECT_LOCATION_DEVICE, parts[2]}};
    return true;
}

bool parseTimeSignature(const std::string& text, TransportSettings& transport)
{
    const size_t slash = text.find('/');
    uint64_t num = 0;
    uint64_t denom = 0;
    // A power of two shares no bit with the number below it: 8 & 7 is 0, while 6 & 5 is 4. Zero
    // would pass that test as well, so it is refused on its own. The limit of 64 on both numbers
    // means the casts to 16 bits below lose nothing.
    if (slash == std::string::npos || !parseUnsigned(text.substr(0, slash), 64, num) ||
        !parseUnsigned(text.substr(slash + 1), 64, denom) || num == 0 || denom == 0 || (denom & (denom - 1)) != 0)
        return false;
    transport.numerator = static_cast<uint16_t>(num);
    transport.denominator = static_cast<uint16_t>(denom);
    return true;
}

bool parseLoop(const std::string& text, TransportSettings& transport)
{
    const size_t colon = text.find(':');
    double start = 0.0;
    double end = 0.0;
    // Both ends are read into locals and checked before `transport` is touched, so a bad text
    // leaves the loop settings as they were. "0:8" passes; "4:4" fails because the loop would have
    // no length.
    if (colon == std::string::npos || !parseNumber(text.substr(0, colon), start) ||
        !parseNumber(text.substr(colon + 1), end) || start < 0.0 || end <= start)
        return false;
    transport.loopActive = true;
    transport.loopStartBeats = start;
    transport.loopEndBeats = end;
    return true;
}

// A number in [low, high]; `above` excludes low itself.
std::function<bool(const std::string&)> numberInto(double& target, double low, bool above, double high)
{
    // The closure keeps a reference to `target`, which has to live until the parse is over. With
    // low 0 and `above` set, "0" is refused and "0.1" taken; without `above`, "0" passes too.
    // HUGE_VAL as `high` means no upper limit, since parseNumber() lets only finite numbers
    // through.
    return [&target, low, above, high](const std::string& text) {
        double number = 0.0;
        if (!parseNumber(text, number) || number < low || (above && number == low) || number > high)
            return false;
        target = number;
        return true;
    };
}

// How --editor is read: a track's name in a session, on its own for one plug-in, either in the help.
enum class EditorSyntax { Flag, Track, Help };

const char* kUsage = R"(Usage: tarnel-host PLUGIN.clap --list
       tarnel-host PLUGIN.clap --plugin ID [options]
       tarnel-host PLUGIN.clap --session FILE.json [--offline] [--log FILE]
                   [--messages FILE] [--idle S] [--show-params]
                   [--editor TRACK [--screenshot FILE.png]] [--picture FILE.png]
                   [--content FILE.json] [--midi FILE.mid] [--stats]

A headless CLAP host: loads PLUGIN.clap, creates the plug-in ID, processes
audio through it and writes what came out. The main thread runs the plug-in's
timers, file descriptors and callbacks while a separate thread processes
blocks at real-time pace (or, with --offline, the main thread renders as fast
as it can). Options may be given as --name VALUE or --name=VALUE.
)";

const char* kFooter = R"(Sessions:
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

Editors:
Editors open in top-level X11 windows on the display DISPLAY names, titled
"<track> — <plug-in name>": the one --editor names, and any whose plug-in
asks to be shown (a bridge does on the host mod's "edit"). They close before
the plug-ins are deactivated.

CLAP rules:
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

// Our usage and description in place of the library's one-line usage, then the options by
// group with one blank line between groups.
class HelpFormatter : public CLI::Formatter {
public:
    // Replaces the library's layout completely and ignores the name and mode it is given. The
    // positional argument is printed by make_positionals(), so the groups keep only options that
    // have a dashed name, and a group left without options gets no heading.
    std::string make_help(const CLI::App* app, std::string, CLI::AppFormatMode) const override
    {
        std::string help = kUsage + make_positionals(app);
        for (const std::string& group : app->get_groups()) {
            const std::vector<const CLI::Option*> options = app->get_options(
                [&group](const CLI::Option* option) { return option->get_group() == group && option->nonpositional(); });
            if (!options.empty())
                help += make_group(group, false, options);
        }
        return help + "\n" + make_footer(app);
    }
};

// The options that only describe one plug-in's run; a session file describes its tracks instead.
const char* const kSingleRunOptions[] = {
    "--list",      "--plugin",     "--input", "--output", "--seconds",    "--sample-rate", "--block",
    "--tempo",     "--time-signature", "--stopped", "--start-beat", "--loop", "--param", "--mod",
    "--load-state", "--save-state", "--track-name", "--track-color", "--location"};

// The command line's options, reading into `options`. A value an option cannot take leaves its
// message in `problem` and stops the parse.
class OptionTable {
public:
    OptionTable(Options& options, EditorSyntax editor);

    CLI::App& app() { return app_; }
    const std::string& problem() const { return problem_; }
    // What the library reported, in the words tarnel-host uses.
    std::string explain(const CLI::ParseError& error) const;
    // The rules between options, and --param/--mod in the order given.
    bool finish(std::string& error);

private:
    // An option whose value `read` takes; false names it bad, expecting `expected`.
    CLI::Option* addValue(const std::string& name, const std::string& type, const std::string& help,
                          std::function<bool(const std::string&)> read, std::string expected);

    // Not owned: the callbacks write straight into it, so it has to outlive the table.
    Options& options_;
    CLI::App app_;
    // Filled by addValue()'s callback just before it throws; still empty when the library itself
    // found the error.
    std::string problem_;
    // Raw texts, one per occurrence. They are parsed in finish(), because the order between
    // --param and --mod is not visible from the two lists alone.
    std::vector<std::string> paramTexts_;
    std::vector<std::string> modTexts_;
    CLI::Option* plugin_ = nullptr;
    // Owned by app_. finish() compares these pointers with the parse order to tell --param and
    // --mod from the other options.
    CLI::Option* param_ = nullptr;
    CLI::Option* mod_ = nullptr;
    CLI::Option* editor_ = nullptr;
};

// `read` stores the value and judges it in one step, and `expected` completes the message when it
// says no. The callback runs during the parse, long after this call has returned, so it holds its
// own copies of the name, the reader and the wording.
CLI::Option* OptionTable::addValue(const std::string& name, const std::string& type, const std::string& help,
                                   std::function<bool(const std::string&)> read, std::string expected)
{
    auto take = [this, name, read = std::move(read), expected = std::move(expected)](const std::string& text) {
        if (!read(text)) {
            // The message is kept in the table as well as thrown, so explain() can return exactly
            // these words whatever text the exception ends up with.
            problem_ = "bad value for " + name + ": '" + text + "' (expected " + expected + ")";
            throw CLI::ValidationError(problem_);
        }
    };
    // With TakeLast a repeated option hands only its last value to the callback: after "--tempo 90
    // --tempo 100" the tempo is 100, and the 90 is never looked at.
    return app_.add_option_function<std::string>(name, std::move(take), help)
        ->type_name(type)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
}

// Registers every option; nothing is read until the app parses. The options and their callbacks
// hold references into `o`, and the order of the calls here is the order in which the help lists
// them.
OptionTable::OptionTable(Options& o, EditorSyntax editor) : options_(o), app_("", "tarnel-host")
{
    auto formatter = std::make_shared<HelpFormatter>();
    formatter->column_width(28);
    formatter->label("Positionals", "Arguments");
    app_.formatter(formatter);
    // Unknown options and a second file are reported in our words after the parse.
    app_.allow_extras();
    // Called without a name, this removes the library's own help flag, which would end the parse
    // with an exception. --help is added below as an ordinary flag, and parseCommandLine() looks
    // at it afterwards.
    app_.set_help_flag();

    // For texts stored as they come; a value that has to pass a test goes through addValue()
    // instead.
    auto text = [this](const char* name, std::string& target, const char* type, const char* help) {
        return app_.add_option(name, target, help)->type_name(type)->multi_option_policy(
            CLI::MultiOptionPolicy::TakeLast);
    };
    // Makes a reader for addValue() that refuses an empty name. The checks after the parse take an
    // empty path to mean that the option was not given, so an empty value would otherwise slip
    // past them.
    auto fileName = [](std::string& target) {
        return [&target](const std::string& value) {
            target = value;
            return !value.empty();
        };
    };

    plugin_ = app_.add_option("PLUGIN.clap", o.pluginPath, "the CLAP file; a name without a folder is a file here")
                  ->type_name("");

    // The group set here applies to each option added from now on, until the next such call, so
    // the place where an option is added decides its heading in the help.
    app_.option_defaults()->group("Plug-in");
    app_.add_flag("--list", o.list, "print the plug-ins of the file: id, name, vendor,\nversion, features, "
                                    "description (tab-separated),\nthen exit");
    text("--plugin", o.pluginId, "ID", "the plug-in to create");
    text("--load-state", o.loadStatePath, "FILE", "load the plug-in's state from FILE before activating");
    text("--save-state", o.saveStatePath, "FILE", "save the plug-in's state to FILE after rendering");
    // One value per occurrence; finish() reads them in the order given.
    param_ = app_.add_option("--param", paramTexts_, "set a parameter to VALUE at S seconds (default 0);\nrepeatable")
                 ->type_name("ID=VALUE[@S]")
                 ->allow_extra_args(false);
    // An option that fills a vector would by default go on taking the arguments behind it, the
    // plug-in file among them. One value per occurrence prevents that for --param and --mod, and
    // keeps the texts in step with the parse order that finish() relies on.
    mod_ = app_.add_option("--mod", modTexts_, "modulate a parameter by AMOUNT from S seconds on;\nrepeatable")
               ->type_name("ID=AMOUNT[@S]")
               ->allow_extra_args(false);
    addValue("--track-name", "NAME", "track name the plug-in can ask for",
             [&o](const std::string& value) {
                 o.track.name = value;
                 return true;
             },
             "a name");
    addValue("--track-color", "RRGGBB", "track colour the plug-in can ask for",
             [&o](const std::string& value) {
                 clap_color_t color{};
                 if (!parseColor(value, color))
                     return false;
                 o.track.color = color;
                 return true;
             },
             "six hex digits RRGGBB");
    addValue("--location", "PROJECT/TRACK/DEVICE", "tell the plug-in where it sits in the project",
             [&o](const std::string& value) { return parseLocation(value, o.location); }, "PROJECT/TRACK/DEVICE");
    app_.add_flag("--show-params", o.showParams, "after rendering, print every parameter: id, name,\nflags, range, "
                                                 "default, value and value text");

    app_.option_defaults()->group("Audio");
    text("--input", o.inputPath, "FILE", "audio to feed the main input (default: silence)");
    text("--output", o.outputPath, "FILE", "write the main output as a 32-bit float WAV file");
    addValue("--seconds", "S", "how long to render (default: the input's length,\nor 1 second without input)",
             numberInto(o.seconds, 0.0, true, 24 * 3600.0), "seconds above 0, at most 86400");
    addValue("--sample-rate", "HZ", "default: the input's rate, or 48000", numberInto(o.sampleRate, 0.0, true, 768000.0),
             "a rate above 0, at most 768000");
    addValue("--block", "FRAMES", "frames per process call (default 256)",
             [&o](const std::string& value) {
                 uint64_t frames = 0;
                 // parseUnsigned() knows only an upper limit, so an empty block is refused here.
                 if (!parseUnsigned(value, 65536, frames) || frames == 0)
                     return false;
                 o.blockFrames = static_cast<uint32_t>(frames);
                 return true;
             },
             "frames from 1 to 65536");
    app_.add_flag("--offline", o.offline, "render on the main thread as fast as possible,\nwith the plug-in's "
                                          "render mode set to offline");
    app_.add_flag("--stats", o.stats, "after rendering, print one line of its figures:\n\"render: N blocks in real "
                                      "time, M missed\ntheir deadline; ...\" (a block is missed when it\nends after "
                                      "the one before it has played),\naudio and wall time, the longest block, "
                                      "and the\nmain-thread callbacks the plug-ins requested");
    addValue("--idle", "S", "keep the main loop running S seconds after\nrendering (timers, fds, callbacks)",
             numberInto(o.idleSeconds, 0.0, false, 3600.0), "seconds from 0 to 3600");
    text("--log", o.logPath, "FILE", "record everything the plug-in asked the host for\n(with a session: each line "
                                     "starts with the track\nname, and \"link:\" lines tell the socket's traffic)");

    app_.option_defaults()->group("Transport");
    addValue("--tempo", "BPM", "transport tempo (default 120)",
             numberInto(o.transport.tempo, 0.0, true, HUGE_VAL), "a tempo above 0");
    addValue("--time-signature", "N/D", "default 4/4",
             [&o](const std::string& value) { return parseTimeSignature(value, o.transport); },
             "N/D with D a power of two, e.g. 6/8");
    // The flag switches a setting off, which is why it uses a callback and not a bound bool.
    app_.add_flag_callback("--stopped", [&o] { o.transport.playing = false; },
                           "start with the transport stopped (default: playing)");
    addValue("--start-beat", "B", "where the transport starts (default 0)",
             numberInto(o.transport.startBeats, 0.0, false, HUGE_VAL), "a beat from 0 on");
    addValue("--loop", "START:END", "loop region in beats, looping on",
             [&o](const std::string& value) { return parseLoop(value, o.transport); },
             "START:END in beats with START < END");

    app_.option_defaults()->group("Session");
    text("--session", o.sessionPath, "FILE", "play the session FILE (see Sessions below)");
    text("--messages", o.messagesPath, "FILE", "with --session: every line a bridge sent, as\n\"TRACK<tab>LINE\" "
                                               "(TRACK empty before its hello)");
    // Zero has to be refused, because parseCommandLine() reads a loopMinutes of 0 as the option
    // not being in use. The upper limit, 7 * 24 * 60, is a week: 10080 minutes.
    addValue("--loop-minutes", "M", "with --session: render it again and again for M\nminutes in this one process, "
                                    "print resident\nmemory and open descriptors every minute, and\nfail when a "
                                    "loop's outputs, states, bounces or\ncaptures differ from the first loop's",
             numberInto(o.loopMinutes, 0.0, true, 7 * 24 * 60.0), "minutes above 0, at most 10080");
    addValue("--picture", "FILE.png", "after the render, draw the session: one row per\ntrack with its clips (name, "
                                      "fades and gain as\ntheir level, the lane each played on) above the\nwaveform "
                                      "of the track's output, on a time axis",
             fileName(o.picturePath), "a file name");
    addValue("--content", "FILE.json", "with --session: after the render, ask every\nbridge for its clips' content "
                                       "(notes, tempo,\nbar and key signatures, chords, tuning) and write\nit as "
                                       "{\"tracks\": [{\"name\", \"results\"}]}",
             fileName(o.contentPath), "a file name");
    addValue("--midi", "FILE.mid", "with --session: after the render, the notes of\nevery track's clips as a "
                                   "Standard MIDI File, one\nMIDI track per track, timed by the session's\ntempo map",
             fileName(o.midiPath), "a file name");

    app_.option_defaults()->group("Editor");
    const char* editorHelp = "open the plug-in's editor (clap.gui, X11) in a\nwindow before rendering; with "
                             "--session, the\neditor of the track named TRACK";
    // Whether --editor takes a value has to be settled when it is registered, before anything is
    // parsed, so the caller passes the form in.
    switch (editor) {
    case EditorSyntax::Flag:
        editor_ = app_.add_flag("--editor", o.editor, editorHelp);
        break;
    case EditorSyntax::Track:
        editor_ = text("--editor", o.editorTrack, "TRACK", editorHelp);
        break;
    case EditorSyntax::Help:
        // Between zero and one value lets a single help entry show both uses. Only helpText() asks
        // for this form, and it does not parse.
        editor_ = app_.add_option("--editor", o.editorTrack, editorHelp)->expected(0, 1)->type_name("[TRACK]");
        break;
    }
    addValue("--screenshot", "FILE.png", "with --editor: after rendering and --idle, write\na picture of the "
                                         "editor's window as a PNG file;\nthe window is raised when the render "
                                         "ends, and\n--idle (0.5 is plenty) gives the editor time to\ndraw before "
                                         "the picture is taken",
             fileName(o.screenshotPath), "a file name");

    app_.option_defaults()->group("Host habits");
    app_.add_flag("--ignore-request-callback", o.habits.ignoreCallbackRequests,
                  "take request_callback and never call on_main_thread,\nas some older hosts do");
    app_.add_flag("--skip-stop-processing", o.habits.skipStopProcessing,
                  "deactivate without calling stop_processing first,\nas some older hosts do");

    app_.option_defaults()->group("Other");
    app_.add_flag("--help,-h", o.help, "show this text");
    app_.add_flag("--version", o.version, "print the version and exit");

    app_.footer(kFooter);
}

// Chooses the words for a failed parse: the message addValue() left, if there is one, then a short
// text for a missing value, and the library's own text for the rest.
std::string OptionTable::explain(const CLI::ParseError& error) const
{
    if (!problem_.empty())
        return problem_;
    const std::string what = error.what();
    if (dynamic_cast<const CLI::ArgumentMismatch*>(&error) != nullptr) {
        // The exception names the option only inside its text, so each known name is tried as the
        // beginning of it. The ": " belongs to the comparison: without it, --loop would also match
        // a message about --loop-minutes.
        for (const CLI::Option* option : app_.get_options()) {
            const std::string name = option->get_name();
            if (what.rfind(name + ": ", 0) == 0)
                return name + " needs a value";
        }
    }
    return what;
}

// Runs once, after a parse that succeeded; it appends to the changes, so a second call on the same
// Options would add to what is there. It stops at the first problem, with the reason in `error`.
bool OptionTable::finish(std::string& error)
{
    // Left over: unknown options, and files beyond the first ("--" makes the rest files).
    bool filesOnly = false;
    for (const std::string& extra : app_.remaining()) {
        if (extra == "--" && !filesOnly) {
            filesOnly = true;
            continue;
        }
        // A lone "-" counts as a file, as does everything after "--", even with a dash in front.
        // The value is cut off for the message, so "--foo=3" is reported as --foo.
        if (!filesOnly && extra.size() > 1 && extra[0] == '-')
            error = "unknown option " + extra.substr(0, extra.find('=')) + " (see --help)";
        else
            error = "only one plug-in file can be given (got " + options_.pluginPath + " and " + extra + ")";
        return false;
    }
    // The form with a track name is registered with TakeLast, so a second --editor would quietly
    // replace the first track; counting the occurrences refuses it instead.
    if (editor_->count() > 1) {
        error = "--editor can be given only once";
        return false;
    }
    // The form with a track name fills editorTrack but not this flag. Setting it from the count
    // lets later checks, such as the one for --screenshot, ignore which form was used.
    options_.editor = options_.editor || editor_->count() > 0;

    // Each occurrence's text was kept in order per option; the parse order interleaves them.
    std::map<const CLI::Option*, size_t> taken;
    for (const CLI::Option* option : app_.parse_order()) {
        if (option != param_ && option != mod_)
            continue;
        const bool modulation = option == mod_;
        // `taken` starts at 0 for each option and steps through that option's own list. For
        // "--param 1=0.5 --mod 2=0.1 --param 1=0.7" the lists are {1=0.5, 1=0.7} and {2=0.1}, and
        // the changes come out as 1=0.5, 2=0.1, 1=0.7, just as typed.
        const std::string& text = (modulation ? modTexts_ : paramTexts_)[taken[option]++];
        ParamChange change;
        if (!parseChange(text, modulation, change)) {
            error = "bad value for " + option->get_name() + ": '" + text + "' (expected ID=VALUE or ID=VALUE@SECONDS)";
            return false;
        }
        options_.changes.push_back(change);
    }
    return true;
}

}  // namespace

std::string helpText()
{
    Options options;
    // Built only to be formatted. It refers to `options`, which therefore has to be declared
    // before it and be destroyed after it.
    OptionTable table(options, EditorSyntax::Help);
    return table.app().help();
}

bool parseCommandLine(const std::vector<std::string>& args, Options& options, std::string& error)
{
    // In a session --editor names a track; for the single plug-in it stands alone.
    const bool session = std::any_of(args.begin(), args.end(), [](const std::string& arg) {
        // The raw arguments are searched because the table needs the answer before it can parse
        // them. Both spellings count, and the '=' in the prefix keeps a longer option name that
        // merely starts with --session from matching.
        return arg == "--session" || arg.rfind("--session=", 0) == 0;
    });
    OptionTable table(options, session ? EditorSyntax::Track : EditorSyntax::Flag);
    CLI::App& app = table.app();
    try {
        // The library takes the arguments last first.
        std::vector<std::string> reversed(args.rbegin(), args.rend());
        app.parse(reversed);
    } catch (const CLI::ParseError& parseError) {
        error = table.explain(parseError);
        return false;
    }
    if (!table.finish(error))
        return false;
    // --help and --version need no plug-in file, so they return before the checks for a complete
    // command line. Errors found up to here still win: "--help --block 0" fails because of the
    // block size.
    if (options.help || options.version)
        return true;
    if (options.pluginPath.empty()) {
        error = "no plug-in file given (see --help)";
        return false;
    }
    // This check and the next one also matter to sessions or depend on there being none, so they
    // stand before the session branch, which returns early.
    if (!options.screenshotPath.empty() && !options.editor) {
        error = "--screenshot needs --editor";
        return false;
    }
    if ((!options.contentPath.empty() || !options.midiPath.empty()) && options.sessionPath.empty()) {
        error = std::string(options.contentPath.empty() ? "--midi" : "--content") +
                " needs --session (the host mod asks the bridges for their clips' content)";
        return false;
    }
    if (!options.sessionPath.empty()) {
        // The session file describes the tracks; these would silently lose to it.
        for (const char* option : kSingleRunOptions) {
            // What counts is that the option was given, not its value, so "--tempo 120" is refused
            // although it only repeats the default. count() throws for a name the app does not
            // know, and this is outside the try above, so each entry of kSingleRunOptions has to
            // be registered in OptionTable.
            if (app.count(option) > 0) {
                error = std::string(option) + " cannot be used with --session (the session file describes the tracks)";
                return false;
            }
        }
        // A session needs no --plugin, and the checks below hold for a single plug-in only.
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
    // --list ends after printing the file's plug-ins, so it is the one single run that can do
    // without an id.
    if (!options.list && options.pluginId.empty()) {
        error = "no --plugin ID given; --list shows the ids in " + options.pluginPath;
        return false;
    }
    return true;
}

}  // namespace tarnel::host
