// The ARA document host against the real fixture plug-in, loaded through
// dlopen, checked against the plug-in's call log and its rendering.
#include "ara/AraDocument.h"

#include "ara/AraArchiveFormat.h"
#include "ara/AraRendering.h"
#include "audiofile/AudioFile.h"
#include "common/Log.h"
#include "support/RunProgram.h"
#include "support/TempDir.h"
#include "vst3host/Vst3Instance.h"
#include "vst3host/Vst3Module.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <gtest/gtest.h>
#include <sstream>
#include <thread>

namespace tarnel {
namespace {

using namespace std::chrono_literals;
using test::readFile;

// A stereo file whose every sample is known: channel c, frame i.
float sampleAt(int channel, int64_t frame)
{
    // A ramp that climbs from -0.5 to just under 0.5 over 4800 frames, 0.1 s at 48 kHz, then
    // starts again. Frame 1200 gives -0.25 on channel 0; the other channels carry the ramp
    // inverted at half level, here 0.125. The rendering test recomputes these values to predict
    // the output, so a change here moves both the files and the expectation.
    return static_cast<float>((frame % 4800) / 4800.0 - 0.5) * (channel == 0 ? 1.0f : -0.5f);
}

// Gives each test its own temporary directory, a freshly requested fixture module and two source
// files. A test drives the document, the plug-in writes what it was asked to the call log, and the
// helpers read that log and empty it again. A bare calls() or logged() in a test therefore means
// "forget what happened so far", and the next read holds just the step under test.
class AraDocumentTest : public ::testing::Test {
protected:
    // The log paths are set before the module loads, so that lines written while loading land in
    // the file that calls() then empties. A failed ASSERT here, or inside writeSource, keeps
    // googletest from running the test body, while TearDown still runs.
    void SetUp() override
    {
        setenv("TARNEL_FIXTURE_LOG", callLogPath.c_str(), 1);
        setLogFile(logPath);
        std::string error;
        module = Vst3Module::load(test::fixtureBundle("AraFixture"), error);
        ASSERT_TRUE(module) << error;
        // A plain pointer into what the module provides; the module member is kept by the fixture
        // for as long as the tests use it.
        factory = module->araFactory;
        calls();  // the loader's own (the host context): these tests are about ARA calls
        writeSource(fileA, 2, 96000);  // 2 s at 48 kHz
        writeSource(fileB, 1, 24000);  // 0.5 s, mono
    }
    // The environment belongs to the whole process, so a variable left set would change the
    // plug-in's behaviour in the next test. They are cleared here rather than at the end of the
    // tests that set them, because a failed ASSERT leaves a test early.
    void TearDown() override
    {
        unsetenv("TARNEL_FIXTURE_LOG");
        unsetenv("TARNEL_FIXTURE_VIOLATIONS");
        unsetenv("TARNEL_FIXTURE_OWN_ASSERT");
        unsetenv("TARNEL_FIXTURE_LIE");
        setLogFile("");
    }

    // Builds one buffer per channel and hands the writer an array of pointers to them. The outer
    // vector gets its full size up front, so the pointers collected along the way stay valid. The
    // ASSERT needs a void function and returns from this helper alone; the caller carries on with
    // the failure recorded.
    static void writeSource(const std::string& path, int channels, int64_t frames)
    {
        std::vector<std::vector<float>> data(static_cast<size_t>(channels), std::vector<float>(frames));
        std::vector<const float*> pointers;
        for (int c = 0; c < channels; ++c) {
            for (int64_t i = 0; i < frames; ++i)
                data[static_cast<size_t>(c)][static_cast<size_t>(i)] = sampleAt(c, i);
            pointers.push_back(data[static_cast<size_t>(c)].data());
        }
        std::string error;
        ASSERT_TRUE(writeWavFloat(path, 48000, channels, pointers.data(), frames, error)) << error;
    }

    // Bursts of a cosine, loud from their first sample to their last, one
    // every half second with silence between; the second channel at half the level.
    static void writePulses(const std::string& path, int channels, double frequency, int bursts, int64_t burstFrames)
    {
        // Half a second at 48 kHz. burstFrames must not exceed it, or the last burst would be
        // written past the end of its channel. With 9600 frames a burst lasts 0.2 s and is
        // followed by 0.3 s of the zeros the buffers start with.
        constexpr int64_t kPeriod = 24000;
        std::vector<std::vector<float>> data(static_cast<size_t>(channels), std::vector<float>(bursts * kPeriod));
        std::vector<const float*> pointers;
        for (int c = 0; c < channels; ++c) {
            // The phase restarts with each burst because i counts from the burst's start, so the
            // first sample is the full 0.8. The tests pick whole numbers of cycles: 440 Hz over
            // 9600 frames is 88, 220 Hz over 4800 frames is 22. That keeps the last sample close
            // to the peak too, which is what makes the note ends exact.
            for (int b = 0; b < bursts; ++b)
                for (int64_t i = 0; i < burstFrames; ++i)
                    data[static_cast<size_t>(c)][static_cast<size_t>(b * kPeriod + i)] =
                        static_cast<float>((c == 0 ? 0.8 : 0.4) * std::cos(2.0 * M_PI * frequency * i / 48000.0));
            pointers.push_back(data[static_cast<size_t>(c)].data());
        }
        std::string error;
        ASSERT_TRUE(writeWavFloat(path, 48000, channels, pointers.data(), bursts * kPeriod, error)) << error;
    }

    // The plug-in's lines since the last call, host.* lines included.
    std::vector<std::string> allCalls()
    {
        // Shares its file with calls(), and whichever runs first takes all the lines. A test that
        // wants the host.* lines has to use this one first, since calls() drops them and then
        // empties the file.
        const auto lines = test::linesOf(readFile(callLogPath));
        test::writeFile(callLogPath, "");
        return lines;
    }
    static bool has(const std::vector<std::string>& lines, const std::string& line)
    {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    // The plug-in's content of one type of a source, modification or region.
    std::optional<ContentOfType> contentOf(const AraDocument& doc, ContentOwner owner, const void* ref,
                                           ARA::ARAContentType type, const ARA::ARAContentTimeRange* range = nullptr)
    {
        // Checks that reading raised no problem, but leaves a missing result to the caller: the
        // EXPECT is not fatal and the optional may come back empty, so callers assert on it before
        // they look inside.
        std::string problem;
        auto content = doc.readContent(owner, ref, type, range, problem);
        EXPECT_EQ(problem, "");
        return content;
    }

    // The plug-in's ARA calls made on this thread since the last call (its
    // worker threads' host.* lines are left out: their timing is theirs).
    std::vector<std::string> calls()
    {
        // Filtering keeps comparisons of whole lists stable, since lines written by worker threads
        // could otherwise turn up between any two expected ones.
        std::vector<std::string> lines;
        for (const std::string& line : test::linesOf(readFile(callLogPath))) {
            if (!line.starts_with("host."))
                lines.push_back(line);
        }
        test::writeFile(callLogPath, "");
        return lines;
    }
    std::vector<std::string> logged()
    {
        // Reads and empties the bridge's log, as calls() does for the plug-in's.
        const auto lines = test::logMessages(logPath);
        test::writeFile(logPath, "");
        return lines;
    }
    bool loggedLine(const std::string& text)
    {
        // Uses up the whole log, not just the line it looks for. Two of these in a row cannot both
        // find lines of the same step; to check several, call logged() once and search the result,
        // as the tests with more than one expected line do.
        const auto lines = logged();
        return std::find(lines.begin(), lines.end(), text) != lines.end();
    }

    // Goes through acquireDocument, so two calls with the same key inside one test give the same
    // document. The returned pointer is what the tests hold the document by, and dropping the last
    // one destroys it. A failure is recorded but not fatal, and the result can then be null.
    std::shared_ptr<AraDocument> document(const std::string& key = "project", const std::string& name = "Song")
    {
        std::string error;
        auto made = acquireDocument(factory, key, name, error);
        EXPECT_TRUE(made) << error;
        return made;
    }

    // A plug-in instance bound to the document in `roles`.
    struct Renderer {
        // Owns the instance that the extension below was obtained from. Tests declare their
        // Renderer after the document, so the instance is destroyed before the test's own hold on
        // the document ends.
        std::unique_ptr<Vst3Instance> instance;
        // Borrowed from the instance through bindAra and passed on to attach(); not to be used
        // once the instance is gone.
        const ARA::ARAPlugInExtensionInstance* extension = nullptr;
    };
    // The roles decide which plug-in calls an attached instance can lead to. One bound with
    // kAraAllRoles gets editor, view and playback calls; one bound with kAraPlaybackRenderer alone
    // shows up with playback calls, as the edit order test relies on.
    Renderer bind(AraDocument& doc, uint32_t roles)
    {
        Renderer renderer;
        std::string error;
        renderer.instance = Vst3Instance::create(module, error);
        EXPECT_TRUE(renderer.instance) << error;
        renderer.extension = renderer.instance->bindAra(doc.controllerRef(), roles);
        EXPECT_TRUE(renderer.extension);
        return renderer;
    }

    // Uses the same duration in the song and in the file, so the clip is unstretched. Tests that
    // want a stretch overwrite sourceDuration afterwards: 0.02 s in the song over 0.01 s of file
    // plays at half speed.
    ClipSpec clip(const std::string& id, const std::string& path, double start, double duration,
                  double sourceStart = 0.0, const std::string& modification = "")
    {
        ClipSpec spec;
        spec.id = id;
        spec.modification = modification;
        spec.path = path;
        spec.name = "Clip " + id;
        spec.start = start;
        spec.duration = duration;
        spec.sourceStart = sourceStart;
        spec.sourceDuration = duration;
        return spec;
    }

    // What the plug-in writes when the track is stored; empty when that fails.
    std::optional<fixture::ArchiveContent> storedContent(AraDocument& doc, AraDocument::Track* track)
    {
        // Goes through three layers: store() gives the bridge's own container, parseArchive takes
        // it apart, and the fixture decodes the payload inside. The 2 goes with the archive ID
        // ending in .2 that the plug-in stores under, as the 1 in the older archive test goes with
        // kArchiveIdV1.
        std::vector<uint8_t> stored;
        if (!doc.store(track, stored))
            return std::nullopt;
        const auto archive = parseArchive(stored);
        return archive ? fixture::decodeArchive(archive->payload, 2) : std::nullopt;
    }

    // Lets the plug-in finish reading and analysing every source.
    void waitForAnalysis(AraDocument& doc, AraDocument::Track* track)
    {
        // Calls idle() on every turn, because no event loop runs in a test to do the document's
        // regular work. The steady clock keeps a change of system time from stretching or cutting
        // the 10 s limit. The track needs at least one clip: without clips analysisDone() stays
        // false and the wait runs to its deadline.
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!doc.analysisDone(track) && std::chrono::steady_clock::now() < deadline) {
            doc.idle();
            std::this_thread::sleep_for(10ms);
        }
        ASSERT_TRUE(doc.analysisDone(track));
    }

    // Has to stay the first of these members. Members are initialised in the order they are
    // declared, and the paths below are built from it; it is also destroyed last, after the module
    // has been released.
    test::TempDir dir;
    std::string callLogPath = dir / "calls.log";
    std::string logPath = dir / "bridge.log";
    std::string fileA = dir / "a.wav";
    std::string fileB = dir / "b.wav";
    // Shared with the instances that bind() creates from it.
    std::shared_ptr<Vst3Module> module;
    const ARA::ARAFactory* factory = nullptr;
};

// A document is found by its key together with the plug-in's factory. The name plays no part in
// the lookup: asking for "p1" under another name returns the first document, which keeps the name
// "Song".
TEST_F(AraDocumentTest, DocumentsAreSharedByKeyAndFactory)
{
    auto first = document("p1", "Song");
    ASSERT_TRUE(first);
    const auto created = calls();
    // Fatal, since the lines below index the first five entries.
    ASSERT_GE(created.size(), 5u);
    EXPECT_EQ(created[0], "factory.initializeARAWithConfiguration api=6");
    EXPECT_EQ(created[1], "factory.createDocumentControllerWithDocument name=Song");
    EXPECT_EQ(created[2], "dc.beginEditing");
    EXPECT_TRUE(created[3].starts_with("dc.createMusicalContext ")) << created[3];
    EXPECT_EQ(created[4], "dc.endEditing");
    EXPECT_TRUE(loggedLine("ara: document 'Song' created"));

    auto again = document("p1", "Other name");
    EXPECT_EQ(again, first);
    EXPECT_TRUE(calls().empty()) << "sharing makes no ARA call";

    auto second = document("p2", "Song 2");
    ASSERT_TRUE(second);
    EXPECT_NE(second, first);
    const auto more = calls();
    // The second document of the same factory must not initialise it again. The prefix is that of
    // the initialisation line seen as created[0] above.
    EXPECT_EQ(std::count_if(more.begin(), more.end(),
                            [](const std::string& l) { return l.starts_with("factory.initialize"); }),
              0)
        << "the factory is initialised once";

    // The same key with another plug-in's factory: a new document takes the
    // key over, the old one lives on for its holders.
    std::string error;
    // A second fixture bundle brings a second factory. It is declared before the document made
    // from it, so the document is gone before this hold on the module ends, even when an ASSERT
    // leaves the test early.
    auto otherModule = Vst3Module::load(test::fixtureBundle("AraFixtureSingle"), error);
    ASSERT_TRUE(otherModule) << error;
    ASSERT_NE(otherModule->araFactory, factory);
    auto other = acquireDocument(otherModule->araFactory, "p1", "Song", error);
    ASSERT_TRUE(other) << error;
    EXPECT_NE(other, first);
    // Shows that "p1" now leads to the new document. The extra pointer returned here is dropped at
    // the end of the statement, so it does not disturb the destruction checks below.
    EXPECT_EQ(acquireDocument(otherModule->araFactory, "p1", "Song", error), other);
    EXPECT_EQ(first->name(), "Song");

    logged();
    // first and again hold the same document, so it goes with the second reset, not the first.
    // Dropping second then releases the factory's last document, and that is when the factory is
    // uninitialised; other still lives but belongs to another factory and does not hold this up.
    first.reset();
    again.reset();
    EXPECT_TRUE(loggedLine("ara: document 'Song' destroyed"));
    second.reset();
    const auto last = logged();
    EXPECT_NE(std::find(last.begin(), last.end(), "ara: uninitialized Fixture Gain"), last.end());
    other.reset();
}

// Compares whole call lists, so an extra, missing or reordered call fails the test. In the lines,
// a time reads as start+duration: play=1+0.5 is half a second starting at 1 s.
TEST_F(AraDocumentTest, AnEditMakesItsCallsInOneFixedOrder)
{
    auto doc = document();
    auto* track = doc->addTrack("Vocals");
    // Lane 0 gets an instance with all roles and lane 1 a pure playback renderer. That is why
    // attaching both gives a single editor call.
    Renderer main = bind(*doc, kAraAllRoles);
    Renderer lane1 = bind(*doc, kAraPlaybackRenderer);
    calls();
    doc->attach(track, 0, main.extension, {});
    doc->attach(track, 1, lane1.extension, {});
    EXPECT_EQ(calls(), std::vector<std::string>{"editor.addRegionSequence Vocals"});

    // A silent clip gets its source and its modification but no playback region: m3 appears in the
    // list below without a createPlaybackRegion. It still counts as a clip of the track, hence
    // clipCount 3 with two regions.
    ClipSpec silent = clip("c3", fileB, 5, 0.25, 0, "m3");
    silent.silent = true;
    // Given as c2, c1, c3 on purpose: the calls follow the clip ids, not the order of the list.
    // That makes the expected sequence independent of how the workstation happens to sort its
    // clips.
    doc->setClips(track, {clip("c2", fileA, 2, 0.5, 0, "m2"), clip("c1", fileA, 1, 0.5, 0.25, "m1"), silent});
    // Sources in the first editing block; brand-new modifications wait for
    // the second one (they could have been seeded by a copy in between).
    const std::vector<std::string> added = {
        "dc.beginEditing",
        "dc.createAudioSource " + fileA + " frames=96000 rate=48000 channels=2",
        "dc.createAudioSource " + fileB + " frames=24000 rate=48000 channels=1",
        "dc.endEditing",
        "dc.beginEditing",
        "dc.createAudioModification m1 source=" + fileA,
        "dc.createPlaybackRegion m1 mod=0.25+0.5 play=1+0.5 flags=0 sequence=Vocals name=Clip c1",
        "dc.createAudioModification m2 source=" + fileA,
        "dc.createPlaybackRegion m2 mod=0+0.5 play=2+0.5 flags=0 sequence=Vocals name=Clip c2",
        "dc.createAudioModification m3 source=" + fileB,
        "dc.endEditing",
        "dc.enableAudioSourceSamplesAccess " + fileA + " 1",
        "dc.isAudioSourceContentAnalysisIncomplete " + fileA + " type=10 -> 1",
        "dc.isAudioSourceContentAnalysisIncomplete " + fileA + " type=20 -> 1",
        "dc.requestAudioSourceContentAnalysis " + fileA + " types=10,20",
        "dc.enableAudioSourceSamplesAccess " + fileB + " 1",
        "dc.isAudioSourceContentAnalysisIncomplete " + fileB + " type=10 -> 1",
        "dc.isAudioSourceContentAnalysisIncomplete " + fileB + " type=20 -> 1",
        "dc.requestAudioSourceContentAnalysis " + fileB + " types=10,20",
        "playback.addPlaybackRegion m1",
        "playback.addPlaybackRegion m2",
        "view.notifySelection regions=m1,m2 sequences=Vocals range=1+1.5",
    };
    // The selection's range runs from the earliest start to the latest end. The regions play 1 to
    // 1.5 and 2 to 2.5, so it starts at 1 and lasts 1.5.
    EXPECT_EQ(calls(), added);
    EXPECT_EQ(doc->clipCount(track), 3);

    // Nothing changed: no call at all.
    doc->setClips(track, {clip("c2", fileA, 2, 0.5, 0, "m2"), clip("c1", fileA, 1, 0.5, 0.25, "m1"), silent});
    EXPECT_TRUE(calls().empty());

    // c1 moves to lane 1, c2 moves in time, c3 goes.
    ClipSpec moved = clip("c1", fileA, 1, 0.5, 0.25, "m1");
    // The lane picks the renderer. The region leaves lane 0's renderer before the edit cycle and
    // joins lane 1's after it, so no renderer holds it while its properties change.
    moved.lane = 1;
    // c3 had no region to destroy, so its going shows up merely as m3 being deactivated. Both
    // regions are updated, m1 as well, although the move to another lane leaves its times alone.
    // The selection now reaches from 1 to 3.5, that is 1+2.5.
    doc->setClips(track, {moved, clip("c2", fileA, 3, 0.5, 0, "m2")});
    const std::vector<std::string> changed = {
        "playback.removePlaybackRegion m1",
        "dc.beginEditing",
        "dc.updatePlaybackRegionProperties m1 mod=0.25+0.5 play=1+0.5 flags=0 sequence=Vocals name=Clip c1",
        "dc.updatePlaybackRegionProperties m2 mod=0+0.5 play=3+0.5 flags=0 sequence=Vocals name=Clip c2",
        "dc.endEditing",
        "dc.beginEditing",
        "dc.deactivateAudioModificationForUndoHistory m3 1",
        "dc.endEditing",
        "playback.addPlaybackRegion m1",
        "view.notifySelection regions=m1,m2 sequences=Vocals range=1+2.5",
    };
    EXPECT_EQ(calls(), changed);

    // Everything goes.
    doc->setClips(track, {});
    // Regions leave their renderers first and are destroyed afterwards, inside the second edit
    // cycle. The first cycle is opened and closed even though nothing is in it. The modifications
    // are deactivated rather than destroyed, which lets them return with their state.
    const std::vector<std::string> removed = {
        "playback.removePlaybackRegion m1",
        "playback.removePlaybackRegion m2",
        "dc.beginEditing",
        "dc.endEditing",
        "dc.beginEditing",
        "dc.destroyPlaybackRegion m1 mod=0.25+0.5 play=1+0.5 flags=0 sequence=Vocals name=Clip c1",
        "dc.destroyPlaybackRegion m2 mod=0+0.5 play=3+0.5 flags=0 sequence=Vocals name=Clip c2",
        "dc.deactivateAudioModificationForUndoHistory m1 1",
        "dc.deactivateAudioModificationForUndoHistory m2 1",
        "dc.endEditing",
        "view.notifySelection regions= sequences=Vocals range=none",
    };
    EXPECT_EQ(calls(), removed);
    EXPECT_EQ(doc->sourceCount(), 2u) << "sources stay with the document";

    // A modification comes back to life with its next clip.
    doc->setClips(track, {clip("c9", fileA, 0, 1, 0, "m1")});
    // The clip id c9 is new, but the modification key m1 is known, so the old modification is
    // switched back on instead of a new one being created. State belongs to the modification key,
    // not to the clip id.
    const auto back = calls();
    EXPECT_NE(std::find(back.begin(), back.end(), "dc.deactivateAudioModificationForUndoHistory m1 0"), back.end());
    // attach() was handed extension pointers of main and lane1, so the track lets go of them
    // before the two instances go out of scope.
    doc->detach(track);
}

// No renderer is attached here, so the lists hold controller calls alone, without playback or view
// lines.
TEST_F(AraDocumentTest, ResendsInTheSameOrderChangeOnlyWhatChanged)
{
    auto doc = document();
    auto* track = doc->addTrack("T");
    // The list order z, a, m differs from the id order a, m, z. An implementation that pairs old
    // and new clips by position has to keep the two orders apart, and the checks below would catch
    // a mix-up.
    std::vector<ClipSpec> list = {clip("z", fileA, 0, 0.5, 0, "mz"), clip("a", fileA, 1, 0.5, 0, "ma"),
                                  clip("m", fileB, 2, 0.25, 0, "mm")};
    doc->setClips(track, list);
    calls();

    // A fade and a curve arrive without an ARA call.
    list[1].fadeIn.length = 0.1;
    list[1].gain.push_back({1.0, 0.5, 0.0, false});
    doc->setClips(track, list);
    EXPECT_TRUE(calls().empty());
    // The absence of calls must not mean that the change was ignored: the stored clip has to carry
    // the new fade and gain curve, because that is where the document keeps them.
    EXPECT_EQ(track->clips.at("a")->spec.fadeIn.length, 0.1);
    EXPECT_EQ(track->clips.at("a")->spec.gain.size(), 1u);

    // Two regions move: updated in id order, nothing else.
    list[0].start = 3;
    // a now starts at 4 and z at 3, yet a is updated first: the order comes from the ids, not from
    // the times. m did not move and stays out of the list. The empty second cycle is expected here
    // as well.
    list[1].start = 4;
    doc->setClips(track, list);
    EXPECT_EQ(calls(), (std::vector<std::string>{
                           "dc.beginEditing",
                           "dc.updatePlaybackRegionProperties ma mod=0+0.5 play=4+0.5 flags=0 sequence=T name=Clip a",
                           "dc.updatePlaybackRegionProperties mz mod=0+0.5 play=3+0.5 flags=0 sequence=T name=Clip z",
                           "dc.endEditing",
                           "dc.beginEditing",
                           "dc.endEditing",
                       }));

    // The same ids with a new file (and so a new modification) for one of
    // them: a removal and an addition.
    list[2].path = fileA;
    // The modification has to change along with the file, because a key stays tied to the first
    // file it was used with. Keeping "mm" would get the clip refused instead of replaced.
    list[2].modification = "mm-a";
    doc->setClips(track, list);
    ASSERT_EQ(track->clips.count("m"), 1u);
    EXPECT_EQ(track->clips.at("m")->modification->source->path, fileA);
    const auto replaced = calls();
    EXPECT_NE(std::find(replaced.begin(), replaced.end(),
                        "dc.destroyPlaybackRegion mm mod=0+0.25 play=2+0.25 flags=0 sequence=T name=Clip m"),
              replaced.end());

    // An invalid clip in the same order is rejected and its clip removed.
    list[0].duration = 0;
    logged();
    doc->setClips(track, list);
    EXPECT_EQ(track->clips.count("z"), 0u);
    EXPECT_EQ(doc->clipCount(track), 2);
}

TEST_F(AraDocumentTest, ValidatesClipsAndAdjustsRegionsToTheFile)
{
    auto doc = document();
    auto* track = doc->addTrack("");
    EXPECT_TRUE(loggedLine("ara: track '' added to document 'Song' (1 tracks)"));
    EXPECT_EQ(track->name, "Track");

    // Everything in the table is sent in a single setClips call, so the cases also show that
    // refused clips do not take their neighbours with them.
    struct Case {
        const char* what;
        ClipSpec spec;
        bool accepted;
    };
    ClipSpec stretched = clip("ratio", fileA, 0, 10);
    // 10 s in the song over 1.2 s of file is a stretch of about 8.3 and is refused. The day-long
    // clip below uses 86400 s over 10800 s, exactly 8, and passes, so the limit counts as allowed.
    stretched.sourceDuration = 1.2;
    ClipSpec tiny = clip("tiny", fileA, 0, 0.0001);
    ClipSpec day = clip("day", fileA, 0, 86400);
    day.sourceDuration = 86400 / 8.0;
    // A start slightly before the file is taken as rounding and corrected, while a larger one is
    // an error. The two clips, 0.5 ms and 2 ms early, stand on either side of that tolerance.
    ClipSpec early = clip("early", fileA, 1, 0.5, -0.0005);
    ClipSpec tooEarly = clip("too-early", fileA, 1, 0.5, -0.002);
    ClipSpec nan = clip("nan", fileA, std::nan(""), 1);
    // The same unusable start, this time on a silent clip. No region is made for such a clip, so
    // its times never reach the plug-in and it is kept.
    ClipSpec silentNan = nan;
    silentNan.id = "silent-nan";
    silentNan.silent = true;
    ClipSpec noPath = clip("no-path", "", 0, 1);
    // Too little apart to stretch, but ARA plays an unstretched region only
    // with both durations the same.
    ClipSpec hair = clip("hair", fileA, 0.5, 0.5);
    hair.sourceDuration = 0.5000005;
    const Case cases[] = {
        {"duration ten times the source", stretched, false}, {"0.0001 s", tiny, false},
        {"a whole day", day, true},                           {"starts 0.5 ms before the file", early, true},
        {"starts 2 ms before the file", tooEarly, false},     {"NaN start", nan, false},
        {"silent with NaN", silentNan, true},                 {"no path", noPath, false},
        {"a hair longer in the file", hair, true},
    };
    std::vector<ClipSpec> all;
    for (const Case& c : cases)
        all.push_back(c.spec);
    logged();
    doc->setClips(track, all);
    const auto lines = logged();
    // The space after the id in the search text keeps one id from matching another that merely
    // begins with it. Both the log and the track's clip map are checked, so a clip cannot be
    // reported as refused and still be kept.
    for (const Case& c : cases) {
        const bool rejected = std::any_of(lines.begin(), lines.end(), [&c](const std::string& line) {
            return line.starts_with("ara: reject region " + c.spec.id + " ");
        });
        EXPECT_EQ(rejected, !c.accepted) << c.what;
        EXPECT_EQ(track->clips.count(c.spec.id), c.accepted ? 1u : 0u) << c.what;
    }

    // Times adjusted to the file: the early clip starts 0.5 ms later at the
    // file's start; the whole-day clip is cut to the file's 2 s.
    const ClipSpec& adjusted = track->clips.at("early")->spec;
    // The clip began at 1 s with a file position of -0.0005 s. The start moves by the part that is
    // missing, 1 + 0.0005, and both durations shrink by it, 0.5 - 0.0005 = 0.4995, so the audio
    // that remains keeps its place in the song.
    EXPECT_DOUBLE_EQ(adjusted.start, 1.0005);
    EXPECT_DOUBLE_EQ(adjusted.sourceStart, 0.0);
    EXPECT_DOUBLE_EQ(adjusted.duration, 0.4995);
    EXPECT_DOUBLE_EQ(adjusted.sourceDuration, 0.4995);
    const ClipSpec& cut = track->clips.at("day")->spec;
    // 10800 s of file were asked for and 2 s exist. Cutting the file part alone would alter the
    // stretch, so the song duration is cut in step: 2 s at a ratio of 8 gives 16 s.
    EXPECT_DOUBLE_EQ(cut.sourceDuration, 2.0);
    EXPECT_DOUBLE_EQ(cut.duration, 16.0);
    // The stretched clip carries flags=1 and the one that is a hair off flags=0, with both its
    // durations written as 0.5. The tiny difference was evened out instead of being passed on as a
    // stretch.
    const auto made = calls();
    EXPECT_NE(std::find(made.begin(), made.end(),
                        "dc.createPlaybackRegion day mod=0+2 play=0+16 flags=1 sequence=Track name=Clip day"),
              made.end());
    EXPECT_NE(std::find(made.begin(), made.end(),
                        "dc.createPlaybackRegion hair mod=0+0.5 play=0.5+0.5 flags=0 sequence=Track name=Clip hair"),
              made.end());

    // A key stays with its first file; an unreadable file makes no clip.
    doc->setClips(track, {clip("x", fileB, 0, 0.25, 0, "day"), clip("y", dir / "missing.wav", 0, 1)});
    const auto skipped = logged();
    EXPECT_NE(std::find(skipped.begin(), skipped.end(), "ara: modification day already used for another file, skip clip x"),
              skipped.end());
    EXPECT_TRUE(std::any_of(skipped.begin(), skipped.end(), [this](const std::string& line) {
        return line.starts_with("ara: skip " + dir / "missing.wav" + ": sf_open ");
    }));
    EXPECT_FALSE(doc->wholeSource("nothing"));
    // Looked up by modification key, and it still works after the last clip using the key has
    // gone. The result covers the whole file, 96000 frames at 48 kHz or 2 s, and not the range a
    // clip played.
    const auto whole = doc->wholeSource("day");
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->clip.id, "day@source");
    EXPECT_EQ(whole->clip.path, fileA);
    EXPECT_DOUBLE_EQ(whole->clip.duration, 2.0);
    EXPECT_EQ(whole->channels, 2);
}

// The speaker mask has one bit per channel, filled from the lowest: 3 channels give 0x7, 6 give
// 0x3f, and 64 fill all the bits. Mono and stereo sources are announced without a mask.
TEST_F(AraDocumentTest, FilesOfMoreThanTwoChannelsComeWithTheirSpeakers)
{
    auto doc = document();
    auto* track = doc->addTrack("Surround");
    struct Case {
        int channels;
        const char* speakers;  // in the call log; "" for none
    };
    const Case cases[] = {
        {1, ""}, {2, ""}, {3, " speakers=0x7"}, {6, " speakers=0x3f"}, {64, " speakers=0xffffffffffffffff"},
    };
    std::vector<ClipSpec> clips;
    for (const Case& c : cases) {
        const std::string path = dir / (std::to_string(c.channels) + ".wav");
        writeSource(path, c.channels, 480);
        // 480 frames at 48 kHz are 0.01 s, so each clip covers its whole file.
        clips.push_back(clip(std::to_string(c.channels), path, 0, 0.01));
    }
    calls();
    doc->setClips(track, clips);
    const auto made = calls();
    for (const Case& c : cases) {
        const std::string path = dir / (std::to_string(c.channels) + ".wav");
        EXPECT_NE(std::find(made.begin(), made.end(),
                            "dc.createAudioSource " + path + " frames=480 rate=48000 channels=" +
                                std::to_string(c.channels) + c.speakers),
                  made.end())
            << c.channels;
    }
    EXPECT_EQ(doc->clipCount(track), 5);

    // A speaker arrangement has room for 64 speakers: more channels make no source.
    const std::string wide = dir / "65.wav";
    writeSource(wide, 65, 480);
    logged();
    // Added to the clips already accepted, so the count staying at 5 shows two things: the wide
    // file made no clip, and the resent ones were left alone.
    clips.push_back(clip("65", wide, 0, 0.01));
    doc->setClips(track, clips);
    EXPECT_TRUE(loggedLine("ara: skip " + wide + ": 65 channels, more than ARA can place"));
    EXPECT_EQ(doc->clipCount(track), 5);
}

// A refused timeline must leave no trace: no ARA call, one log line, and the earlier timeline
// still in force. A valid one is set first so that there is something to compare with.
TEST_F(AraDocumentTest, TimelinesARAForbidsNeverReachThePlugIn)
{
    auto doc = document();
    calls();
    TimelineSpec valid;
    valid.sigNum = 7;
    valid.sigDen = 8;
    // Pairs of seconds and quarter notes: 4 quarters in the first 2 s, then 3 more in the next
    // second. The 7 of the last point and the signature's 8 are the marks the refused cases are
    // checked against.
    valid.tempoMap = {{0, 0}, {2, 4}, {3, 7}};
    doc->setTimeline(valid);
    // Only the timing changed: the rest of the context is said to stay
    // (signal 1, notes 2, tuning 8, harmony 16).
    EXPECT_EQ(calls(), (std::vector<std::string>{
                           "dc.beginEditing",
                           "dc.updateMusicalContextContent name= range=all flags=27 tempo=3 bars=1",
                           "dc.endEditing",
                       }));
    logged();

    const double nan = std::nan("");
    const double inf = INFINITY;
    // Fills in the tempo and a map together. The cases with a bad tempo leave the map empty, so it
    // is the plain tempo that gets judged.
    const auto timeline = [](double tempo, int32_t sigNum, int32_t sigDen, std::vector<TempoPoint> map) {
        TimelineSpec spec;
        spec.tempo = tempo;
        spec.sigNum = sigNum;
        spec.sigDen = sigDen;
        spec.tempoMap = std::move(map);
        return spec;
    };
    struct Case {
        const char* what;
        TimelineSpec timeline;
    };
    const Case cases[] = {
        {"NaN tempo", timeline(nan, 4, 4, {})},
        {"infinite tempo", timeline(inf, 4, 4, {})},
        {"NaN in the map", timeline(120, 4, 4, {{0, 0}, {nan, 2}})},
        {"infinite point", timeline(120, 4, 4, {{0, 0}, {inf, inf}})},
        {"a map going back", timeline(120, 4, 4, {{0, 0}, {2, 4}, {1, 6}})},
        {"a map without quarter 0", timeline(120, 4, 4, {{0, 1}, {1, 3}})},
        {"negative quarters only", timeline(120, 4, 4, {{0, -4}, {1, -2}})},
        {"numerator 0", timeline(120, 0, 4, {})},
        {"negative denominator", timeline(120, 4, -4, {})},
        {"denominator 6", timeline(120, 4, 6, {})},
    };
    // The cases run one after another on the same document, so each also proves that the one
    // before it left nothing behind. The sizes are asserted before indexing, because a lost map
    // would otherwise be read out of bounds.
    for (const Case& c : cases) {
        doc->setTimeline(c.timeline);
        EXPECT_TRUE(calls().empty()) << c.what;
        const auto lines = logged();
        ASSERT_EQ(lines.size(), 1u) << c.what;
        EXPECT_TRUE(lines[0].starts_with("ara: timeline refused (")) << lines[0];
        ASSERT_EQ(doc->tempoEntries.size(), 3u) << c.what;
        EXPECT_EQ(doc->tempoEntries[2].quarterPosition, 7.0) << c.what;
        EXPECT_EQ(doc->barSignature.denominator, 8) << c.what;
    }
    // Tempo 0 is slow, not wrong: one quarter note takes a minute.
    doc->setTimeline(timeline(0, 4, 4, {}));
    ASSERT_EQ(doc->tempoEntries.size(), 2u);
    EXPECT_EQ(doc->tempoEntries[1].timePosition, 60.0);
}

// The copies take the same file and the same range in it as the original and differ in their place
// in the song. That is what lets the document recognise them as duplicates and seed them from "m".
TEST_F(AraDocumentTest, AClipCopiedThreeTimesGivesEveryCopyItsState)
{
    auto doc = document();
    auto* track = doc->addTrack("Lead");
    Renderer main = bind(*doc, kAraAllRoles);
    doc->attach(track, 0, main.extension, {});
    const ClipSpec original = clip("c", fileA, 0, 0.5, 0.25, "m");
    doc->setClips(track, {original});
    // The clip gain parameter acts on the region selected in the plug-in, so the selection has to
    // come before the parameter is set.
    ASSERT_EQ(doc->select(track, {"c"}), 1);
    // Parameters run from 0 to 1, here across 72 dB. The wanted -6 dB is turned into its distance
    // from the lowest gain and divided by that span. The same expression is used below to work out
    // the gain each copy should hold.
    main.instance->setParamValue(fixture::kClipGainId, (-6.0 - fixture::kMinGainDb) / 72.0);

    // Three duplicates in one snapshot: all of them are closest to "c", whose
    // state each takes; ARA lists an archived ID once per restore.
    calls();
    logged();
    doc->setClips(track, {original, clip("c#2", fileA, 1, 0.5, 0.25, "m2"), clip("c#3", fileA, 2, 0.5, 0.25, "m3"),
                          clip("c#4", fileA, 3, 0.5, 0.25, "m4")});
    const auto made = calls();
    // The common start of the restore lines, cut off below so that just the pairs of archived and
    // new id remain, such as m:m2. docData=0 and the empty source list matter: a copy must not
    // bring back the document's data or touch the source.
    const std::string restore = "dc.restoreObjectsFromArchive archive=org.tarnel.fixtures.gain.archive.2 docData=0 "
                                "sources= modifications=";
    std::vector<std::string> restores;
    for (const std::string& line : made)
        if (line.starts_with(restore))
            restores.push_back(line.substr(restore.size()));
    EXPECT_EQ(restores, (std::vector<std::string>{"m:m2", "m:m3", "m:m4"}));
    const auto lines = logged();
    for (const char* copy : {"m2", "m3", "m4"})
        EXPECT_NE(std::find(lines.begin(), lines.end(),
                            "ara: modification " + std::string(copy) + " copied from m: ok"),
                  lines.end())
            << copy;

    // The log lines say that a restore was asked for; storing and decoding the result shows that
    // the state really arrived. The count is four, the original and its three copies.
    const auto written = storedContent(*doc, track);
    ASSERT_TRUE(written);
    ASSERT_EQ(written->modifications.size(), 4u);
    for (const auto& modification : written->modifications)
        EXPECT_NEAR(modification.gain, fixture::clipGainLinear((-6.0 - fixture::kMinGainDb) / 72.0), 1e-6)
            << modification.persistentID;
    doc->detach(track);
}

TEST_F(AraDocumentTest, ThePlugInReportsMisuseThroughTheHostsAssertFunction)
{
    // A misuse only the plug-in sees: a controller asked for without a host.
    const auto misuse = [this] { factory->createDocumentControllerWithDocument(nullptr, nullptr); };
    const std::string text = "factory.createDocumentControllerWithDocument: bad host instance (too small)";

    // Reported into the bridge's log, with the binary that reported it.
    setenv("TARNEL_FIXTURE_VIOLATIONS", "log", 1);
    {
        // The braces end this document's life, and with the factory's last document goes its
        // initialisation. ARA takes the assert function when a factory is initialised, so the
        // second block, with another setting, needs the fresh initialisation this brings about.
        auto doc = document();
        calls();
        logged();
        misuse();
        EXPECT_EQ(calls(), (std::vector<std::string>{"factory.createDocumentControllerWithDocument name=?",
                                                     "violation: " + text}));
        EXPECT_TRUE(loggedLine("ara: ARA API violation reported by " + test::fixtureBinary("AraFixture")
                               + " (invalid argument, argument (nil)): " + text));
    }
    // A plug-in that installs its own assert function keeps it: its reports
    // reach it, not the host's.
    setenv("TARNEL_FIXTURE_OWN_ASSERT", "1", 1);
    {
        auto doc = document();
        calls();
        logged();
        misuse();
        // The plug-in's own function leaves the extra assert line. Together with the check that
        // the bridge's log holds no violation, it shows that the report went there and nowhere
        // else.
        EXPECT_EQ(calls(), (std::vector<std::string>{"factory.createDocumentControllerWithDocument name=?",
                                                     "violation: " + text, "assert: " + text}));
        const auto lines = logged();
        EXPECT_TRUE(std::none_of(lines.begin(), lines.end(), [](const std::string& line) {
            return line.starts_with("ara: ARA API violation");
        }));
    }
    unsetenv("TARNEL_FIXTURE_OWN_ASSERT");
    // Unless a test asks for it, a violation ends the process, as it does
    // with a plug-in built with ARA's API validation.
    unsetenv("TARNEL_FIXTURE_VIOLATIONS");
    auto doc = document();
    // The plug-in has worker threads, and a plain fork copies only the calling thread. The
    // threadsafe style starts the test program anew for the death check and runs this test again
    // up to the statement below, so everything before it must be repeatable. The parent process
    // never runs misuse() itself.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(misuse(), "ARA API violation: factory.createDocumentControllerWithDocument: bad host instance");
}

// An id selects the clip of that name and those with the name followed by # and more. "a" takes a
// and a#2 but neither ab, which merely begins alike, nor b#a, where it stands after the sign.
TEST_F(AraDocumentTest, SelectsByIdAndAveragesAnalysis)
{
    auto doc = document();
    auto* track = doc->addTrack("T");
    Renderer main = bind(*doc, kAraAllRoles);
    doc->attach(track, 0, main.extension, {});
    doc->setClips(track, {clip("a", fileA, 0, 0.5, 0, "ma"), clip("a#2", fileA, 1, 0.5, 0, "mb"),
                          clip("ab", fileA, 2, 0.5, 0, "mc"), clip("b#a", fileB, 3, 0.25, 0, "md")});
    calls();
    EXPECT_EQ(doc->select(track, {"a"}), 2);
    EXPECT_EQ(calls(), std::vector<std::string>{"view.notifySelection regions=ma,mb sequences=T range=0+1.5"});
    // When nothing matches, the plug-in is not told, so the selection made before remains.
    EXPECT_EQ(doc->select(track, {"zz", "c"}), 0);
    EXPECT_TRUE(calls().empty());

    // Two clips on one file count once.
    waitForAnalysis(*doc, track);
    EXPECT_FLOAT_EQ(doc->analysisProgress(track), 1.0f);
    // Changes the source's state by hand, with no idle() afterwards that might update it again.
    // Three clips use file A and one uses file B. Averaged by file, the progress is (0.5 + 1) / 2
    // = 0.75; averaged by clip it would be 0.625.
    AraDocument::Source* shared = track->clips.at("a")->modification->source;
    shared->analyzed = false;
    shared->progress = 0.5f;
    EXPECT_FLOAT_EQ(doc->analysisProgress(track), 0.75f);
    EXPECT_FALSE(doc->analysisDone(track));
    doc->setClips(track, {});
    // With no clips there is nothing to average: the progress is 0, not a division by zero, and
    // the track does not count as finished.
    EXPECT_EQ(doc->analysisProgress(track), 0.0f);
    EXPECT_FALSE(doc->analysisDone(track));
    doc->detach(track);
}

// Each attached instance with a view has to be told separately, so the number of hide lines in the
// lists below is the number of views at that moment.
TEST_F(AraDocumentTest, ViewsHideTheTracksTheArrangementLacksAndLetGoOfTracksBeforeTheyGo)
{
    // A plug-in's view may keep parts for every sequence it shows and only
    // drop them when an edit cycle ends: a sequence destroyed while shown
    // leaves them pointing at nothing.
    auto doc = document();
    auto* shown = doc->addTrack("Shown");
    Renderer main = bind(*doc, kAraAllRoles);
    doc->attach(shown, 0, main.extension, {});
    calls();
    // The second argument marks a track that the views are to hide. The list of hidden sequences
    // is sent after the edit cycle that created the sequence, hence the check on the last call.
    auto* bounce = doc->addTrack("Bounce", true);
    const auto added = calls();
    ASSERT_FALSE(added.empty());
    EXPECT_EQ(added.back(), "view.notifyHideRegionSequences sequences=Bounce") << "hidden once the cycle is over";

    auto* other = doc->addTrack("Other");
    Renderer second = bind(*doc, kAraAllRoles);
    calls();
    doc->attach(other, 0, second.extension, {});
    EXPECT_EQ(calls(), (std::vector<std::string>{"view.notifyHideRegionSequences sequences=Bounce",
                                                 "editor.addRegionSequence Other"}))
        << "a view that comes later hears of it too";

    // Main and second both have a view, so each hide line comes twice. The sequence is named once
    // more before it is destroyed, although it was hidden already, and after the cycle the views
    // get the list without it. Naming a destroyed sequence would hand them a dead reference.
    doc->removeTrack(bounce);
    EXPECT_EQ(calls(), (std::vector<std::string>{
                           "view.notifyHideRegionSequences sequences=Bounce",
                           "view.notifyHideRegionSequences sequences=Bounce",
                           "dc.beginEditing",
                           "dc.destroyRegionSequence Bounce",
                           "dc.endEditing",
                           "view.notifyHideRegionSequences sequences=",
                           "view.notifyHideRegionSequences sequences=",
                       }));
    // The track still has second attached, so that instance is detached first. Its view drops out
    // with it and main's is the one left, which is why the hide lines now come singly. This track
    // was visible until now and is hidden just for its removal.
    doc->removeTrack(other);
    EXPECT_EQ(calls(), (std::vector<std::string>{
                           "editor.removeRegionSequence Other",
                           "view.notifyHideRegionSequences sequences=Other",
                           "dc.beginEditing",
                           "dc.destroyRegionSequence Other",
                           "dc.endEditing",
                           "view.notifyHideRegionSequences sequences=",
                       }));
    // Takes away the last view, so the removal that follows has nobody to notify.
    doc->detach(shown);
    doc->removeTrack(shown);
    for (const auto& call : calls())
        EXPECT_EQ(call.find("view.notifyHide"), std::string::npos) << "no view is left to tell: " << call;
}

TEST_F(AraDocumentTest, ThePlugInRendersTheRegionsSampleBySample)
{
    auto doc = document();
    auto* track = doc->addTrack("Drums");
    Renderer main = bind(*doc, kAraAllRoles);
    std::string error;
    // Blocks of 480 frames at 48 kHz are 10 ms long, which makes the clip times below fall on
    // block borders.
    ASSERT_TRUE(main.instance->prepare(48000, 480, 2, error)) << error;
    doc->attach(track, 0, main.extension, {});
    // A straight clip and a stretched one (time stretch at half speed).
    ClipSpec straight = clip("s", fileA, 0.01, 0.02, 0.5, "ms");
    ClipSpec slow = clip("w", fileB, 0.04, 0.02, 0.1, "mw");
    // Half as much file as song time: the clip plays from 40 to 60 ms but goes through just 10 ms
    // of the file.
    slow.sourceDuration = 0.01;
    doc->setClips(track, {straight, slow});
    waitForAnalysis(*doc, track);

    std::vector<float> left(480), right(480);
    float* channels[2] = {left.data(), right.data()};
    TransportInfo transport;
    transport.playing = true;
    // The three blocks follow on without a gap and reuse one buffer, so after the third call it
    // holds the block that starts at frame 960.
    main.instance->process(channels, 2, 480, 0, transport);  // song time 0 .. 10 ms
    main.instance->process(channels, 2, 480, 480, transport);
    main.instance->process(channels, 2, 480, 960, transport);

    std::vector<float> a0(96000), a1(96000), b0(24000);
    for (int64_t i = 0; i < 96000; ++i) {
        a0[static_cast<size_t>(i)] = sampleAt(0, i);
        a1[static_cast<size_t>(i)] = sampleAt(1, i);
    }
    for (int64_t i = 0; i < 24000; ++i)
        b0[static_cast<size_t>(i)] = sampleAt(0, i);
    const float* aChannels[2] = {a0.data(), a1.data()};
    const float* bChannels[1] = {b0.data()};
    const fixture::SourceSamples samplesA{aChannels, 2, 96000, 48000};
    const fixture::SourceSamples samplesB{bChannels, 1, 24000, 48000};
    // Start and duration in the song, then start and duration in the file, in that order. These
    // repeat the numbers of the two clips above and have to be changed along with them.
    const fixture::RegionTiming timingS{0.01, 0.02, 0.5, 0.02};
    const fixture::RegionTiming timingW{0.04, 0.02, 0.1, 0.01};
    const fixture::ClipState plain;
    // The last block covers 20..30 ms: the end of the straight clip.
    for (int i = 0; i < 480; ++i) {
        // Frame 960 is 20 ms into the song and 10 ms into the straight clip, which starts 0.5 s
        // into its file. That is file frame 24480, or 480 into a ramp: -0.4 on the left and 0.2 on
        // the right before the output stage. The stretched clip begins at 40 ms, outside this
        // block.
        const double t = fixture::songTime(960 + i, 48000, 0);
        for (int c = 0; c < 2; ++c) {
            const double sum = fixture::regionSample(timingS, plain, samplesA, c, t)
                + fixture::regionSample(timingW, plain, samplesB, c, t);
            const float expected = fixture::regionOutputSample(sum, fixture::kDefaultGain, 0.0);
            ASSERT_FLOAT_EQ((c == 0 ? left : right)[static_cast<size_t>(i)], expected) << "sample " << i << " channel " << c;
        }
    }
    // Leaps over the block from 30 to 40 ms, so the plug-in has to follow the position it is given
    // instead of counting frames itself.
    main.instance->process(channels, 2, 480, 1920, transport);  // 40..50 ms: the stretched clip
    for (int i = 0; i < 480; ++i) {
        const double t = fixture::songTime(1920 + i, 48000, 0);
        const double sum = fixture::regionSample(timingW, plain, samplesB, 0, t);
        ASSERT_FLOAT_EQ(left[static_cast<size_t>(i)], fixture::regionOutputSample(sum, fixture::kDefaultGain, 0.0)) << i;
        ASSERT_FLOAT_EQ(right[static_cast<size_t>(i)], left[static_cast<size_t>(i)]) << "a mono file plays on both";
    }
    // Guards against an empty success: if both the plug-in and the expectation were silent, the
    // comparisons above would still pass.
    EXPECT_NE(left[100], 0.0f);
    doc->detach(track);
}

TEST_F(AraDocumentTest, ArchivesTravelWithTheTrackAndSeedDuplicates)
{
    std::vector<uint8_t> blob;
    {
        // Lives in its own block, so that document, track and instance are gone before the
        // reopening below. The state can then come back from the blob alone.
        auto doc = document("saved");
        auto* track = doc->addTrack("Lead");
        Renderer main = bind(*doc, kAraAllRoles);
        doc->attach(track, 0, main.extension, {});
        // c1 and c2 share the modification m1, so the three clips make two modifications, and the
        // archive lists m1 once.
        doc->setClips(track, {clip("c1", fileA, 0, 0.5, 0, "m1"), clip("c2", fileA, 1, 0.5, 0, "m1"),
                              clip("c3", fileB, 2, 0.25, 0, "m2")});
        // The user turns the selected region (c3's) down in the plug-in.
        ASSERT_EQ(doc->select(track, {"c3"}), 1);
        main.instance->setParamValue(fixture::kClipGainId, (-6.0 - fixture::kMinGainDb) / 72.0);
        calls();
        ASSERT_TRUE(doc->store(track, blob));
        EXPECT_EQ(calls(), std::vector<std::string>{"dc.storeObjectsToArchive docData=1 sources=" + fileA + ","
                                                    + fileB + " modifications=m1,m2"});
        const auto archive = parseArchive(blob);
        ASSERT_TRUE(archive);
        EXPECT_EQ(archive->archiveId, "org.tarnel.fixtures.gain.archive.2");
        EXPECT_EQ(archive->sourceIds, (std::set<std::string>{fileA, fileB}));
        EXPECT_EQ(archive->modificationIds, (std::set<std::string>{"m1", "m2"}));
        doc->detach(track);
    }

    // Reopened: the archive waits until the clips arrive.
    auto doc = document("reopened");
    auto* first = doc->addTrack("Lead");
    // Must come before setClips: the archive is used during the edit that creates the objects it
    // describes. With c3 alone, just file B and m2 are restored, though the archive also knows
    // file A and m1.
    doc->setPendingArchive(first, blob);
    calls();
    logged();
    doc->setClips(first, {clip("c3", fileB, 2, 0.25, 0, "m2")});
    const auto restoring = calls();
    EXPECT_NE(std::find(restoring.begin(), restoring.end(),
                        "dc.restoreObjectsFromArchive archive=org.tarnel.fixtures.gain.archive.2 docData=1 sources="
                            + fileB + ":" + fileB + " modifications=m2:m2"),
              restoring.end());
    EXPECT_TRUE(loggedLine("ara: track 'Lead' restored 1 sources 1 modifications from archive: ok"));

    // A second track restoring from the same archive: document data only once.
    auto* second = doc->addTrack("Lead copy");
    doc->setPendingArchive(second, blob);
    calls();
    // This document already took the archive's document data with the first track, so the second
    // restore asks for docData=0. File A is new to the document here, so its source state is still
    // restored.
    doc->setClips(second, {clip("k1", fileA, 0, 0.5, 0, "m1")});
    const auto again = calls();
    EXPECT_NE(std::find(again.begin(), again.end(),
                        "dc.restoreObjectsFromArchive archive=org.tarnel.fixtures.gain.archive.2 docData=0 sources="
                            + fileA + ":" + fileA + " modifications=m1:m1"),
              again.end());

    // The workstation duplicates c3: a new modification on the same file and
    // range takes the edited state by copy.
    calls();
    logged();
    doc->setClips(first, {clip("c3", fileB, 2, 0.25, 0, "m2"), clip("c3#2", fileB, 4, 0.25, 0, "m2-copy")});
    EXPECT_TRUE(loggedLine("ara: modification m2-copy copied from m2: ok"));
    const auto copy = calls();
    EXPECT_NE(std::find(copy.begin(), copy.end(),
                        "dc.restoreObjectsFromArchive archive=org.tarnel.fixtures.gain.archive.2 docData=0 sources= "
                        "modifications=m2:m2-copy"),
              copy.end());

    // A damaged archive is dropped at the first edit that could use it:
    // one that brings a new file.
    auto* third = doc->addTrack("Broken");
    // Cut to 11 bytes, which ends inside the container's first length field: 8 bytes of signature
    // and 3 of the 4 length bytes.
    doc->setPendingArchive(third, std::vector<uint8_t>(blob.begin(), blob.begin() + 11));
    const std::string fileC = dir / "c.wav";
    writeSource(fileC, 1, 4800);
    logged();
    // File A is in the document already, so this clip does not trigger a try at the archive. The
    // damage goes unnoticed until y brings in file C on the next edit.
    doc->setClips(third, {clip("z", fileA, 0, 0.5, 0, "mz")});
    EXPECT_FALSE(third->pendingArchive.empty()) << "no new object yet that could be restored";
    doc->setClips(third, {clip("z", fileA, 0, 0.5, 0, "mz"), clip("y", fileC, 1, 0.05, 0, "my")});
    EXPECT_TRUE(loggedLine("ara: track 'Broken' archive unreadable or incompatible, dropped"));
    EXPECT_TRUE(third->pendingArchive.empty());
}

TEST_F(AraDocumentTest, OlderArchivesRestoreThroughOriginsAndCopies)
{
    // A track saved by an older plug-in version: its own archive ID, one
    // modification "old" on file A at half gain.
    fixture::ArchiveContent content;
    content.hasDocumentData = true;
    content.revision = 3;
    content.sources = {fileA};
    content.modifications = {{"old", 0.5, false}};
    const std::vector<uint8_t> payload = fixture::encodeArchive(content, 1);
    // Puts the container together by hand: the signature, the archive ID, the sources with their
    // count, the modifications with their count, then the payload with its length. It does not use
    // the bridge's writer, so the test also pins the byte layout that saved projects depend on.
    std::vector<uint8_t> blob = {'T', 'A', 'R', 'N', 'E', 'L', '0', '1'};
    // Writes four bytes, lowest first: 300 becomes 2C 01 00 00. The value has to fit in 32 bits;
    // higher bits are dropped.
    const auto u32 = [&blob](size_t value) {
        for (int shift = 0; shift < 32; shift += 8)
            blob.push_back(static_cast<uint8_t>(value >> shift));
    };
    // Length first, then the bytes, with no terminator.
    const auto text = [&](const std::string& value) {
        u32(value.size());
        blob.insert(blob.end(), value.begin(), value.end());
    };
    text(fixture::kArchiveIdV1);
    u32(1);
    text(fileA);
    u32(1);
    text("old");
    u32(payload.size());
    blob.insert(blob.end(), payload.begin(), payload.end());

    auto doc = document();
    auto* track = doc->addTrack("Old");
    doc->setPendingArchive(track, blob);
    calls();
    logged();
    // The workstation gave the clip a new modification id; its origin names
    // the archived one, which it claims.
    ClipSpec first = clip("c", fileA, 0, 0.5, 0, "new");
    first.origin = "old";
    doc->setClips(track, {first});
    const auto restoring = calls();
    EXPECT_NE(std::find(restoring.begin(), restoring.end(),
                        "dc.restoreObjectsFromArchive archive=org.tarnel.fixtures.gain.archive.1 docData=1 sources="
                            + fileA + ":" + fileA + " modifications=old:new"),
              restoring.end());
    EXPECT_TRUE(loggedLine("ara: track 'Old' restored 1 sources 1 modifications from archive: ok"));

    // A second clip of the same origin cannot claim it again: it is seeded by
    // a copy of the clip on the same file and range instead.
    ClipSpec second = clip("d", fileA, 1, 0.5, 0, "newer");
    // Same origin, but also the same file and range as the first clip. That match is what the copy
    // is based on once the archived state has been claimed.
    second.origin = "old";
    doc->setClips(track, {first, second});
    EXPECT_TRUE(loggedLine("ara: modification newer copied from new: ok"));

    // Both now hold the archived state: store them and read what the plug-in wrote.
    const auto written = storedContent(*doc, track);
    ASSERT_TRUE(written);
    ASSERT_EQ(written->modifications.size(), 2u);
    for (const auto& modification : written->modifications)
        EXPECT_NEAR(modification.gain, 0.5, 1e-6) << modification.persistentID;
    EXPECT_TRUE(written->hasDocumentData);
    EXPECT_EQ(written->revision, 3u) << "document data came back once, from the archive";
}

TEST_F(AraDocumentTest, AnalysisHearsOneNotePerBurstExactToTheSample)
{
    struct Case {
        const char* what;
        int channels;
        double frequency;
        int bursts;
        int64_t burstFrames;
        int32_t pitch;
    };
    // The pitches are MIDI note numbers: 440 Hz is 69, and 220 Hz, an octave lower, is 12 less.
    const Case cases[] = {
        {"440 Hz, 0.2 s bursts, stereo", 2, 440.0, 4, 9600, 69},
        {"220 Hz, 0.1 s bursts, mono", 1, 220.0, 3, 4800, 57},
    };
    auto doc = document();
    auto* track = doc->addTrack("T");
    std::vector<ClipSpec> clips;
    for (const Case& c : cases) {
        const std::string path = dir / (std::string(c.what) + ".wav");
        writePulses(path, c.channels, c.frequency, c.bursts, c.burstFrames);
        clips.push_back(clip(c.what, path, 0, 0.5 * c.bursts));
    }
    doc->setClips(track, clips);
    waitForAnalysis(*doc, track);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto notes = contentOf(*doc, ContentOwner::Source, doc->source(dir / (std::string(c.what) + ".wav"))->ref,
                                     ARA::kARAContentTypeNotes);
        ASSERT_TRUE(notes);
        EXPECT_EQ(notes->grade, ARA::kARAContentGradeDetected);
        ASSERT_EQ(notes->notes.size(), static_cast<size_t>(c.bursts));
        for (int b = 0; b < c.bursts; ++b) {
            const NoteContent& note = notes->notes[static_cast<size_t>(b)];
            // Compared exactly, without a tolerance. A burst of 9600 frames must last 9600 / 48000
            // s to the last bit, so an analysis that is off by one sample, or that works in
            // coarser steps, fails.
            EXPECT_EQ(note.start, b * 0.5) << b;
            EXPECT_EQ(note.duration, c.burstFrames / 48000.0) << b;
            // The burst is loud from its first sample to its last, so the signal fills the whole
            // note and there is no attack before it.
            EXPECT_EQ(note.signal, note.duration) << b;
            EXPECT_EQ(note.attack, 0.0) << b;
            EXPECT_EQ(note.pitch, c.pitch) << b;
            EXPECT_EQ(note.frequency, c.frequency) << b;
            // The level of the louder channel: the second one, at 0.4, must not pull the volume
            // down.
            EXPECT_FLOAT_EQ(static_cast<float>(note.volume), 0.8f) << b;
        }
    }
}

TEST_F(AraDocumentTest, TheUnpitchedAlgorithmKeepsTheNotesWithoutPitchAndTellsTheHost)
{
    // Makes the plug-in log a violation and go on. The deliberate misuse further down would
    // otherwise end the test process.
    setenv("TARNEL_FIXTURE_VIOLATIONS", "log", 1);
    const std::string pulses = dir / "pulses.wav";
    writePulses(pulses, 2, 440.0, 4, 9600);
    auto doc = document();
    auto* track = doc->addTrack("T");
    doc->setClips(track, {clip("p", pulses, 0, 2)});
    waitForAnalysis(*doc, track);
    // Discards the changes reported while the analysis ran, so that those taken later come from
    // the algorithm requests.
    doc->takeContentChanges(track);
    // The requests below go straight to the plug-in's controller and not through the document, so
    // the test has to open and close the edit cycles itself.
    const ARA::ARADocumentControllerInterface& dc = doc->controllerInterface();
    const ARA::ARADocumentControllerRef controller = doc->controllerRef();
    const ARA::ARAAudioSourceRef source = doc->source(pulses)->ref;

    ASSERT_EQ(dc.getProcessingAlgorithmsCount(controller), 2);
    const std::pair<std::string, std::string> algorithms[] = {{"org.tarnel.fixture.algorithm.pitched", "Pitched"},
                                                              {"org.tarnel.fixture.algorithm.unpitched", "Unpitched"}};
    for (int32_t index = 0; index < 2; ++index) {
        const ARA::ARAProcessingAlgorithmProperties* properties = dc.getProcessingAlgorithmProperties(controller, index);
        ASSERT_TRUE(properties);
        EXPECT_EQ(std::make_pair(std::string(properties->persistentID), std::string(properties->name)),
                  algorithms[index]);
    }
    EXPECT_EQ(dc.getProcessingAlgorithmForAudioSource(controller, source), 0);
    calls();

    // An algorithm there is not is ignored.
    for (const int32_t index : {2, -1}) {
        dc.beginEditing(controller);
        dc.requestProcessingAlgorithmForAudioSource(controller, source, index);
        dc.endEditing(controller);
        EXPECT_TRUE(has(calls(), "violation: dc.requestProcessingAlgorithmForAudioSource: no such processing algorithm"))
            << index;
        EXPECT_EQ(dc.getProcessingAlgorithmForAudioSource(controller, source), 0) << index;
    }
    EXPECT_FALSE(dc.getProcessingAlgorithmProperties(controller, 2));
    // Without idle() a change still waiting to be delivered would go unseen, and the empty result
    // would prove nothing.
    doc->idle();
    EXPECT_TRUE(doc->takeContentChanges(track).empty());

    // Unpitched: the same notes, none with a pitch, and the host hears that
    // only the notes changed.
    const auto request = [&](int32_t index) {
        dc.beginEditing(controller);
        dc.requestProcessingAlgorithmForAudioSource(controller, source, index);
        dc.endEditing(controller);
        doc->idle();
    };
    // Takes the changes as it checks them, so it can answer true once per change. It wants a
    // single entry for this source, without a time range, meaning the whole of it, and with
    // everything but the notes marked as unchanged. Those flags are 1 + 4 + 8 + 16, the 29 seen in
    // the log.
    const auto notesChanged = [&] {
        const auto changes = doc->takeContentChanges(track);
        constexpr ARA::ARAContentUpdateFlags kAllButNotes =
            ARA::kARAContentUpdateSignalScopeRemainsUnchanged | ARA::kARAContentUpdateTimingScopeRemainsUnchanged |
            ARA::kARAContentUpdateTuningScopeRemainsUnchanged | ARA::kARAContentUpdateHarmonicScopeRemainsUnchanged;
        return changes.size() == 1 && changes[0].owner == ContentOwner::Source && changes[0].key == pulses &&
               !changes[0].range && changes[0].unchanged == kAllButNotes;
    };
    // Checks in passing that the timing is the same under both algorithms and that pitch and
    // frequency are present or absent together. If the notes cannot be read the result is empty,
    // which differs from both expected lists of four.
    const auto pitches = [&] {
        const auto notes = contentOf(*doc, ContentOwner::Source, source, ARA::kARAContentTypeNotes);
        std::vector<std::optional<int32_t>> read;
        for (size_t b = 0; notes && b < notes->notes.size(); ++b) {
            EXPECT_EQ(notes->notes[b].start, b * 0.5) << b;
            EXPECT_EQ(notes->notes[b].duration, 0.2) << b;
            EXPECT_EQ(notes->notes[b].pitch.has_value(), notes->notes[b].frequency.has_value()) << b;
            read.push_back(notes->notes[b].pitch);
        }
        return read;
    };
    const std::vector<std::optional<int32_t>> pitched(4, 69);
    const std::vector<std::optional<int32_t>> unpitched(4, std::nullopt);
    request(1);
    EXPECT_EQ(dc.getProcessingAlgorithmForAudioSource(controller, source), 1);
    EXPECT_TRUE(has(allCalls(), "host.notifyAudioSourceContentChanged " + pulses + " flags=29"));
    EXPECT_TRUE(notesChanged());
    EXPECT_EQ(pitches(), unpitched);
    // The same algorithm again is no change.
    request(1);
    EXPECT_TRUE(doc->takeContentChanges(track).empty());

    // Outside an edit cycle the request breaks ARA's rule, and the fixture
    // carries on as with its other edits.
    dc.requestProcessingAlgorithmForAudioSource(controller, source, 0);
    EXPECT_TRUE(has(calls(), "violation: dc.requestProcessingAlgorithmForAudioSource: not editing"));
    doc->idle();
    EXPECT_TRUE(notesChanged());
    EXPECT_EQ(pitches(), pitched);
}

TEST_F(AraDocumentTest, ApprovedHostNotesStandInForTheAnalysisAndBadHostContentIsReported)
{
    setenv("TARNEL_FIXTURE_VIOLATIONS", "log", 1);
    // Grade 3 stands for approved content and 2 for adjusted, as the case names below show.
    // Approved notes alone replace the plug-in's analysis.
    const auto notes = [](int32_t grade, std::vector<NoteContent> events) {
        SourceContentSpec known;
        known.grade = grade;
        known.notes = std::move(events);
        return known;
    };
    const NoteContent pitched{0.25, 0.5, 0.75, 0.0, 60, 262.5, 0.5};
    const NoteContent unpitched{0.25, 0.125, 0.125, 0.0, std::nullopt, std::nullopt, 1.0};
    // These variants are copies of a valid note with one thing broken, so the reported violation
    // can have a single cause.
    NoteContent late = pitched;
    late.start = 1.0;
    NoteContent frequencyless = pitched;
    frequencyless.frequency.reset();
    NoteContent negative = pitched;
    negative.volume = -0.5;
    SourceContentSpec oneTempoEntry;
    oneTempoEntry.tempo = {{0.0, 0.0}};
    SourceContentSpec barsOff;
    // A 4/4 bar is 4 quarters long, so a new signature may start at 4, 8 and so on. Position 2 is
    // in the middle of the first bar.
    barsOff.barSignatures = {{4, 4, 0.0}, {4, 4, 2.0}};
    SourceContentSpec badKey;
    badKey.keySignatures = {{0.0, 0, {}, "C"}};
    badKey.keySignatures[0].intervals[1] = 7;
    SourceContentSpec badChord;
    badChord.chords = {{0.0, 0, 0, {}, "C"}};
    badChord.chords[0].intervals[2] = 14;
    struct Case {
        const char* what;
        SourceContentSpec known;
        std::string read;       // the host.sourceContent line's counts
        bool hostNotes;         // the source's notes are the host's
        std::string violation;  // after "violation: host.", the source left out
    };
    const Case cases[] = {
        {"approved notes", notes(3, {pitched, unpitched}), "grade=3 notes=2 tempo=0 bars=0 keys=0 chords=0", true,
         ""},
        {"adjusted notes", notes(2, {pitched}), "grade=2 notes=1 tempo=0 bars=0 keys=0 chords=0", false, ""},
        {"notes out of order", notes(3, {late, pitched}), "grade=3 notes=2 tempo=0 bars=0 keys=0 chords=0", false,
         "notes: note 1 at 0.25 s starts before note 0 at 1 s"},
        {"a pitch without a frequency", notes(3, {frequencyless}), "grade=3 notes=1 tempo=0 bars=0 keys=0 chords=0",
         false, "notes: note 0: a pitch without a frequency"},
        {"a negative volume", notes(3, {negative}), "grade=3 notes=1 tempo=0 bars=0 keys=0 chords=0", false,
         "notes: note 0: volume -0.5 below 0"},
        {"one tempo entry", oneTempoEntry, "grade=2 notes=0 tempo=1 bars=0 keys=0 chords=0", false,
         "tempoEntries: 1 tempo entries, at least 2 needed"},
        {"bars half a bar apart", barsOff, "grade=2 notes=0 tempo=0 bars=2 keys=0 chords=0", false,
         "barSignatures: signature 1 (4/4 at 2) does not start a bar of signature 0 (4/4 at 0)"},
        {"a key interval of 7", badKey, "grade=2 notes=0 tempo=0 bars=0 keys=1 chords=0", false,
         "keySignatures: key signature 0: interval 1 is 7"},
        {"a chord interval of 14", badChord, "grade=2 notes=0 tempo=0 bars=0 keys=0 chords=1", false,
         "chords: chord 0: interval 2 is 14"},
    };
    auto doc = document();
    auto* track = doc->addTrack("T");
    std::vector<ClipSpec> clips;
    for (const Case& c : cases) {
        // The case name serves as file name and clip id at once, so names have to be unique and
        // usable as file names.
        const std::string path = dir / (std::string(c.what) + ".wav");
        writePulses(path, 1, 440.0, 2, 9600);
        clips.push_back(clip(c.what, path, 0, 1));
        clips.back().sourceContent = c.known;
    }
    calls();
    doc->setClips(track, clips);
    // Read straight after setClips and before the wait: the plug-in is expected to read the host's
    // content during the edit itself. allCalls() is needed because the lines looked for start with
    // host.
    const auto lines = allCalls();
    waitForAnalysis(*doc, track);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir / (std::string(c.what) + ".wav");
        EXPECT_TRUE(has(lines, "host.sourceContent " + path + " " + c.read));
        const size_t violations = std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
            return line.find("audio source " + path + ": ") != std::string::npos;
        });
        if (c.violation.empty()) {
            EXPECT_EQ(violations, 0u);
        } else {
            // Splits at the first colon to put the source in between: "notes: note 1 ..." is
            // expected as "violation: host.notes: audio source, path, then note 1 ...".
            const auto colon = c.violation.find(": ");
            EXPECT_TRUE(has(lines, "violation: host." + c.violation.substr(0, colon) + ": audio source " + path +
                                       ": " + c.violation.substr(colon + 2)));
            EXPECT_EQ(violations, 1u);
        }
        const AraDocument::Source* source = doc->source(path);
        const auto read = contentOf(*doc, ContentOwner::Source, source->ref, ARA::kARAContentTypeNotes);
        ASSERT_TRUE(read);
        // Content that breaks a rule is reported and then not used. The source falls back to the
        // detected notes, the same as with content that is merely adjusted.
        EXPECT_EQ(read->grade, c.hostNotes ? ARA::kARAContentGradeApproved : ARA::kARAContentGradeDetected);
        if (c.hostNotes)
            EXPECT_EQ(read->notes, c.known.notes);
        else
            EXPECT_EQ(read->notes.size(), 2u) << "one analysed note per burst";
        // Its modification sees the same notes.
        const auto modified = contentOf(*doc, ContentOwner::Modification, track->clips.at(c.what)->modification->ref,
                                        ARA::kARAContentTypeNotes);
        ASSERT_TRUE(modified);
        EXPECT_EQ(modified->notes, read->notes);
        EXPECT_EQ(modified->grade, read->grade);
    }

    // Notes the host approves later take over from the analysis there and then.
    clips[1].sourceContent->grade = 3;
    doc->setClips(track, clips);
    const std::string adjusted = dir / "adjusted notes.wav";
    EXPECT_TRUE(has(allCalls(), "host.sourceContent " + adjusted + " grade=3 notes=1 tempo=0 bars=0 keys=0 chords=0"));
    const auto approved = contentOf(*doc, ContentOwner::Source, doc->source(adjusted)->ref, ARA::kARAContentTypeNotes);
    ASSERT_TRUE(approved);
    EXPECT_EQ(approved->grade, ARA::kARAContentGradeApproved);
    EXPECT_EQ(approved->notes, std::vector<NoteContent>{pitched});
}

TEST_F(AraDocumentTest, ARegionOffersTheMusicalContextItPlaysIn)
{
    auto doc = document();
    auto* track = doc->addTrack("T");
    TimelineSpec song;  // 120 bpm, 4/4: a quarter note every half second
    song.keySignatures = {{0.0, 0, {}, "C major"}, {8.0, 3, {}, "A minor"}};
    // Positions are in quarters of the song. F starts at 4, exactly where the region begins, and G
    // at 6, exactly where it ends. The expected list holds F alone, so an event that starts at the
    // region's end does not belong to it.
    song.chords = {{0.0, 0, 0, {}, "C"}, {4.0, -1, -1, {}, "F"}, {6.0, 1, 1, {}, "G"}};
    for (auto& key : song.keySignatures)
        key.intervals = {0xFF, 0, 0xFF, 0, 0xFF, 0xFF, 0, 0xFF, 0, 0xFF, 0, 0xFF};
    for (auto& chord : song.chords)
        chord.intervals = {1, 0, 0, 0, 3, 0, 0, 5, 0, 0, 0, 0};
    song.tuning = TuningSpec{442.0, 0, {}, "Just"};
    doc->setTimeline(song);
    // Quarters 4 to 6 of the song.
    doc->setClips(track, {clip("r", fileA, 2.0, 1.0)});
    const ARA::ARAPlaybackRegionRef region = track->clips.at("r")->region;
    // Reads one type of content at a time, so the loops over the other lists add nothing and the
    // result holds the events of the type asked for. Missing content gives an empty list.
    const auto names = [&](ARA::ARAContentType type, const ARA::ARAContentTimeRange* range) {
        const auto content = contentOf(*doc, ContentOwner::Region, region, type, range);
        std::vector<std::string> read;
        if (!content)
            return read;
        EXPECT_EQ(content->grade, ARA::kARAContentGradeAdjusted);
        for (const KeySignatureSpec& key : content->keySignatures)
            read.push_back(key.name);
        for (const ChordSpec& chord : content->chords)
            read.push_back(chord.name);
        for (const BarSignatureContent& bar : content->barSignatures)
            read.push_back(std::to_string(bar.numerator) + "/" + std::to_string(bar.denominator));
        for (const TuningSpec& tuning : content->tuning)
            read.push_back(tuning.name);
        return read;
    };
    using Names = std::vector<std::string>;
    struct Case {
        const char* what;
        std::optional<ARA::ARAContentTimeRange> range;
        Names bars, keys, chords;
    };
    // Ranges are a start and a duration in song seconds. The region plays from 2 to 3 s, so {2.5,
    // 10} overlaps its second half and {0, 1} misses it. C major, set at quarter 0, still counts
    // because it holds until quarter 8.
    const Case cases[] = {
        {"all it plays", std::nullopt, {"4/4"}, {"C major"}, {"F"}},
        {"from its middle on", ARA::ARAContentTimeRange{2.5, 10.0}, {"4/4"}, {"C major"}, {"F"}},
        {"the song before it", ARA::ARAContentTimeRange{0.0, 1.0}, {}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ARA::ARAContentTimeRange* range = c.range ? &*c.range : nullptr;
        EXPECT_EQ(names(ARA::kARAContentTypeBarSignatures, range), c.bars);
        EXPECT_EQ(names(ARA::kARAContentTypeKeySignatures, range), c.keys);
        EXPECT_EQ(names(ARA::kARAContentTypeSheetChords, range), c.chords);
        // The tuning applies to the whole song and has no position, so it is expected even for the
        // range in which the other lists are empty.
        EXPECT_EQ(names(ARA::kARAContentTypeStaticTuning, range), Names{"Just"});
    }
    const auto chords = contentOf(*doc, ContentOwner::Region, region, ARA::kARAContentTypeSheetChords);
    ASSERT_TRUE(chords);
    EXPECT_EQ(chords->chords, std::vector<ChordSpec>{song.chords[1]}) << "positions in the song's quarters";
    // A plug-in may hand out events without names.
    setenv("TARNEL_FIXTURE_LIE", "null names", 1);
    // The event has to come through as one entry. Building a std::string from a null pointer is
    // undefined, so the null must be dealt with while the content is read, before it gets here.
    EXPECT_EQ(names(ARA::kARAContentTypeKeySignatures, nullptr), Names{""});
    EXPECT_EQ(names(ARA::kARAContentTypeStaticTuning, nullptr), Names{""});
}

}  // namespace
}  // namespace tarnel
