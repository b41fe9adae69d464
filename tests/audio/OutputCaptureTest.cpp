// Takes recorded block by block as the audio thread would, written by
// flush() and checked through libsndfile and the bridge log.
#include "audio/OutputCapture.h"

#include "common/Log.h"
#include "support/RealtimeGuard.h"
#include "support/TempDir.h"

#include <sndfile.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <regex>
#include <sstream>
#include <vector>

namespace tarnel {
namespace {

using test::readFile;
using test::TempDir;
namespace fs = std::filesystem;

// Takes come in whole blocks, so the expected file lengths are multiples of this size: 3 s is
// 144000 frames, or 281.25 blocks, and ends up as 282 blocks.
constexpr int kBlock = 512;
constexpr double kRate = 48000.0;

// What the bridge puts out at song frame f: exact in float, different per
// channel.
float leftAt(int64_t frame)
{
    // A float holds whole numbers exactly up to 2^24, about 349 s at 48 kHz. The song positions
    // used here stay far below that, so samples can be compared with != and without a tolerance.
    return static_cast<float>(frame);
}
float rightAt(int64_t frame)
{
    // The extra -1 keeps the channels apart at frame 0 too, where left is 0 and right is -1.
    // Swapped channels therefore show up from the first frame.
    return -static_cast<float>(frame) - 1.0f;
}

// Drives a capture like the bridge's process(): blocks of kBlock frames
// while the transport plays, one block when it stops.
class Transport {
public:
    // The capture is held by reference and has to outlive the transport. With one channel, the
    // pointer array still has two entries, but the capture is told to read just the first.
    Transport(OutputCapture& capture, int channels) : capture_(capture), channels_(channels) {}

    // Plays from song position `songSeconds` until `seconds` have passed
    // (whole blocks), then stops. Returns the frames played.
    int64_t playThenStop(double songSeconds, double seconds)
    {
        const int64_t frames = play(songSeconds, seconds);
        stop();
        return frames;
    }

    int64_t play(double songSeconds, double seconds)
    {
        const int64_t first = static_cast<int64_t>(songSeconds * kRate);
        int64_t played = 0;
        // The check comes before each block, so a length is rounded up to whole blocks: 1 s is
        // 93.75 blocks and plays 94, or 48128 frames, while 0.001 s still plays one block.
        while (played < seconds * kRate) {
            fillBlock(first + played);
            // The song position advances with the frames already played, as a host would report
            // it. The samples carry the same position, so a take shows where it began.
            capture_.record(pointers_, channels_, kBlock, true, songSeconds + played / kRate);
            played += kBlock;
        }
        return played;
    }

    // A block of no frames, as a host may send between transport changes.
    void playNothing(double songSeconds) { capture_.record(pointers_, channels_, 0, true, songSeconds); }

    // The stopping block carries samples as well, numbered from frame 0. If the capture kept them,
    // the take would be longer than the frames played.
    void stop()
    {
        fillBlock(0);
        capture_.record(pointers_, channels_, kBlock, false, 0.0);
    }

private:
    void fillBlock(int64_t firstFrame)
    {
        for (int i = 0; i < kBlock; ++i) {
            left_[i] = leftAt(firstFrame + i);
            right_[i] = rightAt(firstFrame + i);
        }
    }

    OutputCapture& capture_;
    int channels_;
    float left_[kBlock] = {};
    float right_[kBlock] = {};
    // These point into this object's own arrays. A copied Transport would keep pointing at the
    // original's buffers, which is why the test cases hand it round by reference.
    const float* pointers_[2] = {left_, right_};
};

struct Take {
    std::string path;
    SF_INFO info{};
    std::vector<float> left;
    std::vector<float> right;
};

// An unreadable file gives an empty take. wrongFrames() finds nothing wrong in an empty take, so
// the failure has to be recorded here for the test to notice it.
Take readTake(const std::string& path)
{
    Take take;
    take.path = path;
    // libsndfile expects the format field to be zero when it opens a file for reading, which the
    // initializer of `info` in Take provides.
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &take.info);
    if (!file) {
        ADD_FAILURE() << path << ": " << sf_strerror(nullptr);
        return take;
    }
    // sf_readf_float counts in frames but writes one float per channel, so the buffer needs frames
    // times channels.
    std::vector<float> interleaved(static_cast<size_t>(take.info.frames * take.info.channels));
    EXPECT_EQ(sf_readf_float(file, interleaved.data(), take.info.frames), take.info.frames);
    sf_close(file);
    // Splits the samples in pairs, which is right for two channels. A mono take is written as
    // stereo too, so this covers the takes of both inputs.
    for (size_t i = 0; i + 1 < interleaved.size(); i += 2) {
        take.left.push_back(interleaved[i]);
        take.right.push_back(interleaved[i + 1]);
    }
    return take;
}

// Counts frames that are not the output from song frame `first` on.
int64_t wrongFrames(const Take& take, int64_t first, bool mono)
{
    int64_t wrong = 0;
    for (size_t i = 0; i < take.left.size(); ++i) {
        const int64_t frame = first + static_cast<int64_t>(i);
        // The comparison adds 0 or 1, so a frame that is wrong in both channels counts once. For
        // mono input the right channel has to repeat the left one.
        wrong += take.left[i] != leftAt(frame) || take.right[i] != (mono ? leftAt(frame) : rightAt(frame));
    }
    return wrong;
}

class OutputCaptureTest : public ::testing::Test {
protected:
    // The members are built before SetUp runs, so logPath already lies in this test's own
    // temporary folder and no lines from another test get in.
    void SetUp() override { setLogFile(logPath); }
    void TearDown() override { setLogFile(""); }

    std::vector<std::string> files() const
    {
        std::vector<std::string> found;
        // With an error code the iterator doesn't throw when the folder is missing but is at its
        // end at once. Tests that expect no take rely on this, since the folder may not exist.
        std::error_code ignored;
        for (const auto& entry : fs::directory_iterator(captures, ignored))
            found.push_back(entry.path().string());
        // Directory order is unspecified, so the paths are sorted to give the tests a stable list.
        std::sort(found.begin(), found.end());
        return found;
    }

    std::vector<std::string> log() const { return test::logMessages(logPath); }

    // Has to be declared before the two paths, which are built from it in declaration order.
    TempDir dir;
    const std::string logPath = dir / "bridge.log";
    const std::string captures = dir / "runtime/captures";
};

TEST_F(OutputCaptureTest, CapacityIsTheTakeLengthAtTheActivatedRate)
{
    struct Case {
        double seconds;
        double sampleRate;
        int64_t capacity;
    };
    // A fraction of a frame is dropped: 0.0001 s at 44100 Hz is 4.41 frames and gives 4. Zero or
    // negative lengths and a rate of 0 give no capacity.
    const Case cases[] = {
        {10, 48000, 480000}, {2.5, 44100, 110250}, {0.0001, 44100, 4}, {0, 48000, 0},
        {-3, 48000, 0},      {10, 0, 0},
    };
    for (const Case& c : cases) {
        OutputCapture capture;
        capture.seconds = c.seconds;
        // Setting `seconds` reserves nothing by itself; the capacity follows in prepare(), once
        // the rate is known.
        EXPECT_EQ(capture.capacity(), 0) << "before the first activation";
        capture.prepare(c.sampleRate);
        EXPECT_EQ(capture.capacity(), c.capacity) << c.seconds << " s at " << c.sampleRate << " Hz";
    }
}

TEST_F(OutputCaptureTest, ALengthBeyondMemorySwitchesCapturingOff)
{
    OutputCapture capture;
    // 1e300 s at 48 kHz is still a finite double but far beyond a 64-bit frame count, so the
    // length has to be refused before it is turned into a size.
    capture.seconds = 1e300;
    capture.prepare(kRate);
    EXPECT_EQ(capture.capacity(), 0);
    ASSERT_EQ(log().size(), 1u);
    // In fixed notation the number has 301 digits, and those after the leading ones come from the
    // nearest double. Just the two ends of the line are compared.
    EXPECT_TRUE(log()[0].starts_with("bridge: capture of 1000000")) << log()[0];
    EXPECT_TRUE(log()[0].ends_with(".000 s does not fit in memory, capturing is off")) << log()[0];

    // The next activation with a sensible length captures again.
    capture.seconds = 1;
    capture.prepare(kRate);
    EXPECT_EQ(capture.capacity(), 48000);
}

TEST_F(OutputCaptureTest, APlayStopCycleWritesOneFileOfWholeBlocks)
{
    struct Case {
        const char* what;
        int channels;
        double songStart;
        double seconds;
        int64_t frames;  // in the file
        const char* songText;
    };
    // The 15 s case would be 720000 frames and is cut at 480000. That is 937.5 blocks, so the
    // capture has to take part of a block to fill up exactly.
    const Case cases[] = {
        {"3 s stereo", 2, 0.0, 3.0, 282 * kBlock, "0.000"},
        {"15 s stops growing at the capacity", 2, 0.0, 15.0, 480000, "0.000"},
        {"one block", 2, 1.0, 0.001, kBlock, "1.000"},
        {"mono fills both channels", 1, 3.0, 2.0, 188 * kBlock, "3.000"},
        {"starts at 12.5 s", 2, 12.5, 1.0, 94 * kBlock, "12.500"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Removes the previous case's take, so that files() can be expected to hold exactly one.
        fs::remove_all(captures);
        OutputCapture capture;
        capture.seconds = 10;
        capture.prepare(kRate);
        ASSERT_EQ(capture.capacity(), 480000);
        Transport transport(capture, c.channels);

        transport.playThenStop(c.songStart, c.seconds);
        // The number in the file name is a Unix time in seconds. Reading the clock on both sides
        // of flush() bounds it without assuming that both readings fall in the same second.
        const long before = std::time(nullptr);
        capture.flush(captures, "0123abcd");
        const long after = std::time(nullptr);

        const auto written = files();
        ASSERT_EQ(written.size(), 1u);
        std::smatch match;
        const std::string name = fs::path(written[0]).filename().string();
        ASSERT_TRUE(std::regex_match(name, match, std::regex(R"(capture-0123abcd-(\d+)\.wav)"))) << name;
        EXPECT_GE(std::stol(match[1]), before);
        EXPECT_LE(std::stol(match[1]), after);

        const Take take = readTake(written[0]);
        EXPECT_EQ(take.info.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
        EXPECT_EQ(take.info.samplerate, 48000);
        EXPECT_EQ(take.info.channels, 2);
        EXPECT_EQ(take.info.frames, c.frames);
        EXPECT_EQ(wrongFrames(take, static_cast<int64_t>(c.songStart * kRate), c.channels == 1), 0);
        // The log grows from case to case within this test, so the line of the current case is the
        // last one.
        EXPECT_EQ(log().back(), "bridge: capture " + written[0] + " from song " + c.songText + " s, " +
                                    std::to_string(c.frames) + " frames: ok");

        capture.flush(captures, "0123abcd");
        EXPECT_EQ(files().size(), 1u) << "a take is written once";
    }
}

TEST_F(OutputCaptureTest, NothingIsWrittenWithoutARecordedBlock)
{
    struct Case {
        const char* what;
        double seconds;
        bool prepare;
        std::function<void(Transport&)> blocks;
    };
    const Case cases[] = {
        {"the transport stops before any block was recorded", 10, true, [](Transport& t) { t.stop(); t.stop(); }},
        {"only blocks of no frames were played", 10, true, [](Transport& t) { t.playNothing(1.0); t.stop(); }},
        {"seconds 0", 0, true, [](Transport& t) { t.playThenStop(0, 1); }},
        {"seconds set but not yet activated", 10, false, [](Transport& t) { t.playThenStop(0, 1); }},
        {"the transport still plays", 10, true, [](Transport& t) { t.play(0, 1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OutputCapture capture;
        capture.seconds = c.seconds;
        if (c.prepare)
            capture.prepare(kRate);
        Transport transport(capture, 2);
        c.blocks(transport);
        capture.flush(captures, "0123abcd");
        EXPECT_TRUE(files().empty());
    }
    // Checked once after the loop, so it covers the five cases together: a flush without a
    // finished take leaves the log empty too.
    EXPECT_EQ(readFile(logPath), "");
}

TEST_F(OutputCaptureTest, EveryCycleWhileArmedIsATakeOfItsOwn)
{
    OutputCapture capture;
    capture.seconds = 10;
    capture.prepare(kRate);
    Transport transport(capture, 2);

    // While the first take waits to be written, a second cycle records
    // nothing; after the flush the buffer takes the next one.
    transport.playThenStop(1.0, 1.0);
    // If this cycle were recorded, its left channel would start at 960000. The checks below find
    // 48000 and 240000 instead.
    transport.playThenStop(20.0, 2.0);
    capture.flush(captures, "0123abcd");
    transport.playThenStop(5.0, 2.0);
    capture.flush(captures, "0123abcd");

    // Both takes may end within the same second: the later one must not
    // replace the earlier one.
    const auto written = files();
    ASSERT_EQ(written.size(), 2u);
    std::vector<Take> takes = {readTake(written[0]), readTake(written[1])};
    // Names from the same second need not sort in recording order. The first left sample is the
    // song frame where the take began, so it puts the take from 1 s before the one from 5 s.
    std::sort(takes.begin(), takes.end(), [](const Take& a, const Take& b) { return a.left[0] < b.left[0]; });
    EXPECT_EQ(takes[0].info.frames, 94 * kBlock);
    EXPECT_EQ(wrongFrames(takes[0], 48000, false), 0);
    EXPECT_EQ(takes[1].info.frames, 188 * kBlock);
    EXPECT_EQ(wrongFrames(takes[1], 5 * 48000, false), 0);

    const auto lines = log();
    // Two lines for three cycles: the cycle that was passed over leaves no trace in the log
    // either.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find(" from song 1.000 s, 48128 frames: ok"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find(" from song 5.000 s, 96256 frames: ok"), std::string::npos) << lines[1];
}

TEST_F(OutputCaptureTest, ActivationDiscardsATakeNotYetWritten)
{
    OutputCapture capture;
    capture.seconds = 10;
    capture.prepare(kRate);
    Transport transport(capture, 2);
    transport.playThenStop(0.0, 1.0);
    // Comes between the stop and the flush, when the take is complete but unwritten. The flush
    // that follows must find nothing.
    capture.prepare(kRate);
    capture.flush(captures, "0123abcd");
    EXPECT_TRUE(files().empty());
    EXPECT_EQ(capture.capacity(), 480000);

    // The buffer must be usable again after the discard. This take starts at frame 96000, so
    // samples left from the first one, which began at 0, would be counted as wrong.
    transport.playThenStop(2.0, 0.5);
    capture.flush(captures, "0123abcd");
    ASSERT_EQ(files().size(), 1u);
    EXPECT_EQ(wrongFrames(readTake(files()[0]), 2 * 48000, false), 0);
}

TEST_F(OutputCaptureTest, AFailedWriteIsLoggedAndFreesTheBuffer)
{
    // A path can't lead through a regular file, so creating the captures folder below it fails
    // whatever the user's permissions are.
    test::writeFile(dir / "plain", "a file where the runtime folder should be");
    const std::string unusable = dir / "plain/captures";
    OutputCapture capture;
    capture.seconds = 10;
    capture.prepare(kRate);
    Transport transport(capture, 2);

    transport.playThenStop(12.5, 1.0);
    capture.flush(unusable, "0123abcd");
    const auto lines = log();
    ASSERT_EQ(lines.size(), 1u);
    // Matches the whole line, including libsndfile's own text for the failed open, so the reason
    // for the failure has to reach the log.
    const std::regex failed(R"(bridge: capture .*/plain/captures/capture-0123abcd-\d+\.wav from song 12\.500 s, )"
                            R"(48128 frames: sf_open System error : Not a directory\.)");
    EXPECT_TRUE(std::regex_match(lines[0], failed)) << lines[0];

    // The failed take isn't kept for another try. If it still held the buffer, this cycle would
    // record nothing and the flush below would write no file.
    transport.playThenStop(3.0, 1.0);
    capture.flush(captures, "0123abcd");
    ASSERT_EQ(files().size(), 1u);
    EXPECT_EQ(wrongFrames(readTake(files()[0]), 3 * 48000, false), 0);
}

TEST_F(OutputCaptureTest, RecordingNeitherAllocatesNorLocks)
{
    for (int channels : {2, 1}) {
        SCOPED_TRACE(channels);
        OutputCapture capture;
        capture.seconds = 1;
        capture.prepare(kRate);
        Transport transport(capture, channels);
        // The counts are copied out before the guard ends, so the checks and the flush, which may
        // allocate, run outside the guarded stretch.
        size_t allocations = 0;
        size_t locks = 0;
        {
            test::RealtimeGuard guard;
            // 1.5 s is 141 blocks while the buffer holds 48000 frames, or 93.75 blocks. The
            // partial block at the end and the blocks after it are guarded as well.
            transport.playThenStop(0.0, 1.5);  // fills the buffer and runs past it
            transport.playThenStop(4.0, 0.5);  // while the take waits
            allocations = guard.allocations();
            locks = guard.locks();
        }
        EXPECT_EQ(allocations, 0u);
        EXPECT_EQ(locks, 0u);
        capture.flush(captures, "0123abcd");
    }
    // Both rounds write under the same id and probably within one second, so this also needs the
    // second file to get a name of its own.
    EXPECT_EQ(files().size(), 2u);
}

}  // namespace
}  // namespace tarnel
