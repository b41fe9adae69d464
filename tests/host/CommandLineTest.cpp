/*
 * Passes argument lists straight to parseCommandLine, without a program name in front, and checks
 * either the Options it fills or the error text it leaves. Two single-plug-in and session runs are
 * spelled out in full, while refusals and alternative spellings live in tables whose rows become
 * separate tests. A new rule of the parser usually needs just a new row: a fragment of the message
 * for a refusal, or a small check function for an accepted spelling.
 */
#include <gtest/gtest.h>

#include <functional>

#include "tarnel-host/CommandLine.h"

namespace tarnel::host {
namespace {

TEST(HostCommandLine, ReadsAFullRun)
{
    Options options;
    std::string error;
    // The parse is asserted rather than expected, because the checks below mean nothing on options
    // that were only partly filled.
    ASSERT_TRUE(parseCommandLine({"p.clap", "--plugin", "a.b", "--input", "in.wav", "--output", "out.wav",
                                  "--seconds", "2.5", "--sample-rate", "44100", "--block", "64", "--offline",
                                  "--tempo", "90", "--time-signature", "6/8", "--stopped", "--start-beat", "4",
                                  "--loop", "8:16", "--param", "1=0.5", "--mod", "1=-0.25@1.5", "--track-name",
                                  "Vox", "--track-color", "#ff8000", "--location", "Song/Vox/Fx", "--log", "l.txt",
                                  "--save-state", "s", "--load-state", "t", "--idle", "0.2"},
                                 options, error))
        << error;
    EXPECT_EQ(options.pluginPath, "p.clap");
    EXPECT_EQ(options.pluginId, "a.b");
    EXPECT_DOUBLE_EQ(options.seconds, 2.5);
    EXPECT_DOUBLE_EQ(options.sampleRate, 44100.0);
    EXPECT_EQ(options.blockFrames, 64u);
    EXPECT_TRUE(options.offline);
    EXPECT_DOUBLE_EQ(options.transport.tempo, 90.0);
    EXPECT_EQ(options.transport.numerator, 6);
    EXPECT_EQ(options.transport.denominator, 8);
    EXPECT_FALSE(options.transport.playing);
    EXPECT_DOUBLE_EQ(options.transport.startBeats, 4.0);
    EXPECT_TRUE(options.transport.loopActive);
    EXPECT_DOUBLE_EQ(options.transport.loopStartBeats, 8.0);
    EXPECT_DOUBLE_EQ(options.transport.loopEndBeats, 16.0);
    ASSERT_EQ(options.changes.size(), 2u);
    EXPECT_FALSE(options.changes[0].modulation);
    EXPECT_DOUBLE_EQ(options.changes[0].seconds, 0.0);
    EXPECT_TRUE(options.changes[1].modulation);
    EXPECT_DOUBLE_EQ(options.changes[1].value, -0.25);
    EXPECT_DOUBLE_EQ(options.changes[1].seconds, 1.5);
    EXPECT_EQ(options.track.name, "Vox");
    // The colour is optional, so its presence is asserted before it is dereferenced.
    ASSERT_TRUE(options.track.color);
    // "#ff8000" splits into the pairs ff, 80 and 00, in the order red, green, blue.
    EXPECT_EQ(options.track.color->red, 0xff);
    EXPECT_EQ(options.track.color->green, 0x80);
    EXPECT_EQ(options.track.color->blue, 0x00);
    // "Song/Vox/Fx" gives one entry per part, and the middle one must carry the track kind.
    ASSERT_EQ(options.location.size(), 3u);
    EXPECT_EQ(options.location[1].name, "Vox");
    EXPECT_EQ(options.location[1].kind, static_cast<uint32_t>(CLAP_PROJECT_LOCATION_TRACK));
    EXPECT_DOUBLE_EQ(options.idleSeconds, 0.2);

    // A fresh Options keeps values from the first run from satisfying these checks.
    Options session;
    ASSERT_TRUE(parseCommandLine({"p.clap", "--session", "s.json", "--offline", "--messages", "m.txt", "--log", "l"},
                                 session, error))
        << error;
    EXPECT_EQ(session.sessionPath, "s.json");
    EXPECT_EQ(session.messagesPath, "m.txt");
    // A session run is accepted without --plugin, which a run of a single plug-in requires.
    EXPECT_TRUE(session.pluginId.empty());
    EXPECT_FALSE(session.editor);
}

TEST(HostCommandLine, EditorStandsAloneForOnePlugInAndNamesATrackInASession)
{
    Options single;
    std::string error;
    // Without a session --editor takes no value, so the --plugin that follows it is read as the
    // next option.
    ASSERT_TRUE(parseCommandLine({"p.clap", "--editor", "--plugin", "a.b", "--screenshot", "e.png"}, single, error))
        << error;
    EXPECT_TRUE(single.editor);
    EXPECT_EQ(single.pluginId, "a.b");
    EXPECT_EQ(single.screenshotPath, "e.png");

    Options session;
    // Here "Bass" belongs to --editor although --session comes later, so the meaning of --editor
    // cannot depend on what has been read up to that point.
    ASSERT_TRUE(parseCommandLine({"p.clap", "--editor", "Bass", "--session", "s.json"}, session, error)) << error;
    EXPECT_TRUE(session.editor);
    EXPECT_EQ(session.editorTrack, "Bass");
    // Had "Bass" been taken for a file instead, it would have clashed with p.clap as a second
    // plug-in file.
    EXPECT_EQ(session.pluginPath, "p.clap");
}

struct BadArguments {
    std::vector<std::string> args;
    // A fragment is enough, since it is searched for inside the error; a row names just the part
    // that matters, such as "power of two".
    const char* message;
};

class HostCommandLineErrors : public ::testing::TestWithParam<BadArguments> {};

TEST_P(HostCommandLineErrors, SayWhatIsWrong)
{
    Options options;
    std::string error;
    // Both halves count: the parser must refuse the arguments and also say why.
    EXPECT_FALSE(parseCommandLine(GetParam().args, options, error));
    EXPECT_NE(error.find(GetParam().message), std::string::npos) << error;
}

// Some rows differ by a detail. "--picture=" counts as no value at all, while "--picture" followed
// by an empty argument is a value, and a bad one. "--editor" at the end is an error only because
// the session makes it want a track. "4/3" fails on its denominator, "8:4" ends before it starts,
// and "1=0.5@-2" has a negative time. After "--", q.clap is still a file and so one too many. With
// no name generator the tests are numbered by position, so inserting a row renumbers those after
// it.
INSTANTIATE_TEST_SUITE_P(
    Table, HostCommandLineErrors,
    ::testing::Values(BadArguments{{}, "no plug-in file given"},
                      BadArguments{{"p.clap"}, "no --plugin ID given"},
                      BadArguments{{"p.clap", "q.clap", "--list"}, "only one plug-in file"},
                      BadArguments{{"p.clap", "--frobnicate"}, "unknown option --frobnicate"},
                      BadArguments{{"p.clap", "--plugin"}, "--plugin needs a value"},
                      BadArguments{{"p.clap", "--plugin", "x", "--block", "0"}, "bad value for --block: '0'"},
                      BadArguments{{"p.clap", "--plugin", "x", "--seconds", "-1"}, "bad value for --seconds"},
                      BadArguments{{"p.clap", "--plugin", "x", "--tempo", "fast"}, "bad value for --tempo"},
                      BadArguments{{"p.clap", "--plugin", "x", "--time-signature", "4/3"}, "power of two"},
                      BadArguments{{"p.clap", "--plugin", "x", "--loop", "8:4"}, "START < END"},
                      BadArguments{{"p.clap", "--plugin", "x", "--param", "1:0.5"}, "ID=VALUE"},
                      BadArguments{{"p.clap", "--plugin", "x", "--mod", "gain=1"}, "ID=VALUE"},
                      BadArguments{{"p.clap", "--plugin", "x", "--param", "1=0.5@-2"}, "ID=VALUE"},
                      BadArguments{{"p.clap", "--plugin", "x", "--track-color", "red"}, "RRGGBB"},
                      BadArguments{{"p.clap", "--plugin", "x", "--location", "a/b"}, "PROJECT/TRACK/DEVICE"},
                      BadArguments{{"p.clap", "--session", "s.json", "--input", "in.wav"},
                                   "--input cannot be used with --session"},
                      BadArguments{{"p.clap", "--session", "s.json", "--plugin", "x"},
                                   "--plugin cannot be used with --session"},
                      BadArguments{{"p.clap", "--plugin", "x", "--messages", "m.txt"}, "--messages needs --session"},
                      BadArguments{{"p.clap", "--plugin", "x", "--screenshot", "e.png"}, "--screenshot needs --editor"},
                      BadArguments{{"p.clap", "--plugin", "x", "--editor", "--editor"}, "--editor can be given only once"},
                      BadArguments{{"p.clap", "--session", "s.json", "--editor"}, "--editor needs a value"},
                      BadArguments{{"p.clap", "--plugin", "x", "--picture="}, "--picture needs a value"},
                      BadArguments{{"p.clap", "--plugin", "x", "--picture", ""}, "bad value for --picture: ''"},
                      BadArguments{{"p.clap", "--plugin=x", "--block=0"}, "bad value for --block: '0'"},
                      BadArguments{{"p.clap", "--frob=3"}, "unknown option --frob (see --help)"},
                      BadArguments{{"p.clap", "-x"}, "unknown option -x"},
                      BadArguments{{"p.clap", "--", "q.clap"}, "only one plug-in file can be given (got p.clap and q.clap)"}));

// Spellings a user may reach for, each with what it must mean.
struct GoodArguments {
    // Becomes part of the test's name through the generator at the end of the table, so it must be
    // unique there and hold just letters, digits or underscores.
    const char* name;
    std::vector<std::string> args;
    // A function rather than expected values, because the rows look at different fields.
    std::function<void(const Options&)> check;
};

class HostCommandLineSpellings : public ::testing::TestWithParam<GoodArguments> {};

TEST_P(HostCommandLineSpellings, MeanWhatTheySay)
{
    Options options;
    std::string error;
    // Stops here on a failed parse, so check sees only options that were accepted.
    ASSERT_TRUE(parseCommandLine(GetParam().args, options, error)) << error;
    GetParam().check(options);
}

// Where the other table lists refusals, these rows must parse. The one with "--" shows that a name
// starting with dashes, "--odd.clap", can still be given as the plug-in file.
INSTANTIATE_TEST_SUITE_P(
    Table, HostCommandLineSpellings,
    ::testing::Values(
        GoodArguments{"ValuesAfterAnEqualsSign",
                      {"p.clap", "--plugin=a.b", "--block=64", "--seconds=0.5", "--track-color=#102030"},
                      [](const Options& o) {
                          EXPECT_EQ(o.pluginId, "a.b");
                          EXPECT_EQ(o.blockFrames, 64u);
                          EXPECT_DOUBLE_EQ(o.seconds, 0.5);
                          ASSERT_TRUE(o.track.color);
                          // "#102030" ends in 30, so the last pair shows that the value after the
                          // equals sign arrived whole.
                          EXPECT_EQ(o.track.color->blue, 0x30);
                      }},
        GoodArguments{"ParamsAndModulationsKeepTheOrderGiven",
                      {"p.clap", "--plugin", "x", "--mod", "1=0.1", "--param", "2=-0.2", "--mod", "3=0.3@1"},
                      [](const Options& o) {
                          // The size is asserted before indexing; a failure leaves this lambda and
                          // is still recorded against the test.
                          ASSERT_EQ(o.changes.size(), 3u);
                          EXPECT_EQ(o.changes[0].paramId, 1u);
                          EXPECT_TRUE(o.changes[0].modulation);
                          EXPECT_EQ(o.changes[1].paramId, 2u);
                          EXPECT_FALSE(o.changes[1].modulation);
                          // The minus sign is part of the value "2=-0.2" and does not start an
                          // option.
                          EXPECT_DOUBLE_EQ(o.changes[1].value, -0.2);
                          EXPECT_EQ(o.changes[2].paramId, 3u);
                          EXPECT_DOUBLE_EQ(o.changes[2].seconds, 1.0);
                      }},
        GoodArguments{"TheLastOfARepeatedValueWins",
                      {"p.clap", "--plugin", "a", "--plugin", "b", "--list", "--list"},
                      [](const Options& o) {
                          // A repeated value replaces the earlier one and a repeated --list
                          // changes nothing, unlike a second --editor, which is refused.
                          EXPECT_EQ(o.pluginId, "b");
                          EXPECT_TRUE(o.list);
                      }},
        GoodArguments{"ADoubleDashMakesTheRestAFile",
                      {"--plugin", "x", "--", "--odd.clap"},
                      [](const Options& o) { EXPECT_EQ(o.pluginPath, "--odd.clap"); }},
        GoodArguments{"ATrackAfterAnEqualsSignInASession",
                      {"p.clap", "--session=s.json", "--editor=Bass"},
                      [](const Options& o) {
                          // An equals sign binds the track to --editor directly, with the same
                          // result as the separate form.
                          EXPECT_TRUE(o.editor);
                          EXPECT_EQ(o.editorTrack, "Bass");
                          EXPECT_EQ(o.sessionPath, "s.json");
                      }},
        GoodArguments{"ShortHelp", {"-h"}, [](const Options& o) { EXPECT_TRUE(o.help); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HostCommandLine, HelpNeedsNothingElse)
{
    Options options;
    std::string error;
    // Help has to win over the checks for a plug-in file and ID, which would otherwise refuse
    // arguments this short.
    ASSERT_TRUE(parseCommandLine({"--help"}, options, error));
    EXPECT_TRUE(options.help);
    // Every option is listed with its value and its group; the session format and exit status follow.
    for (const char* line : {"  --plugin ID ", "  --editor [TRACK] ", "  --param ID=VALUE[@S] ", "Transport:",
                             "  --version ", "\"tracks\": [{", "Exit status:"})
        EXPECT_NE(helpText().find(line), std::string::npos) << line;
}

}  // namespace
}  // namespace tarnel::host
