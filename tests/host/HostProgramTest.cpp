/*
 * Runs the tarnel-host executable as a child process on a probe plug-in and judges it from
 * outside: by exit status, standard output and error, the log, and the WAV and state files it
 * leaves in a TempDir. Single scenarios are plain tests; the rest are tables of cases, each
 * pairing a struct of inputs and expectations with one parameterised test body. Arguments choose
 * what the host does, and TARNEL_PROBE_* variables, passed through runHost, steer the probe. Log
 * checks compare whole lines, with contains for presence and chained indexOf calls for order.
 * Expected frame counts and sample values follow from the 48 kHz rate, the block size and the
 * constant input.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sys/stat.h>
#include <sstream>

#include "audiofile/AudioFile.h"
#include "common/Version.h"
#include "support/RunProgram.h"
#include "support/TempDir.h"
#include "tarnel-host/WavIo.h"

namespace tarnel::host {
namespace {

using test::ProgramResult;
using test::runProgram;
using test::TempDir;

const std::string kProbe = TARNEL_CLAP_PROBE;
// The expected --list text and the failure table spell this id out as a literal, so a change here
// has to be made there too.
const std::string kProbeId = "org.tarnel.fixture.host-probe";

// Returns once the run is over with its status and captured output, so log and output files are
// read after the host has finished with them. Variables in `env` are how a test tells the probe to
// misbehave, restart, slow down or send transport requests.
ProgramResult runHost(const std::vector<std::string>& args, const std::map<std::string, std::string>& env = {})
{
    return runProgram(TARNEL_HOST_EXE, args, env);
}

// A final newline adds no empty last element, while blank lines in between are kept, so an index
// in the result is a position in the text. Empty text gives an empty vector.
std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        result.push_back(line);
    return result;
}

// Equality with the whole line, not a search within it: "latency 0" is not satisfied by a longer
// line that starts the same way, nor "activate 48000 1..256" by "deactivate".
bool contains(const std::vector<std::string>& log, const std::string& line)
{
    return std::find(log.begin(), log.end(), line) != log.end();
}

// Index of the first line equal to `line` at or after `from`, or -1.
long indexOf(const std::vector<std::string>& log, const std::string& line, long from = 0)
{
    // A `from` of -1 turns into the largest size_t, so the loop does not run and the result is -1
    // again. In a chain of lookups one absent line therefore makes all later ones -1, and the
    // strict EXPECT_GT comparisons between them fail instead of matching an earlier line.
    for (size_t i = static_cast<size_t>(from); i < log.size(); ++i)
        if (log[i] == line)
            return static_cast<long>(i);
    return -1;
}

void writeConstantWav(const std::string& path, float value, int64_t frames, double rate = 48000.0)
{
    std::vector<float> left(static_cast<size_t>(frames), value);
    std::vector<float> right(static_cast<size_t>(frames), -value);
    const float* channels[] = {left.data(), right.data()};
    std::string error;
    ASSERT_TRUE(writeWavFloat(path, rate, 2, channels, frames, error)) << error;
}

// Uses EXPECT_TRUE because an ASSERT does not compile in a function that returns a value. After a
// failed read the test carries on with whatever `audio` holds, so callers that index samples check
// the frame or channel count first where a short file is conceivable.
AudioData readOutput(const std::string& path)
{
    AudioData audio;
    std::string error;
    EXPECT_TRUE(readAudioFile(path, audio, error)) << error;
    return audio;
}

TEST(HostProgram, HelpAndList)
{
    const ProgramResult help = runHost({"--help"});
    EXPECT_EQ(help.exitStatus, 0);
    EXPECT_NE(help.out.find("Usage: tarnel-host"), std::string::npos);

    const ProgramResult list = runHost({kProbe, "--list"});
    ASSERT_EQ(list.exitStatus, 0) << list.err;
    // Compares the entire output, so the order of the plug-ins, the tabs between the six fields,
    // the space between features and the final newline are all part of the format being fixed.
    EXPECT_EQ(list.out,
              "org.tarnel.fixture.host-probe\tHost Probe\tTarnel Fixtures\t1.2.3\taudio-effect utility\t"
              "Exercises the host it runs in\n"
              "org.tarnel.fixture.refuses\tRefuses\tTarnel Fixtures\t0.0.1\taudio-effect utility\t"
              "Refuses to be created\n");
}

TEST(HostProgram, VersionAndAPlugInNamedWithoutAFolder)
{
    const ProgramResult version = runHost({"--version"});
    EXPECT_EQ(version.exitStatus, 0);
    EXPECT_EQ(version.out, std::string("tarnel-host ") + kVersion + "\n");

    // A bare file name is the file in the working folder, not a library to search for.
    const std::filesystem::path probe(kProbe);
    // The probe's path is split in two: its folder becomes the child's working folder and just the
    // file name goes on the command line. The name then has no slash, and dlopen takes a name
    // without one as something to look up on its search path.
    const ProgramResult list =
        runProgram(TARNEL_HOST_EXE, {probe.filename().string(), "--list"}, {}, probe.parent_path().string());
    EXPECT_EQ(list.exitStatus, 0) << list.err;
    EXPECT_TRUE(list.out.starts_with("org.tarnel.fixture.host-probe\t")) << list.out;
}

// One way for a run to fail. `name` becomes the last part of the test's name, so it has to be
// unique in the table and made of letters, digits or underscores.
struct FailureCase {
    const char* name;
    std::vector<std::string> args;  // "$probe" and "$dir" are replaced
    // A part of standard error, not the whole of it. A "$dir" in it is replaced as well, so
    // messages that quote a path can be checked in full.
    const char* message;
};

class HostProgramFailures : public ::testing::TestWithParam<FailureCase> {};

// Every case gets a fresh folder with the same four entries, whether it uses them or not, so cases
// differ in nothing but their arguments and message. Status 1 stands for a run that could not be
// done, as opposed to 3 for one that finished with broken CLAP rules.
TEST_P(HostProgramFailures, ExitOneWithTheReason)
{
    TempDir dir;
    test::writeFile(dir / "not-a-plugin.clap", "just text");
    test::writeFile(dir / "bad-state", "something else");
    writeConstantWav(dir / "44k.wav", 0.5f, 100, 44100.0);
    // Opened by mistake it would hold the host forever, waiting for a writer.
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    std::vector<std::string> args;
    // Placeholders are resolved here because the folder's path is known only once the test runs.
    // The loop takes each argument by value, since the parameter is const and the copy is
    // rewritten. "$probe" and "$vst3" must be the whole argument and "$dir/" its start:
    // "$dir/no.wav" loses its first five characters and becomes no.wav in the temporary folder.
    // Anything else passes through unchanged.
    for (std::string arg : GetParam().args) {
        if (arg == "$probe")
            arg = kProbe;
        else if (arg == "$vst3")
            arg = test::fixtureBinary("PlainEffect");
        else if (arg.rfind("$dir/", 0) == 0)
            arg = dir / arg.substr(5);
        args.push_back(arg);
    }
    std::string message = GetParam().message;
    // Replaces the first "$dir" only, which is enough as no message in the table has two.
    if (const size_t at = message.find("$dir"); at != std::string::npos)
        message.replace(at, 4, dir.path());
    const ProgramResult result = runHost(args);
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_NE(result.err.find(message), std::string::npos) << result.err;
    // rfind with position 0 tests for a prefix: the reason has to be the first thing on standard
    // error, with the program's name in front.
    EXPECT_EQ(result.err.rfind("tarnel-host: ", 0), 0u) << result.err;
}

// Neighbouring cases stop at different steps. A text file cannot be loaded at all, while "$vst3"
// does load and is turned down for having no clap_entry. RateMismatch offers a 44100 Hz file to a
// 48000 Hz session. The FIFO cases cover each way a path reaches the host (input, state to load,
// state to save, session), and their messages name the kind of file. BadOption ends right after
// --plugin, so the option has no value to take.
INSTANTIATE_TEST_SUITE_P(
    Table, HostProgramFailures,
    ::testing::Values(
        FailureCase{"MissingFile", {"$dir/missing.clap", "--list"}, "cannot load"},
        FailureCase{"NotSharedObject", {"$dir/not-a-plugin.clap", "--list"}, "cannot load"},
        FailureCase{"NoEntry", {"$vst3", "--list"}, "exports no clap_entry"},
        FailureCase{"UnknownId", {"$probe", "--plugin", "org.nowhere"}, "could not create plug-in 'org.nowhere'"},
        FailureCase{"CreationRefused", {"$probe", "--plugin", "org.tarnel.fixture.refuses"},
                    "could not create plug-in 'org.tarnel.fixture.refuses'"},
        FailureCase{"MissingInput", {"$probe", "--plugin", "org.tarnel.fixture.host-probe", "--input", "$dir/no.wav"},
                    "cannot read input"},
        FailureCase{"RateMismatch",
                    {"$probe", "--plugin", "org.tarnel.fixture.host-probe", "--input", "$dir/44k.wav",
                     "--sample-rate", "48000"},
                    "does not resample"},
        FailureCase{"StateRefused",
                    {"$probe", "--plugin", "org.tarnel.fixture.host-probe", "--load-state", "$dir/bad-state"},
                    "refused the state"},
        FailureCase{"StateMissing",
                    {"$probe", "--plugin", "org.tarnel.fixture.host-probe", "--load-state", "$dir/none"},
                    "cannot open state file"},
        FailureCase{"InputIsAFifo", {"$probe", "--plugin", "org.tarnel.fixture.host-probe", "--input", "$dir/fifo"},
                    "cannot read input $dir/fifo: not a regular file (a FIFO)"},
        FailureCase{"StateIsAFifo",
                    {"$probe", "--plugin", "org.tarnel.fixture.host-probe", "--load-state", "$dir/fifo"},
                    "cannot open state file $dir/fifo: not a regular file (a FIFO)"},
        FailureCase{"StateTargetIsAFifo",
                    {"$probe", "--plugin", "org.tarnel.fixture.host-probe", "--seconds", "0.01", "--save-state",
                     "$dir/fifo"},
                    "cannot replace state file: $dir/fifo is not a regular file (a FIFO)"},
        FailureCase{"SessionIsAFifo", {"$probe", "--session", "$dir/fifo"},
                    "cannot read session file $dir/fifo: not a regular file (a FIFO)"},
        FailureCase{"LogUnwritable",
                    {"$probe", "--plugin", "org.tarnel.fixture.host-probe", "--log", "$dir/no/such/log"},
                    "cannot create log file"},
        FailureCase{"BadOption", {"$probe", "--plugin"}, "--plugin needs a value"}),
    [](const auto& info) { return info.param.name; });

// Plays without --offline, so the timers, file descriptor events and main-thread callbacks have
// real time to happen in. Neither rate nor block size is given, which makes "activate 48000
// 1..256" the check of the defaults.
TEST(HostProgram, RealtimeRunServesEveryRequest)
{
    TempDir dir;
    const ProgramResult result =
        runHost({kProbe, "--plugin", kProbeId, "--seconds", "0.3", "--idle", "0.1", "--track-name", "Lead Vox",
                 "--track-color", "20a0ff", "--location", "My Song/Lead Vox/Probe", "--log", dir / "log.txt"});
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    const std::vector<std::string> log = lines(test::readFile(dir / "log.txt"));

    // Proves presence only; the order of the entries here means nothing, and order is checked
    // separately below. Lines that echo an argument, such as the track name, colour and location,
    // must change together with the command line above. The host's name and version are matched
    // literally too.
    for (const char* line :
         {"extension clap.log offered", "extension clap.gui offered", "extension clap.latency offered",
          "extension clap.track-info/1 offered", "extension clap.transport-control/2 offered",
          "extension clap.params offered", "extension clap.timer-support offered",
          "extension clap.posix-fd-support offered", "extension clap.state offered",
          "extension org.tarnel.fixture.no-such-extension not offered", "log info: probe host tarnel-host 1.2.10",
          "timer register id=1 period=20", "timer fire id=1", "log info: probe first tick",
          "request_callback", "on_main_thread", "request_process", "track-info get", "log info: probe track name=Lead Vox color=20a0ff",
          "gui request_resize 640x480", "gui request_show", "gui request_hide", "gui closed destroyed=0",
          "state mark_dirty", "params rescan flags=0x1", "params request_flush",
          "param output value id=2 value=1 flags=0x2", "project-location set My Song/Lead Vox/Probe",
          "log info: probe location My Song:1 Lead Vox:3 Probe:4", "render mode realtime",
          "log info: probe render mode realtime", "plug-in gui x11 supported", "activate 48000 1..256", "latency 0", "start_processing",
          "stop_processing", "deactivate", "timer unregister id=1", "destroy"})
        EXPECT_TRUE(contains(log, line)) << "missing: " << line;

    // The socket: registered for reading, read once, then watched for writing until unregistered.
    const auto registration = std::find_if(log.begin(), log.end(), [](const std::string& line) {
        return line.rfind("fd register ", 0) == 0;
    });
    // Has to be an ASSERT, as the next statement dereferences the iterator.
    ASSERT_NE(registration, log.end());
    // The descriptor's number differs between runs, so it is read from the log. "fd register " is
    // 12 characters long: in "fd register 9 flags=read" the next space is at 13, which leaves one
    // character, "9". The following check rebuilds the line to make sure that read is the sole
    // flag.
    const std::string fd = registration->substr(12, registration->find(' ', 12) - 12);
    EXPECT_EQ(*registration, "fd register " + fd + " flags=read");
    // Each later lookup starts where the one before ended, so a write event counts only if it
    // comes after the switch to writing, and the unregistering only if it comes after that event.
    const long readEvent = indexOf(log, "fd event " + fd + " flags=read");
    const long modify = indexOf(log, "fd modify " + fd + " flags=write", readEvent);
    const long writeEvent = indexOf(log, "fd event " + fd + " flags=write", modify);
    const long unregister = indexOf(log, "fd unregister " + fd, writeEvent);
    EXPECT_GT(readEvent, registration - log.begin());
    EXPECT_GT(modify, readEvent);
    EXPECT_GT(writeEvent, modify);
    EXPECT_GT(unregister, writeEvent);

    // Order of the life cycle.
    const long init = indexOf(log, "init");
    const long activate = indexOf(log, "activate 48000 1..256");
    const long start = indexOf(log, "start_processing");
    const long stop = indexOf(log, "stop_processing");
    const long deactivate = indexOf(log, "deactivate");
    const long destroy = indexOf(log, "destroy");
    EXPECT_LT(init, activate);
    EXPECT_LT(activate, start);
    EXPECT_LT(start, stop);
    EXPECT_LT(stop, deactivate);
    EXPECT_LT(deactivate, destroy);
    // Looks inside the lines, because the text goes on with the particular rule. Both the log and
    // standard error have to be free of it.
    for (const std::string& line : log)
        EXPECT_EQ(line.find("CLAP rule broken"), std::string::npos) << line;
    EXPECT_EQ(result.err.find("CLAP rule broken"), std::string::npos) << result.err;
}

// One broken rule. The probe gets `name` as it stands, hyphens included, so it must be a value the
// probe knows.
struct RuleCase {
    const char* name;  // TARNEL_PROBE_BREAK
    // Matched as a prefix. "register_fd for fd " stops where the descriptor's number would follow,
    // because that number is not known in advance.
    const char* broken;  // what the host reports, after "CLAP rule broken: "
};

class HostProgramRules : public ::testing::TestWithParam<RuleCase> {};

// The probe breaks one rule per run; the host reports exactly that one, on
// standard error and in the log, runs to the end and exits with 3.
TEST_P(HostProgramRules, EachBrokenRuleIsReportedAndFailsTheRun)
{
    TempDir dir;
    const ProgramResult result =
        runHost({kProbe, "--plugin", kProbeId, "--offline", "--seconds", "0.2", "--idle", "0.15", "--output",
                 dir / "out.wav", "--log", dir / "log.txt"},
                {{"TARNEL_PROBE_BREAK", GetParam().name}});
    EXPECT_EQ(result.exitStatus, 3) << result.err;
    std::vector<std::string> reported;
    // The prefix "tarnel-host: CLAP rule broken: " is 31 characters, so what is kept is the bare
    // message, ready to compare with the table and with the log, which puts a shorter prefix
    // before it.
    for (const std::string& line : lines(result.err))
        if (line.starts_with("tarnel-host: CLAP rule broken: "))
            reported.push_back(line.substr(31));
    // Stops here unless there is exactly one report: the next lines read reported[0], and a second
    // report would mean that one mistake of the probe was counted as two.
    ASSERT_EQ(reported.size(), 1u) << result.err;
    EXPECT_TRUE(reported[0].starts_with(GetParam().broken)) << reported[0];
    // Uses the message as it was reported, not the table's prefix, so the log and standard error
    // must agree to the last character.
    EXPECT_TRUE(contains(lines(test::readFile(dir / "log.txt")), "CLAP rule broken: " + reported[0]));
    EXPECT_NE(result.err.find("tarnel-host: the plug-in broke 1 CLAP rule\n"), std::string::npos) << result.err;
    // 0.2 s at 48000 Hz is 9600 frames, the full length, even though a rule was broken on the way.
    EXPECT_EQ(readOutput(dir / "out.wav").frames(), 9600) << "the run goes on to the end";
}

// Several cases sit right on a limit. Offsets in a block of 256 frames run from 0 to 255, so an
// event at 256 is the first one outside. Events at 5 and then 3 are each inside the block and
// wrong only in their order. Withdrawing timer 1 twice fails on the second call, when the id is no
// longer registered, whereas 4242 never was.
INSTANTIATE_TEST_SUITE_P(
    Table, HostProgramRules,
    ::testing::Values(
        RuleCase{"call-in-create", "request_callback called from create_plugin, before init"},
        RuleCase{"timer-in-init", "register_timer called before init returned: the host reads "
                                  "clap_plugin_timer_support.on_timer only once init returned"},
        RuleCase{"fd-in-init", "register_fd called before init returned: the host reads "
                               "clap_plugin_posix_fd_support.on_fd only once init returned"},
        RuleCase{"timer-unsupported",
                 "register_timer called without providing clap_plugin_timer_support.on_timer to receive the event"},
        RuleCase{"timer-off-main", "register_timer called off the main thread"},
        RuleCase{"main-only-in-process", "track-info get called on the audio thread"},
        RuleCase{"flush-in-process", "params request_flush called on the audio thread"},
        RuleCase{"unknown-timer", "unregister_timer with id 4242, which is not registered"},
        RuleCase{"timer-withdrawn-twice", "unregister_timer with id 1, which is not registered"},
        RuleCase{"fd-twice", "register_fd for fd "},
        RuleCase{"unknown-fd", "unregister_fd for fd "},
        RuleCase{"modify-unknown-fd", "modify_fd for fd "},
        RuleCase{"leave-timer", "1 timer(s) still registered when destroy returned"},
        RuleCase{"leave-fd", "1 fd(s) still registered when destroy returned"},
        RuleCase{"latency-outside-activate", "latency changed called outside activate"},
        RuleCase{"rescan-all-active", "params rescan with CLAP_PARAM_RESCAN_ALL while the plug-in is active"},
        RuleCase{"rescan-without-info",
                 "parameter 1 ('Level', was 'Gain') changed its name, module or flags in a rescan without "
                 "CLAP_PARAM_RESCAN_INFO"},
        RuleCase{"rescan-new-param", "parameter 3 ('Extra') appeared in a rescan without CLAP_PARAM_RESCAN_ALL"},
        RuleCase{"events-out-of-order", "output event at 3 after one at 5"},
        RuleCase{"event-outside-block", "output event at 256 in a block of 256 frames"},
        RuleCase{"gesture-twice", "the plug-in began a gesture on parameter 1 ('Gain') twice"},
        RuleCase{"gesture-end-alone", "the plug-in ended a gesture on parameter 1 ('Gain') it had not begun"},
        RuleCase{"value-out-of-range", "the plug-in sent the value 5 for parameter 1 ('Gain'), outside its range"},
        RuleCase{"unknown-param", "the plug-in sent a parameter event for parameter 77, which it does not declare"}),
    [](const auto& info) {
        // GoogleTest does not accept hyphens in test names, so "timer-in-init" runs as
        // "timerininit". Names must still differ once the hyphens are gone.
        std::string name = info.param.name;
        std::erase(name, '-');
        return name;
    });

// Extra arguments for a run on a constant 0.5 input, and what must come out. Where a case changes
// something midway, the two frames sit at the edges of the change, so an event applied one frame
// late shows up.
struct GainCase {
    const char* name;
    std::vector<std::string> extra;
    // Expected channel 0 at two frames: 0.5 * (gain + modulation).
    int64_t frameA;
    float expectA;
    int64_t frameB;
    float expectB;
};

class HostProgramGain : public ::testing::TestWithParam<GainCase> {};

// No --seconds is given, so the output's 48000 frames come from the length of the input file. The
// small block of 128 makes most of the timed changes fall inside a block.
TEST_P(HostProgramGain, AutomationAndModulationReachTheOutput)
{
    TempDir dir;
    writeConstantWav(dir / "in.wav", 0.5f, 48000);
    std::vector<std::string> args{kProbe, "--plugin", kProbeId, "--input", dir / "in.wav", "--output",
                                  dir / "out.wav", "--offline", "--block", "128"};
    args.insert(args.end(), GetParam().extra.begin(), GetParam().extra.end());
    const ProgramResult result = runHost(args);
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    const AudioData out = readOutput(dir / "out.wav");
    // The channel and frame counts are asserted before any sample is read, since the indexing
    // below does no bounds check.
    ASSERT_EQ(out.channels.size(), 2u);
    ASSERT_EQ(out.frames(), 48000);
    EXPECT_EQ(out.sampleRate, 48000.0);
    EXPECT_FLOAT_EQ(out.channels[0][GetParam().frameA], GetParam().expectA);
    EXPECT_FLOAT_EQ(out.channels[0][GetParam().frameB], GetParam().expectB);
}

// The probe's gain is 1 by default. ValueLater changes at frame 12000, which is 96 frames into the
// block that starts at 11904: 11999 still gives 0.5 * 1 and 12000 gives 0.5 * 3 = 1.5. Modulation
// gives 0.5 * (2 - 1.5) = 0.25. In ModulationEnds the second --mod replaces the first rather than
// adding to it: 0.5 * (1 + 1) = 1, then 0.5 * (1 + 0) = 0.5.
INSTANTIATE_TEST_SUITE_P(
    Table, HostProgramGain,
    ::testing::Values(GainCase{"Default", {}, 0, 0.5f, 47999, 0.5f},
                      GainCase{"ValueAtStart", {"--param", "1=2"}, 0, 1.0f, 47999, 1.0f},
                      // 0.25 s = frame 12000, inside a block: sample-accurate.
                      GainCase{"ValueLater", {"--param", "1=3@0.25"}, 11999, 0.5f, 12000, 1.5f},
                      GainCase{"Modulation", {"--param", "1=2", "--mod", "1=-1.5@0.5"}, 23999, 1.0f, 24000, 0.25f},
                      GainCase{"ModulationEnds", {"--mod", "1=1@0.1", "--mod", "1=0@0.2"}, 4800, 1.0f, 9600, 0.5f}),
    [](const auto& info) { return info.param.name; });

// Where the timeline must be at one block of the run. Offline cases can name an exact beat, so
// `low` equals `high`; cases with requests run in real time and need a range, except where the
// transport ends up stopped at -1.
struct TransportCase {
    const char* name;
    std::vector<std::string> args;
    std::string requests;  // TARNEL_PROBE_TRANSPORT
    // Channel 1 (beats at the block start, -1 stopped) at the start of block index `block` (blocks of 4800 = 0.1 s)
    // lies in [low, high]: real-time requests land in whichever block follows the callback.
    int block;
    float low;
    float high;
    // Empty for cases without a request, which skips the log check.
    const char* logLine;
};

class HostProgramTransport : public ::testing::TestWithParam<TransportCase> {};

TEST_P(HostProgramTransport, TimelineReachesThePlugin)
{
    TempDir dir;
    // One second in blocks of 4800 frames makes ten blocks, 0 to 9. Without --offline among the
    // case's own arguments the run is in real time.
    std::vector<std::string> args{kProbe,  "--plugin", kProbeId, "--seconds", "1",        "--block",
                                  "4800", "--output", dir / "out.wav", "--log", dir / "log.txt"};
    args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
    std::map<std::string, std::string> env;
    // An empty request leaves the variable unset instead of passing an empty value.
    if (!GetParam().requests.empty())
        env["TARNEL_PROBE_TRANSPORT"] = GetParam().requests;
    const ProgramResult result = runHost(args, env);
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    const AudioData out = readOutput(dir / "out.wav");
    ASSERT_EQ(out.frames(), 48000);
    // The probe writes its marker into channel 1, so the first sample of a block tells the beat at
    // which that block began: block 5 is read at frame 24000, block 9 at 43200.
    const float marker = out.channels[1][static_cast<size_t>(GetParam().block) * 4800];
    // The small tolerance is for beats that were computed in floating point; with `low` equal to
    // `high` the test would otherwise demand bit equality.
    EXPECT_GE(marker, GetParam().low - 1e-5f);
    EXPECT_LE(marker, GetParam().high + 1e-5f);
    if (GetParam().logLine[0]) {
        EXPECT_TRUE(contains(lines(test::readFile(dir / "log.txt")), GetParam().logLine)) << GetParam().logLine;
    }
}

// At 90 bpm a block of 0.1 s lasts 0.15 beats, so block 5 starts at 0.75. Request cases look at
// block 9, the last one, to leave the most time for the callback. Their ranges span the earliest
// and latest moment a request can land: starting at beat 4, block 9 is at 4 if play begins there
// and at 4 + 9 * 0.2 = 5.8 if it began with block 0. RequestTempo runs from 9 * 0.1 = 0.9, slowed
// from the start, to 9 * 0.2 = 1.8, not slowed yet.
INSTANTIATE_TEST_SUITE_P(
    Table, HostProgramTransport,
    ::testing::Values(
        // 120 bpm: 0.2 beats per block.
        TransportCase{"Plays", {"--offline"}, "", 5, 1.0f, 1.0f, ""},
        TransportCase{"Tempo90", {"--offline", "--tempo", "90"}, "", 5, 0.75f, 0.75f, ""},
        TransportCase{"StartBeat", {"--offline", "--start-beat", "8"}, "", 5, 9.0f, 9.0f, ""},
        TransportCase{"Stopped", {"--offline", "--stopped"}, "", 5, -1.0f, -1.0f, ""},
        // Loop 0.4..1: blocks at 0, .2, .4, .6, .8, then 1 wraps to .4.
        TransportCase{"Loop", {"--offline", "--loop", "0.4:1"}, "", 5, 0.4f, 0.4f, ""},
        // Requests come from the first main-thread callback, while the first blocks play in real time.
        TransportCase{"RequestStop", {}, "stop", 9, -1.0f, -1.0f, "transport request_stop"},
        TransportCase{"RequestPause", {}, "pause", 9, -1.0f, -1.0f, "transport request_pause"},
        // start goes back to the start point (beat 4) whatever was jumped to before.
        TransportCase{"RequestStartFromStopped", {"--stopped", "--start-beat", "4"}, "jump:100,start", 9, 4.0f, 5.8f,
                      "transport request_start"},
        TransportCase{"RequestTogglePlay", {"--stopped"}, "toggle_play", 9, 0.0f, 1.8f, "transport request_toggle_play"},
        TransportCase{"RequestJumpWhileStopped", {"--stopped"}, "jump:32", 9, -1.0f, -1.0f,
                      "transport request_jump 32"},
        TransportCase{"RequestContinueAfterJump", {"--stopped"}, "jump:32,continue", 9, 32.0f, 33.8f,
                      "transport request_continue"},
        // Loop 0..0.5 from beat 0 with blocks of 0.2: block starts cycle through 0, .2, .4 (wraps at .6 to .1) ...
        TransportCase{"RequestLoop", {}, "loop:0:0.5,enable_loop:1", 9, 0.0f, 0.5f,
                      "transport request_loop_region 0 0.5"},
        // 60 bpm: 0.1 beats per block once applied.
        TransportCase{"RequestTempo", {}, "tempo:60,tsig:3/4", 9, 0.9f, 1.8f, "transport request_tempo 60"}),
    [](const auto& info) { return info.param.name; });

TEST(HostProgram, RestartDeactivatesAndActivatesWithTheNewLatency)
{
    // Both modes have to go through the same sequence. The trace names the mode in failure
    // messages, and a new folder per pass keeps one run's log and output out of the other's.
    for (const bool offline : {false, true}) {
        SCOPED_TRACE(offline ? "offline" : "realtime");
        TempDir dir;
        std::vector<std::string> args{kProbe, "--plugin", kProbeId, "--seconds", "0.3", "--idle", "0.1", "--log",
                                      dir / "log.txt", "--output", dir / "out.wav"};
        if (offline)
            args.push_back("--offline");
        const ProgramResult result = runHost(args, {{"TARNEL_PROBE_RESTART", "1"}});
        ASSERT_EQ(result.exitStatus, 0) << result.err;
        const std::vector<std::string> log = lines(test::readFile(dir / "log.txt"));
        // The chain is what singles out the second activation: the same "activate" line is already
        // in the log from the start of the run, but the search for it begins at the "deactivate"
        // that follows the restart. The changed latency has to come after that line, since
        // reporting it outside activate breaks a rule.
        const long request = indexOf(log, "request_restart");
        const long restart = indexOf(log, "restart", request);
        const long deactivate = indexOf(log, "deactivate", restart);
        const long activate = indexOf(log, "activate 48000 1..256", deactivate);
        const long changed = indexOf(log, "latency changed", activate);
        const long latency = indexOf(log, "latency 64", changed);
        // Without the request none of the later positions would mean anything, so the test stops
        // here and prints the whole log.
        ASSERT_GE(request, 0) << test::readFile(dir / "log.txt");
        EXPECT_GT(restart, request);
        EXPECT_GT(deactivate, restart);
        EXPECT_GT(activate, deactivate);
        EXPECT_GT(changed, activate);
        EXPECT_GT(latency, changed);
        // The whole output is there despite the pause.
        EXPECT_EQ(readOutput(dir / "out.wav").frames(), 14400);
    }
}

// One run with --stats. `blocks` and `callbacks` are compared as text with what the pattern
// captures, so spaces and commas count.
struct StatsCase {
    const char* name;
    bool offline;
    std::map<std::string, std::string> env;
    const char* blocks;  // what --stats says of the blocks, after "render: 5 blocks"
    const char* callbacks;
    double longestAtLeastMs;
};

class HostProgramStats : public ::testing::TestWithParam<StatsCase> {};

// Five blocks of 100 ms. A block that takes 2.5 times its duration is missed,
// and only it: the ones after it are due from when it ended, as a device goes
// on after an underrun. Callbacks are those asked for during the render (the
// probe asks once more in init), and a restart keeps the counts.
TEST_P(HostProgramStats, TheRenderSaysWhatItMeasured)
{
    const StatsCase& c = GetParam();
    std::vector<std::string> args{kProbe, "--plugin", kProbeId, "--seconds", "0.5", "--block", "4800", "--stats"};
    if (c.offline)
        args.push_back("--offline");
    // The groups are, in order, the words after the block count, the seconds the render took, the
    // longest block in ms and the number of callbacks. regex_match has to cover all of standard
    // output, so a line printed besides this one fails the test.
    const std::regex shape("render: 5 blocks(.*); 0\\.500 s of audio in ([0-9.]+) s; longest block ([0-9.]+) ms of "
                           "100\\.000 ms; ([0-9]+) main-thread callbacks requested\n");
    // A machine busy with other tests can hold a block back by chance; a
    // fault misses the same blocks every time. So a run that missed where
    // none should is tried twice more.
    const bool noneMissed = std::string(c.blocks).ends_with(" 0 missed their deadline");
    // Declared outside the loop because `match` holds iterators into result.out, not copies. The
    // string must stay alive and unchanged while the groups are read below, and after each new run
    // the match has to be made again.
    ProgramResult result;
    std::smatch match;
    for (int attempt = 0; attempt < 3; ++attempt) {
        result = runHost(args, c.env);
        ASSERT_EQ(result.exitStatus, 0) << result.err;
        ASSERT_TRUE(std::regex_match(result.out, match, shape)) << result.out;
        // Cases that expect misses, and the offline one, leave after one run. The others leave at
        // the first run without a miss; if none of the three has one, the last is judged and
        // fails.
        if (!noneMissed || match[1] == c.blocks)
            break;
    }
    EXPECT_EQ(match[1], c.blocks);
    EXPECT_EQ(match[4], c.callbacks);
    EXPECT_GE(std::stod(match[3]), c.longestAtLeastMs);
    // Offline runs have no lower bound on their time, as nothing makes them wait between blocks.
    if (!c.offline) {
        EXPECT_GE(std::stod(match[2]), 0.4) << "paced: the four blocks after the first wait for their time";
    }
}

// SlowBlocks delays two of the five blocks and must count two misses, not a third for a block that
// merely started late. The offline case has a slow block too, yet reports no deadlines at all,
// while the longest block is still measured at 250 ms or more.
INSTANTIATE_TEST_SUITE_P(
    Table, HostProgramStats,
    ::testing::Values(
        StatsCase{"RealTime", false, {}, " in real time, 0 missed their deadline", "0", 0.0},
        StatsCase{"SlowBlocks", false, {{"TARNEL_PROBE_SLOW_BLOCKS", "1,3"}}, " in real time, 2 missed their deadline",
                  "0", 250.0},
        StatsCase{"CallbackEveryBlock", false, {{"TARNEL_PROBE_CALLBACK_BLOCKS", "1"}},
                  " in real time, 0 missed their deadline", "5", 0.0},
        StatsCase{"Restart", false, {{"TARNEL_PROBE_RESTART", "1"}}, " in real time, 0 missed their deadline", "0",
                  0.0},
        StatsCase{"Offline", true, {{"TARNEL_PROBE_SLOW_BLOCKS", "2"}, {"TARNEL_PROBE_CALLBACK_BLOCKS", "1"}},
                  " offline", "5", 250.0}),
    [](const auto& info) { return info.param.name; });

// The second run is given no --param, so an output of 0.5 * 3 = 1.5 can come only from the gain in
// the state file; with the default gain it would be 0.5.
TEST(HostProgram, StateSurvivesARoundTrip)
{
    TempDir dir;
    writeConstantWav(dir / "in.wav", 0.5f, 4800);
    const ProgramResult save = runHost({kProbe, "--plugin", kProbeId, "--offline", "--param", "1=3", "--input",
                                        dir / "in.wav", "--save-state", dir / "state.bin", "--log", dir / "save.txt"});
    ASSERT_EQ(save.exitStatus, 0) << save.err;
    // Compares the complete content, so the host may add no header or padding of its own around
    // the probe's bytes.
    EXPECT_EQ(test::readFile(dir / "state.bin"), "probe-state 1 gain=3\n");
    EXPECT_TRUE(contains(lines(test::readFile(dir / "save.txt")), "state saved to " + dir / "state.bin"));

    const ProgramResult load = runHost({kProbe, "--plugin", kProbeId, "--offline", "--input", dir / "in.wav",
                                        "--load-state", dir / "state.bin", "--output", dir / "out.wav", "--log",
                                        dir / "load.txt"});
    ASSERT_EQ(load.exitStatus, 0) << load.err;
    EXPECT_FLOAT_EQ(readOutput(dir / "out.wav").channels[0][100], 1.5f);
    const std::vector<std::string> log = lines(test::readFile(dir / "load.txt"));
    // The state has to be in place before the plug-in is activated, and so before the first block
    // is rendered.
    EXPECT_LT(indexOf(log, "state loaded from " + dir / "state.bin"), indexOf(log, "activate 48000 1..256"));
    EXPECT_TRUE(contains(log, "render mode offline"));
    // The line before is the host's own account of the mode; this one is logged by the probe and
    // shows that the mode got through to it.
    EXPECT_TRUE(contains(log, "log info: probe render mode offline"));
}

TEST(HostProgram, AFailedSaveKeepsTheOldStateFile)
{
    TempDir dir;
    test::writeFile(dir / "state.bin", "old");
    // A folder where the file should go: the save fails and says why.
    const ProgramResult result =
        runHost({kProbe, "--plugin", kProbeId, "--offline", "--seconds", "0.01", "--save-state", dir.path()});
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_NE(result.err.find("cannot replace state file"), std::string::npos) << result.err;
    // The target of the save is the folder that holds this file, so the check is that a refused
    // save leaves the folder's content as it was.
    EXPECT_EQ(test::readFile(dir / "state.bin"), "old");
}

}  // namespace
}  // namespace tarnel::host
