// The bridge joining documents, spreading clips over lanes and acting on the
// host mod's commands, in-process with the real fixture plug-in.
#include "BridgeFixture.h"

namespace tarnel {
namespace {

using namespace bridgetest;

// The source range is as long as the clip, so the clip plays at the source's own speed.
// clipAt("b", source, 0.1, 0.02, 0.3) puts source time 0.30 to 0.32 s at song time 0.10 to 0.12 s.
// A test that needs stretching has to set sourceDuration itself.
ClipSpec clipAt(const std::string& id, const std::string& path, double start, double duration, double sourceStart)
{
    ClipSpec clip;
    clip.id = id;
    clip.path = path;
    clip.start = start;
    clip.duration = duration;
    clip.sourceStart = sourceStart;
    clip.sourceDuration = duration;
    return clip;
}

// Adds to the base fixture what tests of several tracks and lanes need: further bridges on the
// same host, a search through the log, and a check of the output sample by sample. The base's
// `plugin` stays the bridge under test, and its process call is the one expectRendering drives.
class BridgeDocumentTest : public BridgeTest {
protected:
    void TearDown() override
    {
        // The further bridges were created on this context's host, so they go before the base
        // takes the host down.
        for (const clap_plugin_t* other : others)
            other->destroy(other);
        BridgeTest::TearDown();
    }

    // Another bridge on another track of the same host.
    Bridge& another()
    {
        // The pointer is stored before init, so TearDown destroys the bridge even when a test
        // stops early. The new bridge is initialised but not activated and has no project
        // location; a test that needs one sets it. The returned reference is good until TearDown.
        others.push_back(createBridgePlugin(context.clapHost(), &descriptor, test::fixtureBundle("AraFixture")));
        others.back()->init(others.back());
        return Bridge::from(others.back());
    }

    // Takes the pending log lines with it, because logged() hands out what came since its last
    // call. A second search for another part of the same lines would find nothing; tests that
    // check several lines keep the result of one logged() call instead.
    bool loggedContaining(const std::string& part)
    {
        const auto lines = logged();
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& line) { return line.find(part) != std::string::npos; });
    }

    // Plays `blocks` blocks from song sample 0 and checks every output
    // sample: the sum of the regions of `timings` over it, in the order the
    // mixer adds the lanes, each rendered with `state`; the input elsewhere.
    void expectRendering(int64_t blocks, const std::vector<fixture::RegionTiming>& timings,
                         const fixture::ClipState& state = {})
    {
        // Static, so the source's two channels are computed once for all tests in the process.
        // They must hold the same samples as the file the clips play, or the expected output is
        // that of another source.
        static const std::vector<float> left = sourceChannel(0), right = sourceChannel(1);
        const float* channels[2] = {left.data(), right.data()};
        const fixture::SourceSamples samples{channels, 2, 48000, kRate};
        // The blocks are processed back to back from song sample 0, as a host playing from the
        // start would. Calling this twice in a test sends the song position back to 0.
        for (int64_t start = 0; start < blocks * kBlock; start += kBlock) {
            Block block;
            plugin->process(plugin, &block.at(start));
            for (int c = 0; c < 2; ++c) {
                for (uint32_t i = 0; i < kBlock; ++i) {
                    const int64_t n = start + i;
                    const double t = fixture::songTime(n, kRate, 0);
                    // Kept apart from the sum, since a region may well render 0.0 at a sample.
                    // Silence from a region and no region at all have different expected outputs.
                    bool inside = false;
                    float sum = 0.0f;
                    for (const auto& timing : timings) {
                        if (!fixture::regionCovers(timing, t))
                            continue;
                        inside = true;
                        // Float addition depends on its order, so `timings` has to list the
                        // regions by lane, lane 0 first. Each region goes through the plug-in's
                        // output stage by itself before it is added, as each lane has a renderer
                        // of its own.
                        sum += fixture::regionOutputSample(fixture::regionSample(timing, state, samples, c, t),
                                                           fixture::kDefaultGain, 0.0);
                    }
                    // Where no region covers the sample the track's input must come through
                    // unchanged. A failed ASSERT leaves only this helper: it spares the log
                    // thousands of further samples, but the calling test goes on.
                    ASSERT_FLOAT_EQ(block.out[c][i], inside ? sum : inputSample(c, n)) << "sample " << n << " ch " << c;
                }
            }
        }
    }

    // Owned here: another() fills it and TearDown destroys what is in it. A test must not destroy
    // one of these itself, or it is destroyed twice.
    std::vector<const clap_plugin_t*> others;
};

// Clip a plays from 20 to 80 ms, b from 30 to 90 ms and c from 30 to 60 ms. All three sound
// together for 30 ms, so each needs a lane of its own, and the expected output there is the sum of
// three regions.
TEST_F(BridgeDocumentTest, OverlappingClipsPlayOnLanesThatStayAfterwards)
{
    Bridge& bridge = playing();
    const std::string source = dir / "source.wav";
    // Three clips over each other from 30 to 60 ms. Edges lie between samples,
    // where the host's fixed-point song position cannot tip a sample over.
    const double half = 0.5 / kRate;
    // Drops the lines logged so far, so that the lane messages checked below can only come from
    // this playClips.
    logged();
    bridge.playClips({clipAt("a", source, 0.02 + half, 0.06, 0.1), clipAt("b", source, 0.03 + half, 0.06, 0.3),
                      clipAt("c", source, 0.03 + half, 0.03, 0.5)},
                     true);
    waitForAudio(bridge);
    // laneCount() counts the lanes beyond the first: three clips at once give 2. The log numbers
    // these lanes 1 and 2 and a clip's `lane` is 0 for the first, while hosted().lane(0) is the
    // lane the log calls 1.
    ASSERT_EQ(bridge.hosted().laneCount(), 2u);
    const auto lines = logged();
    EXPECT_TRUE(contains(lines, "bridge: playback renderer for lane 1 added"));
    EXPECT_TRUE(contains(lines, "bridge: playback renderer for lane 2 added"));
    EXPECT_EQ(bridge.player().clips()[0].lane, 0);
    EXPECT_EQ(bridge.player().clips()[1].lane, 1);
    EXPECT_EQ(bridge.player().clips()[2].lane, 2);

    // Same order as the lanes asserted above: a on 0, b on 1, c on 2. At 48 kHz an edge at 0.02 s
    // plus half a sample is sample 960.5, so 960 is plainly outside and 961 plainly inside.
    expectRendering(10, {{0.02 + half, 0.06, 0.1, 0.06},
                         {0.03 + half, 0.06, 0.3, 0.06},
                         {0.03 + half, 0.03, 0.5, 0.03}});

    // Apart again: the lanes stay, idle.
    bridge.playClips({clipAt("a", source, 0.02 + half, 0.06, 0.1), clipAt("b", source, 0.1, 0.02, 0.3)}, true);
    // Clip a now ends at 80 ms and b starts at 100 ms, so both fit on lane 0. The two extra lanes
    // are still counted but no longer active.
    EXPECT_EQ(bridge.hosted().laneCount(), 2u);
    EXPECT_FALSE(bridge.hosted().lane(0).active);
    EXPECT_FALSE(bridge.hosted().lane(1).active);
    EXPECT_EQ(bridge.player().clips()[1].lane, 0);
}

// The project id decides which document a bridge joins. Two bridges that were both given "song"
// end up with one document holding two tracks, which is what lets the plug-in see the tracks of a
// song together.
TEST_F(BridgeDocumentTest, TracksOfOneProjectShareADocument)
{
    Bridge& first = create();
    locate("song");
    Bridge& second = another();
    clap_project_location_element_t path[1]{};
    // The path has one element, the project itself. The array was value-initialised, so the fields
    // not set here are zero.
    path[0].kind = CLAP_PROJECT_LOCATION_PROJECT;
    std::snprintf(path[0].id, sizeof(path[0].id), "song");
    second.setProjectLocation(path, 1);
    ASSERT_TRUE(first.bound());
    ASSERT_TRUE(second.bound());
    EXPECT_EQ(first.binding().document(), second.binding().document());
    EXPECT_EQ(first.binding().document()->tracks().size(), 2u);

    // Without a project id every bridge keeps a document of its own.
    Bridge& loneA = another();
    Bridge& loneB = another();
    // These two have no location, so they are bound by hand. The text is only the reason, which
    // the log repeats in "ARA instance ready (...)".
    ASSERT_TRUE(loneA.ensureInstance("edit request"));
    ASSERT_TRUE(loneB.ensureInstance("edit request"));
    EXPECT_NE(loneA.binding().document(), loneB.binding().document());
    EXPECT_NE(loneA.binding().document(), first.binding().document());

    // A new project id later does not move a bound bridge.
    path[0].id[0] = 'S';
    // Identity and binding part ways here: the bridge reports "Song" from now on, yet keeps the
    // document it joined as "song". Ids are compared with their case, or the last check could not
    // tell the two apart.
    second.setProjectLocation(path, 1);
    EXPECT_EQ(second.binding().document(), first.binding().document());
    EXPECT_EQ(second.identity().projectId(), "Song");
}

// Without a project location a bridge is unbound until something else binds it. Each block takes a
// fresh bridge through one such way, and the reason in the log tells them apart.
TEST_F(BridgeDocumentTest, BindsByTheSnapshotByAnEditOrByItself)
{
    {
        Bridge& bridge = create();
        bridge.receive(R"({"type":"snapshot","projectId":"p1","trackId":"t1","clips":[]})");
        EXPECT_TRUE(bridge.bound());
        EXPECT_TRUE(loggedContaining("bridge: ARA instance ready (snapshot)"));
        // The next block needs an unbound bridge, so this one is destroyed. The pointer is cleared
        // because it dangles from here on.
        plugin->destroy(plugin);
        plugin = nullptr;
    }
    {
        Bridge& bridge = create();
        // Drops the requests made while the bridge was created, so that the request_show below
        // belongs to the edit.
        hostRequests();
        // No clip has this id. The edit binds the bridge and asks the host for the plug-in's
        // window all the same; an unknown clip does not stop either.
        bridge.receive(R"({"type":"edit","clips":["nothing-like-it"]})");
        EXPECT_TRUE(bridge.bound());
        EXPECT_TRUE(loggedContaining("bridge: ARA instance ready (edit request)"));
        EXPECT_TRUE(contains(hostRequests(), "gui request_show"));
        plugin->destroy(plugin);
        plugin = nullptr;
    }
    {
        Bridge& bridge = create();
        // Runs ticks 1 to 599, after which the bridge must still wait. The 600th, below, binds it:
        // 600 ticks in 18 s are 30 ms each. A change of the tick's period or of the waiting time
        // changes this count.
        for (int tick = 1; tick < 600; ++tick)
            bridge.timerTick();
        EXPECT_FALSE(bridge.bound());
        bridge.timerTick();
        EXPECT_TRUE(bridge.bound()) << "18 s without a location: the bridge binds by itself";
        EXPECT_TRUE(loggedContaining("bridge: ARA instance ready (no project location)"));
    }
}

// Feeds single messages to receive() and looks at two traces of each: the lines it logs and the
// requests it makes of the host. All cases run on one bridge, so what one of them sets is still
// there for the next.
TEST_F(BridgeDocumentTest, CommandsAndBadMessages)
{
    Bridge& bridge = create();
    locate();
    logged();
    hostRequests();
    struct Case {
        const char* line;
        const char* logged;  // a line of the bridge log that contains this, or ""
        const char* request; // a host request line that starts with this, or ""
    };
    // A message is acted on member by member. In the second case the position is good and the jump
    // is requested before "play":1 is found not to be a boolean, so both a request and an error
    // are expected. The position of 1e300 s is a valid number but no song position, so it has a
    // message of its own.
    const Case cases[] = {
        {R"({"type":"edit","clips":["a",2]})", "ipc: bad message: ", ""},
        {R"({"type":"transport","position":2.0,"play":1})", "ipc: bad message: ", "transport request_jump"},
        {R"({"type":"transport","position":1e300})", "ipc: transport position 1e+300 s out of range, no jump", ""},
        {R"({"type":"transport","play":true})", "", "transport request_continue"},
        {R"({"type":"transport","play":false})", "", "transport request_stop"},
        {R"({"type":"capture","seconds":2,"input":true})", "", "request_restart"},
        {R"({"type":"snapshot","clips":[{"id":"a","start":"soon"}]})", "ipc: bad message: ", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        bridge.receive(c.line);
        // Fetched for every case, even when no line is expected, so that one case's lines do not
        // count for the next.
        const auto lines = logged();
        if (*c.logged) {
            EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                                    [&](const std::string& line) { return line.starts_with(c.logged); }));
        }
        const auto requested = hostRequests();
        // With no request expected only transport requests are ruled out; other calls to the host
        // are let through. An empty `logged` is not checked at all, so an unexpected log line does
        // not fail a case.
        if (*c.request) {
            EXPECT_TRUE(std::any_of(requested.begin(), requested.end(),
                                    [&](const std::string& line) { return line.starts_with(c.request); }));
        } else {
            EXPECT_FALSE(std::any_of(requested.begin(), requested.end(),
                                     [&](const std::string& line) { return line.starts_with("transport"); }));
        }
    }
    // Both members of the one good capture message above arrived, and the cases after it left them
    // alone.
    EXPECT_TRUE(bridge.player().capturesInput());
    EXPECT_EQ(bridge.player().captureSeconds(), 2.0);
    EXPECT_FALSE(bridge.player().haveSnapshot()) << "a rejected snapshot is not applied";
}

// A capture is set up by a restart, filled while blocks are processed, and written at a timer tick
// after playback stopped. The test plays the host's part in that order, then compares the file
// with what the plug-in put out.
TEST_F(BridgeDocumentTest, ACaptureRestartsThePlugInAndWritesATake)
{
    Bridge& bridge = playing();
    hostRequests();
    bridge.receive(R"({"type":"capture","seconds":0.02})");
    EXPECT_TRUE(contains(hostRequests(), "request_restart"));
    // The bridge can only ask for a restart; the host carries it out. Without these two calls the
    // capture would not begin.
    deactivate();  // what the host does for the restart
    activate();
    std::vector<float> heard;
    // Three blocks have to reach 960 samples, the length of the take, since `heard` is read up to
    // there below. A smaller kBlock needs more blocks.
    for (int64_t start = 0; start < 3 * kBlock; start += kBlock) {
        Block block;
        plugin->process(plugin, &block.at(start));
        heard.insert(heard.end(), block.out[0].begin(), block.out[0].end());
    }
    Block stopped;
    // A block with the transport stopped. The take is looked for after this block and one tick, so
    // the file work is not expected from process().
    plugin->process(plugin, &stopped.at(3 * kBlock, kBlock, false));
    bridge.timerTick();

    std::vector<std::filesystem::path> takes;
    for (const auto& entry : std::filesystem::directory_iterator(runtime() + "/captures"))
        takes.push_back(entry.path());
    // Exactly one file: neither the restart nor the stop may leave a second or partial take.
    ASSERT_EQ(takes.size(), 1u);
    // The first eight characters of the instance id keep the takes of several bridges in one
    // folder apart. What follows the second dash is not checked.
    const std::string prefix = "capture-" + bridge.identity().instanceId().substr(0, 8) + "-";
    EXPECT_TRUE(takes[0].filename().string().starts_with(prefix));
    host::AudioData take;
    std::string error;
    ASSERT_TRUE(host::readAudioFile(takes[0], take, error)) << error;
    ASSERT_EQ(take.frames(), 960) << "0.02 s at 48 kHz";
    // Compared exactly, not approximately: the take holds the output's floats unchanged, from the
    // first sample after the restart.
    for (size_t i = 0; i < 960; ++i)
        ASSERT_EQ(take.channels[0][i], heard[i]) << i;
}

// A snapshot carries the song's timeline and the track's clips, and the two are judged apart. Each
// case sends a bad timeline with a good clip; the timeline must be refused as a whole and the clip
// must still reach the track.
TEST_F(BridgeDocumentTest, ATimelineARAForbidsLeavesTheLastValidOneAndItsClipsStillCome)
{
    Bridge& bridge = create();
    locate();
    ASSERT_TRUE(bridge.bound());
    writeSource(dir / "source.wav");
    // The timeline members are pasted in as raw JSON text, which allows values that a typed
    // builder would not let through, such as 1e20 for an integer or text for a number.
    const auto snapshot = [&](const std::string& timeline, const std::string& clip) {
        return R"({"type":"snapshot",)" + timeline + R"(,"clips":[{"id":")" + clip + R"(","path":")" +
               (dir / "source.wav") + R"(","start":0.1,"duration":0.2}]})";
    };
    // The valid timeline that must outlive all cases. Its tempo map has 4 quarters in the first 2
    // s, 120 BPM, then 3 quarters in 1 s, 180 BPM. Three entries and 7/8 are easy to tell from a
    // default timeline, so a silent reset would show.
    bridge.receive(snapshot(R"("sigNum":7,"sigDen":8,"tempoMap":[[0,0],[2,4],[3,7]])", "first"));
    ASSERT_EQ(bridge.binding().document()->tempoEntries.size(), 3u);
    logged();

    struct Case {
        const char* what;
        const char* timeline;  // members of the snapshot
    };
    // Numerator and denominator are also wrong together in some cases, so that one check cannot
    // rely on the other having passed. 2147483648 is one more than a signed 32-bit integer holds,
    // and -0.5 becomes 0 when its fraction is cut. In the tempo maps time and quarters must both
    // rise; the one from quarter -4 to -2 rises but does not reach quarter 0. The good chord
    // entries 1, 3 and 5 at semitones 0, 4 and 7 form a major triad, which leaves the 14 as the
    // fault.
    const Case cases[] = {
        {"numerator 0", R"("sigNum":0,"sigDen":4)"},
        {"numerator -4", R"("sigNum":-4,"sigDen":4)"},
        {"numerator 1e20", R"("sigNum":1e20,"sigDen":4)"},
        {"numerator 0 over 0", R"("sigNum":0,"sigDen":0)"},
        {"numerator -4 over 3", R"("sigNum":-4,"sigDen":3)"},
        {"numerator 1e20 over 3", R"("sigNum":1e20,"sigDen":3)"},
        {"denominator 0", R"("sigDen":0)"},
        {"denominator 3", R"("sigDen":3)"},
        {"denominator -1e20", R"("sigDen":-1e20)"},
        {"numerator just past 32 bits", R"("sigNum":2147483648)"},
        {"numerator -0.5, cut to 0", R"("sigNum":-0.5)"},
        {"tempo map standing still", R"("tempoMap":[[0,0],[0,0]])"},
        {"tempo map going back", R"("tempoMap":[[1,2],[0,0]])"},
        {"tempo map with quarters going back", R"("tempoMap":[[0,5],[1,3]])"},
        {"tempo map going back before the start", R"("tempoMap":[[0,0],[-1,1]])"},
        {"tempo map without quarter 0", R"("tempoMap":[[-2,-4],[-1,-2]])"},
        {"a huge jump back", R"("tempoMap":[[0,0],[1e308,1e308],[1,1e308]])"},
        {"a key signature's interval 7",
         R"("keySignatures":[{"position":0,"root":0,"intervals":[255,0,255,0,255,255,0,255,0,255,0,7]}])"},
        {"key signatures going back", R"("keySignatures":[{"position":4,"intervals":[0,0,0,0,0,0,0,0,0,0,0,0]},)"
                                      R"({"position":2,"intervals":[0,0,0,0,0,0,0,0,0,0,0,0]}])"},
        {"a key signature without intervals", R"("keySignatures":[{"position":0,"root":0}])"},
        {"key signatures that are no list", R"("keySignatures":{"position":0})"},
        {"a chord's interval 14", R"("chords":[{"position":0,"intervals":[1,0,0,0,3,0,0,14,0,0,0,0]}])"},
        {"a chord at a text position", R"("chords":[{"position":"one","intervals":[1,0,0,0,3,0,0,5,0,0,0,0]}])"},
        {"a chord with a fractional root",
         R"("chords":[{"position":0,"root":0.5,"intervals":[1,0,0,0,3,0,0,5,0,0,0,0]}])"},
        {"a tuning at 0 Hz", R"("tuning":{"concertPitch":0})"},
        {"a tuning beyond a float", R"("tuning":{"concertPitch":1e300})"},
        {"a tuning with 11 offsets", R"("tuning":{"tunings":[0,0,0,0,0,0,0,0,0,0,0]})"},
        {"a tuning named by a number", R"("tuning":{"name":5})"},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new id for every case. With one id for all, a clip left from the case before would
        // hide one that did not come.
        const std::string clip = "clip-" + std::to_string(++index);
        bridge.receive(snapshot(c.timeline, clip));
        const auto lines = logged();
        // Exactly one refusal for each snapshot, even where two members are wrong, as with
        // numerator 0 over 0.
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [](const std::string& line) {
                                    return line.starts_with("ipc: snapshot timeline refused (") &&
                                           line.ends_with("), the previous one stays");
                                }),
                  1);
        // "bad message" would mean that the whole snapshot was thrown away, clips included.
        EXPECT_FALSE(std::any_of(lines.begin(), lines.end(),
                                 [](const std::string& line) { return line.starts_with("ipc: bad message"); }));
        // The last valid timeline stays, for the bridge and for the plug-in.
        EXPECT_EQ(bridge.player().timeline().sigNum, 7);
        EXPECT_EQ(bridge.player().timeline().sigDen, 8);
        EXPECT_EQ(bridge.player().timeline().tempoMap.size(), 3u);
        ASSERT_EQ(bridge.binding().document()->tempoEntries.size(), 3u);
        EXPECT_EQ(bridge.binding().document()->tempoEntries[2].quarterPosition, 7.0);
        EXPECT_EQ(bridge.binding().document()->barSignature.numerator, 7);
        // The clips came all the same.
        EXPECT_EQ(bridge.binding().track()->clips.count(clip), 1u);
        // Each snapshot replaces the track's clips, so the count stays at 1 however many cases
        // have run.
        EXPECT_EQ(bridge.binding().clipCount(), 1);
    }

    // Another track of the project whose first timeline is refused leaves the
    // song's timeline in the document it shares alone.
    Bridge& other = another();
    clap_project_location_element_t path[1]{};
    path[0].kind = CLAP_PROJECT_LOCATION_PROJECT;
    // The id that locate() gave the first bridge, as the check for one shared document confirms.
    // With another id the rest would compare two unrelated documents.
    std::snprintf(path[0].id, sizeof(path[0].id), "project-1");
    other.setProjectLocation(path, 1);
    ASSERT_EQ(other.binding().document(), bridge.binding().document());
    other.receive(snapshot(R"("sigDen":3)", "other-clip"));
    // The second bridge has no valid timeline to fall back on. If it wrote a default one into the
    // shared document, the 7/8 and the three tempo entries of the first would be gone.
    EXPECT_EQ(bridge.binding().document()->barSignature.numerator, 7);
    EXPECT_EQ(bridge.binding().document()->tempoEntries.size(), 3u);
    EXPECT_EQ(other.binding().clipCount(), 1);
}

// What the workstation knows of a clip's file must be content ARA can take;
// what is not is left out with its reason, and the clip comes all the same.
TEST_F(BridgeDocumentTest, ASourceContentARAForbidsIsLeftOutAndItsClipStillComes)
{
    Bridge& bridge = create();
    locate();
    ASSERT_TRUE(bridge.bound());
    writeSource(dir / "source.wav");
    struct Case {
        const char* what;
        const char* content;
        const char* refused;  // "" when it is taken
    };
    // Events are numbered from 0 in the reasons. In the tempo map going back the quarters do rise,
    // 0, 2, 3, but point 2 is at 0.5 s, before point 1 at 1 s. Bars of 4/4 from position 0 start
    // at 0, 4, 8, so a new signature at 2 falls inside one. A float's smallest value above zero is
    // about 1.4e-45 and its largest about 3.4e38, so 1e-50 would turn into 0 and 1e300 into
    // infinity.
    const Case cases[] = {
        {"approved notes", R"({"grade":"approved","notes":[{"start":0.1,"duration":0.2,"pitch":60,"volume":0.5}]})",
         ""},
        {"no object", R"([1])", "it is not an object"},
        {"an unknown grade", R"({"grade":"certain"})", "its grade is none of"},
        {"notes out of order", R"({"notes":[{"start":0.5,"duration":0.1},{"start":0.2,"duration":0.1}]})",
         "note 1 at 0.2 s starts before note 0"},
        {"a negative duration", R"({"notes":[{"start":0.5,"duration":-0.1}]})", "note 0 has a negative duration"},
        {"a note without a start", R"({"notes":[{"duration":0.1}]})", "note 0 needs a start"},
        {"a pitch but no positive frequency", R"({"notes":[{"start":0,"duration":1,"pitch":60,"frequency":-5}]})",
         "note 0 needs both a pitch and a frequency above 0 Hz"},
        {"one tempo point", R"({"tempo":[[0,0]]})", "a tempo map needs two points or more"},
        {"a tempo map going back", R"({"tempo":[[0,0],[1,2],[0.5,3]]})", "tempo point 2 does not come after"},
        {"a bar signature over 3", R"({"barSignatures":[{"numerator":4,"denominator":3,"position":0}]})",
         "bar signature 0 is not a numerator above 0 over a power of two"},
        {"bar signatures off the bar", R"({"barSignatures":[{"numerator":4,"denominator":4,"position":0},)"
                                       R"({"numerator":3,"denominator":4,"position":2}]})",
         "bar signature 1 does not start a bar"},
        {"a key signature's interval 9", R"({"keySignatures":[{"position":0,"intervals":[9,0,0,0,0,0,0,0,0,0,0,0]}]})",
         "key signature 0 interval 0 is 9"},
        {"a frequency too small for a float", R"({"notes":[{"start":0,"duration":1,"pitch":60,"frequency":1e-50}]})",
         "note 0 has a volume or frequency beyond what ARA's floats hold"},
        {"a volume too large for a float", R"({"notes":[{"start":0,"duration":1,"volume":1e300}]})",
         "note 0 has a volume or frequency beyond what ARA's floats hold"},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string clip = "clip-" + std::to_string(++index);
        logged();
        bridge.receive(R"({"type":"snapshot","clips":[{"id":")" + clip + R"(","path":")" + (dir / "source.wav") +
                       R"(","start":0.1,"duration":0.2,"sourceContent":)" + c.content + "}]}");
        const auto lines = logged();
        // Finds the line by its start only. The clip's id and the reason follow in the brackets
        // and are checked apart, so a refusal with a wrong reason shows the line in the failure.
        const auto refusal = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
            return line.starts_with("ipc: snapshot source content refused (");
        });
        if (*c.refused) {
            // Must be an ASSERT: the lines after it dereference the iterator, which is not allowed
            // at the end.
            ASSERT_NE(refusal, lines.end());
            EXPECT_NE(refusal->find("clip " + clip + ": " + c.refused), std::string::npos) << *refusal;
            EXPECT_TRUE(refusal->ends_with("), the clip comes without it")) << *refusal;
        } else {
            // The message is only built when the check fails, and then the iterator does point at
            // a line.
            EXPECT_EQ(refusal, lines.end()) << *refusal;
        }
        EXPECT_EQ(bridge.binding().track()->clips.count(clip), 1u) << "the clip came";
        // The player holds the content only if it was taken, so refused content cannot reach the
        // plug-in later from there.
        EXPECT_EQ(bridge.player().clips()[0].sourceContent.has_value(), *c.refused == '\0');
    }
}

// An edit belongs to an audio modification, not to a clip. A copy with a modification id of its
// own must therefore start from the state of the one it was copied from, or the duplicates would
// play the unedited source.
TEST_F(BridgeDocumentTest, AClipDuplicatedThreeTimesPlaysItsEditInEveryCopy)
{
    Bridge& bridge = playing();
    // playing() left clip c1 on modification m1. Selecting it first makes the gain set below an
    // edit of m1.
    ASSERT_EQ(bridge.binding().document()->select(bridge.binding().track(), {"c1"}), 1);
    // Parameters run from 0 to 1, so -6 dB is given as its share of the range from kMinGainDb to
    // kMaxGainDb.
    const double clipGain = (-6.0 - fixture::kMinGainDb) / (fixture::kMaxGainDb - fixture::kMinGainDb);
    bridge.hosted().instance()->setParamValue(fixture::kClipGainId, clipGain);

    // The user duplicates the clip three times: one snapshot brings three new
    // modifications on the same file and range, 50 ms apart.
    const auto startOf = [](int copy) { return kClipStart + 0.05 * copy; };
    Json clips = Json::array();
    for (int copy = 0; copy < 4; ++copy) {
        const std::string n = std::to_string(copy + 1);
        // The first entry keeps the id c1 and modification m1, so it is the existing clip and not
        // a copy. The others are c1#2 to c1#4 on m2 to m4.
        clips.push_back({{"id", copy == 0 ? "c1" : "c1#" + n},
                         {"modification", "m" + n},
                         {"path", dir / "source.wav"},
                         {"start", startOf(copy)},
                         {"duration", 0.04},
                         {"sourceStart", 0.5}});
    }
    logged();
    bridge.receive(Json({{"type", "snapshot"}, {"clips", clips}}).dump());
    waitForAudio(bridge);
    const auto lines = logged();
    for (const char* copy : {"m2", "m3", "m4"})
        EXPECT_TRUE(contains(lines, "ara: modification " + std::string(copy) + " copied from m1: ok")) << copy;
    // Each copy lasts 40 ms and the next starts after 50 ms, which leaves 10 ms between them, so
    // lane 0 carries all four.
    ASSERT_EQ(bridge.hosted().laneCount(), 0u) << "the copies do not overlap";

    std::vector<fixture::RegionTiming> copies;
    for (int copy = 0; copy < 4; ++copy)
        copies.push_back({startOf(copy), 0.04, 0.5, 0.04});
    // One state for all four regions: the edited gain has to be heard in m1 and in each copy
    // alike.
    expectRendering(20, copies, {fixture::clipGainLinear(clipGain), false});
}

// The host mod is played by a socket peer. Its socket has to exist before playing() creates the
// bridge that connects to it, hence the order of the first lines.
TEST_F(BridgeDocumentTest, StatusIsSentWhenSomethingChanged)
{
    std::filesystem::create_directories(runtime());
    test::SocketPeer mod(runtime() + "/bridge.sock");
    Bridge& bridge = playing();
    ASSERT_TRUE(mod.accept());
    // The next status line; hellos (sent again whenever they change) are passed over.
    const auto nextStatus = [&](std::chrono::milliseconds timeout, std::string& line) {
        // The timeout holds for each line read, not for the whole search.
        while (mod.readLine(line, timeout))
            if (line.find(R"("type":"status")") != std::string::npos)
                return true;
        return false;
    };
    std::string line;
    bridge.timerTick();
    ASSERT_TRUE(nextStatus(5s, line));
    // The whole line is compared, so a member added to the status, or a change in the order of the
    // members or in how a number is written, fails here. The members stand in alphabetical order.
    EXPECT_EQ(line, R"({"analysis":1.0,"clips":1,"documentTracks":1,"instance":")" + bridge.identity().instanceId() +
                        R"(","type":"status"})");
    // An empty clip list is a valid snapshot that clears the track, and the changed count is
    // reason enough for another status at the next tick.
    bridge.receive(R"({"type":"snapshot","clips":[]})");
    bridge.timerTick();
    ASSERT_TRUE(nextStatus(5s, line));
    EXPECT_NE(line.find(R"("clips":0)"), std::string::npos) << line;
}

// What the plug-in found in the track's audio, asked by the host mod: one
// result per target in the order asked, a type it has none of as null, an
// unknown target with its error while the others are answered.
TEST_F(BridgeDocumentTest, ContentIsReadForClipsModificationsAndSourcesInTheOrderAsked)
{
    std::filesystem::create_directories(runtime());
    test::SocketPeer mod(runtime() + "/bridge.sock");
    Bridge& bridge = playing();
    ASSERT_TRUE(mod.accept());
    // Sends one request and returns the first content answer, passing over hellos, statuses and
    // notices. If none comes within 5 s the result is null JSON, and the checks that follow fail.
    const auto ask = [&](const Json& request) {
        bridge.receive(request.dump());
        std::string line;
        while (mod.readLine(line, 5s))
            if (line.find(R"("type":"content")") != std::string::npos)
                return Json::parse(line);
        return Json();
    };
    const std::string source = dir / "source.wav";
    Json answer = ask({{"type", "content"},
                       {"id", "r1"},
                       {"clips", {"c1", "nope"}},
                       {"modifications", {"m1", "zz"}},
                       {"sources", {source, "/no/such.wav"}}});
    ASSERT_EQ(answer["id"], "r1") << answer.dump();
    EXPECT_FALSE(answer.contains("error"));
    const Json& results = answer["results"];
    // Two clips, two modifications and two sources, in this order and in one list. Each result
    // names its target, and the error of an unknown one is its own: the answer as a whole has no
    // "error" member.
    ASSERT_EQ(results.size(), 6u);
    EXPECT_EQ(results[0]["clip"], "c1");
    EXPECT_EQ(results[1]["clip"], "nope");
    EXPECT_EQ(results[2]["modification"], "m1");
    EXPECT_EQ(results[3]["modification"], "zz");
    EXPECT_EQ(results[4]["source"], source);
    EXPECT_EQ(results[5]["source"], "/no/such.wav");
    EXPECT_EQ(results[1]["error"], "no clip nope on this track");
    EXPECT_EQ(results[3]["error"], "no audio modification zz");
    EXPECT_EQ(results[5]["error"], "no audio source /no/such.wav");

    // The clip's content in song time: the source's one note cut to what the
    // clip plays of it, the tempo entry at its start, and the song's bar
    // signature it plays in (the song has no keys, chords or tuning).
    const Json& clip = results[0];
    EXPECT_EQ(clip["error"], "");
    for (const char* none : {"keySignatures", "chords", "tuning"})
        EXPECT_TRUE(clip[none].is_null()) << none;
    EXPECT_EQ(clip["barSignatures"]["grade"], "adjusted");
    EXPECT_EQ(clip["barSignatures"]["events"], Json::parse(R"([{"numerator":4,"denominator":4,"position":0.0}])"));
    ASSERT_EQ(clip["notes"]["grade"], "detected");
    ASSERT_EQ(clip["notes"]["events"].size(), 1u);
    const Json& note = clip["notes"]["events"][0];
    // The source's note runs from 0 to 1 s, and the clip plays source 0.50 to 0.54 s of it. In
    // song time that leaves a note from the clip's start with a length of 0.04 s.
    EXPECT_DOUBLE_EQ(note["start"].get<double>(), kClipStart);
    EXPECT_NEAR(note["duration"].get<double>(), 0.04, 1e-12);
    EXPECT_NEAR(note["signal"].get<double>(), 0.04, 1e-12);
    // The source is one run of a 10 Hz sawtooth: ten upward crossings in 1 s.
    EXPECT_EQ(note["pitch"], 3);
    EXPECT_EQ(note["frequency"], 10.0);
    EXPECT_GT(note["volume"].get<double>(), 0.0);
    ASSERT_EQ(clip["tempo"]["events"].size(), 1u);
    // The source's tempo entry at 0.5 s, quarter 1, lies right where the clip starts reading. Its
    // time is moved to the song, while its quarter position stays 1.0.
    EXPECT_DOUBLE_EQ(clip["tempo"]["events"][0][0].get<double>(), kClipStart);
    EXPECT_EQ(clip["tempo"]["events"][0][1], 1.0);
    // The modification's and the source's in source time: the whole note.
    for (size_t i : {size_t{2}, size_t{4}}) {
        EXPECT_EQ(results[i]["error"], "");
        ASSERT_EQ(results[i]["notes"]["events"].size(), 1u);
        EXPECT_EQ(results[i]["notes"]["events"][0]["start"], 0.0);
        EXPECT_EQ(results[i]["notes"]["events"][0]["duration"], 1.0);
        EXPECT_EQ(results[i]["tempo"]["events"], Json::parse("[[0.0,0.0],[0.5,1.0]]"));
    }

    // Only the types asked for, and a range the plug-in is asked for.
    answer = ask({{"type", "content"}, {"id", "r2"}, {"modifications", {"m1"}}, {"types", {"tempo"}},
                  {"range", {0.4, 0.2}}});
    // The range is a start and a length, so 0.4 and 0.2 cover source time 0.4 to 0.6 s. The entry
    // at 0.5 s is in it, the one at 0 is not. Comparing the whole object also shows that types not
    // asked for are absent and not null.
    ASSERT_EQ(answer["results"].size(), 1u);
    EXPECT_EQ(answer["results"][0], Json::parse(R"({"modification":"m1","error":"",)"
                                                R"("algorithm":"org.tarnel.fixture.algorithm.pitched",)"
                                                R"("tempo":{"grade":"detected","events":[[0.5,1.0]]}})"));

    // A request that is not one is answered with its error, and nothing read.
    struct Case {
        Json request;
        const char* error;
    };
    // The texts are only the start of each error. The last two ranges have the right form and a
    // positive length, but their numbers are too large to be used as times.
    const Case cases[] = {
        {{{"types", {"melody"}}}, "unknown content type \"melody\""},
        {{{"clips", "c1"}}, "\"clips\" is not a list of texts"},
        {{{"sources", {1}}}, "\"sources\" is not a list of texts"},
        {{{"range", {0}}}, "\"range\" is not [start, duration]"},
        {{{"range", {0, -1}}}, "\"range\" is not [start, duration]"},
        {{{"range", {0, 1e300}}}, "\"range\" is not [start, duration]"},
        {{{"range", {-1e12, 1}}}, "\"range\" is not [start, duration]"},
    };
    for (const Case& c : cases) {
        Json request = c.request;
        request["type"] = "content";
        request["id"] = "bad";
        SCOPED_TRACE(request.dump());
        answer = ask(request);
        EXPECT_EQ(answer["id"], "bad");
        // An empty list and not a missing member, so the reader can go through the results without
        // asking first.
        EXPECT_EQ(answer["results"], Json::array());
        EXPECT_TRUE(answer.value("error", "").starts_with(c.error)) << answer.dump();
    }
    // An id that is no text cannot be given back as it was, so the answer carries an empty one.
    answer = ask({{"type", "content"}, {"id", 5}});
    EXPECT_EQ(answer["id"], "");
    EXPECT_EQ(answer["error"], "\"id\" is not a text");
}

// What the plug-in says of content that changed reaches the host mod at the
// next tick, once per object however often it was said, with the scopes
// that changed: the source's analysis (its notes and timing), then an edit
// of the clip's gain (its modification's signal).
TEST_F(BridgeDocumentTest, ContentThePlugInSaysChangedIsPassedOnOncePerTick)
{
    std::filesystem::create_directories(runtime());
    test::SocketPeer mod(runtime() + "/bridge.sock");
    Bridge& bridge = playing();
    ASSERT_TRUE(mod.accept());
    // Ticks once, then asks for a content answer with the id "marker". Lines arrive in the order
    // sent, so every notice of that tick has come before the marker. This proves that nothing was
    // sent without waiting for a timeout.
    const auto changes = [&] {
        bridge.timerTick();
        bridge.receive(R"({"type":"content","id":"marker","types":["tuning"]})");
        std::vector<Json> told;
        std::string line;
        while (mod.readLine(line, 5s) && line.find(R"("id":"marker")") == std::string::npos)
            if (line.find(R"("type":"contentChanged")") != std::string::npos)
                told.push_back(Json::parse(line));
        return told;
    };
    std::vector<Json> told = changes();
    // The analysis done while playing() set up the clip is still waiting to be told, as no tick
    // has passed since.
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0], Json({{"type", "contentChanged"},
                             {"source", dir / "source.wav"},
                             {"scopes", {"notes", "timing", "tuning", "harmony"}}}));
    EXPECT_TRUE(changes().empty()) << "told once";

    ASSERT_EQ(bridge.binding().document()->select(bridge.binding().track(), {"c1"}), 1);
    const double range = fixture::kMaxGainDb - fixture::kMinGainDb;
    bridge.hosted().instance()->setParamValue(fixture::kClipGainId, (-6.0 - fixture::kMinGainDb) / range);
    bridge.binding().document()->idle();  // what another track's tick would do first
    // The -6 dB edit was already taken in by the document's idle above, the -3 dB edit was not.
    // The notice must neither be lost to that idle nor be sent once for each edit.
    bridge.hosted().instance()->setParamValue(fixture::kClipGainId, (-3.0 - fixture::kMinGainDb) / range);
    told = changes();
    ASSERT_EQ(told.size(), 1u) << "two edits, one object, one tick: one notice";
    EXPECT_EQ(told[0], Json({{"type", "contentChanged"}, {"modification", "m1"}, {"scopes", {"signal"}}}));
}

// What the workstation knows of a file, approved, is what the plug-in takes
// for its notes: read back from the plug-in unchanged; and names the song
// gives are what the plug-in's readers give back, none as "".
TEST_F(BridgeDocumentTest, ApprovedNotesFromTheWorkstationComeBackFromThePlugInUnchanged)
{
    std::filesystem::create_directories(runtime());
    test::SocketPeer mod(runtime() + "/bridge.sock");
    Bridge& bridge = create();
    locate();
    ASSERT_TRUE(mod.accept());
    writeSource(dir / "source.wav");
    // The frequencies and volumes are sums of powers of two, such as 261.625 = 261 + 5/8. They
    // pass through ARA's float fields without rounding, which the exact comparison below needs;
    // 261.6 would come back as a slightly different number.
    const Json notes = Json::parse(R"([{"start":0.1,"duration":0.2,"signal":0.25,"attack":0.01,"pitch":60,)"
                                   R"("frequency":261.625,"volume":0.5},)"
                                   R"({"start":0.4,"duration":0.1,"signal":0.1,"attack":0.0,"pitch":64,)"
                                   R"("frequency":329.625,"volume":0.75}])");
    const Json chords = Json::parse(R"([{"position":0,"root":0,"bass":0,"intervals":[1,0,0,0,3,0,0,5,0,0,0,0],)"
                                    R"("name":"C"}])");
    const Json clip = {{"id", "c1"},
                       {"path", dir / "source.wav"},
                       {"start", 0.0},
                       {"duration", 1.0},
                       {"sourceContent", {{"grade", "approved"}, {"notes", notes}}}};
    // The notes go in as the clip's source content, the chords as part of the song's timeline.
    // They are read back by two ways: the notes from the source, the chords from the clip.
    bridge.receive(Json({{"type", "snapshot"}, {"clips", {clip}}, {"chords", chords}}).dump());
    waitForAudio(bridge);
    const auto ask = [&](const std::string& request) {
        bridge.receive(request);
        std::string line;
        while (mod.readLine(line, 5s))
            if (line.find(R"("type":"content")") != std::string::npos)
                return Json::parse(line);
        return Json();
    };
    Json answer = ask(R"({"type":"content","sources":[")" + (dir / "source.wav") + R"("],"types":["notes"]})");
    ASSERT_EQ(answer["results"].size(), 1u) << answer.dump();
    EXPECT_EQ(answer["results"][0]["notes"]["grade"], "approved");
    // The whole list is compared, so order, every member and every number have to survive the way
    // into the plug-in and back.
    EXPECT_EQ(answer["results"][0]["notes"]["events"], notes);

    answer = ask(R"({"type":"content","clips":["c1"],"types":["chords"]})");
    EXPECT_EQ(answer["results"][0]["chords"]["events"], chords);
    // Makes the fixture plug-in hand out a null pointer for each name. The variable holds for the
    // whole process, so it is removed again before anything else is read.
    setenv("TARNEL_FIXTURE_LIE", "null names", 1);
    answer = ask(R"({"type":"content","clips":["c1"],"types":["chords"]})");
    unsetenv("TARNEL_FIXTURE_LIE");
    EXPECT_EQ(answer["results"][0]["chords"]["events"][0]["name"], "") << answer.dump();
    EXPECT_EQ(answer["results"][0]["error"], "");
}

// A plug-in that answers its content readers badly costs the answer its bad
// events, never the bridge.
TEST_F(BridgeDocumentTest, ContentAPlugInAnswersBadlyIsCheckedBeforeItIsUsed)
{
    std::filesystem::create_directories(runtime());
    test::SocketPeer mod(runtime() + "/bridge.sock");
    Bridge& bridge = playing();
    ASSERT_TRUE(mod.accept());
    struct Case {
        const char* lie;
        size_t tempoEvents;
        const char* error;
    };
    // The fixture detects two tempo entries in this source, so one bad entry leaves one. A
    // negative count leaves none, and the complaints about notes and tempo are joined by a
    // semicolon. Both are errors of the result, which still comes.
    const Case cases[] = {
        {"negative count", 0, "the plug-in counted -3 notes; the plug-in counted -3 tempo"},
        {"no data", 1, "1 of the plug-in's tempo had no data or numbers that are not finite and are left out"},
        {"not finite", 1, "1 of the plug-in's tempo had no data or numbers that are not finite and are left out"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lie);
        setenv("TARNEL_FIXTURE_LIE", c.lie, 1);
        bridge.receive(R"({"type":"content","id":"lies","modifications":["m1"],"types":["notes","tempo"]})");
        // The reader is asked inside receive(), on this thread, so the lie can end before the
        // answer is read from the socket.
        unsetenv("TARNEL_FIXTURE_LIE");
        std::string line;
        Json answer;
        while (mod.readLine(line, 5s))
            if (line.find(R"("type":"content")") != std::string::npos) {
                answer = Json::parse(line);
                break;
            }
        // If no answer came, `answer` is null with size 0 and the test stops here, before an
        // element is taken.
        ASSERT_EQ(answer["results"].size(), 1u) << line;
        const Json& result = answer["results"][0];
        EXPECT_EQ(result["error"], c.error);
        EXPECT_EQ(result["tempo"]["events"].size(), c.tempoEvents);
        // JSON has no infinity or NaN and such a number would be written as null, so this check
        // also finds a value that got through.
        for (const Json& point : result["tempo"]["events"])
            EXPECT_TRUE(point[0].is_number() && point[1].is_number()) << point.dump();
    }
}

// ARA lets the plug-in ask for playback changes on any of its threads; the
// host takes transport requests on its main thread only, and never after
// the bridge is destroyed.
TEST_F(BridgeDocumentTest, ThePlugInsPlaybackRequestsReachTheHostOnItsMainThread)
{
    Bridge& bridge = playing();
    // The document holds the functions that its plug-in's playback requests end up in; here the
    // test calls them in the plug-in's place.
    const std::shared_ptr<const PlaybackRequests> installed = bridge.binding().document()->playbackRequests();
    ASSERT_TRUE(installed && installed->startPlayback);
    // A copy, so the functions can still be called after the bridge and its document are gone.
    const PlaybackRequests requests = *installed;
    hostRequests();
    std::thread([&] {
        requests.setPosition(1.0);
        requests.setCycleRange(0.5, 2.0);
        requests.enableCycle(true);
        requests.startPlayback();
        requests.stopPlayback();
    }).join();
    // From the other thread the bridge may only ask for a callback, which CLAP allows on any
    // thread. Each of the five requests asks once, and no transport call has been made yet.
    EXPECT_EQ(hostRequests(), std::vector<std::string>(5, "request_callback"));
    plugin->on_main_thread(plugin);
    std::vector<std::string> transport = hostRequests();
    std::erase_if(transport, [](const std::string& line) { return !line.starts_with("transport"); });
    // 120 BPM: two beats a second.
    EXPECT_EQ(transport,
              (std::vector<std::string>{"transport request_jump 2", "transport request_loop_region 1 4",
                                        "transport request_enable_loop 1", "transport request_continue",
                                        "transport request_pause"}));

    context.destroyPlugin(plugin);
    plugin = nullptr;
    // After the destroy the copied functions are called from another thread and from this one.
    // Neither may reach the host, not even as a callback request, since there is no plug-in left
    // to call back.
    std::thread([&] { requests.startPlayback(); }).join();
    requests.stopPlayback();
    for (const std::string& line : hostRequests())
        EXPECT_TRUE(!line.starts_with("transport") && line != "request_callback") << line << " after destroy";
}

}  // namespace
}  // namespace tarnel
