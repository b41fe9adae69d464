#pragma once

#include <cstdint>

namespace tarnel {

// Spreading `frames` interleaved frames of `channels` channels over one
// buffer per channel, each written from its sample `offset` on: floats into
// float buffers, floats widened into double buffers, doubles into double
// buffers. Every value arrives unchanged (widening a float is exact).
void spreadFloats(const float* interleaved, int channels, int64_t frames, void* const* buffers, int64_t offset);
void widenFloats(const float* interleaved, int channels, int64_t frames, void* const* buffers, int64_t offset);
void spreadDoubles(const double* interleaved, int channels, int64_t frames, void* const* buffers, int64_t offset);

}  // namespace tarnel
