/*
 * Checks the JSON messages in both directions: text is parsed into a Json object and handed to the
 * read functions, and the write functions are compared with the exact text they produce. Readers
 * return false and set an error text when a value has the wrong type, but leave in place what they
 * had read before it. Some malformed parts are skipped without an error instead, and a timeline
 * that cannot be used is refused on its own while the clips are still read. The tests pin down
 * which input gets which treatment.
 */
#include "ipc/Messages.h"

#include <cmath>
#include <functional>
#include <gtest/gtest.h>

namespace tarnel {
namespace {

// The text of the JSON library's own exception, which the readers pass on unchanged. Tests compare
// it whole, so a library with other wording fails them.
const char* const kNullIsNoNumber = "[json.exception.type_error.302] type must be number, but is null";

// Records a parse failure but returns an empty object, so the caller goes on without dereferencing
// an empty optional. ASSERT_TRUE cannot be used here, as it needs a function returning void.
Json message(const char* text)
{
    auto parsed = parseMessage(text);
    EXPECT_TRUE(parsed) << text;
    return parsed ? *parsed : Json::object();
}

TEST(Messages, OnlyObjectsAreMessages)
{
    // Valid JSON is not enough: an array, a string and null are refused as well, and so is text
    // after the closing brace.
    for (const char* text : {"", "{", "[1]", "\"snapshot\"", "null", "{\"type\":\"x\"} trailing"})
        EXPECT_FALSE(parseMessage(text)) << text;
    std::string type, error;
    // A missing type is no error and reads as an empty string; only a type that is not a string
    // fails.
    EXPECT_TRUE(readType(message("{}"), type, error));
    EXPECT_EQ(type, "");
    EXPECT_TRUE(readType(message("{\"type\":\"status\"}"), type, error));
    EXPECT_EQ(type, "status");
    EXPECT_FALSE(readType(message("{\"type\":5}"), type, error));
    EXPECT_EQ(error, "[json.exception.type_error.302] type must be string, but is number");
}

TEST(Messages, ReadsSnapshots)
{
    struct Case {
        const char* what;
        const char* text;
        // What readSnapshot must return. A refused timeline still counts as true.
        bool ok;
        // Runs after failures too, because the snapshot then holds what was read before the error.
        // Null where only the result matters.
        std::function<void(const Snapshot&, const std::string&)> check;
    };
    const Case cases[] = {
        {"defaults", "{}", true,
         [](const Snapshot& s, const std::string&) {
             EXPECT_EQ(s.timeline.tempo, 120.0);
             EXPECT_EQ(s.timeline.sigNum, 4);
             EXPECT_EQ(s.timeline.sigDen, 4);
             EXPECT_TRUE(s.timeline.tempoMap.empty());
             EXPECT_TRUE(s.clips.empty());
             EXPECT_TRUE(s.arranger);
         }},
        {"numbers for integers are cut, integers serve as numbers",
         R"({"tempo": 90, "sigNum": 3.9, "sigDen": 8, "arranger": false})", true,
         [](const Snapshot& s, const std::string&) {
             EXPECT_EQ(s.timeline.tempo, 90.0);
             EXPECT_EQ(s.timeline.sigNum, 3);
             EXPECT_EQ(s.timeline.sigDen, 8);
             EXPECT_FALSE(s.arranger);
         }},
        {"tempo map keeps two-element arrays", R"({"tempoMap": [[0, 0], [2, 4], [1, 2, 3], "x", [5]]})", true,
         [](const Snapshot& s, const std::string&) {
             // The entries with three elements, with one and with no array at all are dropped
             // without an error, which leaves [0, 0] and [2, 4].
             ASSERT_EQ(s.timeline.tempoMap.size(), 2u);
             EXPECT_EQ(s.timeline.tempoMap[1].time, 2.0);
             EXPECT_EQ(s.timeline.tempoMap[1].quarter, 4.0);
         }},
        {"a tempo map that is no array is ignored", R"({"tempoMap": {"a": 1}, "clips": "none"})", true,
         [](const Snapshot& s, const std::string&) {
             EXPECT_TRUE(s.timeline.tempoMap.empty());
             EXPECT_TRUE(s.clips.empty());
         }},
        {"a whole clip",
         R"({"clips": [{"id": "c1", "modification": "m1", "origin": "o1", "key": "k1", "path": "/a.wav",
             "name": "Vox", "start": 1.5, "duration": 2, "sourceStart": 0.25, "sourceDuration": 4,
             "fadeIn": {"length": 0.1, "sCurve": true, "center": 0.5, "exponent": 2, "offset": 0.01},
             "fadeOut": "none", "silent": true,
             "gain": [[0, 1, 0, false], [1, 2], [2, 0.5, 0.3, true]], "pan": 7}]})",
         true,
         [](const Snapshot& s, const std::string&) {
             ASSERT_EQ(s.clips.size(), 1u);
             const ClipSpec& c = s.clips[0];
             EXPECT_EQ(c.id, "c1");
             EXPECT_EQ(c.modification, "m1");
             EXPECT_EQ(c.origin, "o1");
             EXPECT_EQ(c.key, "k1");
             EXPECT_EQ(c.path, "/a.wav");
             EXPECT_EQ(c.name, "Vox");
             EXPECT_EQ(c.start, 1.5);
             EXPECT_EQ(c.duration, 2.0);
             EXPECT_EQ(c.sourceStart, 0.25);
             EXPECT_EQ(c.sourceDuration, 4.0);
             EXPECT_EQ(c.fadeIn.length, 0.1);
             EXPECT_TRUE(c.fadeIn.sCurve);
             EXPECT_EQ(c.fadeIn.center, 0.5);
             EXPECT_EQ(c.fadeIn.exponent, 2.0);
             EXPECT_EQ(c.fadeIn.offset, 0.01);
             // "none" is no object, so the fade keeps its defaults: no length, center and exponent
             // 1.
             EXPECT_EQ(c.fadeOut.length, 0.0);
             EXPECT_EQ(c.fadeOut.center, 1.0);
             EXPECT_EQ(c.fadeOut.exponent, 1.0);
             EXPECT_TRUE(c.silent);
             // Curve points need four elements. [1, 2] is dropped, so index 1 is the third point
             // of the text.
             ASSERT_EQ(c.gain.size(), 2u);
             EXPECT_EQ(c.gain[1].position, 2.0);
             EXPECT_EQ(c.gain[1].value, 0.5);
             EXPECT_EQ(c.gain[1].tension, 0.3);
             EXPECT_TRUE(c.gain[1].curved);
             // A number in place of the array gives an empty curve, not an error.
             EXPECT_TRUE(c.pan.empty());
             EXPECT_EQ(c.lane, 0);
         }},
        {"source duration defaults to the duration, 0 stays 0",
         R"({"clips": [{"id": "a", "duration": 3}, {"id": "b", "duration": 3, "sourceDuration": 0}]})", true,
         [](const Snapshot& s, const std::string&) {
             ASSERT_EQ(s.clips.size(), 2u);
             // The key's absence decides, not its value: without it the duration of 3 is taken
             // over, while a written 0 is kept.
             EXPECT_EQ(s.clips[0].sourceDuration, 3.0);
             EXPECT_EQ(s.clips[1].sourceDuration, 0.0);
         }},
        {"a timeline ARA cannot take is refused, not an error: its clips still come",
         R"({"tempo": 90, "sigNum": 1e20, "tempoMap": [[0, 0], [0, 0]], "clips": [{"id": "a"}]})", true,
         [](const Snapshot& s, const std::string&) {
             // 1e20 does not fit 32 bits, and the missing sigDen shows as "(none)". The repeated
             // tempo point would be refused too, but the signature is what gets reported.
             EXPECT_EQ(s.timelineRefused, "bar signature 1e+20/(none) is not a pair of 32-bit integers");
             // The tempo of 90 is valid by itself, yet not taken: the timeline is accepted whole
             // or not at all.
             EXPECT_EQ(s.timeline.tempo, 120.0) << "the timeline as it was";
             EXPECT_EQ(s.timeline.sigNum, 4);
             EXPECT_TRUE(s.timeline.tempoMap.empty());
             ASSERT_EQ(s.clips.size(), 1u);
         }},
        {"a tempo map going back is refused",
         R"({"tempoMap": [[1, 2], [0, 0]]})", true,
         [](const Snapshot& s, const std::string&) {
             EXPECT_EQ(s.timelineRefused,
                       "tempo point [0, 0] does not come after [1, 2] in both seconds and quarter notes");
             // The first point is not kept either, although only the second one goes back.
             EXPECT_TRUE(s.timeline.tempoMap.empty());
         }},
        {"null is a wrong type", R"({"tempo": null})", false,
         [](const Snapshot&, const std::string& error) { EXPECT_EQ(error, kNullIsNoNumber); }},
        {"a clip that is no object stops the clips read so far", R"({"tempo": 100, "clips": [{"id": "a"}, "b", {"id": "c"}]})",
         false,
         [](const Snapshot& s, const std::string& error) {
             EXPECT_EQ(s.timeline.tempo, 100.0);  // already read
             // "a" was complete when "b" failed, and "c" is never reached. Callers that see false
             // can therefore hold a partly filled snapshot.
             ASSERT_EQ(s.clips.size(), 1u);
             EXPECT_EQ(s.clips[0].id, "a");
             EXPECT_NE(error.find("type_error"), std::string::npos) << error;
         }},
        {"a curve point of four with a wrong type", R"({"clips": [{"id": "a", "gain": [[0, "loud", 0, false]]}]})",
         false,
         [](const Snapshot&, const std::string& error) {
             // Unlike a point with too few elements, which is skipped, one with four elements and
             // a wrong type fails the whole message.
             EXPECT_EQ(error, "[json.exception.type_error.302] type must be number, but is string");
         }},
        {"curved must be a boolean", R"({"clips": [{"id": "a", "pan": [[0, 1, 0, 1]]}]})", false,
         [](const Snapshot&, const std::string& error) {
             EXPECT_EQ(error, "[json.exception.type_error.302] type must be boolean, but is number");
         }},
        {"a fade member of the wrong type", R"({"clips": [{"id": "a", "fadeIn": {"length": "long"}}]})", false,
         nullptr},
        {"arranger as a number", R"({"arranger": 1})", false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Fresh for each case, so that values from an earlier one cannot pass for defaults.
        Snapshot snapshot;
        std::string error;
        EXPECT_EQ(readSnapshot(message(c.text), snapshot, error), c.ok) << error;
        // Calling an empty std::function would throw.
        if (c.check)
            c.check(snapshot, error);
    }
}

TEST(Messages, ReadsCommands)
{
    std::string error;
    // Filled beforehand to show that a missing id is cleared and does not keep its old value.
    std::string projectId = "old", trackId = "old";
    ASSERT_TRUE(readProjectIds(message(R"({"projectId": "p1"})"), projectId, trackId, error));
    EXPECT_EQ(projectId, "p1");
    EXPECT_EQ(trackId, "");

    // Holds an entry for the same reason: a message without clips must empty the selection.
    std::vector<std::string> selection{"stale"};
    ASSERT_TRUE(readSelection(message("{}"), selection, error));
    EXPECT_TRUE(selection.empty());
    ASSERT_TRUE(readSelection(message(R"({"clips": ["a", "b#2"]})"), selection, error));
    EXPECT_EQ(selection, (std::vector<std::string>{"a", "b#2"}));
    EXPECT_FALSE(readSelection(message(R"({"clips": ["a", 2]})"), selection, error));
    // Stricter than a snapshot, where clips that are no array are ignored.
    EXPECT_FALSE(readSelection(message(R"({"clips": "a"})"), selection, error));

    CaptureRequest capture;
    ASSERT_TRUE(readCapture(message(R"({"input": true, "seconds": 10})"), capture, error));
    EXPECT_TRUE(capture.input);
    EXPECT_EQ(capture.seconds, 10.0);
    EXPECT_FALSE(readCapture(message(R"({"seconds": "10"})"), capture, error));

    // "play" as a number rejects the message; the position before it was read.
    TransportRequest transport;
    EXPECT_FALSE(readTransport(message(R"({"position": 1.5, "play": 1})"), transport, error));
    EXPECT_EQ(error, "[json.exception.type_error.302] type must be boolean, but is number");
    // ASSERT, because the next line dereferences the optional.
    ASSERT_TRUE(transport.position);
    EXPECT_EQ(*transport.position, 1.5);
    EXPECT_FALSE(transport.play);
    TransportRequest none;
    ASSERT_TRUE(readTransport(message("{}"), none, error));
    // Missing members leave the optionals empty, so "not asked for" stays distinct from a position
    // of 0 or a play of false.
    EXPECT_FALSE(none.position);
    EXPECT_FALSE(none.play);
    TransportRequest play;
    ASSERT_TRUE(readTransport(message(R"({"play": false})"), play, error));
    // Compared with a filled optional: EXPECT_FALSE(play.play) would test for presence and fail
    // here, since false was given.
    EXPECT_EQ(play.play, std::optional<bool>(false));
    // Null does not count as missing; it is a wrong type.
    EXPECT_FALSE(readTransport(message(R"({"position": null})"), none, error));

    BounceRequest bounce;
    ASSERT_TRUE(readBounce(message(R"({"id": "r1", "jobs": [{"modification": "m", "path": "/o.wav"}, {}]})"), bounce,
                           error));
    EXPECT_EQ(bounce.id, "r1");
    // The empty object stays in the list as a job with empty strings, so the jobs keep their
    // number and order.
    ASSERT_EQ(bounce.jobs.size(), 2u);
    EXPECT_EQ(bounce.jobs[0].modification, "m");
    EXPECT_EQ(bounce.jobs[0].path, "/o.wav");
    EXPECT_EQ(bounce.jobs[1].path, "");
    // Reuses the request that holds two jobs: a value that is no array must clear them, not leave
    // them to run again.
    ASSERT_TRUE(readBounce(message(R"({"jobs": "x"})"), bounce, error));
    EXPECT_TRUE(bounce.jobs.empty());
    EXPECT_FALSE(readBounce(message(R"({"jobs": [1]})"), bounce, error));
}

TEST(Messages, WritesCompactSortedUtf8)
{
    HelloInfo hello;
    // Every key is written even when nothing is set. Keys come out in alphabetical order, which
    // makes comparing whole strings possible.
    EXPECT_EQ(writeHello(hello),
              R"({"bound":false,"descriptor":"","deviceId":"","error":"","instance":"","keys":null,"pid":0,)"
              R"("plugin":"","pluginPath":"","projectId":"","track":"","trackId":"","type":"hello","version":""})");

    hello.instance = "0123456789abcdef0123456789abcdef";
    hello.pid = 4242;
    // The literal is split because a hex escape takes in all hex digits that follow: the "b" of
    // "ber" would become part of \x9C.
    hello.track = "\xC3\x9C" "ber \"Lead\"";
    hello.projectId = "p";
    hello.trackId = "t";
    hello.deviceId = "d";
    hello.descriptor = "com.pelwick.tarnel.ara.tarnel-fixtures.fixture-gain";
    hello.bound = true;
    // Given as k2, k1 but written sorted, since std::map orders them.
    hello.keys = std::map<std::string, std::string>{{"k2", "m2"}, {"k1", "m1"}};
    hello.plugin = "Fixture Gain";
    // 0xFF can't occur in UTF-8. The writer must put the replacement character U+FFFD (EF BF BD)
    // in its place and not throw, as a path may hold any bytes.
    hello.pluginPath = "/p/Bad\xFF.vst3";
    hello.version = "1.2.3";
    EXPECT_EQ(writeHello(hello),
              "{\"bound\":true,\"descriptor\":\"com.pelwick.tarnel.ara.tarnel-fixtures.fixture-gain\","
              "\"deviceId\":\"d\",\"error\":\"\",\"instance\":\"0123456789abcdef0123456789abcdef\","
              "\"keys\":{\"k1\":\"m1\",\"k2\":\"m2\"},\"pid\":4242,\"plugin\":\"Fixture Gain\","
              "\"pluginPath\":\"/p/Bad\xEF\xBF\xBD.vst3\",\"projectId\":\"p\","
              "\"track\":\"\xC3\x9C" "ber \\\"Lead\\\"\",\"trackId\":\"t\",\"type\":\"hello\",\"version\":\"1.2.3\"}");
    hello.keys = std::map<std::string, std::string>{};
    // An empty map is written as {}, while keys that were never set are null, so a reader can tell
    // the two apart.
    EXPECT_NE(writeHello(hello).find("\"keys\":{}"), std::string::npos);

    // An empty error is left out of a status, whereas a hello writes it as "".
    EXPECT_EQ(writeStatus({"abc", 3, 0.5f, 2, ""}),
              R"({"analysis":0.5,"clips":3,"documentTracks":2,"instance":"abc","type":"status"})");
    // The float is widened to double before it is written, which brings out the digits 0.1f really
    // holds. 0.5 is exact and stays short.
    EXPECT_EQ(writeStatus({"abc", 0, 0.1f, 1, ""}),
              R"({"analysis":0.10000000149011612,"clips":0,"documentTracks":1,"instance":"abc","type":"status"})");
    EXPECT_EQ(writeStatus({"abc", 1, 1.0f, 1, "the plug-in's process killed by signal 9 (Killed); restarting it"}),
              R"({"analysis":1.0,"clips":1,"documentTracks":1,"error":"the plug-in's process killed by signal 9 )"
              R"((Killed); restarting it","instance":"abc","type":"status"})");

    // Has the same type as a finished bounce; a reader tells them apart by "error" at the top
    // level in place of "results".
    EXPECT_EQ(writeBounceRefusal("r1", "a bounce is already running"),
              R"({"error":"a bounce is already running","id":"r1","type":"bounced"})");
    // Results keep the order given, and each has its own error, empty when the job succeeded.
    EXPECT_EQ(writeBounced("r2", {{"m1", "/o/a.wav", ""}, {"m9", "/o/b.wav", "unknown modification"}}),
              R"({"id":"r2","results":[{"error":"","modification":"m1","path":"/o/a.wav"},)"
              R"({"error":"unknown modification","modification":"m9","path":"/o/b.wav"}],"type":"bounced"})");
    EXPECT_EQ(writeBounced("r3", {}), R"({"id":"r3","results":[],"type":"bounced"})");
}

}  // namespace
}  // namespace tarnel
