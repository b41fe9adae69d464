#include "audiofile/AudioFile.h"

#include "audiofile/ChannelSpread.h"
#include "common/AtomicFile.h"
#include "common/RegularFile.h"

#include <sndfile.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <unistd.h>

namespace tarnel {

namespace {

constexpr int64_t kChunkFrames = 4096;  // frames a write hands libsndfile at once

// Each call into the kernel costs about as much as copying ten kilobytes,
// so a reader whose reads go on where the last one ended reads this many
// bytes of floats ahead (fewer frames of wider files, but never fewer than
// a small block's; a window of doubles holds as many frames).
constexpr int64_t kWindowBytes = 256 * 1024;
constexpr int64_t kLeastWindowFrames = 256;

struct SndfileCloser {
    void operator()(SNDFILE* file) const { sf_close(file); }
};
using SndfileHandle = std::unique_ptr<SNDFILE, SndfileCloser>;

// libsndfile keeps the reason for a failed sf_open in one process-wide slot,
// so opening and fetching that text must not interleave with another open.
std::mutex gSfOpenMutex;

bool isUsablePath(const std::string& path)
{
    // A path with an embedded NUL would silently name a different file.
    return !path.empty() && path.find('\0') == std::string::npos;
}

// A file we opened ourselves and handed to libsndfile, which is told to
// leave the descriptor to us: declared first, it is closed after the handle.
struct OpenSndfile {
    UniqueFd fd;
    SndfileHandle handle;
};

// In libsndfile's own words, as when it opened files by path.
std::string openingError(const OpenedFile& opened)
{
    return opened.refusal.empty() ? std::string("sf_open System error : ") + std::strerror(opened.systemError) + "."
                                  : opened.refusal;
}

bool openSndfileOn(int fd, int mode, SF_INFO& sfInfo, SndfileHandle& handle, std::string& error)
{
    std::lock_guard<std::mutex> lock(gSfOpenMutex);
    handle.reset(sf_open_fd(fd, mode, &sfInfo, SF_FALSE));
    if (!handle) {
        error = std::string("sf_open ") + sf_strerror(nullptr);
        return false;
    }
    return true;
}

// Regular files only: a FIFO would block the opening thread until a writer
// appears, a device would be read without end.
bool openSndfile(const std::string& path, SF_INFO& sfInfo, OpenSndfile& file, std::string& error)
{
    OpenedFile opened = openRegularFileForReading(path);
    if (!opened) {
        error = openingError(opened);
        return false;
    }
    if (!openSndfileOn(opened.fd.get(), SFM_READ, sfInfo, file.handle, error))
        return false;
    file.fd = std::move(opened.fd);
    return true;
}

bool openFile(const std::string& path, OpenSndfile& file, AudioFileInfo& info, int& format, std::string& error)
{
    if (!isUsablePath(path)) {
        error = "bad path";
        return false;
    }
    SF_INFO sfInfo{};
    if (!openSndfile(path, sfInfo, file, error))
        return false;
    info.sampleRate = sfInfo.samplerate;
    info.channels = sfInfo.channels;
    info.frames = sfInfo.frames;
    format = sfInfo.format;
    return true;
}

// Whether every sample of the encoding is exact as a float, so 64-bit reads
// can go through libsndfile's direct float path and be widened here.
bool floatHoldsEverySample(int format)
{
    switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_DOUBLE:
    case SF_FORMAT_ALAC_32:
        return false;
    default:
        return true;
    }
}

}  // namespace

struct AudioFileReader::File {
    OpenSndfile sndfile;
    bool floatExact = true;  // see floatHoldsEverySample()
};

bool probeAudioFile(const std::string& path, AudioFileInfo& info, std::string& error)
{
    OpenSndfile file;
    int format = 0;
    return openFile(path, file, info, format, error);
}

std::unique_ptr<AudioFileReader> AudioFileReader::open(const std::string& path, std::string& error)
{
    auto file = std::make_unique<File>();
    AudioFileInfo info;
    int format = 0;
    if (!openFile(path, file->sndfile, info, format, error))
        return nullptr;
    file->floatExact = floatHoldsEverySample(format);
    return std::make_unique<AudioFileReader>(std::move(file), info);
}

AudioFileReader::AudioFileReader(std::unique_ptr<File> file, const AudioFileInfo& info)
    : file_(std::move(file)), info_(info)
{
    // The float window is made here so that read() never allocates.
    const int64_t frameBytes = static_cast<int64_t>(std::max(info_.channels, 1)) * sizeof(float);
    windowFrames_ = std::max(kWindowBytes / frameBytes, kLeastWindowFrames);
    floatWindow_.resize(static_cast<size_t>(windowFrames_ * std::max(info_.channels, 1)));
}

AudioFileReader::~AudioFileReader() = default;

bool AudioFileReader::read(int64_t start, int64_t count, void* const* buffers, bool asDouble)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (count < 1)
        return true;

    // Frames [skip, skip + done) come from the file; everything else of the
    // caller's buffers is zeroed at the end, written only once.
    int64_t skip = 0;
    int64_t done = 0;
    bool ok = true;
    if (start < info_.frames && count + start > 0) {  // this way round, -start could overflow
        if (start < 0) {
            skip = -start;
            start = 0;
        }
        ok = readFrames(start, count - skip, buffers, skip, asDouble, done);
    }

    for (int channel = 0; channel < info_.channels; ++channel) {
        if (asDouble) {
            double* samples = static_cast<double*>(buffers[channel]);
            std::fill(samples, samples + skip, 0.0);
            std::fill(samples + skip + done, samples + count, 0.0);
        } else {
            float* samples = static_cast<float*>(buffers[channel]);
            std::fill(samples, samples + skip, 0.0f);
            std::fill(samples + skip + done, samples + count, 0.0f);
        }
    }
    return ok;
}

bool AudioFileReader::readFrames(int64_t start, int64_t count, void* const* buffers, int64_t offset, bool asDouble,
                                 int64_t& done)
{
    // 64-bit reads of files that floats hold exactly take the float path
    // and are widened while spreading; libsndfile's own double path is much
    // slower.
    const int channels = info_.channels;
    const bool widen = asDouble && file_->floatExact;
    const bool doubles = asDouble && !widen;
    if (doubles && doubleWindow_.empty()) {
        try {
            doubleWindow_.resize(floatWindow_.size());
        } catch (const std::bad_alloc&) {
            return false;
        }
    }

    const int64_t wanted = std::min(info_.frames - start, count);
    while (done < wanted) {
        const int64_t frame = start + done;
        const int64_t at = offset + done;
        const int64_t left = wanted - done;
        if (windowHoldsDoubles_ == doubles && frame >= windowStart_ && frame < windowEnd_) {
            const int64_t frames = std::min(windowEnd_ - frame, left);
            const size_t first = static_cast<size_t>((frame - windowStart_) * channels);
            if (doubles)
                spreadDoubles(doubleWindow_.data() + first, channels, frames, buffers, at);
            else if (asDouble)
                widenFloats(floatWindow_.data() + first, channels, frames, buffers, at);
            else
                spreadFloats(floatWindow_.data() + first, channels, frames, buffers, at);
            done += frames;
            continue;
        }
        if (channels == 1 && !widen && left >= windowFrames_) {
            // A long stretch of a mono file goes straight to the caller.
            if (!seekTo(frame))
                return false;
            windowStart_ = windowEnd_ = frame;
            SNDFILE* file = file_->sndfile.handle.get();
            const sf_count_t delivered = doubles ? sf_readf_double(file, static_cast<double*>(buffers[0]) + at, left)
                                                 : sf_readf_float(file, static_cast<float*>(buffers[0]) + at, left);
            if (sf_error(file) != SF_ERR_NO_ERROR) {
                nextFrame_ = -1;
                return false;
            }
            if (delivered <= 0)
                return true;
            done += delivered;
            nextFrame_ += delivered;
            windowStart_ = windowEnd_ = nextFrame_;
            continue;
        }
        // Reading on from where the window ends fills all of it; anywhere
        // else only what was asked for is read, as random reads want.
        const bool onwards = frame == windowEnd_ && windowHoldsDoubles_ == doubles;
        if (!fillWindow(frame, onwards ? windowFrames_ : std::min(left, windowFrames_), doubles))
            return false;
        if (windowEnd_ == frame)
            return true;  // the file delivers no more
    }
    return true;
}

bool AudioFileReader::seekTo(int64_t frame)
{
    // Sequential reads, the common case, need no seek.
    if (frame == nextFrame_)
        return true;
    nextFrame_ = -1;
    if (sf_seek(file_->sndfile.handle.get(), frame, SEEK_SET) < 0)
        return false;
    nextFrame_ = frame;
    return true;
}

bool AudioFileReader::fillWindow(int64_t start, int64_t frames, bool doubles)
{
    windowStart_ = windowEnd_ = start;  // empty until the read succeeds
    windowHoldsDoubles_ = doubles;
    if (!seekTo(start))
        return false;
    frames = std::min(frames, info_.frames - start);
    SNDFILE* file = file_->sndfile.handle.get();
    const sf_count_t delivered = doubles ? sf_readf_double(file, doubleWindow_.data(), frames)
                                         : sf_readf_float(file, floatWindow_.data(), frames);
    if (sf_error(file) != SF_ERR_NO_ERROR) {
        nextFrame_ = -1;
        return false;
    }
    if (delivered > 0) {
        windowEnd_ = start + delivered;
        nextFrame_ += delivered;
    }
    return true;
}

bool writeWavFloat(const std::string& path, double sampleRate, int channelCount, const float* const* channelData,
                   int64_t frames, std::string& error)
{
    if (!isUsablePath(path)) {
        error = "bad path";
        return false;
    }
    // libsndfile creates (and so empties) the file before it looks at the
    // format; settings it would refuse must not cost an existing file.
    if (!(std::isfinite(sampleRate) && sampleRate >= 1.0 && sampleRate <= INT_MAX)) {
        char text[64];
        std::snprintf(text, sizeof text, "bad sample rate %g", sampleRate);
        error = text;
        return false;
    }
    SF_INFO sfInfo{};
    sfInfo.samplerate = static_cast<int>(std::lround(sampleRate));
    sfInfo.channels = channelCount;
    sfInfo.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    if (!sf_format_check(&sfInfo)) {
        error = "bad channel count " + std::to_string(channelCount);
        return false;
    }
    // Written next to the target and renamed over it once complete: a crash
    // or kill at any moment leaves the earlier file or the whole new one.
    AtomicFile target(path);
    if (!target.open()) {
        error = openingError(target.failure());
        return false;
    }
    SndfileHandle handle;
    if (!openSndfileOn(target.fd(), SFM_WRITE, sfInfo, handle, error))
        return false;

    std::vector<float> interleaved;
    if (frames > 0)
        interleaved.resize(static_cast<size_t>(channelCount) * static_cast<size_t>(std::min(frames, kChunkFrames)));
    for (int64_t offset = 0; offset < frames; offset += kChunkFrames) {
        const int64_t chunk = std::min(frames - offset, kChunkFrames);
        for (int channel = 0; channel < channelCount; ++channel) {
            const float* in = channelData[channel] + offset;
            float* out = interleaved.data() + channel;
            for (int64_t frame = 0; frame < chunk; ++frame)
                out[frame * channelCount] = in[frame];
        }
        if (sf_writef_float(handle.get(), interleaved.data(), chunk) != chunk) {
            error = std::string("sf_writef_float ") + sf_strerror(handle.get());
            return false;
        }
    }
    // Closing writes the final header; a failure there leaves a broken file.
    if (const int status = sf_close(handle.release()); status != SF_ERR_NO_ERROR) {
        error = std::string("sf_close ") + sf_error_number(status);
        return false;
    }
    if (!target.commit()) {
        error = "cannot replace " + path + ": " + target.reason();
        return false;
    }
    return true;
}

std::string osStatusText(int32_t status)
{
    const auto code = static_cast<uint32_t>(status);
    const unsigned char bytes[4] = {static_cast<unsigned char>(code >> 24), static_cast<unsigned char>(code >> 16),
                                    static_cast<unsigned char>(code >> 8), static_cast<unsigned char>(code)};
    const bool printable =
        std::all_of(bytes, bytes + 4, [](unsigned char byte) { return byte >= 0x20 && byte <= 0x7E; });
    char text[64];
    if (printable)
        std::snprintf(text, sizeof text, "%d '%c%c%c%c'", static_cast<int>(status), bytes[0], bytes[1], bytes[2],
                      bytes[3]);
    else
        std::snprintf(text, sizeof text, "%d", static_cast<int>(status));
    return text;
}

}  // namespace tarnel
