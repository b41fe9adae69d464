// Reading a 30-second stereo float WAV through AudioFileReader against plain
// libsndfile reads of the same file: block after block, and blocks from
// scattered places (where reading ahead must not cost anything).
#include "RatioReporter.h"
#include "audiofile/AudioFile.h"

#include <benchmark/benchmark.h>
#include <sndfile.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// Measures AudioFileReader against bare libsndfile on one temporary WAV file that all the
// benchmarks share. The sequential pair of reader benchmarks goes through readWholeFile, as floats
// or doubles, with RawSfReadfFloat as baseline. The scattered pair walks one common list of block
// starts, so both sides do the same seeks. Throughput is counted in bytes of float samples in the
// file, and main sets the highest time ratio accepted for each reader benchmark.
constexpr int kChannels = 2;
constexpr int kRate = 48000;
constexpr int64_t kFrames = 30 * kRate;
constexpr int64_t kBlock = 4096;

// The file, written once with the project's own writer.
class TestFile {
public:
    TestFile()
    {
        char pattern[] = "/tmp/tarnel-audio-bench-XXXXXX";
        folder_ = mkdtemp(pattern);
        path_ = folder_ + "/take.wav";
        std::vector<std::vector<float>> channels(kChannels, std::vector<float>(kFrames));
        // A repeating ramp from -1.0 up to 0.999, shifted per channel: frame 0 holds -1.0 on
        // channel 0 and -0.669 (331 / 1000 - 1) on channel 1.
        for (int channel = 0; channel < kChannels; ++channel)
            for (int64_t frame = 0; frame < kFrames; ++frame)
                channels[channel][frame] = static_cast<float>((frame * 7 + channel * 331) % 2000) / 1000.0f - 1.0f;
        const float* pointers[kChannels] = {channels[0].data(), channels[1].data()};
        std::string error;
        if (!tarnel::writeWavFloat(path_, kRate, kChannels, pointers, kFrames, error)) {
            std::fprintf(stderr, "bench set-up failed: %s\n", error.c_str());
            std::exit(1);
        }
    }
    ~TestFile()
    {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    const std::string& path() const { return path_; }

private:
    std::string folder_;
    std::string path_;
};

// Writes the file on the first call and removes its folder at program exit. The benchmarks call
// this before their timed loops, so writing is not measured.
TestFile& testFile()
{
    static TestFile instance;
    return instance;
}

// 1,440,000 frames of two 4-byte samples, 11,520,000 bytes. ReaderDouble uses this figure too,
// although it fills buffers twice that size, so the throughputs stay comparable.
constexpr int64_t kBytesPerPass = kFrames * kChannels * static_cast<int64_t>(sizeof(float));

// The floor: libsndfile's own interleaved reads, nothing spread out.
void RawSfReadfFloat(benchmark::State& state)
{
    // Zeroed because libsndfile wants the format field to be 0 when a file with a header is opened
    // for reading.
    SF_INFO info{};
    SNDFILE* file = sf_open(testFile().path().c_str(), SFM_READ, &info);
    if (!file) {
        // With no handle to ask, a null argument gives the error of the last failed open.
        state.SkipWithError(sf_strerror(nullptr));
        return;
    }
    std::vector<float> interleaved(kBlock * kChannels);
    for (auto _ : state) {
        // The previous pass left the file at its end, where the next read would return 0 at once.
        sf_seek(file, 0, SEEK_SET);
        sf_count_t total = 0;
        // Counts in frames, not samples, and ends on the 0 returned at the end of the file. The
        // last block is short: 351 full blocks leave 2,304 frames.
        while (const sf_count_t got = sf_readf_float(file, interleaved.data(), kBlock))
            total += got;
        benchmark::DoNotOptimize(interleaved.data());
        if (total != kFrames) {
            state.SkipWithError("short read");
            break;
        }
    }
    sf_close(file);
    state.SetBytesProcessed(state.iterations() * kBytesPerPass);
}
BENCHMARK(RawSfReadfFloat)->Unit(benchmark::kMillisecond);

template <typename Sample>
void readWholeFile(benchmark::State& state)
{
    std::string error;
    auto reader = tarnel::AudioFileReader::open(testFile().path(), error);
    if (!reader) {
        state.SkipWithError(error.c_str());
        return;
    }
    std::vector<std::vector<Sample>> channels(kChannels, std::vector<Sample>(kBlock));
    void* pointers[kChannels] = {channels[0].data(), channels[1].data()};
    // Must agree with Sample: the reader takes untyped pointers, and writing doubles into buffers
    // sized for floats would run past their end.
    const bool asDouble = sizeof(Sample) == sizeof(double);
    for (auto _ : state) {
        // The last block starts at 1,437,696 and asks for 1,792 frames beyond the end. The reader
        // fills those with zeros and still returns true, so no shorter count is needed here.
        for (int64_t start = 0; start < kFrames; start += kBlock) {
            if (!reader->read(start, kBlock, pointers, asDouble)) {
                state.SkipWithError("read failed");
                return;
            }
            benchmark::DoNotOptimize(pointers);
        }
        // Makes the compiler treat the channel buffers as read, so their contents count as used.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kBytesPerPass);
}

// Block starts all over the file, none following the one before, the same
// for both sides.
const std::vector<int64_t>& scatteredStarts()
{
    static const std::vector<int64_t> starts = [] {
        // A fixed seed, and a list built once per process, keep the order the same for each pass.
        std::mt19937 random(11);
        // Block numbers 0 to 350, leaving out the partial block at the end, so a full kBlock can
        // be read from every start.
        std::uniform_int_distribution<int64_t> block(0, kFrames / kBlock - 1);
        std::vector<int64_t> result;
        for (int i = 0; i < 256; ++i) {
            int64_t start = block(random) * kBlock;
            // A start that would continue the previous block moves two blocks on. The remainder
            // keeps it below kFrames - kBlock, so the block still fits: 1,429,504 + 8,192 wraps to
            // 1,792, which need not be a multiple of kBlock.
            if (!result.empty() && start == result.back() + kBlock)
                start = (start + 2 * kBlock) % (kFrames - kBlock);
            result.push_back(start);
        }
        return result;
    }();
    return starts;
}

// The 256 is the number of starts scatteredStarts() makes; the two must change together. It comes
// to 8,388,608 bytes.
constexpr int64_t kBytesPerScatteredPass = 256 * kBlock * kChannels * static_cast<int64_t>(sizeof(float));

void RawSfSeekReadfFloat(benchmark::State& state)
{
    SF_INFO info{};
    SNDFILE* file = sf_open(testFile().path().c_str(), SFM_READ, &info);
    if (!file) {
        state.SkipWithError(sf_strerror(nullptr));
        return;
    }
    std::vector<float> interleaved(kBlock * kChannels);
    for (auto _ : state) {
        for (const int64_t start : scatteredStarts()) {
            // sf_seek returns the frame it reached, or -1, so comparing with start catches a
            // failed seek before anything is read.
            if (sf_seek(file, start, SEEK_SET) != start || sf_readf_float(file, interleaved.data(), kBlock) != kBlock) {
                state.SkipWithError("short read");
                break;
            }
            benchmark::DoNotOptimize(interleaved.data());
        }
    }
    sf_close(file);
    state.SetBytesProcessed(state.iterations() * kBytesPerScatteredPass);
}
BENCHMARK(RawSfSeekReadfFloat)->Unit(benchmark::kMillisecond);

void ReaderScatteredFloat(benchmark::State& state)
{
    std::string error;
    auto reader = tarnel::AudioFileReader::open(testFile().path(), error);
    if (!reader) {
        state.SkipWithError(error.c_str());
        return;
    }
    std::vector<std::vector<float>> channels(kChannels, std::vector<float>(kBlock));
    void* pointers[kChannels] = {channels[0].data(), channels[1].data()};
    for (auto _ : state) {
        // The same starts as the raw version, but the reader also spreads each block over two
        // channel buffers, and that work is part of its ratio.
        for (const int64_t start : scatteredStarts()) {
            if (!reader->read(start, kBlock, pointers, false)) {
                state.SkipWithError("read failed");
                return;
            }
            benchmark::DoNotOptimize(pointers);
        }
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kBytesPerScatteredPass);
}
BENCHMARK(ReaderScatteredFloat)->Unit(benchmark::kMillisecond);

void ReaderFloat(benchmark::State& state)
{
    readWholeFile<float>(state);
}
BENCHMARK(ReaderFloat)->Unit(benchmark::kMillisecond);

void ReaderDouble(benchmark::State& state)
{
    readWholeFile<double>(state);
}
BENCHMARK(ReaderDouble)->Unit(benchmark::kMillisecond);

}  // namespace

// Each row names a benchmark, its baseline and the limit on their ratio. ReaderDouble is held
// against the raw float read, so the cost of widening to double falls within its 1.43.
int main(int argc, char** argv)
{
    // Scattered blocks gain nothing from reading ahead, which would cost
    // them several times over if it were not kept to reads that go on.
    return tarnel::bench::runWithRatios(argc, argv,
                                        {{"ReaderFloat", "RawSfReadfFloat", "<= 1.11"},
                                         {"ReaderDouble", "RawSfReadfFloat", "<= 1.43"},
                                         {"ReaderScatteredFloat", "RawSfSeekReadfFloat", "<= 1.5"}});
}
