/*
 * Carries out one run of the host. runSession settles a SessionSpec, opens the log and the plug-in
 * library, then lists the plug-ins or calls runTracks, directly or through soak. A single plug-in
 * from the command line becomes a one-track spec, so both kinds of run share one path. runTracks
 * reads the inputs first, because the engine's rate and length can come from them, then creates,
 * activates, renders, deactivates, saves and destroys the tracks in that order. Failures that rule
 * out going on return at once; others collect in `problems` and make the result false at the end.
 */
#include "tarnel-host/Session.h"

#include <chrono>
#include <cmath>
#include <cstdio>

#include "common/RuntimePaths.h"
#include "ipc/Messages.h"
#include "tarnel-host/AudioEngine.h"
#include "tarnel-host/ClapLibrary.h"
#include "tarnel-host/Desktop.h"
#include "tarnel-host/Editors.h"
#include "tarnel-host/HostMod.h"
#include "tarnel-host/MidiFile.h"
#include "tarnel-host/Picture.h"
#include "tarnel-host/SessionContent.h"
#include "tarnel-host/MainLoop.h"
#include "tarnel-host/Render.h"
#include "tarnel-host/RequestLog.h"
#include "tarnel-host/Soak.h"
#include "tarnel-host/SessionFile.h"
#include "tarnel-host/StateFile.h"
#include "tarnel-host/Track.h"
#include "tarnel-host/WavIo.h"
#include "tarnel-host/XConnection.h"

namespace tarnel::host {

namespace {

// How long the bridges may take to say hello and analyse their clips before
// rendering, and to answer bounce requests after it.
constexpr std::chrono::seconds kReadyTimeout{30};
// How long an offline render waits for a bridge to read what was sent to it.
constexpr std::chrono::milliseconds kSettleTimeout{5000};
constexpr std::chrono::seconds kBounceTimeout{60};
// Content answers for --content and --midi; a picture alone waits less and
// draws without the notes of a bridge that does not answer.
constexpr std::chrono::seconds kContentTimeout{30};
constexpr std::chrono::seconds kPictureContentTimeout{5};

// While it exists, the X errors of plug-ins' own connections (their editors')
// are request log lines and warnings, and the run goes on.
class PluginXErrors {
public:
    // The reporter keeps a reference to the log, so the log has to outlive this object. runSession
    // declares the log first, and locals are destroyed in reverse order.
    explicit PluginXErrors(RequestLog& log)
    {
        setPluginErrorReporter([&log](const std::string& text) {
            log.write("x11 error on a plug-in's connection: " + text);
            std::fprintf(stderr, "tarnel-host: warning: X error on a plug-in's connection: %s\n", text.c_str());
        });
    }
    ~PluginXErrors() { setPluginErrorReporter({}); }
    // A copy's destructor would clear the reporter while the first object still counts on it.
    PluginXErrors(const PluginXErrors&) = delete;
    PluginXErrors& operator=(const PluginXErrors&) = delete;
};

// Writes one line per plug-in with six fields separated by tabs, the features sharing the fifth.
void listPlugins(const ClapLibrary& library, std::ostream& out)
{
    for (const PluginDescription& plugin : library.describe()) {
        std::string features;
        // No space is added while `features` is still empty, so "instrument" and "stereo" give
        // "instrument stereo" without a space at either end.
        for (const std::string& feature : plugin.features)
            features += (features.empty() ? "" : " ") + feature;
        out << plugin.id << '\t' << plugin.name << '\t' << plugin.vendor << '\t' << plugin.version << '\t'
            << features << '\t' << plugin.description << '\n';
    }
}

// One line per parameter, as the plug-in reports it after the render:
// "param ID NAME flags=0x.. range=MIN..MAX default=D value=V text=T",
// after "NAME: " in a session.
void showParams(const Track& track, std::ostream& out)
{
    const PluginInstance& instance = *track.instance;
    // The params extension is optional in CLAP: a plug-in without it prints nothing, and that is
    // no error.
    const auto* params = instance.extension<clap_plugin_params_t>(CLAP_EXT_PARAMS);
    if (!params)
        return;
    const std::string prefix = track.spec.name.empty() ? "" : track.spec.name + ": ";
    const uint32_t count = params->count(instance.plugin());
    for (uint32_t i = 0; i < count; ++i) {
        clap_param_info_t info{};
        if (!params->get_info(instance.plugin(), i, &info))
            continue;
        double value = 0.0;
        // Values are asked for by the parameter's id, not by the index i; CLAP lets the two
        // differ.
        const bool haveValue = params->get_value(instance.plugin(), info.id, &value);
        char text[256] = "";
        // A failed conversion may leave something in the buffer, so the text is emptied again. It
        // also stays empty when there is no value to convert.
        if (!haveValue || !params->value_to_text(instance.plugin(), info.id, value, text, sizeof(text)))
            text[0] = '\0';
        // Stays "?" when the plug-in gives no value. Otherwise 17 significant digits are enough to
        // read back the same double: 0.1 prints as 0.10000000000000001.
        char shown[32] = "?";
        if (haveValue)
            std::snprintf(shown, sizeof(shown), "%.17g", value);
        char line[1024];
        std::snprintf(line, sizeof(line), "param %u %s flags=0x%x range=%.17g..%.17g default=%.17g value=%s text=%s",
                      info.id, info.name, info.flags, info.min_value, info.max_value, info.default_value, shown,
                      text);
        out << prefix << line << '\n';
    }
}

// The command line's single plug-in as a session of one track.
SessionSpec singleTrackSession(const Options& options)
{
    SessionSpec spec;
    spec.sampleRate = options.sampleRate;
    spec.blockFrames = options.blockFrames;
    spec.seconds = options.seconds;
    spec.transport = options.transport;
    // The track's name is left empty, which showParams and prepareInputs take as the sign to print
    // no track prefix.
    TrackSpec track;
    track.pluginId = options.pluginId;
    track.info = options.track;
    track.location = options.location;
    track.inputPath = options.inputPath;
    track.outputPath = options.outputPath;
    track.loadStatePath = options.loadStatePath;
    track.saveStatePath = options.saveStatePath;
    track.changes = options.changes;
    spec.tracks.push_back(std::move(track));
    return spec;
}

// Reads every track's input and settles the sample rate and the length.
bool prepareInputs(const SessionSpec& spec, std::vector<AudioData>& inputs, EngineSettings& settings,
                   std::string& error)
{
    // Inputs and tracks share their index. A track without an input file keeps its empty entry,
    // which runTracks recognises by the missing channels.
    inputs.resize(spec.tracks.size());
    settings.sampleRate = spec.sampleRate;
    int64_t longest = 0;
    for (size_t i = 0; i < spec.tracks.size(); ++i) {
        const TrackSpec& track = spec.tracks[i];
        if (track.inputPath.empty())
            continue;
        if (!readAudioFile(track.inputPath, inputs[i], error)) {
            error = (track.name.empty() ? "" : "track '" + track.name + "': ") + error;
            return false;
        }
        // Without a rate in the spec, the first input sets it. Inputs of 44100 and then 48000 Hz
        // settle on 44100, and the loop below refuses the second.
        if (settings.sampleRate <= 0.0)
            settings.sampleRate = inputs[i].sampleRate;
        longest = std::max(longest, inputs[i].frames());
    }
    if (settings.sampleRate <= 0.0)
        settings.sampleRate = 48000.0;
    for (size_t i = 0; i < spec.tracks.size(); ++i) {
        const AudioData& input = inputs[i];
        // Entries without a file have no rate to compare. The others must match exactly, since
        // samples played at another rate would change in speed and pitch.
        if (input.sampleRate > 0.0 && input.sampleRate != settings.sampleRate) {
            const TrackSpec& track = spec.tracks[i];
            error = (track.name.empty() ? "" : "track '" + track.name + "': ") + "the input " + track.inputPath +
                    " has " + std::to_string(static_cast<long>(input.sampleRate)) + " Hz but the host runs at " +
                    std::to_string(static_cast<long>(settings.sampleRate)) + " Hz; this host does not resample";
            return false;
        }
    }
    settings.blockFrames = spec.blockFrames;
    // A length in the spec wins, and a negative one means none was given. Then the longest input
    // decides, and with no input one second is rendered. At 48000 Hz, 2.5 s gives 120000 frames.
    settings.totalFrames = spec.seconds >= 0.0 ? std::llround(spec.seconds * settings.sampleRate)
                           : longest > 0      ? longest
                                              : std::llround(settings.sampleRate);
    return true;
}

// Creates the track's plug-in and gets it ready to activate: location, state, render mode.
bool createPlugin(const ClapLibrary& library, Track& track, bool offline, std::string& error)
{
    HostContext& context = *track.context;
    track.instance = PluginInstance::create(library, context, track.spec.pluginId, error);
    if (!track.instance)
        return false;
    PluginInstance& instance = *track.instance;
    // The context learns its plug-in before the gui, location and state calls below, during which
    // a plug-in may call back into its host.
    context.setPlugin(instance.plugin());
    // This only records a line for the log; a plug-in without the gui extension leaves none. The
    // `false` asks about an embedded window, not a floating one.
    if (const auto* gui = instance.extension<clap_plugin_gui_t>(CLAP_EXT_GUI))
        context.record(std::string("plug-in gui x11 ") +
                       (gui->is_api_supported(instance.plugin(), CLAP_WINDOW_API_X11, false) ? "supported"
                                                                                               : "not supported"));
    if (!track.spec.location.empty())
        instance.setProjectLocation(track.spec.location);
    if (!track.spec.loadStatePath.empty()) {
        if (!loadStateFile(instance.plugin(), instance.extension<clap_plugin_state_t>(CLAP_EXT_STATE),
                           track.spec.loadStatePath, error))
            return false;
        context.record("state loaded from " + track.spec.loadStatePath);
    }
    return instance.setRenderMode(offline ? CLAP_RENDER_OFFLINE : CLAP_RENDER_REALTIME, error);
}

// What remains once the render is over: states and outputs.
bool saveResults(Track& track, std::ostream& out, bool showParameters, std::string& error)
{
    PluginInstance& instance = *track.instance;
    if (!track.spec.saveStatePath.empty()) {
        // The first failure ends the function: if the state cannot be saved, this track's
        // parameters are not printed and its WAV file is not written, and runTracks stops before
        // the next track.
        if (!saveStateFile(instance.plugin(), instance.extension<clap_plugin_state_t>(CLAP_EXT_STATE),
                           track.spec.saveStatePath, error))
            return false;
        track.context->record("state saved to " + track.spec.saveStatePath);
    }
    if (showParameters)
        showParams(track, out);
    if (!track.spec.outputPath.empty()) {
        // A plug-in without output channels is an error only when a file was asked for.
        if (track.processor->output().channels.empty()) {
            error = "the plug-in has no audio output, so there is nothing to write to " + track.spec.outputPath;
            return false;
        }
        if (!writeWavFile(track.spec.outputPath, track.processor->output(), error))
            return false;
    }
    return true;
}

// The track whose editor --editor opens: the named one in a session, else the only one.
bool findEditorTrack(const SessionSpec& spec, const Options& options, size_t& index, std::string& error)
{
    if (options.sessionPath.empty()) {
        index = 0;
        return true;
    }
    // The loop counts with `index` itself, so a match leaves it on the right track. Without one it
    // ends at tracks.size(), and the false return keeps the caller from using it.
    for (index = 0; index < spec.tracks.size(); ++index)
        if (spec.tracks[index].name == options.editorTrack)
            return true;
    error = "--editor: the session has no track named '" + options.editorTrack + "'";
    return false;
}

// The order of the locals matters on every early return, because they are destroyed in reverse:
// the render goes before the editors, the editors before the tracks, the tracks before hostMod,
// and hostMod before the loop.
bool runTracks(const ClapLibrary& library, const SessionSpec& spec, const Options& options, RequestLog& log,
               std::ostream& out, std::string& error)
{
    size_t editorTrack = 0;
    // Checked first, so that a misspelt track name fails before any input is read or plug-in
    // created.
    if (options.editor && !findEditorTrack(spec, options, editorTrack, error))
        return false;
    std::vector<AudioData> inputs;
    EngineSettings settings;
    if (!prepareInputs(spec, inputs, settings, error))
        return false;

    MainLoop loop;
    Transport transport(spec.transport, settings.sampleRate);
    // Listening before any bridge exists, so none has to wait for its next connection attempt.
    std::unique_ptr<HostMod> hostMod;
    if (spec.hostMod) {
        // The bridges' socket is placed in this directory, so it has to exist before start().
        if (!createRuntimeDir(error))
            return false;
        hostMod = std::make_unique<HostMod>(spec, settings.sampleRate, log);
        if (!hostMod->start(runtimeDir() + "/bridge.sock", options.messagesPath, error))
            return false;
    }

    TrackSet tracks(loop);
    for (size_t i = 0; i < spec.tracks.size(); ++i) {
        // A copy, because the channel count may change below while the caller's spec stays as it
        // is for another run.
        TrackSpec trackSpec = spec.tracks[i];
        // A track with an input takes its channel count from the file; one without keeps the count
        // from the spec.
        if (!inputs[i].channels.empty())
            trackSpec.info.channelCount = static_cast<int32_t>(inputs[i].channels.size());
        Track& track = tracks.add(std::move(trackSpec), log, spec.transport.startBeats, spec.hostMod, options.habits);
        // Moved only now, after the channel count was read from it. From here the track holds the
        // audio.
        track.input = std::move(inputs[i]);
        track.context->setTransport(&transport);
        // Reads the changes from track.spec, as trackSpec was moved from above.
        track.automation = std::make_unique<Automation>(track.spec.changes, settings.sampleRate);
        if (!createPlugin(library, track, options.offline, error)) {
            error = track.errorPrefix() + error;
            return false;
        }
    }

    AudioEngine engine(settings, transport);
    for (const auto& track : tracks.all()) {
        // Read just before activation. CLAP does not let a plug-in change its port layout while it
        // is active, so these counts hold for the whole render.
        const TrackChannels channels{track->instance->mainChannels(true), track->instance->mainChannels(false)};
        // Blocks may have 1 to blockFrames frames, which leaves room for a short last one: 1000
        // frames in blocks of 256 end with 232.
        if (!track->instance->activate(settings.sampleRate, 1, settings.blockFrames, error)) {
            error = track->errorPrefix() + error;
            return false;
        }
        // The track only points at the processor that addTrack returns, and uses it until its
        // output is saved and drawn, so the engine has to stay alive that long.
        track->processor = &engine.addTrack(track->instance->plugin(), *track->context, channels, track->input,
                                            *track->automation);
    }

    // Failures of what the session asks along the way, reported at the end
    // once everything rendered is saved.
    std::vector<std::string> problems;
    Editors editors(loop, tracks.all());
    if (options.editor) {
        Track& track = *tracks.all()[editorTrack];
        if (!editors.open(track, error)) {
            error = track.errorPrefix() + "cannot open the plug-in's editor: " + error;
            return false;
        }
    }
    if (hostMod)
        hostMod->setEditorHandler([&](size_t index, const EditorAction& action) {
            // The index follows the order of the session's tracks, in which they were added above.
            // An editor that fails here is noted in `problems`, and the render goes on.
            Track& track = *tracks.all()[index];
            std::string failure;
            if (!editors.apply(track, action, failure))
                problems.push_back(track.errorPrefix() + "cannot open the plug-in's editor: " + failure);
        });

    const bool offline = options.offline;
    // A negative frame count means that no render position applies: messages and editors are
    // served, but no command is sent and nothing settles. The captured references stay valid
    // because hostMod, editors and loop are declared before the render.
    Render::Chores chores = [&hostMod, &editors, &loop, offline](int64_t renderedFrames) {
        if (hostMod) {
            hostMod->serve();
            if (renderedFrames >= 0)
                hostMod->sendDueCommands(renderedFrames);
            // Offline, time waits for the bridges: what was sent now is applied before the next block.
            if (offline && renderedFrames >= 0)
                hostMod->settle(kSettleTimeout, [&loop] { loop.runOnce(std::chrono::milliseconds(1)); });
        }
        editors.serve();
    };
    Render render(loop, engine, tracks.all(), options.offline, chores);

    if (hostMod) {
        // Failed comes with its reason already in `error`, while for TimedOut the message is made
        // here. Running out of time is fatal at this point, unlike in the waits after the render,
        // since nothing has been rendered that would be worth saving.
        const Render::Wait wait = render.serveUntil([&] { return hostMod->ready(); }, kReadyTimeout, error);
        if (wait == Render::Wait::Failed)
            return false;
        if (wait == Render::Wait::TimedOut) {
            error = "the bridges were not ready after " + std::to_string(kReadyTimeout.count()) +
                    " s: " + hostMod->whyNotReady();
            return false;
        }
    }
    if (!render.run(error))
        return false;
    if (options.stats)
        out << render.statistics() << '\n';
    if (hostMod) {
        const Render::Wait wait = render.serveUntil([&] { return hostMod->bouncesAnswered(); }, kBounceTimeout, error);
        if (wait == Render::Wait::Failed)
            return false;
        // The audio exists by now, so a missing answer is only noted, and the states and outputs
        // are still saved.
        if (wait == Render::Wait::TimedOut)
            problems.push_back("no answer within " + std::to_string(kBounceTimeout.count()) +
                               " s to the bounce requests " + hostMod->unansweredBounces());
    }
    // Raised before the idle time, which lets the editor draw what comes to light.
    if (!options.screenshotPath.empty())
        editors.raise(*tracks.all()[editorTrack]);
    // 1.5 idle seconds become 1500 ms; zero or less skips the wait.
    if (options.idleSeconds > 0.0 &&
        !render.idle(std::chrono::milliseconds(std::llround(options.idleSeconds * 1000.0)), error))
        return false;
    // What the bridges found in their clips, asked while they still run.
    const bool contentNeeded = !options.contentPath.empty() || !options.midiPath.empty();
    if (hostMod && (contentNeeded || !options.picturePath.empty())) {
        hostMod->requestContent();
        const auto timeout = contentNeeded ? kContentTimeout : kPictureContentTimeout;
        const Render::Wait wait = render.serveUntil([&] { return hostMod->contentAnswered(); }, timeout, error);
        if (wait == Render::Wait::Failed)
            return false;
        if (wait == Render::Wait::TimedOut && contentNeeded)
            problems.push_back("no answer within " + std::to_string(timeout.count()) +
                               " s to the content requests");
    }
    // Failed blocks give a warning on stderr and are not added to `problems`, so they alone do not
    // make the run fail.
    for (const auto& track : tracks.all())
        if (track->processor->errorBlocks() > 0)
            std::fprintf(stderr, "tarnel-host: warning: %s%zu blocks failed to process and are silent in the output\n",
                         track->errorPrefix().c_str(), track->processor->errorBlocks());

    if (!options.screenshotPath.empty()) {
        Track& track = *tracks.all()[editorTrack];
        std::string failure;
        // Taken before closeAll() below, while the editor is still there to be captured.
        if (!editors.screenshot(track, options.screenshotPath, failure))
            problems.push_back(track.errorPrefix() + failure);
    }
    // A plug-in's gui goes before the plug-in is deactivated.
    editors.closeAll();
    for (const auto& track : tracks.all())
        track->instance->deactivate();
    // The main-thread flush is only allowed once deactivated; deliver what the plug-ins still hold.
    render.serve(error);
    for (const auto& track : tracks.all()) {
        if (!saveResults(*track, out, options.showParams, error)) {
            error = track->errorPrefix() + error;
            return false;
        }
    }
    if (hostMod && !options.contentPath.empty()) {
        // Each of the optional files has its own `failure` text, so one that cannot be written
        // does not stop the others.
        std::string failure;
        if (writeContentFile(options.contentPath, spec, *hostMod, failure))
            out << "content: " << options.contentPath << '\n';
        else
            problems.push_back(failure);
    }
    if (hostMod && !options.midiPath.empty()) {
        std::string failure;
        int leftOut = 0;
        if (writeMidiFile(options.midiPath, midiTracks(spec, *hostMod), tempoEntriesOf(sessionTimeline(spec)), leftOut,
                          failure)) {
            out << "midi: " << options.midiPath;
            // Notes left out are mentioned beside the path but do not count as a problem.
            if (leftOut > 0)
                out << " (" << leftOut << " notes without a key MIDI has, or before the song's start, left out)";
            out << '\n';
        } else {
            problems.push_back(failure);
        }
    }
    if (!options.picturePath.empty()) {
        std::vector<PictureTrack> rows;
        for (size_t i = 0; i < tracks.all().size(); ++i) {
            Track& track = *tracks.all()[i];
            // The row points at the processor's output instead of copying it, so the picture has
            // to be drawn before destroyAll().
            PictureTrack row{track.spec.name, {}, &track.processor->output(), {}};
            if (hostMod)
                row.notes = clipNotes(hostMod->contentOf(i));
            // The host mod is asked first because a "clips" command may have replaced the clips
            // the track started with.
            const Json clips = hostMod ? hostMod->clipsOf(i) : track.spec.clips;
            std::string why;
            if (!readClips(Json{{"clips", clips}}, row.clips, why))
                row.clips.clear();  // the bridge refused them too; the row shows the output alone
            rows.push_back(std::move(row));
        }
        // Worked out from the frames rendered, as spec.seconds may be negative when the inputs
        // settled the length: 96000 frames at 48000 Hz are 2 s.
        const double seconds = static_cast<double>(settings.totalFrames) / settings.sampleRate;
        char length[64];
        std::snprintf(length, sizeof length, " — %.2f s at %.0f Hz%s", seconds, settings.sampleRate,
                      options.offline ? ", offline" : "");
        const std::string title = (options.sessionPath.empty() ? options.pluginPath : options.sessionPath) + length;
        std::string failure;
        PictureHarmony harmony;
        const TimelineSpec timeline = sessionTimeline(spec);
        const std::vector<TempoPoint> entries = tempoEntriesOf(timeline);
        // Keys and chords are placed in quarter notes and the picture is drawn in seconds. At a
        // steady tempo of 120, position 4 falls at 2 s.
        for (const KeySignatureSpec& key : timeline.keySignatures)
            harmony.keys.emplace_back(secondsAt(entries, key.position), key.name);
        for (const ChordSpec& chord : timeline.chords)
            harmony.chords.emplace_back(secondsAt(entries, chord.position), chord.name);
        if (drawSessionPicture(options.picturePath, title, rows, harmony, seconds, failure))
            out << "picture: " << options.picturePath << '\n';
        else
            problems.push_back(failure);
    }
    tracks.destroyAll();
    if (hostMod) {
        // What the bridges said on their way out still goes to the messages file.
        hostMod->serve();
        // Collected after the last serve(), so that trouble noticed while the bridges were leaving
        // is reported too.
        for (const std::string& problem : hostMod->problems())
            problems.push_back(problem);
        hostMod->stop();
    }
    // Lines left by tryWrite() wait in memory for a later write, and with the plug-ins gone there
    // may be none.
    log.flush();
    if (!problems.empty()) {
        // An earlier call may have left text here, and the separator below depends on an empty
        // start: "a" and "b" become "a; b".
        error.clear();
        for (const std::string& problem : problems)
            error += (error.empty() ? "" : "; ") + problem;
        return false;
    }
    return true;
}

}  // namespace

bool runSession(const Options& options, std::ostream& out, std::string& error)
{
    SessionSpec spec;
    if (!options.sessionPath.empty()) {
        if (!readSessionFile(options.sessionPath, spec, error))
            return false;
    } else if (!options.list) {
        // With --list and no session file the spec keeps its defaults; the run returns after
        // listing, before anything reads it.
        spec = singleTrackSession(options);
    }

    // These locals end in reverse order: the library first, then the desktop, the error reporter
    // and last the log, so what the plug-ins' code causes while it is unloaded can still be
    // logged.
    RequestLog log;
    if (!options.logPath.empty() && !log.open(options.logPath, error))
        return false;
    // Until the plug-ins' code is unloaded with the library.
    const PluginXErrors pluginXErrors(log);
    // Before any plug-in is loaded, when there is a display to show editors on.
    std::unique_ptr<Desktop> desktop;
    if (!options.list)
        desktop = Desktop::open([&log](const std::string& text) { log.write("x11 error: " + text); });
    std::unique_ptr<ClapLibrary> library = ClapLibrary::load(options.pluginPath, error);
    if (!library)
        return false;
    if (options.list) {
        listPlugins(*library, out);
        return true;
    }
    if (options.loopMinutes > 0.0)
        return soak(spec, options.loopMinutes,
                    [&](std::string& failure) { return runTracks(*library, spec, options, log, out, failure); }, out,
                    error);
    return runTracks(*library, spec, options, log, out, error);
}

}  // namespace tarnel::host
