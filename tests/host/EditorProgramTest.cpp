// tarnel-host showing a plug-in's editor: the real program, the real bridge
// bundle hosting the fixture ARA plug-in and its X11 editor, on the X server
// DISPLAY names (the test script starts one when there is none).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "ara/FixtureParams.h"
#include "audiofile/AudioFile.h"
#include "common/Catalog.h"
#include "tarnel-host/Png.h"
#include "support/Isolation.h"
#include "support/RunProgram.h"
#include "support/TempDir.h"
#include "tarnel-host/XConnection.h"

#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tarnel::host {
namespace {

using Json = nlohmann::json;
using Lines = std::vector<std::string>;

const std::string kBridge = TARNEL_BRIDGE_CLAP;
const std::string kGainId = "com.pelwick.tarnel.ara.tarnel-fixtures.fixture-gain";
constexpr double kRate = 48000.0;

// Index of the first line at or after `from` that starts with `prefix`, or -1.
long find(const Lines& lines, const std::string& prefix, long from = 0)
{
    for (size_t i = static_cast<size_t>(std::max(from, 0L)); i < lines.size(); ++i)
        if (lines[i].starts_with(prefix))
            return static_cast<long>(i);
    return -1;
}

// Index of the first line at or after `from` that is `line`, or -1.
long indexOf(const Lines& lines, const std::string& line, long from = 0)
{
    const auto start = lines.begin() + std::min<long>(std::max(from, 0L), static_cast<long>(lines.size()));
    const auto found = std::find(start, lines.end(), line);
    return found == lines.end() ? -1 : found - lines.begin();
}

long count(const Lines& lines, const std::string& prefix)
{
    return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(prefix); });
}

// What follows `prefix` on the first line that starts with it ("" when none).
std::string after(const Lines& lines, const std::string& prefix)
{
    const long at = find(lines, prefix);
    return at < 0 ? "" : lines[static_cast<size_t>(at)].substr(prefix.size());
}

class EditorRunTest : public ::testing::Test {
protected:
    // How the bridges host the plug-in.
    virtual Isolation isolation() const { return Isolation::InProcess; }

protected:
    void SetUp() override
    {
        ASSERT_EQ(test::runProgram("/bin/mkdir", {"-p", runtime()}).exitStatus, 0);
        ASSERT_TRUE(writeCatalog(runtime() + "/plugins.json",
                                 {{kGainId, "Fixture Gain", "Tarnel Fixtures", "1.0.0",
                                   test::fixtureBundle("AraFixture"), 1, isolation()}}));
        std::vector<float> ramp(static_cast<size_t>(kRate / 2));
        for (size_t i = 0; i < ramp.size(); ++i)
            ramp[i] = static_cast<float>(i % 480) / 480.0f - 0.5f;
        const float* channels[] = {ramp.data(), ramp.data()};
        std::string error;
        ASSERT_TRUE(writeWavFloat(home / "take.wav", kRate, 2, channels, static_cast<int64_t>(ramp.size()), error))
            << error;
    }

    std::string runtime() const { return home / "Library/Application Support/TXQ/mods/tarnel/runtime"; }

    test::ProgramResult host(const std::vector<std::string>& args, std::map<std::string, std::string> env = {})
    {
        std::vector<std::string> all = {kBridge, "--log", home / "requests.log"};
        all.insert(all.end(), args.begin(), args.end());
        env.emplace("HOME", home.path());
        env.emplace("TARNEL_FIXTURE_LOG", home / "fixture.log");
        return test::runProgram(TARNEL_HOST_EXE, all, env);
    }

    // Plays `session`, in real time so the commands come apart, with the
    // editor of "Bass" open from the start, a screenshot at the end, and the
    // session's picture drawn while the plug-in still holds the fonts its
    // editor loaded.
    test::ProgramResult playWithEditor(const Json& session)
    {
        test::writeFile(home / "session.json", session.dump(2));
        return host({"--session", home / "session.json", "--editor", "Bass", "--idle", "0.3", "--screenshot",
                     home / "shot.png", "--picture", home / "session.png"});
    }

    Lines requests() { return test::linesOf(test::readFile(home / "requests.log")); }
    Lines fixtureCalls() { return test::linesOf(test::readFile(home / "fixture.log")); }

    RgbImage screenshot()
    {
        RgbImage image;
        std::string why;
        EXPECT_TRUE(readPngFile(home / "shot.png", image, why)) << why;
        return image;
    }

    // Nothing the X server refused, on the host's connection or the editor's.
    void expectNoXErrors()
    {
        EXPECT_EQ(count(requests(), "x11 error"), 0) << test::readFile(home / "requests.log");
        for (const std::string& line : fixtureCalls())
            EXPECT_FALSE(line.starts_with("view.error")) << line;
    }

    static Json clip(const std::string& id, double start)
    {
        return {{"id", id}, {"name", id}, {"path", "take.wav"}, {"start", start}, {"duration", 0.04}};
    }

    test::TempDir home;
};

// The editor tests need an X server: without DISPLAY they skip; a display
// that is named but cannot be opened is a failure, not a reason to skip.
void requireDisplay()
{
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name)
        GTEST_SKIP() << "DISPLAY is not set (the test command starts Xvfb)";
    std::string why;
    ASSERT_TRUE(displayAvailable(why)) << why;
}

class EditorProgramTest : public EditorRunTest, public ::testing::WithParamInterface<Isolation> {
protected:
    Isolation isolation() const override { return GetParam(); }
protected:
    void SetUp() override
    {
        requireDisplay();
        if (!IsSkipped() && !HasFatalFailure())
            EditorRunTest::SetUp();
    }
};

TEST_P(EditorProgramTest, TheEditorLivesInTheHostsWindowOnTheHostsRunLoop)
{
    // Isolated, the editor draws from the sandbox's own loop, which a loaded
    // machine may serve later than the host's: the picture waits longer.
    const char* idle = GetParam() == Isolation::Process ? "1.0" : "0.3";
    const test::ProgramResult run = host({"--plugin", kGainId, "--offline", "--seconds", "0.2", "--track-name",
                                          "Vocals", "--editor", "--idle", idle, "--screenshot", home / "shot.png"});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    const Lines log = requests();

    // The plug-in's view goes into the window at the size it asked for; while
    // it attaches, its X connection and its redraw timer join the host's loop
    // (isolated, the sandbox's loop: the workstation's sees none of them).
    const long open = find(log, "editor open 400x300");
    ASSERT_GE(open, 0) << test::readFile(home / "requests.log");
    const long closed = find(log, "editor closed");
    ASSERT_GT(closed, open);
    EXPECT_LT(closed, find(log, "deactivate"));
    long timerFired = open;
    if (GetParam() == Isolation::InProcess) {
    const std::string fd = after(log, "fd register ").substr(0, after(log, "fd register ").find(' '));
    ASSERT_FALSE(fd.empty());
    EXPECT_LT(indexOf(log, "fd register " + fd + " flags=read"), open);
    std::string redrawId;
    for (const std::string& line : log)
        if (line.starts_with("timer register id=") && line.ends_with(" period=50"))
            redrawId = line.substr(18, line.find(' ', 18) - 18);
    ASSERT_FALSE(redrawId.empty()) << "the editor's 50 ms redraw timer";
    EXPECT_LT(indexOf(log, "timer register id=" + redrawId + " period=50"), open);

    // Both fire once the window is shown, and both are withdrawn before the editor goes.
    const long fdEvent = indexOf(log, "fd event " + fd + " flags=read", open);
    timerFired = indexOf(log, "timer fire id=" + redrawId, open);
    EXPECT_GT(fdEvent, open);
    EXPECT_GT(timerFired, open);
    EXPECT_LT(fdEvent, closed);
    EXPECT_LT(timerFired, closed);
    const long fdGone = indexOf(log, "fd unregister " + fd, open);
    const long timerGone = indexOf(log, "timer unregister id=" + redrawId, open);
    EXPECT_GT(fdGone, open);
    EXPECT_LT(fdGone, closed);
    EXPECT_GT(timerGone, open);
    EXPECT_LT(timerGone, closed);
    }

    // The picture: the window's size, filled by the editor's white window
    // (the host's own is black); its text as the editor published it.
    const long shot = find(log, "screenshot " + (home / "shot.png"));
    EXPECT_GT(shot, timerFired);
    EXPECT_LT(shot, closed);
    EXPECT_EQ(after(log, "editor text: Gain: "), "0.0 dB");
    EXPECT_EQ(after(log, "editor text: Selected regions: "), "none");
    const RgbImage image = screenshot();
    EXPECT_EQ(image.width, 400u);
    EXPECT_EQ(image.height, 300u);
    size_t white = 0;
    for (size_t i = 0; i + 2 < image.pixels.size(); i += 3)
        white += image.pixels[i] == 255 && image.pixels[i + 1] == 255 && image.pixels[i + 2] == 255;
    EXPECT_GT(white, image.pixels.size() / 3 / 2);

    const Lines calls = fixtureCalls();
    EXPECT_GE(find(calls, "view.attached X11EmbedWindowID"), 0);
    EXPECT_GT(find(calls, "view.removed"), find(calls, "view.attached"));
    expectNoXErrors();

    // The plug-in's own timer, on the run loop its factory got with the host
    // context (made on the main thread, which then is the plug-in's message
    // thread), fires on the host's loop like the editor's and is withdrawn
    // by the time the plug-in is destroyed.
    EXPECT_GE(indexOf(calls, "factory.setHostContext host=Tarnel run loop yes"), 0);
    EXPECT_GE(indexOf(calls, "factory.runLoop first tick"), 0);
    if (GetParam() == Isolation::Process)
        return;
    std::string ownId;
    for (const std::string& line : log)
        if (line.starts_with("timer register id=") && line.ends_with(" period=40"))
            ownId = line.substr(18, line.find(' ', 18) - 18);
    ASSERT_FALSE(ownId.empty()) << "the plug-in's 40 ms timer";
    EXPECT_GE(indexOf(log, "timer fire id=" + ownId), 0);
    EXPECT_GT(indexOf(log, "timer unregister id=" + ownId), indexOf(log, "destroy"));
}

TEST_P(EditorProgramTest, TheEditCommandReopensTheClosedEditorOnTheSelectedClip)
{
    // The user closes the editor; the host mod's "edit" of one clip brings it back.
    const Json session = {
        {"seconds", 0.4},
        {"project", "Song"},
        {"tracks", {{{"name", "Bass"}, {"plugin", kGainId}, {"clips", {clip("b1", 0.0), clip("b2", 0.1)}}}}},
        {"commands",
         {{{"at", 0.05}, {"track", "Bass"}, {"editor", "close"}},
          {{"at", 0.25}, {"track", "Bass"}, {"message", {{"type", "edit"}, {"clips", {"b2"}}}}}}}};
    const test::ProgramResult run = playWithEditor(session);
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    const Lines log = requests();

    const long first = find(log, "Bass: editor open 400x300");
    const long closed = find(log, "Bass: editor closed", first);
    const long asked = find(log, "Bass: gui request_show", closed);
    const long second = find(log, "Bass: editor open 400x300", asked);
    const long shot = find(log, "Bass: screenshot ", second);
    const long last = find(log, "Bass: editor closed", shot);
    ASSERT_GE(first, 0) << test::readFile(home / "requests.log");
    EXPECT_GT(closed, first);
    EXPECT_GT(asked, closed);
    EXPECT_GT(second, asked);
    EXPECT_GT(shot, second);
    EXPECT_GT(last, shot);
    EXPECT_LT(last, find(log, "Bass: deactivate"));
    // Each opening registered the editor's run loop afresh, each closing
    // withdrew it (an isolated editor's run loop is the sandbox's); beside
    // them, the host-mod link's one connection.
    EXPECT_EQ(count(log, "Bass: fd register "), GetParam() == Isolation::InProcess ? 3 : 1);
    EXPECT_EQ(count(log, "Bass: fd unregister "), GetParam() == Isolation::InProcess ? 3 : 1);

    EXPECT_EQ(after(log, "Bass: editor text: Selected regions: "), "1");
    EXPECT_EQ(after(log, "Bass: editor text:   b2 "), "(b2)  clip gain 0.0 dB");
    EXPECT_EQ(count(log, "Bass: editor text:   b1 "), 0);
    expectNoXErrors();
}

TEST_P(EditorProgramTest, WindowAndEditorAgreeOnTheSizeWhoeverChangesIt)
{
    // The user drags the window smaller than the editor can be: the editor
    // takes the nearest size and the window follows. Then the selection
    // needs more room than that, and the editor asks the host for it.
    Json clips = Json::array();
    for (int i = 0; i < 6; ++i)
        clips.push_back(clip("c" + std::to_string(i), 0.05 * i));
    const Json session = {
        {"seconds", 0.4},
        {"project", "Song"},
        {"tracks", {{{"name", "Bass"}, {"plugin", kGainId}, {"clips", clips}}}},
        {"commands",
         {{{"at", 0.05}, {"track", "Bass"}, {"editor", "resize 100x100"}},
          {{"at", 0.2}, {"track", "Bass"}, {"message", {{"type", "edit"}}}}}}};
    const test::ProgramResult run = playWithEditor(session);
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    const Lines log = requests();

    const long adjusted = find(log, "Bass: editor resized 200x150");
    ASSERT_GE(adjusted, 0) << test::readFile(home / "requests.log");
    const long asked = find(log, "Bass: gui request_resize 200x", adjusted);
    ASSERT_GT(asked, adjusted);
    const std::string height = log[static_cast<size_t>(asked)].substr(std::string("Bass: gui request_resize 200x").size());
    EXPECT_GT(std::stoi(height), 150);
    EXPECT_GT(find(log, "Bass: editor resized 200x" + height, asked), asked);
    EXPECT_EQ(after(log, "Bass: editor text: Selected regions: "), "6");
    // The plug-in keeps its editor's size in its state: the project has changed.
    EXPECT_GT(find(log, "Bass: state mark_dirty", adjusted), adjusted);

    const RgbImage image = screenshot();
    EXPECT_EQ(image.width, 200u);
    EXPECT_EQ(image.height, static_cast<uint32_t>(std::stoi(height)));
    const Lines calls = fixtureCalls();
    EXPECT_GE(find(calls, "view.onSize 200x150"), 0);
    EXPECT_GT(find(calls, "controller.setDirty told"), find(calls, "view.onSize 200x150"));
    EXPECT_GE(find(calls, "view.resizeView 200x" + height + " accepted"), 0);
    expectNoXErrors();
}

TEST_P(EditorProgramTest, APlugInsOwnRequestsResizeAndHideItsWindow)
{
    // The probe plug-in has a fixed 320x200 editor; on its first main-thread
    // callback it asks for 640x480, then to be shown and hidden.
    const test::ProgramResult run =
        test::runProgram(TARNEL_HOST_EXE, {TARNEL_CLAP_PROBE, "--plugin", "org.tarnel.fixture.host-probe", "--offline",
                                           "--seconds", "0.1", "--editor", "--idle", "0.1", "--screenshot",
                                           home / "shot.png", "--log", home / "requests.log"});
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_NE(run.err.find("tarnel-host: cannot take a screenshot: the editor is hidden"), std::string::npos)
        << run.err;
    EXPECT_FALSE(std::filesystem::exists(home / "shot.png"));
    const Lines log = requests();
    long at = 0;
    for (const char* line : {"editor open 320x200", "gui request_resize 640x480", "editor resized 640x480",
                             "gui request_hide", "editor hidden", "editor closed", "deactivate"}) {
        const long next = indexOf(log, line, at);
        EXPECT_GE(next, at) << "missing or out of order: " << line;
        at = std::max(at, next);
    }
    EXPECT_EQ(count(log, "editor shown"), 0) << "it was shown all along";
    EXPECT_EQ(count(log, "x11 error"), 0);
}

TEST_P(EditorProgramTest, APlugInsOwnXErrorIsReportedAndTheEditorGoesOn)
{
    // The editor makes a request the server refuses on its own connection
    // and leaves the error to whatever handler the process has: with Xlib's
    // default one the host would end there.
    const test::ProgramResult run =
        host({"--plugin", kGainId, "--offline", "--seconds", "0.2", "--editor", "--idle", "0.3"},
             {{"TARNEL_FIXTURE_X_ERROR", "1"}});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    if (GetParam() == Isolation::Process) {
        // The sandbox is the plug-in's host: it reports the error in the bridges' log and goes on.
        const Lines messages = test::logMessages(runtime() + "/bridge.log");
        EXPECT_GE(indexOf(messages, "sandbox: X error on the plug-in's connection: BadAtom (invalid Atom parameter) "
                                    "request=18.0"),
                  0);
        const Lines log = requests();
        const long open = find(log, "editor open 400x300");
        EXPECT_GE(open, 0);
        EXPECT_GT(find(log, "editor closed", open), open);
        EXPECT_EQ(count(log, "x11 error"), 0) << "none on the workstation's connections";
        EXPECT_GE(find(fixtureCalls(), "view.x11 error left to the host"), 0);
        return;
    }
    const std::string error = "x11 error on a plug-in's connection: BadAtom (invalid Atom parameter) request=18.0";
    EXPECT_NE(run.err.find("tarnel-host: warning: X error on a plug-in's connection: BadAtom"), std::string::npos)
        << run.err;
    const Lines log = requests();
    const long reported = indexOf(log, error);
    ASSERT_GE(reported, 0) << test::readFile(home / "requests.log");
    EXPECT_EQ(count(log, "x11 error"), 1) << "none on the host's own connection";
    // The editor opened, drew on the host's loop and closed as ever.
    const long open = find(log, "editor open 400x300");
    EXPECT_GT(open, reported);
    EXPECT_GT(find(log, "timer fire id=", open), open);
    EXPECT_GT(find(log, "editor closed", open), open);
    const Lines calls = fixtureCalls();
    EXPECT_LT(find(calls, "view.x11 error left to the host"), find(calls, "view.removed"));
    EXPECT_GE(find(calls, "view.x11 error left to the host"), 0);
}

// The plug-in isolated in a process of its own, told to crash in its editor.
class IsolatedEditorTest : public EditorRunTest {
protected:
    Isolation isolation() const override { return Isolation::Process; }
    void SetUp() override
    {
        requireDisplay();
        if (!IsSkipped() && !HasFatalFailure())
            EditorRunTest::SetUp();
    }
};

TEST_F(IsolatedEditorTest, AnEditorThatCrashesComesBackInTheSameWindowWithTheUsersEdits)
{
    // The user lowers clip b1 by 6 dB in the plug-in, then selects the clip
    // the plug-in's editor cannot show as well: the plug-in's process dies,
    // the workstation and its window live on, and the restarted plug-in's
    // editor appears in the same window showing both clips selected, b1 at
    // the gain the user gave it.
    const double clipGain = (-6.0 - fixture::kMinGainDb) / (fixture::kMaxGainDb - fixture::kMinGainDb);
    Json crashing = clip("b2", 0.1);
    crashing["name"] = "crash in the editor";
    const Json session = {
        {"seconds", 2.0},
        {"project", "Song"},
        {"tracks",
         {{{"name", "Bass"},
           {"plugin", kGainId},
           {"params", {{{"id", fixture::kClipGainId}, {"value", clipGain}, {"at", 0.15}}}},
           {"clips", {clip("b1", 0.0), crashing}}}}},
        {"commands",
         {{{"at", 0.05}, {"track", "Bass"}, {"message", {{"type", "select"}, {"clips", {"b1"}}}}},
          {{"at", 0.4}, {"track", "Bass"}, {"message", {{"type", "select"}, {"clips", {"b1", "b2"}}}}}}}};
    test::writeFile(home / "session.json", session.dump(2));
    const test::ProgramResult run = host({"--session", home / "session.json", "--editor", "Bass", "--idle", "0.3",
                                          "--screenshot", home / "shot.png"},
                                         {{"TARNEL_FIXTURE_CRASHES", "1"}});
    ASSERT_EQ(run.exitStatus, 0) << run.err << "\nthe workstation must outlive the plug-in";

    const Lines bridgeLog = test::logMessages(runtime() + "/bridge.log");
    EXPECT_GE(find(bridgeLog, "bridge: the plug-in's process for " + test::fixtureBundle("AraFixture") +
                                  " killed by signal 6 (Aborted)"),
              0)
        << test::readFile(runtime() + "/bridge.log");
    EXPECT_GE(find(bridgeLog, "bridge: " + test::fixtureBundle("AraFixture") + " is back in sandbox process "), 0);

    // One window from start to end; the editor in it at the end is the
    // restarted plug-in's, showing the selection and the edit from before.
    const Lines log = requests();
    EXPECT_EQ(count(log, "Bass: editor open "), 1) << test::readFile(home / "requests.log");
    EXPECT_EQ(count(log, "Bass: editor closed"), 1);
    EXPECT_GT(find(log, "Bass: editor closed"), find(log, "Bass: screenshot "));
    EXPECT_EQ(after(log, "Bass: editor text: Selected regions: "), "2");
    EXPECT_EQ(after(log, "Bass: editor text:   b1 "), "(b1)  clip gain -6.0 dB");
    EXPECT_EQ(after(log, "Bass: editor text:   crash in the editor "), "(b2)  clip gain 0.0 dB");
    EXPECT_EQ(count(log, "x11 error"), 0) << "none on the workstation's connections";
}

// An X server of the test's own, so that no other client has made any atom
// on it yet: a bare Xvfb, as a build machine has.
class FreshXServer {
public:
    FreshXServer()
    {
        int ready[2];
        if (pipe2(ready, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, ready[1], 3);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        const char* argv[] = {"Xvfb", "-displayfd", "3", "-screen", "0", "320x240x24", "-nolisten", "tcp", "-noreset",
                              nullptr};
        if (posix_spawnp(&pid_, "Xvfb", &actions, nullptr, const_cast<char* const*>(argv), environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(ready[1]);
        // The server writes its display number once it takes connections.
        std::string number;
        char c = 0;
        pollfd waitFor{ready[0], POLLIN, 0};
        while (pid_ > 0 && poll(&waitFor, 1, 10000) == 1 && read(ready[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(ready[0]);
        if (!number.empty())
            display_ = ":" + number;
    }
    ~FreshXServer()
    {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    FreshXServer(const FreshXServer&) = delete;
    FreshXServer& operator=(const FreshXServer&) = delete;

    const std::string& display() const { return display_; }

    // Which of `names` the server knows.
    Lines known(const Lines& names) const
    {
        Lines found;
        Display* connection = XOpenDisplay(display_.c_str());
        if (!connection)
            return found;
        for (const std::string& name : names)
            if (XInternAtom(connection, name.c_str(), True) != None)
                found.push_back(name);
        XCloseDisplay(connection);
        return found;
    }

private:
    pid_t pid_ = -1;
    std::string display_;
};

TEST(HostDesktop, ABareXServerHasTheDesktopsAtomsBeforeAnyPlugInLoads)
{
    // Editors look some of a window manager's atoms up "only if they exist",
    // many as soon as they are loaded; on a bare server they get atom 0 and
    // name it in requests the server refuses.
    const FreshXServer server;
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
    const Lines atoms = {"WM_PROTOCOLS", "WM_DELETE_WINDOW", "WM_STATE",   "_NET_WM_STATE", "_NET_WM_WINDOW_TYPE",
                         "_NET_WM_PING", "_MOTIF_WM_HINTS",  "_XEMBED_INFO"};
    ASSERT_EQ(server.known(atoms), Lines{});
    // No editor: the atoms are there for the plug-ins' first look, at their loading.
    const test::ProgramResult run =
        test::runProgram(TARNEL_HOST_EXE, {TARNEL_CLAP_PROBE, "--plugin", "org.tarnel.fixture.host-probe", "--seconds",
                                           "0.01"},
                         {{"DISPLAY", server.display()}});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(server.known(atoms), atoms);
}

struct EditorFailure {
    const char* name;
    const char* display;  // nullptr: as the test runs
    bool session;
    const char* message;
};

class EditorFailures : public EditorRunTest, public ::testing::WithParamInterface<EditorFailure> {};

TEST_P(EditorFailures, NameWhatIsMissing)
{
    std::map<std::string, std::string> env;
    if (GetParam().display)
        env["DISPLAY"] = GetParam().display;
    test::writeFile(home / "session.json",
                    Json{{"seconds", 0.1}, {"tracks", {{{"name", "Bass"}, {"plugin", kGainId}}}}}.dump());
    const test::ProgramResult run =
        GetParam().session ? host({"--session", home / "session.json", "--editor", "Nobody"}, env)
                           : host({"--plugin", kGainId, "--offline", "--seconds", "0.1", "--editor"}, env);
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_NE(run.err.find(GetParam().message), std::string::npos) << run.err;
    EXPECT_EQ(find(fixtureCalls(), "view.setFrame"), -1) << "the plug-in made no editor";
}

INSTANTIATE_TEST_SUITE_P(
    Table, EditorFailures,
    ::testing::Values(
        EditorFailure{"NoDisplay", "", false,
                      "tarnel-host: cannot open the plug-in's editor: no X display to show an editor on "
                      "(DISPLAY is not set)"},
        EditorFailure{"DisplayNotThere", ":4711", false,
                      "tarnel-host: cannot open the plug-in's editor: cannot open X display ':4711'"},
        EditorFailure{"UnknownTrack", nullptr, true, "tarnel-host: --editor: the session has no track named 'Nobody'"}),
    [](const auto& info) { return info.param.name; });

INSTANTIATE_TEST_SUITE_P(Modes, EditorProgramTest, test::kBothIsolations, test::isolationName);

}  // namespace
}  // namespace tarnel::host
