// Reading and writing audio files, checked sample by sample against files
// made here with libsndfile itself.
#include "audiofile/AudioFile.h"

#include "support/KilledWriter.h"
#include "support/RealtimeGuard.h"
#include "support/SocketPeer.h"
#include "support/TempDir.h"

#include <sndfile.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <random>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <type_traits>
#include <unistd.h>
#include <vector>

namespace tarnel {
namespace {

using test::TempDir;
namespace fs = std::filesystem;

// Every test file holds these values: 16-bit steps, so 16-bit, 24-bit and
// float files all carry them exactly, and neighbouring frames and channels
// always differ.
int16_t sampleAt(int64_t frame, int channel)
{
    // The multiplier 13 is odd, so on one channel a value comes back only after 65536 frames.
    // Frame 0 of channel 0 gives -32768, frame 1 gives -32755, and frame 5042 wraps: 65546 % 65536
    // - 32768 = -32758. The result stays within 16 bits only for frames from 0 up, since % keeps
    // the sign of a negative frame.
    return static_cast<int16_t>((frame * 13 + channel * 7919) % 65536 - 32768);
}

// What a reader must return for any frame number: the file's value scaled to [-1, 1), or zero
// before the start and from `frames` on.
float expectedAt(int64_t frame, int channel, int64_t frames)
{
    // The range check comes first, so sampleAt() never multiplies a frame such as INT64_MAX by 13,
    // which would overflow. Dividing by 32768, a power of two, is exact in a float, so tests can
    // compare with == and need no tolerance.
    return frame >= 0 && frame < frames ? sampleAt(frame, channel) / 32768.0f : 0.0f;
}

// Writes `frames` frames of sampleAt() with libsndfile directly.
void writeTestFile(const std::string& path, int format, int sampleRate, int channels, int64_t frames)
{
    // The function returns void because ASSERT_NE needs that. A failed assertion leaves only this
    // helper; the calling test goes on and then fails at its own checks.
    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = channels;
    info.format = format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr) << path << ": " << sf_strerror(nullptr);
    const int subtype = format & SF_FORMAT_SUBMASK;
    std::vector<short> shorts;
    std::vector<int> ints;
    std::vector<float> floats;
    for (int64_t frame = 0; frame < frames; ++frame) {
        for (int channel = 0; channel < channels; ++channel) {
            const int16_t value = sampleAt(frame, channel);
            shorts.push_back(value);
            // libsndfile takes an int as a full-scale 32-bit sample, so the 16-bit value goes into
            // the upper half. The lower half is zero, which is why a 24-bit file loses nothing.
            // The lowest value, -32768, becomes exactly INT_MIN and still fits.
            ints.push_back(value * 65536);
            floats.push_back(value / 32768.0f);
        }
    }
    sf_count_t written = 0;
    // The call matches the file's subtype, so 16-bit and 24-bit data is not scaled from float on
    // the way in. Every other subtype takes the float branch, including 32-bit integer and double
    // files.
    if (subtype == SF_FORMAT_PCM_16)
        written = sf_writef_short(file, shorts.data(), frames);
    else if (subtype == SF_FORMAT_PCM_24)
        written = sf_writef_int(file, ints.data(), frames);
    else
        written = sf_writef_float(file, floats.data(), frames);
    // An expectation rather than an assertion, so a short write still reaches sf_close() below.
    // Closing finishes the file, so nothing may read it before this function returns.
    EXPECT_EQ(written, frames) << sf_strerror(file);
    EXPECT_EQ(sf_close(file), 0);
}

// Per-channel buffers of `count` samples plus a guard zone, all set to a
// value no read may leave behind.
template <typename Sample>
struct Buffers {
    // Extra samples behind each channel's `count`. A read that runs too far by up to 16 samples
    // lands here and shows up in mismatches() rather than damaging other memory.
    static constexpr int kGuard = 16;
    // 9 lies outside the [-1, 1) range of the test files and differs from silence, so a sample the
    // reader skipped cannot pass for a correct one.
    static constexpr Sample kUntouched = Sample(9);

    // A negative count is kept as given for the reader to see, but sizes the buffers as zero: with
    // -5 each channel holds just its 16 guard samples.
    Buffers(int channels, int64_t count) : count(count)
    {
        for (int channel = 0; channel < channels; ++channel)
            data.emplace_back(static_cast<size_t>(std::max<int64_t>(count, 0) + kGuard), kUntouched);
        // Pointers are taken only once every channel exists. They refer to this object's own
        // storage, so a copy of a Buffers would still point into the original.
        for (auto& samples : data)
            pointers.push_back(samples.data());
    }

    bool read(AudioFileReader& reader, int64_t start)
    {
        // The pointers are untyped, so the last argument alone tells the reader how wide a sample
        // is. Deriving it from Sample keeps the flag and the storage in step.
        return reader.read(start, count, pointers.data(), std::is_same_v<Sample, double>);
    }

    // Counts samples that differ from the file's content at `start` (zeros
    // outside it), or from kUntouched beyond `count`.
    int64_t mismatches(int64_t start, int64_t frames) const
    {
        // Covers the guard zone as well as the requested samples, because the loop below runs to
        // the size of the buffer and not to `count`.
        int64_t wrong = 0;
        for (size_t channel = 0; channel < data.size(); ++channel) {
            for (size_t i = 0; i < data[channel].size(); ++i) {
                const int64_t index = static_cast<int64_t>(i);
                // Saturates instead of overflowing. With start at INT64_MAX and index 3 the sum
                // would not fit, so the frame stays at INT64_MAX, which is past the end of any
                // test file and expects silence.
                const int64_t frame = start > INT64_MAX - index ? INT64_MAX : start + index;
                // With a count of zero or less no index is below it, so the whole buffer must
                // still hold kUntouched.
                const Sample expected =
                    index < count ? Sample(expectedAt(frame, static_cast<int>(channel), frames)) : kUntouched;
                // wrong++ runs for each mismatch but not for matches, as && stops early. The total
                // is therefore complete while only the first five are printed, which keeps a badly
                // broken read from flooding the log.
                if (data[channel][i] != expected && wrong++ < 5)
                    ADD_FAILURE() << "channel " << channel << " sample " << i << " (frame " << frame
                                  << "): " << data[channel][i] << ", expected " << expected;
            }
        }
        return wrong;
    }

    int64_t count;
    std::vector<std::vector<Sample>> data;
    std::vector<void*> pointers;
};

// Reports the reason for a failed open but still returns the null pointer, so callers assert on
// the result before they use it.
std::unique_ptr<AudioFileReader> openReader(const std::string& path)
{
    std::string error;
    auto reader = AudioFileReader::open(path, error);
    EXPECT_TRUE(reader) << error;
    return reader;
}

// GoogleTest builds a new fixture object for each test, so each gets its own TempDir and file
// names such as take.wav can be used again in another test.
class AudioFileTest : public ::testing::Test {
protected:
    TempDir dir;
};

// Takes each format through the probe and then the reader, which must agree on rate, channels and
// length. The samples are then compared with sampleAt()'s values, with no rate conversion or
// channel mixing allowed for.
TEST_F(AudioFileTest, ReadsEveryFormatAsItsOwnSamplesAtItsOwnRate)
{
    struct Case {
        const char* name;
        int format;
        int sampleRate;
        int channels;
    };
    const Case cases[] = {
        {"float.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000, 2},
        {"pcm16.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 1},
        {"pcm16-stereo.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2},
        {"stereo.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 2},
        {"mono24.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 48000, 1},
        {"stereo.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 48000, 2},
        {"float.aiff", SF_FORMAT_AIFF | SF_FORMAT_FLOAT, 44100, 1},
        {"six.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 48000, 6},
    };
    constexpr int64_t kFrames = 10000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir / c.name;
        writeTestFile(path, c.format, c.sampleRate, c.channels, kFrames);

        AudioFileInfo info;
        std::string error;
        ASSERT_TRUE(probeAudioFile(path, info, error)) << error;
        EXPECT_EQ(info.sampleRate, c.sampleRate);
        EXPECT_EQ(info.channels, c.channels);
        EXPECT_EQ(info.frames, kFrames);

        auto reader = openReader(path);
        ASSERT_TRUE(reader);
        EXPECT_EQ(reader->info().sampleRate, c.sampleRate);
        EXPECT_EQ(reader->info().channels, c.channels);
        EXPECT_EQ(reader->info().frames, kFrames);

        // The whole file in one call (three chunks), then a window that
        // crosses a chunk border, as float and as double.
        for (const auto& [start, count] : {std::pair<int64_t, int64_t>{0, kFrames}, {4000, 300}}) {
            // New buffers for every read: kUntouched has to be back in place, or samples left by
            // the previous read could hide ones this read failed to write.
            Buffers<float> floats(c.channels, count);
            EXPECT_TRUE(floats.read(*reader, start));
            EXPECT_EQ(floats.mismatches(start, kFrames), 0) << "float from " << start;
            Buffers<double> doubles(c.channels, count);
            EXPECT_TRUE(doubles.read(*reader, start));
            EXPECT_EQ(doubles.mismatches(start, kFrames), 0) << "double from " << start;
        }
        // Block after block, as a plug-in streams a file, on past its end.
        for (int64_t start = -300; start < kFrames + 1000; start += 700) {
            // Starts run -300, 400, 1100 and on to 10900. The first block holds 300 zeros and then
            // 400 frames of the file, the one at 9500 holds 500 frames and 200 zeros, and the last
            // lies wholly past the end yet must still succeed.
            Buffers<float> floats(c.channels, 700);
            EXPECT_TRUE(floats.read(*reader, start));
            EXPECT_EQ(floats.mismatches(start, kFrames), 0) << "float block from " << start;
        }
    }
}

TEST_F(AudioFileTest, SixtyFourBitReadsKeepEveryBitOfWideFiles)
{
    // Values a float cannot hold: 64-bit reads must give them exactly, float
    // reads the nearest float.
    auto wideAt = [](int64_t frame, int channel) {
        // The frame is 64 bits wide, so the arithmetic does not overflow, and the cast wraps the
        // result into 32 bits. On channel 0 that begins at frame 925. The values use low bits too:
        // frame 0 is odd and 29 bits long, more than the 24 a float holds.
        return static_cast<int32_t>(0x12345671 - frame * 2654435 - channel * 40503);
    };
    struct Case {
        const char* name;
        int format;
        int channels;
    };
    const Case cases[] = {
        {"pcm32.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_32, 2},
        {"pcm32-mono.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_32, 1},
        {"double.wav", SF_FORMAT_WAV | SF_FORMAT_DOUBLE, 2},
        {"double-mono.aiff", SF_FORMAT_AIFF | SF_FORMAT_DOUBLE, 1},
    };
    constexpr int64_t kFrames = 5000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir / c.name;
        SF_INFO info{};
        info.samplerate = 48000;
        info.channels = c.channels;
        info.format = c.format;
        SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
        ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
        // Integers go in as they are (libsndfile would scale doubles by
        // 2^31 - 1 on the way into a 32-bit integer file).
        std::vector<int> ints;
        std::vector<double> doubles;
        for (int64_t frame = 0; frame < kFrames; ++frame) {
            for (int channel = 0; channel < c.channels; ++channel) {
                ints.push_back(wideAt(frame, channel));
                // Dividing by 2^31 only moves the exponent, and a double has 53 bits of precision,
                // so each 32-bit value survives exactly and lies in [-1, 1).
                doubles.push_back(wideAt(frame, channel) / 2147483648.0);
            }
        }
        // Both arrays are filled for every case; this picks the one that the file's subtype can
        // store without conversion.
        const bool integer = (c.format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_32;
        ASSERT_EQ(integer ? sf_writef_int(file, ints.data(), kFrames) : sf_writef_double(file, doubles.data(), kFrames),
                  kFrames);
        // The file has to be closed before the reader opens it, since libsndfile completes the
        // header and flushes its data here.
        sf_close(file);

        auto reader = openReader(path);
        ASSERT_TRUE(reader);
        // The extra 100 samples make room for a read that starts 100 frames before the file, so
        // frame 0 sits at index 100 in every check below.
        std::vector<std::vector<double>> asDouble(c.channels, std::vector<double>(kFrames + 100));
        std::vector<std::vector<float>> asFloat(c.channels, std::vector<float>(kFrames + 100));
        std::vector<void*> doublePointers;
        std::vector<void*> floatPointers;
        for (int channel = 0; channel < c.channels; ++channel) {
            doublePointers.push_back(asDouble[channel].data());
            floatPointers.push_back(asFloat[channel].data());
        }
        // The read covers frames -100 to 4999, ending exactly on the last frame. Both widths come
        // from the same reader, so the 32-bit read follows a 64-bit one and must not be handed
        // samples in the wrong width.
        ASSERT_TRUE(reader->read(-100, kFrames + 100, doublePointers.data(), true));
        ASSERT_TRUE(reader->read(-100, kFrames + 100, floatPointers.data(), false));
        int64_t wrongDoubles = 0;
        int64_t wrongFloats = 0;
        for (int channel = 0; channel < c.channels; ++channel) {
            for (int64_t frame = 0; frame < kFrames; ++frame) {
                const double expected = wideAt(frame, channel) / 2147483648.0;
                wrongDoubles += asDouble[channel][frame + 100] != expected;
                // The cast rounds to the nearest float, which is the exact result asked of a
                // 32-bit read. A reader that truncated would fail here.
                wrongFloats += asFloat[channel][frame + 100] != static_cast<float>(expected);
            }
            // The 100 frames before the file must all be zero; however many are not, this adds one
            // error per channel.
            wrongDoubles += std::count(asDouble[channel].begin(), asDouble[channel].begin() + 100, 0.0) != 100;
        }
        EXPECT_EQ(wrongDoubles, 0);
        EXPECT_EQ(wrongFloats, 0);
    }
}

// Every window here must return true, as silence is a valid answer and no failure. The samples are
// checked on both sides of each border, in both widths.
TEST_F(AudioFileTest, FramesOutsideTheFileReadAsSilence)
{
    constexpr int64_t kFrames = 10000;
    struct Window {
        const char* what;
        int64_t start;
        int64_t count;
    };
    // The two extremes are here for the arithmetic: INT64_MAX + 10 does not fit in 64 bits, and
    // neither does the negation of INT64_MIN. The empty and negative counts must succeed and write
    // nothing at all.
    const Window windows[] = {
        {"starts 100 frames before the file", -100, 300},
        {"ends right before the file", -300, 300},
        {"one frame before the file", -1, 1},
        {"far before the file", std::numeric_limits<int64_t>::min(), 10},
        {"the whole file in three chunks", 0, kFrames},
        {"covers the file and more on both sides", -50, kFrames + 100},
        {"runs over the end", kFrames - 50, 200},
        {"the last frame", kFrames - 1, 1},
        {"starts at the end", kFrames, 50},
        {"starts past the end", kFrames + 5000, 50},
        {"starts at the largest frame number", std::numeric_limits<int64_t>::max(), 10},
        {"no frames", 10, 0},
        {"a negative count", 10, -5},
    };
    for (const auto& [name, channels] : {std::pair<const char*, int>{"stereo.wav", 2}, {"mono.wav", 1}}) {
        const std::string path = dir / name;
        // Mono and stereo files both go through all the windows, so a single channel and
        // interleaved channels are each tried at every border.
        writeTestFile(path, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000, channels, kFrames);
        auto reader = openReader(path);
        ASSERT_TRUE(reader);
        for (const Window& window : windows) {
            SCOPED_TRACE(std::string(name) + ": " + window.what);
            Buffers<float> floats(channels, window.count);
            EXPECT_TRUE(floats.read(*reader, window.start));
            EXPECT_EQ(floats.mismatches(window.start, kFrames), 0) << "float";
            Buffers<double> doubles(channels, window.count);
            EXPECT_TRUE(doubles.read(*reader, window.start));
            EXPECT_EQ(doubles.mismatches(window.start, kFrames), 0) << "double";
        }
    }
}

// Opens `path` with libsndfile directly and returns its reason for failing.
std::string sndfileOpenError(const std::string& path)
{
    // Passing a null handle to sf_strerror() asks for the error of the last failed open. That is
    // shared state, so the text is fetched at once, before any other libsndfile call can replace
    // it.
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file) {
        sf_close(file);
        return "(libsndfile opened it)";
    }
    return sf_strerror(nullptr);
}

TEST_F(AudioFileTest, FilesThatCannotBeOpenedSayWhyInLibsndfilesWords)
{
    test::writeFile(dir / "text.wav", "RIFF? no, only a few words of text in a file named like audio\n");
    test::writeFile(dir / "empty.wav", "");
    writeTestFile(dir / "header.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000, 2, 100);
    // The RIFF header takes 12 bytes and the format chunk's name and size take 8 more, so at 20
    // bytes none of that chunk's content is left.
    fs::resize_file(dir / "header.wav", 20);  // cut inside the format chunk

    struct Case {
        const char* what;
        std::string path;
        std::string mentions;  // part of the expected text
    };
    const Case cases[] = {
        {"a missing file", dir / "missing.wav", "No such file or directory"},
        {"a text file named .wav", dir / "text.wav", ""},
        {"an empty file", dir / "empty.wav", ""},
        {"a header cut short", dir / "header.wav", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The expected text is asked of libsndfile at run time rather than written out, so the
        // test does not depend on the wording of the installed library.
        const std::string expected = "sf_open " + sndfileOpenError(c.path);
        // Without this check, a file that libsndfile did open would give a meaningless expected
        // text. It proves that each case is a real failure.
        EXPECT_NE(expected, "sf_open (libsndfile opened it)");
        EXPECT_NE(expected.find(c.mentions), std::string::npos) << expected;

        AudioFileInfo info;
        std::string probeError;
        EXPECT_FALSE(probeAudioFile(c.path, info, probeError));
        EXPECT_EQ(probeError, expected);
        std::string openError;
        // A failed open must return null as well as fill in the reason, with the same text as the
        // probe.
        EXPECT_EQ(AudioFileReader::open(c.path, openError), nullptr);
        EXPECT_EQ(openError, expected);
    }

    // The explicit length keeps the null character inside the second string. Taken as a C string
    // it would end at text.wav, a file that exists here, so the wrong file would be tried if the
    // path were not refused as a whole.
    for (const std::string& bad : {std::string(), std::string("text.wav\0.flac", 15)}) {
        AudioFileInfo info;
        std::string error;
        // The empty path goes in bare, because joined to the folder it would no longer be empty.
        EXPECT_FALSE(probeAudioFile(bad.empty() ? bad : dir / bad, info, error));
        EXPECT_EQ(error, "bad path");
        // Cleared so that the next check sees the text set by open() and not what the probe left.
        error.clear();
        EXPECT_EQ(AudioFileReader::open(bad.empty() ? bad : dir / bad, error), nullptr);
        EXPECT_EQ(error, "bad path");
    }
}

TEST_F(AudioFileTest, TruncatedDataReadsWhatIsThereThenSilence)
{
    // 16-bit stereo: 4 bytes a frame behind a 44-byte header; cut after
    // 3000 frames and half of the next one.
    const std::string path = dir / "cut.wav";
    writeTestFile(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 10000);
    // That makes 12046 bytes in all, while the header was written for 10000 frames.
    fs::resize_file(path, 44 + 3000 * 4 + 2);

    auto reader = openReader(path);
    ASSERT_TRUE(reader);
    const int64_t frames = reader->info().frames;
    // The length comes from the data that is there, not from the header: 12002 bytes at 4 a frame
    // are 3000 whole frames, and the odd half frame is dropped.
    EXPECT_EQ(frames, 3000);
    Buffers<float> floats(2, 10000);
    EXPECT_TRUE(floats.read(*reader, 0));
    EXPECT_EQ(floats.mismatches(0, 3000), 0);
    Buffers<double> doubles(2, 10000);
    // Starts inside the remaining data, so 1000 real frames are followed by 9000 of silence.
    EXPECT_TRUE(doubles.read(*reader, 2000));
    EXPECT_EQ(doubles.mismatches(2000, 3000), 0);
}

// A file's every sample as libsndfile itself reads it, interleaved.
struct Decoded {
    // Frame f of channel c is at index f * channels + c in both arrays. The widths are decoded
    // separately, because a double cannot be recovered from a float for the wide formats.
    int channels = 0;
    int64_t frames = 0;
    std::vector<float> floats;
    std::vector<double> doubles;
};

Decoded decodeWithLibsndfile(const std::string& path)
{
    Decoded decoded;
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) {
        ADD_FAILURE() << path << ": " << sf_strerror(nullptr);
        // The empty result has zero frames, which the caller's check of the length turns into the
        // end of the test.
        return decoded;
    }
    decoded.channels = info.channels;
    decoded.frames = info.frames;
    decoded.floats.resize(static_cast<size_t>(info.frames * info.channels));
    decoded.doubles.resize(decoded.floats.size());
    EXPECT_EQ(sf_readf_float(file, decoded.floats.data(), info.frames), info.frames);
    // The float pass leaves the position at the end of the file; without going back, the double
    // pass would read nothing.
    sf_seek(file, 0, SEEK_SET);
    EXPECT_EQ(sf_readf_double(file, decoded.doubles.data(), info.frames), info.frames);
    sf_close(file);
    return decoded;
}

// Reads [start, start + count) and counts the samples that are not exactly
// libsndfile's (zeros outside the file), or that were written past `count`.
template <typename Sample>
int64_t wrongSamples(AudioFileReader& reader, const Decoded& decoded, int64_t start, int64_t count)
{
    constexpr Sample kUntouched = Sample(9);
    // Eight extra samples per channel catch writes past the end of the request, in the same way as
    // the guard zone in Buffers.
    std::vector<std::vector<Sample>> channels(decoded.channels, std::vector<Sample>(count + 8, kUntouched));
    std::vector<void*> pointers;
    for (auto& samples : channels)
        pointers.push_back(samples.data());
    // A refused read counts as every requested sample being wrong, so the caller needs only the
    // one total and no separate success flag.
    if (!reader.read(start, count, pointers.data(), std::is_same_v<Sample, double>))
        return count * decoded.channels;
    // The lambda returns a reference so that the large reference array is not copied for each
    // read. if constexpr is needed since only one of the two vectors has the return type; the
    // other branch would not compile.
    const auto& reference = [&]() -> const std::vector<Sample>& {
        if constexpr (std::is_same_v<Sample, double>)
            return decoded.doubles;
        else
            return decoded.floats;
    }();
    int64_t wrong = 0;
    for (int channel = 0; channel < decoded.channels; ++channel) {
        for (int64_t i = 0; i < count + 8; ++i) {
            // A plain sum, unlike the one in Buffers::mismatches(), so callers must keep start and
            // count well inside the 64-bit range.
            const int64_t frame = start + i;
            Sample expected = kUntouched;
            if (i < count)
                expected = frame >= 0 && frame < decoded.frames ? reference[frame * decoded.channels + channel] : 0;
            // Counts every difference but prints only the first three of a read, as the patterns
            // make hundreds of reads per file.
            if (channels[channel][i] != expected && wrong++ < 3)
                ADD_FAILURE() << "read of " << count << " from " << start << ": channel " << channel << " frame "
                              << frame << " is " << channels[channel][i] << ", expected " << expected;
        }
    }
    return wrong;
}

TEST_F(AudioFileTest, ReadsInAnyOrderGiveLibsndfilesSamplesExactly)
{
    // The reader reads ahead of sequential reads and keeps what it read:
    // whatever the order and size of the reads, the samples must be the ones
    // libsndfile gives for those frames. The files are several read-ahead
    // windows long (a quarter of a megabyte of frames) and no multiple of
    // any block.
    struct File {
        const char* name;
        int format;
        int channels;
    };
    // The 32-bit integer and double files go through writeTestFile()'s float branch, so libsndfile
    // converts the values on the way in. The reference is therefore what libsndfile reads back,
    // not sampleAt().
    const File files[] = {
        {"float-stereo.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2},
        {"pcm16-mono.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1},
        {"pcm24-six.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 6},
        {"pcm32-stereo.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_32, 2},  // 64-bit reads keep their own window
        {"double-mono.wav", SF_FORMAT_WAV | SF_FORMAT_DOUBLE, 1},
        {"stereo.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2},
    };
    constexpr int64_t kFrames = 150001;
    struct Read {
        int64_t start;
        int64_t count;
        bool asDouble;
    };
    std::vector<std::pair<const char*, std::vector<Read>>> patterns;
    // Only the start is compared with `to`, so the last block may run past it. Blocks of 100000
    // over 150001 frames give two reads, and the second asks for frames up to 199999.
    auto blocks = [](int64_t from, int64_t size, int64_t to, bool asDouble) {
        std::vector<Read> reads;
        for (int64_t start = from; start < to; start += size)
            reads.push_back({start, size, asDouble});
        return reads;
    };
    patterns.emplace_back("blocks of 256 on past the end", blocks(0, 256, kFrames + 600, false));
    patterns.emplace_back("64-bit blocks of 4096 from before the start", blocks(-1000, 4096, kFrames + 5000, true));
    patterns.emplace_back("blocks of 100000", blocks(0, 100000, kFrames, false));
    patterns.emplace_back("the whole file and more in one read",
                          std::vector<Read>{{-7, kFrames + 20, false}, {-7, kFrames + 20, true}});
    std::vector<Read> backwards;
    // Goes from 149001 down to -999. That last block holds 999 frames of silence and then frame 0,
    // so the start of the file is crossed backwards too.
    for (int64_t start = kFrames - 1000; start > -1000; start -= 1000)
        backwards.push_back({start, 1000, false});
    patterns.emplace_back("blocks of 1000 backwards", backwards);
    // Along the file, each block starting inside the previous one, then
    // jumping over what was read ahead, then back into it.
    patterns.emplace_back("overlaps, jumps and returns",
                          std::vector<Read>{{0, 3000, false},
                                            {2500, 3000, false},
                                            {5000, 70000, false},
                                            {74000, 10, false},
                                            {120000, 500, false},
                                            {74010, 46000, false},
                                            {3, 1, false},
                                            {0, 2, false},
                                            {kFrames - 3, 3, false},
                                            {kFrames - 4, 10, false}});
    // Each block begins where one of the other width ended: frames 0 to 776 as doubles, then 777
    // to 1553 as floats. Samples kept from one width must not be served to the other.
    std::vector<Read> alternating = blocks(0, 777, 40000, false);
    for (size_t i = 0; i < alternating.size(); i += 2)
        alternating[i].asDouble = true;
    patterns.emplace_back("32-bit and 64-bit blocks taking turns", alternating);
    // The fixed seed makes a failing run repeatable with the same standard library.
    std::mt19937 random(5);
    std::uniform_int_distribution<int64_t> startOf(-3000, kFrames + 3000);
    std::uniform_int_distribution<int64_t> countOf(1, 70000);
    std::vector<Read> scattered;
    // Values in braces are evaluated from left to right, so the start is always drawn before the
    // count; as ordinary function arguments their order would be open. Every third read is 64-bit,
    // 14 of the 40.
    for (int i = 0; i < 40; ++i)
        scattered.push_back({startOf(random), countOf(random), i % 3 == 0});
    patterns.emplace_back("random reads", scattered);

    for (const File& file : files) {
        const std::string path = dir / file.name;
        writeTestFile(path, file.format, 48000, file.channels, kFrames);
        const Decoded decoded = decodeWithLibsndfile(path);
        // Has to stop the test: a failed decode has no channels, so every later comparison would
        // loop over nothing and pass.
        ASSERT_EQ(decoded.frames, kFrames) << file.name;
        for (const auto& [what, reads] : patterns) {
            SCOPED_TRACE(std::string(file.name) + ": " + what);
            auto reader = openReader(path);  // each pattern from a fresh reader
            ASSERT_TRUE(reader);
            int64_t wrong = 0;
            // All reads of a pattern share one reader on purpose, as the errors looked for come
            // from what earlier reads left behind in it.
            for (const Read& read : reads)
                wrong += read.asDouble ? wrongSamples<double>(*reader, decoded, read.start, read.count)
                                       : wrongSamples<float>(*reader, decoded, read.start, read.count);
            EXPECT_EQ(wrong, 0);
        }
    }
}

TEST_F(AudioFileTest, StatusTextShowsFourCharacterCodesOnlyWhenPrintable)
{
    struct Case {
        int32_t status;
        const char* text;
    };
    // The code is the number's four bytes from the highest down: 2003334207 is 0x7768743F, and 77
    // 68 74 3F are the characters w, h, t and ?. One byte outside 0x20 to 0x7E is enough to drop
    // the quoted part, so small negative codes, whose top bytes are 0xFF, show as plain numbers.
    const Case cases[] = {
        {2003334207, "2003334207 'wht?'"},
        {-43, "-43"},
        {0, "0"},
        {-1, "-1"},
        {INT32_MIN, "-2147483648"},
        {0x20202020, "538976288 '    '"},  // lowest printable byte everywhere
        {0x7E7E7E7E, "2122219134 '~~~~'"},  // highest
        {0x7F414141, "2134982977"},         // DEL first
        {0x4141411F, "1094795551"},         // control character last
        {0x66747970, "1718909296 'ftyp'"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(osStatusText(c.status), c.text) << c.status;
}

// Signal for the writer: not limited to 16-bit steps, and beyond ±1 where
// a float file must not clip.
float writtenAt(int64_t frame, int channel)
{
    // The sign flips with every frame and the size grows along the file, so a swapped, shifted or
    // repeated frame is noticed. Channel 0 passes 1 at frame 2703, where the size is 1.00011, so
    // only the longer cases test for clipping there.
    return static_cast<float>((frame % 2 ? -1.0 : 1.0) * (frame * 0.00037 + channel * 0.5));
}

struct WavContent {
    // Zeroed because sf_open() expects an empty format when it reads; it then fills in what it
    // found.
    SF_INFO info{};
    std::vector<float> interleaved;
};

WavContent readWithLibsndfile(const std::string& path)
{
    WavContent content;
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &content.info);
    if (!file) {
        ADD_FAILURE() << path << ": " << sf_strerror(nullptr);
        // Returns no samples after reporting the failure, so a comparison with a real take fails
        // as well.
        return content;
    }
    content.interleaved.resize(static_cast<size_t>(content.info.frames * content.info.channels));
    EXPECT_EQ(sf_readf_float(file, content.interleaved.data(), content.info.frames), content.info.frames);
    sf_close(file);
    return content;
}

// One vector per channel, the layout writeWavFloat() takes. With zero frames the vectors stay
// empty.
std::vector<std::vector<float>> makeChannels(int channels, int64_t frames)
{
    std::vector<std::vector<float>> data(static_cast<size_t>(channels));
    for (int channel = 0; channel < channels; ++channel)
        for (int64_t frame = 0; frame < frames; ++frame)
            data[static_cast<size_t>(channel)].push_back(writtenAt(frame, channel));
    return data;
}

// The pointers are valid only as long as `data` lives and is not resized. For an empty channel
// data() may be null, so the zero-frame cases can hand the writer null pointers. Calling this
// inside an argument list works because the temporary vector lives until the whole call has
// returned.
std::vector<const float*> pointersTo(const std::vector<std::vector<float>>& data)
{
    std::vector<const float*> pointers;
    for (const auto& channel : data)
        pointers.push_back(channel.data());
    return pointers;
}

TEST_F(AudioFileTest, WritesFloatWavThatReadsBackExactly)
{
    struct Case {
        int channels;
        int64_t frames;
        double sampleRate;
    };
    // The lengths include an empty file, a single frame, and 4096 beside 4097, where a writer
    // working in blocks of a power of two would go wrong. One to six channels check the
    // interleaving.
    const Case cases[] = {
        {2, 0, 48000},    {1, 0, 44100},    {2, 1, 48000},     {2, 4096, 44100},
        {2, 4097, 48000}, {1, 10000, 44100}, {6, 5000, 96000}, {2, 100000, 44100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.channels) + " channels, " + std::to_string(c.frames) + " frames");
        // The same name serves all cases, so from the second on each write also replaces the file
        // of the case before.
        const std::string path = dir / "out.wav";
        const auto data = makeChannels(c.channels, c.frames);
        std::string error;
        ASSERT_TRUE(writeWavFloat(path, c.sampleRate, c.channels, pointersTo(data).data(), c.frames, error)) << error;

        const WavContent written = readWithLibsndfile(path);
        // Compares the whole format word, so even six channels must give a plain WAV with float
        // samples and not an extended variant.
        EXPECT_EQ(written.info.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
        EXPECT_EQ(written.info.samplerate, c.sampleRate);
        EXPECT_EQ(written.info.channels, c.channels);
        // An assertion because the loop below indexes the samples by the expected length.
        ASSERT_EQ(written.info.frames, c.frames);
        int64_t wrong = 0;
        for (int64_t frame = 0; frame < c.frames; ++frame)
            for (int channel = 0; channel < c.channels; ++channel)
                wrong += written.interleaved[static_cast<size_t>(frame * c.channels + channel)] !=
                         writtenAt(frame, channel);
        EXPECT_EQ(wrong, 0);

        // And through our own reader, a little past the end.
        auto reader = openReader(path);
        ASSERT_TRUE(reader);
        EXPECT_EQ(reader->info().frames, c.frames);
        // Filled with 5 so that the ten samples past the end must really be written as zeros, not
        // merely left alone.
        std::vector<std::vector<float>> back(static_cast<size_t>(c.channels), std::vector<float>(c.frames + 10, 5.0f));
        std::vector<void*> backPointers;
        for (auto& channel : back)
            backPointers.push_back(channel.data());
        EXPECT_TRUE(reader->read(0, c.frames + 10, backPointers.data(), false));
        for (int channel = 0; channel < c.channels; ++channel) {
            // A copy, so padding it with ten zeros leaves the source data as it was.
            auto expected = data[static_cast<size_t>(channel)];
            expected.resize(static_cast<size_t>(c.frames + 10), 0.0f);
            EXPECT_EQ(back[static_cast<size_t>(channel)], expected) << "channel " << channel;
        }
    }
}

TEST_F(AudioFileTest, WritingReplacesAnExistingFileCompletely)
{
    const std::string path = dir / "take.wav";
    const std::string fresh = dir / "fresh.wav";
    const auto small = makeChannels(1, 100);
    std::string error;
    // The same take written where no file was before gives the size that a clean write should
    // have.
    ASSERT_TRUE(writeWavFloat(fresh, 44100, 1, pointersTo(small).data(), 100, error)) << error;

    const auto large = makeChannels(2, 20000);
    struct Earlier {
        const char* what;
        std::function<void()> make;
    };
    // Both are far larger than the new take, which has 400 bytes of samples against 160000 for the
    // stereo WAV and 500000 for the text. Anything not cut off would show in the file's size.
    const Earlier earlier[] = {
        {"a longer stereo WAV",
         [&] { ASSERT_TRUE(writeWavFloat(path, 48000, 2, pointersTo(large).data(), 20000, error)) << error; }},
        {"a text file", [&] { test::writeFile(path, std::string(500000, 'x')); }},
    };
    for (const Earlier& e : earlier) {
        SCOPED_TRACE(e.what);
        // The second round writes over the short take left by the first. An assertion inside these
        // functions ends only the function itself, not the test.
        e.make();
        ASSERT_TRUE(writeWavFloat(path, 44100, 1, pointersTo(small).data(), 100, error)) << error;
        const WavContent written = readWithLibsndfile(path);
        EXPECT_EQ(written.info.channels, 1);
        EXPECT_EQ(written.info.samplerate, 44100);
        EXPECT_EQ(written.interleaved, small[0]);
        // The float header's PEAK chunk carries the time of writing, so the
        // sizes are compared, not the bytes.
        EXPECT_EQ(test::readFile(path).size(), test::readFile(fresh).size()) << "bytes of the earlier file remain";
    }
}

TEST_F(AudioFileTest, WritingFailuresSayWhyAndLoseNothing)
{
    test::writeFile(dir / "plain", "a file, not a folder");
    const std::string earlier = dir / "earlier.wav";
    writeTestFile(earlier, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 1000);
    // Taken before the first attempt, so every refused write can be compared with the untouched
    // file byte by byte.
    const std::string earlierBytes = test::readFile(earlier);
    const auto data = makeChannels(2, 10);

    struct Case {
        const char* what;
        std::string path;
        int channels;
        double sampleRate;
        std::string error;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Cases that name the existing file must be refused on their arguments, before it is opened
    // for writing. For 5000 channels only two pointers are passed, so the count has to be checked
    // before the pointers are followed. The rate 1e12 is above INT_MAX, and libsndfile keeps the
    // rate in an int.
    const Case cases[] = {
        {"a missing folder", dir / "missing/take.wav", 2, 48000, "sf_open System error : No such file or directory."},
        {"a folder that is a file", dir / "plain/take.wav", 2, 48000, "sf_open System error : Not a directory."},
        {"an empty path", "", 2, 48000, "bad path"},
        {"no channels", earlier, 0, 48000, "bad channel count 0"},
        {"more channels than libsndfile takes", earlier, 5000, 48000, "bad channel count 5000"},
        {"no sample rate", earlier, 2, 0, "bad sample rate 0"},
        {"a rate that is no number", earlier, 2, nan, "bad sample rate nan"},
        {"a rate beyond any int", earlier, 2, 1e12, "bad sample rate 1e+12"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string error;
        EXPECT_FALSE(writeWavFloat(c.path, c.sampleRate, c.channels, pointersTo(data).data(), 10, error));
        EXPECT_EQ(error, c.error);
        if (c.path == earlier) {
            EXPECT_EQ(test::readFile(earlier), earlierBytes) << "the existing file was touched";
        } else if (!c.path.empty()) {
            // fs::exists() gives false, not an exception, when a parent folder is missing or is a
            // plain file, so both folder cases can be asked this way.
            EXPECT_FALSE(fs::exists(c.path));
        }
    }
}

TEST_F(AudioFileTest, OnlyRegularFilesAreOpenedAndNothingWaitsOnTheRest)
{
    // Opening a FIFO blocks until its other end appears; a device reads or
    // takes data without end; a link written through changes another file.
    const std::string take = dir / "take.wav";
    writeTestFile(take, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 100);
    const std::string takeBytes = test::readFile(take);
    // Nothing in this test opens the other end, so a plain blocking open of the pipe would hang
    // the test rather than fail it.
    ASSERT_EQ(mkfifo((dir / "pipe.wav").c_str(), 0600), 0);
    fs::create_directory(dir / "folder.wav");
    fs::create_symlink(take, dir / "link.wav");
    const test::SocketPeer socket(dir / "socket.wav");
    ASSERT_TRUE(socket.listening());

    struct Case {
        const char* what;
        std::string path;
        std::string readError;  // "": read through
        std::string writeError;
    };
    // The link is the one case where reading and writing differ: reading follows it to the take,
    // while writing refuses the link itself.
    const Case cases[] = {
        {"a FIFO", dir / "pipe.wav", "not a regular file (a FIFO)", "not a regular file (a FIFO)"},
        {"a folder", dir / "folder.wav", "not a regular file (a folder)", "not a regular file (a folder)"},
        {"a device", "/dev/zero", "not a regular file (a character device)",
         "not a regular file (a character device)"},
        {"a socket", dir / "socket.wav", "not a regular file (a socket)", "not a regular file (a socket)"},
        {"a link to a file", dir / "link.wav", "", "not a regular file (a symbolic link)"},
    };
    const auto data = makeChannels(2, 10);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AudioFileInfo info;
        std::string probeError;
        // One comparison serves both outcomes: the probe must succeed exactly when the case lists
        // no read error. The next check also requires that a success leaves the error text empty.
        EXPECT_EQ(probeAudioFile(c.path, info, probeError), c.readError.empty());
        EXPECT_EQ(probeError, c.readError);
        std::string openError;
        EXPECT_EQ(AudioFileReader::open(c.path, openError) != nullptr, c.readError.empty());
        EXPECT_EQ(openError, c.readError);

        std::string writeError;
        EXPECT_FALSE(writeWavFloat(c.path, 48000, 2, pointersTo(data).data(), 10, writeError));
        EXPECT_EQ(writeError, c.writeError);
    }
    // Compared after all the cases, so a write that reached the take by any of the paths would
    // show.
    EXPECT_EQ(test::readFile(take), takeBytes) << "written through the link";
    // The writer must not have put a regular file in the pipe's place either.
    EXPECT_EQ(fs::status(dir / "pipe.wav").type(), fs::file_type::fifo);
}

TEST_F(AudioFileTest, WritingFailureMidwaySaysWhy)
{
    // A file size limit makes the write fail after the first 64 KiB.
    struct FileSizeLimit {
        FileSizeLimit()
        {
            // By default SIGXFSZ ends the process when the limit is hit. Ignored, it lets the
            // write call fail with "File too large", which is the error this test wants to see.
            previousHandler = std::signal(SIGXFSZ, SIG_IGN);
            getrlimit(RLIMIT_FSIZE, &previous);
            rlimit lowered = previous;
            // Only the soft limit is lowered. The hard limit keeps its value, so the destructor
            // can raise the soft one again without special rights.
            lowered.rlim_cur = 65536;
            setrlimit(RLIMIT_FSIZE, &lowered);
        }
        ~FileSizeLimit()
        {
            // Undone in reverse order: the limit goes back up before the signal can end the
            // process again.
            setrlimit(RLIMIT_FSIZE, &previous);
            std::signal(SIGXFSZ, previousHandler);
        }
        rlimit previous{};
        void (*previousHandler)(int) = nullptr;
    };

    // 50000 stereo float frames are 400000 bytes, far over the limit, while the earlier mono take
    // needs about 4000 and is written before the limit applies.
    const auto data = makeChannels(2, 50000);
    const auto earlier = makeChannels(1, 1000);
    std::string error;
    ASSERT_TRUE(writeWavFloat(dir / "big.wav", 44100, 1, pointersTo(earlier).data(), 1000, error)) << error;
    const std::string earlierBytes = test::readFile(dir / "big.wav");
    // Declared outside the block so that the result is checked after the limit is gone. It applies
    // to the whole process, so any other file the test program writes would be held to it as well.
    bool written = true;
    {
        FileSizeLimit limit;
        written = writeWavFloat(dir / "big.wav", 48000, 2, pointersTo(data).data(), 50000, error);
    }
    EXPECT_FALSE(written);
    // The text names the writing call and not sf_open, which shows that the failure came after the
    // file had been opened.
    EXPECT_EQ(error, "sf_writef_float System error : File too large.");
    // The earlier take is kept whole, and nothing half-written stays behind.
    EXPECT_EQ(test::readFile(dir / "big.wav"), earlierBytes);
    EXPECT_FALSE(fs::exists(dir / "big.wav.tmp"));
}

// Bounces, captures and rendered outputs are all written here: a writer
// killed at any moment leaves the earlier take or the whole new one.
TEST_F(AudioFileTest, AKilledWriterLeavesTheOldFileOrTheNewOneWhole)
{
    const std::string path = dir / "take.wav";
    // Two takes that differ in length and in every sample.
    std::vector<std::vector<float>> takes[2] = {makeChannels(2, 400000), makeChannels(2, 350000)};
    for (float& sample : takes[1][1])
        sample = -sample;
    auto write = [&](int take) {
        std::string error;
        const auto& data = takes[take];
        return writeWavFloat(path, 48000, 2, pointersTo(data).data(), static_cast<int64_t>(data[0].size()), error);
    };
    // Puts a take into the order in which libsndfile returns it, so that whole files can be
    // compared with a single ==.
    auto interleaved = [](const std::vector<std::vector<float>>& data) {
        std::vector<float> out;
        for (size_t frame = 0; frame < data[0].size(); ++frame)
            for (const auto& channel : data)
                out.push_back(channel[frame]);
        return out;
    };
    const std::vector<float> expected[2] = {interleaved(takes[0]), interleaved(takes[1])};
    // The first kill needs an old file to fall back on; without it a round could end with no take
    // at all.
    ASSERT_TRUE(write(0));
    // Times a write over an existing file, as in the rounds below, so the range of kill times
    // follows the speed of the machine.
    const auto once = test::timeOf([&] { write(0); });
    int seen[2] = {0, 0};
    int leftovers = 0;
    // Even rounds write take 1 and odd rounds take 0. As the check puts take 0 back each time,
    // only an even round can leave take 1 behind.
    test::killWriterAtRandomMoments(
        {.kills = 50, .longest = 3 * once, .most = 0, .enough = {}}, [&](int round) { write((round + 1) % 2); },
        [&](int) {
            // The file must open and match one take completely. Reading it through libsndfile also
            // catches a header that does not fit its samples.
            const WavContent content = readWithLibsndfile(path);
            const bool first = content.interleaved == expected[0];
            ASSERT_TRUE(first || content.interleaved == expected[1])
                << "a partial take of " << content.info.frames << " frames";
            ++seen[first ? 0 : 1];
            // Counted before the next write, which uses up the temporary file.
            leftovers += fs::exists(path + ".tmp") ? 1 : 0;
            // The next write takes over what the killed one left.
            ASSERT_TRUE(write(0));
            EXPECT_EQ(readWithLibsndfile(path).interleaved, expected[0]);
            // One entry in the folder means that the new write removed or renamed the leftover and
            // did not add another file beside it.
            EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), {}), 1) << "more than the take in the folder";
        });
    // These three counts show that the kills were spread widely enough: some writes were cut off,
    // some finished, and some left a temporary file. Otherwise the loop could pass without testing
    // a replacement.
    EXPECT_GT(seen[0], 0);
    EXPECT_GT(seen[1], 0);
    EXPECT_GT(leftovers, 0) << "no kill landed inside a write";
}

// Reads random windows and counts wrong samples.
int64_t readRandomWindows(AudioFileReader& reader, unsigned seed, int reads)
{
    // Each caller passes its own seed and gets its own generator, so threads share nothing here
    // but the reader.
    std::mt19937 random(seed);
    const int64_t frames = reader.info().frames;
    // Starts reach from 2000 frames before the file to 1000 past its end, so some windows cross a
    // border and a few hold only silence.
    std::uniform_int_distribution<int64_t> startOf(-2000, frames + 1000);
    std::uniform_int_distribution<int64_t> countOf(1, 9000);
    int64_t wrong = 0;
    for (int i = 0; i < reads; ++i) {
        const int64_t start = startOf(random);
        Buffers<float> floats(reader.info().channels, countOf(random));
        // A refused read counts at least once, even if the buffers should happen to look right.
        if (!floats.read(reader, start))
            ++wrong;
        wrong += floats.mismatches(start, frames);
    }
    return wrong;
}

TEST_F(AudioFileTest, ReadsFromSeveralThreadsStayCorrect)
{
    const std::string path = dir / "shared.wav";
    writeTestFile(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 2, 60000);
    auto first = openReader(path);
    auto second = openReader(path);
    // Both are needed before the table below takes their raw pointers. The two readers keep
    // ownership and outlive the threads, which are joined inside the loop.
    ASSERT_TRUE(first && second);

    struct Case {
        const char* what;
        AudioFileReader* readers[2];
    };
    const Case cases[] = {
        {"one reader shared by two threads", {first.get(), first.get()}},
        {"two readers of one file", {first.get(), second.get()}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Atomic because both threads add to it. Each adds its total once, after its reads are
        // done.
        std::atomic<int64_t> wrong{0};
        std::vector<std::thread> threads;
        // The index is captured by value, since the loop variable changes while the first thread
        // is still running. The seeds 17 and 18 give the threads different windows, so they pull a
        // shared reader to different places.
        for (unsigned i = 0; i < 2; ++i)
            threads.emplace_back([&, i] { wrong += readRandomWindows(*c.readers[i], 17 + i, 150); });
        // Joining comes before the total is read, and before `wrong` and the threads' other
        // references go out of scope.
        for (auto& thread : threads)
            thread.join();
        EXPECT_EQ(wrong.load(), 0);
    }
}

TEST_F(AudioFileTest, ReadingAllocatesNothingOnceOpen)
{
    for (const auto& [name, channels] : {std::pair<const char*, int>{"stereo.wav", 2}, {"mono.wav", 1}}) {
        SCOPED_TRACE(name);
        const std::string path = dir / name;
        writeTestFile(path, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000, channels, 20000);
        auto reader = openReader(path);
        ASSERT_TRUE(reader);
        // The buffers are allocated before the guard exists, so only what the reads themselves
        // allocate is counted.
        Buffers<float> floats(channels, 9000);
        Buffers<double> doubles(channels, 9000);
        EXPECT_TRUE(doubles.read(*reader, 0));  // the 64-bit path may set itself up once

        // Both results are kept outside the guarded block, as GoogleTest's checks may allocate
        // memory of their own.
        size_t allocations = 0;
        bool read = true;
        {
            test::RealtimeGuard guard;
            // `read` stands last in the chain so that one failure does not skip the reads at later
            // starts. The starts go back before the file, over its end (15000 + 9000 is past
            // 20000) and back again, so jumps are covered and not just reads in sequence.
            for (int64_t start : {int64_t{0}, int64_t{-500}, int64_t{15000}, int64_t{4000}})
                read = floats.read(*reader, start) && doubles.read(*reader, start) && read;
            allocations = guard.allocations();
        }
        EXPECT_TRUE(read);
        EXPECT_EQ(allocations, 0u);
        // The buffers are reused, so they hold the last window, the one from 4000. Checking it
        // shows that the reads without allocations still gave the right samples.
        EXPECT_EQ(floats.mismatches(4000, 20000), 0);
        EXPECT_EQ(doubles.mismatches(4000, 20000), 0);
    }
}

}  // namespace
}  // namespace tarnel
