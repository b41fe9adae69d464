// tarnel-host playing the host mod from a session file: the real program,
// the real bridge bundle hosting the fixture ARA plug-in, the real socket.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

#include "audiofile/AudioFile.h"
#include "common/Catalog.h"
#include "support/Isolation.h"
#include "support/RunProgram.h"
#include "support/TempDir.h"
#include "tarnel-host/Png.h"
#include "tarnel-host/WavIo.h"

namespace tarnel::host {
namespace {

using Json = nlohmann::json;

const std::string kBridge = TARNEL_BRIDGE_CLAP;
// The id serves two ends: SetUp lists the fixture plug-in in the catalog under it, and the
// project-location request is expected to end in it. Both must change together.
const std::string kGainId = "com.pelwick.tarnel.ara.tarnel-fixtures.fixture-gain";
constexpr double kRate = 48000.0;

// The track input: constant, so the clips' audio (a ramp) cannot pass for it.
constexpr float kInputLevel = 0.25f;

// A ramp from -0.5 to just under 0.5 that starts again every 4800 frames, 0.1 s at kRate. Once in
// each period it passes through 0 (frame 2400) and through kInputLevel (frame 3600: 0.75 - 0.5),
// so a check that tells clip from input has to tolerate a few equal samples.
float sourceSample(int64_t frame) { return static_cast<float>(frame % 4800) / 4800.0f - 0.5f; }

// Writes the same samples to both channels. It returns void because ASSERT_TRUE needs that. A
// failed assertion leaves just this helper, but as a fatal failure during SetUp it still keeps the
// test body from running.
void writeWav(const std::string& path, int64_t frames, float (*sample)(int64_t))
{
    std::vector<float> left(static_cast<size_t>(frames));
    for (int64_t i = 0; i < frames; ++i)
        left[static_cast<size_t>(i)] = sample(i);
    const std::vector<float> right = left;
    const float* channels[] = {left.data(), right.data()};
    std::string error;
    ASSERT_TRUE(writeWavFloat(path, kRate, 2, channels, frames, error)) << error;
}

// A message line of the --messages file: the track's name and the JSON the bridge sent.
struct Received {
    std::string track;
    Json message;
};

// The parameter goes into the plug-in's catalog entry, so the same sessions are played under each
// isolation value and must give the same results.
class SessionProgramTest : public ::testing::TestWithParam<Isolation> {
protected:
    void SetUp() override
    {
        // The host has not run yet, so the folder is made here with its parents, before the
        // catalog is written into it.
        ASSERT_EQ(test::runProgram("/bin/mkdir", {"-p", runtime()}).exitStatus, 0);
        ASSERT_TRUE(writeCatalog(runtime() + "/plugins.json",
                                 {{kGainId, "Fixture Gain", "Tarnel Fixtures", "1.0.0",
                                   test::fixtureBundle("AraFixture"), 1, GetParam()}}));
        // Both files last one second. The longest session renders 0.5 s and the clips read the
        // take no further than 0.3 s, so neither file runs out during a test.
        writeWav(home / "input.wav", static_cast<int64_t>(kRate), [](int64_t) { return kInputLevel; });
        writeWav(home / "take.wav", static_cast<int64_t>(kRate), sourceSample);
    }

    // The place under HOME where the program looks for its files. It matches the program's view
    // because play() sets HOME to the same temporary folder.
    std::string runtime() const { return home / "Library/Application Support/TXQ/mods/tarnel/runtime"; }

    // Runs the session `session` (written next to the audio files) with the extra arguments.
    test::ProgramResult play(const Json& session, const std::vector<std::string>& extra = {"--offline"})
    {
        test::writeFile(home / "session.json", session.dump(2));
        std::vector<std::string> args = {kBridge, "--session", home / "session.json", "--messages",
                                         home / "messages.txt", "--log", home / "requests.log"};
        // The caller's list replaces the default instead of adding to it: a test that wants more
        // options must repeat --offline, and one that passes an empty list runs in real time.
        args.insert(args.end(), extra.begin(), extra.end());
        return test::runProgram(TARNEL_HOST_EXE, args, {{"HOME", home.path()}});
    }

    // Reads the messages file afresh at each call, so it is meant for use after play() has
    // returned. The split is at the first tab, and with exceptions turned off a line that does not
    // parse becomes a discarded value.
    std::vector<Received> received()
    {
        std::vector<Received> all;
        for (const std::string& line : test::linesOf(test::readFile(home / "messages.txt"))) {
            const size_t tab = line.find('\t');
            EXPECT_NE(tab, std::string::npos) << line;
            if (tab != std::string::npos)
                all.push_back({line.substr(0, tab), Json::parse(line.substr(tab + 1), nullptr, false)});
        }
        return all;
    }

    // The last "status" a track's bridge sent; null when none.
    Json lastStatus(const std::string& track)
    {
        // Starts as null and is overwritten by each match, so the last one wins. Callers check
        // is_object() before they read a member.
        Json status;
        for (const Received& r : received())
            if (r.track == track && r.message.value("type", "") == "status")
                status = r.message;
        return status;
    }

    std::vector<std::string> bridgeLog() { return test::logMessages(runtime() + "/bridge.log"); }

    // The path is relative to the session file, which play() writes beside take.wav. The source
    // start of 0.1 s is frame 4800, where the ramp begins anew at -0.5; a clip of 0.2 s thus takes
    // the source from 0.1 to 0.3 s.
    static Json clip(const std::string& id, double start, double duration)
    {
        return {{"id", id}, {"path", "take.wav"}, {"start", start}, {"duration", duration}, {"sourceStart", 0.1}};
    }

    test::TempDir home;
};

// One row of the table below. The name becomes the test's suffix, so it must be unique and made of
// characters a test name allows.
struct SessionError {
    const char* name;
    const char* session;
    const char* message;  // after "<path>: "
};

// Has no SetUp, so the home folder holds nothing but the session file. The check that no Library
// folder appears depends on that.
class SessionFileErrors : public ::testing::TestWithParam<SessionError> {};

// The expected text is looked for inside the error output, so a row can give just the beginning of
// a message, as the JSON parse error does.
TEST_P(SessionFileErrors, NameTheFileAndTheMember)
{
    test::TempDir dir;
    test::writeFile(dir / "session.json", GetParam().session);
    const test::ProgramResult result =
        test::runProgram(TARNEL_HOST_EXE, {kBridge, "--session", dir / "session.json"}, {{"HOME", dir.path()}});
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_NE(result.err.find("tarnel-host: " + (dir / "session.json") + ": " + GetParam().message),
              std::string::npos)
        << result.err;
    struct stat info{};
    // A stat that fails shows that Library was not created: the session is checked before the
    // program makes its runtime folder.
    EXPECT_NE(stat((dir / "Library").c_str(), &info), 0) << "nothing is set up for a session that cannot run";
}

// A macro and not a constant, because the rows join it to the raw strings around it by literal
// concatenation.
#define TRACK_A R"({"name": "A", "plugin": "p"})"

// Messages name the offending member by its path with indices from zero: in ClipCurvePoint the
// first point is valid and the second has 1 where a boolean belongs, hence gain[1]. NotJson breaks
// off after 14 characters, so the error is at column 15. CommandAfterTheEnd asks for 2 s in a
// render of 1 s; a command exactly at the end is accepted, as the bounce at 0.5 s in a later test
// shows.
INSTANTIATE_TEST_SUITE_P(
    Table, SessionFileErrors,
    ::testing::Values(
        SessionError{"NotJson", R"({"seconds": 1,)", "not valid JSON: parse error at line 1, column 15"},
        SessionError{"NotAnObject", "[]", "expected a JSON object"},
        SessionError{"NoSeconds", R"({"tracks": [)" TRACK_A "]}", "seconds: missing"},
        SessionError{"UnknownMember", R"({"seconds": 1, "tempo": 90, "tracks": [)" TRACK_A "]}",
                     "tempo: unknown member"},
        SessionError{"NoTracks", R"({"seconds": 1, "tracks": []})", "tracks: expected an array of at least one"},
        SessionError{"ClipStart",
                     R"({"seconds": 1, "tracks": [)" TRACK_A R"(, {"name": "B", "plugin": "p",
                         "clips": [{"id": "c", "start": "0.5"}]}]})",
                     "tracks[1].clips[0].start: expected a number"},
        SessionError{"ClipCurvePoint",
                     R"({"seconds": 1, "tracks": [{"name": "A", "plugin": "p",
                         "clips": [{"gain": [[0, 1, 0, false], [0, 1, 0, 1]]}]}]})",
                     "tracks[0].clips[0].gain[1]: expected [position, value, tension, curved]"},
        SessionError{"SameName", R"({"seconds": 1, "tracks": [)" TRACK_A "," TRACK_A "]}",
                     "tracks[1].name: 'A' names another track too"},
        SessionError{"LocationWithoutProject",
                     R"({"seconds": 1, "tracks": [{"name": "A", "plugin": "p", "location": true}]})",
                     "tracks[0].location: needs the session's \"project\""},
        SessionError{"ParamId",
                     R"({"seconds": 1, "tracks": [{"name": "A", "plugin": "p", "params": [{"id": "gain", "value": 1}]}]})",
                     "tracks[0].params[0].id: expected an integer"},
        SessionError{"TimeSignature", R"({"seconds": 1, "transport": {"timeSignature": [4, 3]}, "tracks": [)" TRACK_A "]}",
                     "transport.timeSignature: expected [numerator, denominator]"},
        SessionError{"CommandTrack",
                     R"({"seconds": 1, "tracks": [)" TRACK_A R"(], "commands": [{"at": 0, "track": "B", "line": "x"}]})",
                     "commands[0].track: no track named 'B'"},
        SessionError{"CommandAfterTheEnd",
                     R"({"seconds": 1, "tracks": [)" TRACK_A R"(], "commands": [{"at": 2, "track": 0, "line": "x"}]})",
                     "commands[0].at: must lie within the render"},
        SessionError{"CommandTwoKinds",
                     R"({"seconds": 1, "tracks": [)" TRACK_A
                     R"(], "commands": [{"at": 0, "track": 0, "line": "x", "message": {}}]})",
                     "commands[0]: needs exactly one of \"message\", \"line\", \"clips\" and \"editor\""},
        SessionError{"CommandEditorAction",
                     R"({"seconds": 1, "tracks": [)" TRACK_A
                     R"(], "commands": [{"at": 0, "track": 0, "editor": "resize 0x100"}]})",
                     "commands[0].editor: expected \"open\", \"close\" or \"resize WxH\""}),
    [](const auto& info) { return info.param.name; });

// Here the session file is valid and the failure comes later, when the bridge is asked for a
// plug-in it does not have. By then the runtime folder exists, unlike in the SessionFileErrors
// cases.
TEST(SessionProgram, AFailedRunLeavesTheRuntimeFolderPrivateAndNoSocket)
{
    test::TempDir dir;
    test::writeFile(dir / "session.json",
                    R"({"seconds": 1, "tracks": [{"name": "A", "plugin": "com.example.nothing"}]})");
    const test::ProgramResult result =
        test::runProgram(TARNEL_HOST_EXE, {kBridge, "--session", dir / "session.json"}, {{"HOME", dir.path()}});
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_NE(result.err.find("tarnel-host: track 'A': " + kBridge + " could not create plug-in 'com.example.nothing'"),
              std::string::npos)
        << result.err;
    const std::string runtime = dir / "Library/Application Support/TXQ/mods/tarnel/runtime";
    struct stat info{};
    ASSERT_EQ(stat(runtime.c_str(), &info), 0) << "the folder is made before the bridges start";
    // The mask drops the file type bits from st_mode and leaves the permissions: full access for
    // the owner, none for group and others.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    // lstat looks at the path itself, so even a symbolic link that leads nowhere would count as
    // left behind.
    EXPECT_NE(lstat((runtime + "/bridge.sock").c_str(), &info), 0);
}

TEST_P(SessionProgramTest, ATrackPlaysItsClipsOnceTheBridgeHasAnalysedThem)
{
    // A bounce asked for at the very end: the host stays until it is answered.
    const Json bounce = {{"type", "bounce"},
                         {"id", "b1"},
                         {"jobs", {{{"modification", "c1"}, {"path", home / "bounced.wav"}}}}};
    // At 48000 Hz the render has 24000 frames, and the clip covers 4800 up to 14400. The command's
    // time equals the length of the render, the latest a session may ask for. No location is
    // given, so the track's comes from the project and track names.
    const Json session = {
        {"seconds", 0.5},
        {"project", "Song"},
        {"tracks",
         {{{"name", "Vocals"},
           {"plugin", kGainId},
           {"input", "input.wav"},
           {"output", "out.wav"},
           {"clips", {clip("c1", 0.1, 0.2)}}}}},
        {"commands", {{{"at", 0.5}, {"track", "Vocals"}, {"message", bounce}}}}};
    const test::ProgramResult run = play(session);
    ASSERT_EQ(run.exitStatus, 0) << run.err;

    const std::vector<Received> messages = received();
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.front().track, "Vocals");
    EXPECT_EQ(messages.front().message.value("type", ""), "hello");
    EXPECT_EQ(messages.front().message.value("track", ""), "Vocals");
    const Json status = lastStatus("Vocals");
    ASSERT_TRUE(status.is_object());
    // The defaults of -1 are values a real status does not match, so a missing member fails the
    // check instead of passing as zero.
    EXPECT_EQ(status.value("clips", -1), 1);
    EXPECT_EQ(status.value("analysis", -1.0), 1.0);

    // The input where no clip plays; the plug-in's rendering of the clip's audio where it does.
    // (The samples on the clip's edges are left to the bridge's own tests.)
    AudioData out;
    std::string error;
    ASSERT_TRUE(readAudioFile(home / "out.wav", out, error)) << error;
    ASSERT_EQ(out.channels.size(), 2u);
    ASSERT_EQ(out.frames(), 24000);
    // Rounds instead of truncating, so a product that lands just below a whole number does not
    // lose a frame.
    const auto frame = [](double seconds) { return static_cast<size_t>(std::lround(seconds * kRate)); };
    for (size_t n = 0; n < 24000; ++n) {
        // Compares frames up to 4798 and from 14402 on. Frames 4799 to 14401 are left out: the
        // clip and a margin at its edges.
        if (n + 1 < frame(0.1) || n > frame(0.3) + 1) {
            ASSERT_EQ(out.channels[0][n], kInputLevel) << "frame " << n;
        }
    }
    // Counts the frames that are neither the untouched input nor silence. The loop covers 4801 to
    // 14398, which is 9598 frames, and more than 8640 must count. The slack is for ramp samples
    // that happen to equal one of the two values.
    size_t fromTheClip = 0;
    for (size_t n = frame(0.1) + 1; n < frame(0.3) - 1; ++n)
        fromTheClip += out.channels[0][n] != kInputLevel && out.channels[0][n] != 0.0f;
    EXPECT_GT(fromTheClip, frame(0.2) * 9 / 10);

    const auto answer = std::find_if(messages.begin(), messages.end(),
                                     [](const Received& r) { return r.message.value("type", "") == "bounced"; });
    ASSERT_NE(answer, messages.end());
    const Json& bounced = answer->message;
    EXPECT_EQ(bounced.value("id", ""), "b1");
    // Compares the whole array, so an extra result, an extra member or a non-empty error text
    // fails too.
    EXPECT_EQ(bounced["results"],
              Json::parse(R"([{"modification":"c1","path":")" + (home / "bounced.wav") + R"(","error":""}])"));
    AudioData rendered;
    EXPECT_TRUE(readAudioFile(home / "bounced.wav", rendered, error)) << error;
    EXPECT_GT(rendered.frames(), 0);

    struct stat info{};
    EXPECT_NE(lstat((runtime() + "/bridge.sock").c_str(), &info), 0) << "the socket is removed at the end";
    const std::vector<std::string> requests = test::linesOf(test::readFile(home / "requests.log"));
    // The location is built as project, track and plug-in id, joined by slashes.
    EXPECT_NE(std::find(requests.begin(), requests.end(), "Vocals: project-location set Song/Vocals/" + kGainId),
              requests.end());
    EXPECT_NE(std::find(requests.begin(), requests.end(), "link: snapshot to 'Vocals' with 1 clips"), requests.end());
}

TEST_P(SessionProgramTest, TwoTracksOfOneProjectShareADocument)
{
    // The last clip of Bass ends at 0.08 + 0.02 = 0.1 s, right at the end of the render.
    const Json session = {
        {"seconds", 0.1},
        {"project", "Song"},
        {"tracks",
         {{{"name", "Lead"}, {"plugin", kGainId}, {"clips", {clip("l1", 0.0, 0.05)}}},
          {{"name", "Bass"}, {"plugin", kGainId}, {"clips", {clip("b1", 0.02, 0.05), clip("b2", 0.08, 0.02)}}}}}};
    // With a picture of it, one row per track.
    const test::ProgramResult run = play(session, {"--offline", "--picture", home / "session.png"});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    // The division binds before the addition, so the newline is part of the joined path and the
    // check also covers the end of the printed line.
    EXPECT_NE(run.out.find("picture: " + home / "session.png\n"), std::string::npos) << run.out;
    RgbImage picture;
    std::string why;
    ASSERT_TRUE(readPngFile(home / "session.png", picture, why)) << why;
    EXPECT_EQ(picture.width, 1400u);
    // Both tracks must report two document tracks. For Lead this means its last status counts Bass
    // as well, not just the track it serves itself.
    for (const auto& [track, clips] : {std::pair{"Lead", 1}, std::pair{"Bass", 2}}) {
        const Json status = lastStatus(track);
        ASSERT_TRUE(status.is_object()) << track;
        EXPECT_EQ(status.value("clips", -1), clips) << track;
        EXPECT_EQ(status.value("documentTracks", -1), 2) << track;
    }
    const std::vector<std::string> log = bridgeLog();
    EXPECT_EQ(std::count_if(log.begin(), log.end(),
                            [](const std::string& line) { return line.starts_with("ara: document 'Song' created"); }),
              1)
        << "one document for both tracks";
}

// Five commands, each with its own trace: a valid select that logs no complaint, a select with a
// number among its clip ids, a line that is not JSON, a message of unknown type, and an empty clip
// list. Pairs share a time, so the log also shows that commands of equal time go out in the order
// of the file.
TEST_P(SessionProgramTest, CommandsReachTheBridgeWhenTheRenderGetsThere)
{
    // Real time, so the commands go out while the audio thread plays. A track
    // without location gets its identity from the snapshot.
    const Json session = {
        {"seconds", 0.3},
        {"tracks",
         {{{"name", "Vocals"},
           {"plugin", kGainId},
           {"snapshot", {{"projectId", "p1"}, {"trackId", "t1"}}},
           {"clips", {clip("c1", 0.0, 0.1)}}}}},
        {"commands",
         {{{"at", 0.1}, {"track", "Vocals"}, {"message", {{"type", "select"}, {"clips", {"c1"}}}}},
          {{"at", 0.1}, {"track", 0}, {"message", {{"type", "select"}, {"clips", {"c1", 2}}}}},
          {{"at", 0.15}, {"track", 0}, {"line", "not json"}},
          {{"at", 0.15}, {"track", 0}, {"message", {{"type", "status"}}}},
          {{"at", 0.2}, {"track", 0}, {"clips", Json::array()}}}}};
    const test::ProgramResult run = play(session, {});
    ASSERT_EQ(run.exitStatus, 0) << run.err;

    const std::vector<std::string> log = bridgeLog();
    // Finds the first line with the prefix, as an iterator into log. The order checks below
    // compare these iterators, so log must stay unchanged until then.
    const auto find = [&](const std::string& prefix) {
        return std::find_if(log.begin(), log.end(), [&](const std::string& line) { return line.starts_with(prefix); });
    };
    const auto adopted = find("bridge: no project location from the host, using project p1 track t1 from the mod");
    const auto typeError = find("ipc: bad message: [json.exception.type_error.302]");
    // Matches the whole line, because the type error's line begins with the same words and a
    // prefix search would find that one instead.
    const auto notJson = std::find(log.begin(), log.end(), "ipc: bad message");
    const auto unknown = std::find(log.begin(), log.end(), "ipc: unknown message type 'status'");
    const auto emptied = find("bridge: snapshot 0 clips");
    // These must stop the test before the order is compared: end() lies after every line, so a
    // missing last entry would otherwise pass as the latest.
    ASSERT_NE(adopted, log.end());
    ASSERT_NE(typeError, log.end());
    ASSERT_NE(notJson, log.end());
    ASSERT_NE(unknown, log.end());
    ASSERT_NE(emptied, log.end());
    EXPECT_LT(adopted, typeError);
    EXPECT_LT(typeError, notJson);
    EXPECT_LT(notJson, unknown);
    EXPECT_LT(unknown, emptied);
    EXPECT_EQ(find("ipc: unknown message type 'select'"), log.end()) << "a select is a known message";
    // The prefix covers both forms of the complaint: one from the select with the number, one from
    // the line that is not JSON.
    EXPECT_EQ(std::count_if(log.begin(), log.end(),
                            [](const std::string& line) { return line.starts_with("ipc: bad message"); }),
              2)
        << "the well-formed select is accepted";
    // The track began with one clip, so a last status of 0 shows that the command's list replaced
    // the first one and was reported back.
    EXPECT_EQ(lastStatus("Vocals").value("clips", -1), 0) << "the new snapshot emptied the track";
}

// Runs every TEST_P of the fixture for each isolation value. The name function puts the value into
// the test's name, so a failure tells which mode it belongs to.
INSTANTIATE_TEST_SUITE_P(Modes, SessionProgramTest, test::kBothIsolations, test::isolationName);

}  // namespace
}  // namespace tarnel::host
