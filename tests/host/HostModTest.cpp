// The host mod's side of the socket in-process, with plain client sockets in
// the bridges' place: matching connections to tracks, snapshots, readiness,
// commands and bounce answers.
#include <gtest/gtest.h>

#include <chrono>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include "support/TempDir.h"
#include "tarnel-host/HostMod.h"

namespace tarnel::host {
namespace {

using namespace std::chrono_literals;

// A bridge's end of one connection, driven by the test; every wait keeps the host mod serving.
class Client {
public:
    // Connecting to a listening Unix socket completes before the other end accepts, so client and
    // host mod can share one thread. The host mod is kept by reference and must outlive the
    // client.
    Client(const std::string& path, HostMod& mod) : mod_(mod)
    {
        fd_.reset(::socket(AF_UNIX, SOCK_STREAM, 0));
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof(address.sun_path), "%s", path.c_str());
        // Failure is stored and not asserted, so that a test can check it itself.
        connected_ = ::connect(fd_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    }
    bool connected() const { return connected_; }

    void send(const std::string& line)
    {
        // The newline ends the message; the protocol is one JSON text per line.
        const std::string bytes = line + "\n";
        // MSG_NOSIGNAL turns a write to a closed connection into a failed assertion instead of a
        // SIGPIPE that would end the whole test program.
        ASSERT_EQ(::send(fd_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
        // Served twice: the first turn may only accept the connection.
        mod_.serve();
        mod_.serve();
    }

    // The next line the host mod sent, or "" when none came within `timeout`.
    std::string readLine(std::chrono::milliseconds timeout = 2000ms)
    {
        const auto end = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            // One read can bring several lines or part of one. Whatever follows the newline stays
            // in pending_ for the next call, and buffered lines are returned before the deadline
            // is looked at.
            if (const size_t newline = pending_.find('\n'); newline != std::string::npos) {
                std::string line = pending_.substr(0, newline);
                pending_.erase(0, newline + 1);
                return line;
            }
            if (std::chrono::steady_clock::now() >= end)
                return "";
            // Nobody else serves the host mod, so without this turn it could never write the reply
            // being waited for. The short poll below keeps the turns coming.
            mod_.serve();
            pollfd entry{fd_.get(), POLLIN, 0};
            if (::poll(&entry, 1, 5) > 0) {
                char buffer[4096];
                const ssize_t got = ::recv(fd_.get(), buffer, sizeof(buffer), 0);
                // A closed connection or a read error looks the same to the caller as a timeout.
                if (got <= 0)
                    return "";
                pending_.append(buffer, static_cast<size_t>(got));
            }
        }
    }

    void close()
    {
        fd_.reset();
        // Gives the host mod a turn to notice the hang-up, so that a check right after close sees
        // the track without its bridge.
        mod_.serve();
    }

private:
    HostMod& mod_;
    UniqueFd fd_;
    bool connected_ = false;
    std::string pending_;
};

Json clip(const std::string& id) { return {{"id", id}, {"path", "/a.wav"}, {"duration", 1}}; }

// Track A has a clip, track B none but extra snapshot members.
SessionSpec twoTracks()
{
    SessionSpec spec;
    spec.seconds = 1.0;
    spec.transport.tempo = 90.0;
    // Only the numerator is set; the snapshot's sigDen of 4 comes from the default.
    spec.transport.numerator = 3;
    spec.tempoMap = Json::array({Json::array({0, 0}), Json::array({2, 3})});
    TrackSpec a;
    a.name = "A";
    a.clips = Json::array({clip("a1")});
    TrackSpec b;
    b.name = "B";
    // These members appear at the top level of B's snapshot, beside the usual ones.
    b.snapshotExtra = {{"projectId", "p"}, {"arranger", false}};
    spec.tracks = {a, b};
    return spec;
}

// spec and log are declared before mod, which is built from them, and dir before the paths derived
// from it.
struct ModRig {
    ModRig()
    {
        std::string error;
        EXPECT_TRUE(log.open(dir / "requests.log", error)) << error;
    }
    // Separate from the constructor so that a test can first change the spec or put a file at the
    // socket path. The commands test relies on mod seeing such changes to spec.
    bool start()
    {
        std::string error;
        const bool ok = mod.start(socket, dir / "messages.txt", error);
        EXPECT_TRUE(ok) << error;
        return ok;
    }
    std::vector<std::string> messages() { return test::linesOf(test::readFile(dir / "messages.txt")); }

    test::TempDir dir;
    std::string socket = dir / "bridge.sock";
    SessionSpec spec = twoTracks();
    RequestLog log;
    HostMod mod{spec, 48000.0, log};
};

TEST(HostMod, SendsEachTrackItsSnapshotAfterEveryFirstHelloOfAConnection)
{
    ModRig rig;
    ASSERT_TRUE(rig.start());
    struct stat info{};
    ASSERT_EQ(stat(rig.socket.c_str(), &info), 0);
    // Only the owner may read or write the socket; the mask drops the file type bits that st_mode
    // also holds.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    Client first(rig.socket, rig.mod);
    ASSERT_TRUE(first.connected());
    // No name yet, then a name of no track: nothing is sent back.
    first.send(R"({"type":"hello","track":""})");
    first.send(R"({"type":"hello","track":"Nobody"})");
    // Expecting silence costs the full timeout, hence 100 ms here instead of the default 2 s. The
    // hello that matched no track does not use up the connection's snapshot, as the next one
    // shows.
    EXPECT_EQ(first.readLine(100ms), "");
    first.send(R"({"type":"hello","track":"A"})");
    const Json snapshot = Json::parse(first.readLine());
    // Compared as parsed JSON, so the order of the members does not matter.
    EXPECT_EQ(snapshot, Json::parse(R"({"type":"snapshot","tempo":90.0,"sigNum":3,"sigDen":4,
                                       "tempoMap":[[0,0],[2,3]],"clips":[{"id":"a1","path":"/a.wav","duration":1}]})"));
    // A repeated hello on the same connection (a rename, a binding) gets nothing.
    first.send(R"({"type":"hello","track":"A","bound":true})");
    EXPECT_EQ(first.readLine(100ms), "");

    Client second(rig.socket, rig.mod);
    second.send(R"({"type":"hello","track":"B"})");
    const Json other = Json::parse(second.readLine());
    EXPECT_EQ(other.value("projectId", ""), "p");
    // The fallback is the opposite of the expected value, so a missing member fails instead of
    // passing by default.
    EXPECT_EQ(other.value("arranger", true), false);
    // A track without clips still sends the member, as an empty array.
    EXPECT_EQ(other["clips"], Json::array());

    // A bridge that reconnects says hello again and gets its snapshot again.
    first.close();
    Client again(rig.socket, rig.mod);
    again.send(R"({"type":"hello","track":"A"})");
    EXPECT_EQ(Json::parse(again.readLine()), snapshot);

    // Each received line is recorded after the track its connection belongs to and a tab. The
    // first two start with the tab because no track had been matched yet, and messages that got no
    // reply are recorded as well.
    EXPECT_EQ(rig.messages(), (std::vector<std::string>{"\t{\"type\":\"hello\",\"track\":\"\"}",
                                                        "\t{\"type\":\"hello\",\"track\":\"Nobody\"}",
                                                        "A\t{\"type\":\"hello\",\"track\":\"A\"}",
                                                        "A\t{\"type\":\"hello\",\"track\":\"A\",\"bound\":true}",
                                                        "B\t{\"type\":\"hello\",\"track\":\"B\"}",
                                                        "A\t{\"type\":\"hello\",\"track\":\"A\"}"}));
    rig.mod.stop();
    EXPECT_NE(stat(rig.socket.c_str(), &info), 0) << "the socket file goes with the host mod";
}

TEST(HostMod, IsReadyOnceEveryTrackWithClipsReportsThemAnalysed)
{
    ModRig rig;
    ASSERT_TRUE(rig.start());
    Client a(rig.socket, rig.mod);
    a.send(R"({"type":"hello","track":"A"})");
    ASSERT_NE(a.readLine(), "");
    EXPECT_FALSE(rig.mod.ready());
    // Every track that holds things up is named with its own reason. A has a clip and needs a
    // status, while B has none and only needs its hello.
    EXPECT_EQ(rig.mod.whyNotReady(), "'A': no status yet; 'B': no bridge said hello");

    Client b(rig.socket, rig.mod);
    b.send(R"({"type":"hello","track":"B"})");
    ASSERT_NE(b.readLine(), "");
    a.send(R"({"type":"status","clips":1,"analysis":0.5,"documentTracks":2})");
    EXPECT_FALSE(rig.mod.ready());
    // The clip count already matches and B has dropped out of the list, so the unfinished analysis
    // alone keeps the rig from being ready.
    EXPECT_EQ(rig.mod.whyNotReady(), "'A': status reports 1 of 1 clips, analysis 0.5");
    // Another track's status, or one on a connection of no track, counts for nothing.
    b.send(R"({"type":"status","clips":1,"analysis":1.0})");
    // Never says hello, so its status belongs to no track.
    Client stranger(rig.socket, rig.mod);
    stranger.send(R"({"type":"status","clips":1,"analysis":1.0})");
    EXPECT_FALSE(rig.mod.ready());
    a.send(R"({"type":"status","clips":1,"analysis":1.0,"documentTracks":2})");
    EXPECT_TRUE(rig.mod.ready());
    a.close();
    // Readiness is not remembered: it falls back as soon as the connection is gone, although A had
    // reported everything analysed.
    EXPECT_FALSE(rig.mod.ready()) << "a track whose bridge left is not ready";
}

TEST(HostMod, SendsCommandsWhenDueAndWaitsForBounceAnswers)
{
    ModRig rig;
    CommandSpec bounce;
    bounce.seconds = 0.0;
    bounce.message = {{"type", "bounce"}, {"id", "b1"}, {"jobs", Json::array()}};
    CommandSpec malformed;  // rejected by a bridge without an answer
    // It has no time of its own and goes out with the first command at frame 0. Its id is a
    // number, so it is sent as it stands but never waited for.
    malformed.message = {{"type", "bounce"}, {"id", 7}};
    CommandSpec line;
    line.seconds = 0.5;
    // A line is sent as raw text, so it need not be valid JSON.
    line.kind = CommandSpec::Kind::Line;
    line.line = "not json";
    CommandSpec clips;
    clips.seconds = 0.5;
    // Replaces the track's clips: the bridge is told now, and later snapshots carry the new list.
    clips.kind = CommandSpec::Kind::Clips;
    clips.clips = Json::array();
    CommandSpec toB;
    toB.seconds = 0.5;
    toB.track = 1;
    toB.message = {{"type", "select"}};
    // The order counts: commands due at the same time go out in this order, and problems name a
    // command by its index from 0, so toB is command 4.
    rig.spec.commands = {bounce, malformed, line, clips, toB};
    ASSERT_TRUE(rig.start());
    Client a(rig.socket, rig.mod);
    a.send(R"({"type":"hello","track":"A"})");
    ASSERT_NE(a.readLine(), "");

    rig.mod.sendDueCommands(0);
    // An exact text match; the members come out sorted by name, not in the order they were written
    // above.
    EXPECT_EQ(a.readLine(), R"({"id":"b1","jobs":[],"type":"bounce"})");
    EXPECT_EQ(a.readLine(), R"({"id":7,"type":"bounce"})");
    // 0.5 s is frame 24000.
    rig.mod.sendDueCommands(23999);
    EXPECT_EQ(a.readLine(100ms), "");
    // Commands already sent are not repeated: at 48000 frames per second these are due at 0.5 *
    // 48000 = 24000, and only they arrive.
    rig.mod.sendDueCommands(24000);
    EXPECT_EQ(a.readLine(), "not json");
    EXPECT_EQ(Json::parse(a.readLine())["clips"], Json::array());
    ASSERT_EQ(rig.mod.problems().size(), 1u) << "B has no bridge to send to";
    EXPECT_EQ(rig.mod.problems()[0], "command 4 (at 0.5 s) for 'B' was not sent: its bridge is not connected");

    EXPECT_FALSE(rig.mod.bouncesAnswered());
    // Only b1 is outstanding, although two bounces were sent. The answer below is matched to it by
    // id.
    EXPECT_EQ(rig.mod.unansweredBounces(), "'b1' of 'A'");
    a.send(R"({"type":"bounced","id":"b1","results":[]})");
    EXPECT_TRUE(rig.mod.bouncesAnswered());

    // A later reconnection gets the clips the command gave.
    a.close();
    Client again(rig.socket, rig.mod);
    again.send(R"({"type":"hello","track":"A"})");
    EXPECT_EQ(Json::parse(again.readLine())["clips"], Json::array());
}

// One row: what already lies at the socket path, whether the host mod may start there, and a part
// of the error expected.
struct ExistingFile {
    const char* name;
    int kind;  // 0 a regular file, 1 a socket nobody listens on, 2 a live listener
    bool starts;
    const char* error;
};

class HostModSocketFile : public ::testing::TestWithParam<ExistingFile> {};

TEST_P(HostModSocketFile, OnlyAStaleSocketIsReplaced)
{
    ModRig rig;
    std::unique_ptr<HostMod> other;
    if (GetParam().kind == 0) {
        test::writeFile(rig.socket, "keep me");
    } else {
        // A second host mod in the same process creates a real socket file, and for kind 2 it
        // stays alive as the listener.
        other = std::make_unique<HostMod>(rig.spec, 48000.0, rig.log);
        std::string error;
        ASSERT_TRUE(other->start(rig.socket, "", error)) << error;
        if (GetParam().kind == 1) {
            // A host that died: its socket file stays behind.
            ASSERT_EQ(::link(rig.socket.c_str(), (rig.dir / "kept.sock").c_str()), 0);
            // Destroying the host mod removes the socket file at its own path, so the hard link
            // keeps the file alive and the rename puts it back, now with nobody listening.
            other.reset();
            ASSERT_EQ(::rename((rig.dir / "kept.sock").c_str(), rig.socket.c_str()), 0);
        }
    }
    std::string error;
    EXPECT_EQ(rig.mod.start(rig.socket, "", error), GetParam().starts) << error;
    EXPECT_NE(error.find(GetParam().error), std::string::npos) << error;
    if (GetParam().kind == 0) {
        // A refused start must leave the user's file as it was, not merely report an error.
        EXPECT_EQ(test::readFile(rig.socket), "keep me");
    }
    if (GetParam().starts) {
        // Starting over a stale file must end with a socket that accepts connections, not just
        // with a success result.
        Client client(rig.socket, rig.mod);
        EXPECT_TRUE(client.connected());
    }
}

INSTANTIATE_TEST_SUITE_P(Table, HostModSocketFile,
                         ::testing::Values(ExistingFile{"RegularFile", 0, false, "is not a socket"},
                                           ExistingFile{"StaleSocket", 1, true, ""},
                                           ExistingFile{"LiveListener", 2, false, "already listening"}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace tarnel::host
