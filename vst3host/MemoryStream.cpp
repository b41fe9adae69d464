/*
 * Implements the plug-in's byte stream over one vector and one position that reads, writes and
 * seeks share. Writes overwrite in place and extend the data when they run past its end, while a
 * seek alone never changes its size. After writing, the position must be rewound before the data
 * can be read from the start.
 */
#include "vst3host/MemoryStream.h"

#include <algorithm>
#include <cstring>
#include <exception>

namespace tarnel {

using namespace Steinberg;

tresult PLUGIN_API MemoryStream::read(void* buffer, int32 numBytes, int32* numBytesRead)
{
    const int64 size = static_cast<int64>(bytes_.size());
    // Floored at 0 because the position may lie past the end. With 10 bytes, a read of 5 at
    // position 8 gives 2, and at position 12 gives 0, still with kResultOk.
    const int64 available = std::max<int64>(0, size - position_);
    const int32 count = static_cast<int32>(std::clamp<int64>(numBytes, 0, available));
    if (count > 0)
        std::memcpy(buffer, bytes_.data() + position_, static_cast<size_t>(count));
    position_ += count;
    if (numBytesRead)
        *numBytesRead = count;
    return kResultOk;
}

tresult PLUGIN_API MemoryStream::write(void* buffer, int32 numBytes, int32* numBytesWritten)
{
    if (numBytes < 0)
        return kInvalidArgument;
    const size_t end = static_cast<size_t>(position_) + static_cast<size_t>(numBytes);
    if (end > bytes_.size()) {
        // A gap left by seeking past the end reads as zeros. A plug-in that
        // seeks absurdly far gets an error, not an exception.
        try {
            bytes_.resize(end, 0);
        } catch (const std::exception&) {
            // The data and the position are as they were before the call.
            return kOutOfMemory;
        }
    }
    if (numBytes > 0)
        std::memcpy(bytes_.data() + position_, buffer, static_cast<size_t>(numBytes));
    position_ += numBytes;
    if (numBytesWritten)
        *numBytesWritten = numBytes;
    return kResultOk;
}

tresult PLUGIN_API MemoryStream::seek(int64 pos, int32 mode, int64* result)
{
    int64 target;
    // Any mode but these two counts from the end, so -4 on 10 bytes lands at 6.
    if (mode == kIBSeekSet)
        target = pos;
    else if (mode == kIBSeekCur)
        target = position_ + pos;
    else
        target = static_cast<int64>(bytes_.size()) + pos;
    if (target < 0)
        return kInvalidArgument;
    position_ = target;
    if (result)
        *result = position_;
    return kResultOk;
}

tresult PLUGIN_API MemoryStream::tell(int64* pos)
{
    if (pos)
        *pos = position_;
    return kResultOk;
}

}  // namespace tarnel
