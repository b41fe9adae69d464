#include "audiofile/ChannelSpread.h"

#include <algorithm>

#if defined(__x86_64__)
#include <immintrin.h>
#if !defined(__clang__)
#include <sys/platform/x86.h>  // clang cannot read it as C++: it says _Bool
#endif
#endif

namespace tarnel {
namespace {

// Any channel count, from frame `from` on: what the vector paths leave.
template <typename In, typename Out>
void spreadEach(const In* interleaved, int channels, int64_t from, int64_t frames, void* const* buffers,
                int64_t offset)
{
    for (int channel = 0; channel < channels; ++channel) {
        Out* out = static_cast<Out*>(buffers[channel]) + offset;
        const In* in = interleaved + channel;
        for (int64_t frame = from; frame < frames; ++frame)
            out[frame] = in[frame * channels];
    }
}

#if defined(__x86_64__)

// Mono and stereo, the files nearly every clip plays, go through vectors.
// The compiler leaves the plain loops scalar: it cannot rule out that the
// caller's buffers overlap what they are read from. SSE2 every x86-64 has;
// AVX2, where glibc says it is usable (its tunables can deny it, as the
// tests do to run the SSE2 paths), takes twice the frames a step and widens
// four floats an instruction instead of two. Each returns how many frames
// it did.

bool hasAvx2()
{
#if defined(__clang__)
    static const bool avx2 = __builtin_cpu_supports("avx2");  // what the processor and system allow
#else
    static const bool avx2 = CPU_FEATURE_ACTIVE(AVX2);
#endif
    return avx2;
}

int64_t spreadStereoSse2(const float* in, int64_t frames, float* left, float* right)
{
    int64_t frame = 0;
    for (; frame + 4 <= frames; frame += 4) {
        const __m128 a = _mm_loadu_ps(in + 2 * frame);      // L0 R0 L1 R1
        const __m128 b = _mm_loadu_ps(in + 2 * frame + 4);  // L2 R2 L3 R3
        _mm_storeu_ps(left + frame, _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
        _mm_storeu_ps(right + frame, _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
    }
    return frame;
}

__attribute__((target("avx2"))) int64_t spreadStereoAvx2(const float* in, int64_t frames, float* left, float* right)
{
    int64_t frame = 0;
    for (; frame + 8 <= frames; frame += 8) {
        const __m256 a = _mm256_loadu_ps(in + 2 * frame);      // L0 R0 L1 R1 | L2 R2 L3 R3
        const __m256 b = _mm256_loadu_ps(in + 2 * frame + 8);  // L4 R4 L5 R5 | L6 R6 L7 R7
        // Within each half: L0 L1 L4 L5 | L2 L3 L6 L7; then the pairs in order.
        const __m256 l = _mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0));
        const __m256 r = _mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1));
        const int order = _MM_SHUFFLE(3, 1, 2, 0);
        _mm256_storeu_ps(left + frame, _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(l), order)));
        _mm256_storeu_ps(right + frame, _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(r), order)));
    }
    return frame;
}

int64_t widenStereoSse2(const float* in, int64_t frames, double* left, double* right)
{
    int64_t frame = 0;
    for (; frame + 4 <= frames; frame += 4) {
        const __m128 a = _mm_loadu_ps(in + 2 * frame);
        const __m128 b = _mm_loadu_ps(in + 2 * frame + 4);
        const __m128 l = _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0));
        const __m128 r = _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1));
        _mm_storeu_pd(left + frame, _mm_cvtps_pd(l));
        _mm_storeu_pd(left + frame + 2, _mm_cvtps_pd(_mm_movehl_ps(l, l)));
        _mm_storeu_pd(right + frame, _mm_cvtps_pd(r));
        _mm_storeu_pd(right + frame + 2, _mm_cvtps_pd(_mm_movehl_ps(r, r)));
    }
    return frame;
}

__attribute__((target("avx2"))) int64_t widenStereoAvx2(const float* in, int64_t frames, double* left,
                                                       double* right)
{
    int64_t frame = 0;
    for (; frame + 4 <= frames; frame += 4) {
        const __m128 a = _mm_loadu_ps(in + 2 * frame);
        const __m128 b = _mm_loadu_ps(in + 2 * frame + 4);
        _mm256_storeu_pd(left + frame, _mm256_cvtps_pd(_mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0))));
        _mm256_storeu_pd(right + frame, _mm256_cvtps_pd(_mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1))));
    }
    return frame;
}

int64_t widenMonoSse2(const float* in, int64_t frames, double* out)
{
    int64_t frame = 0;
    for (; frame + 4 <= frames; frame += 4) {
        const __m128 four = _mm_loadu_ps(in + frame);
        _mm_storeu_pd(out + frame, _mm_cvtps_pd(four));
        _mm_storeu_pd(out + frame + 2, _mm_cvtps_pd(_mm_movehl_ps(four, four)));
    }
    return frame;
}

__attribute__((target("avx2"))) int64_t widenMonoAvx2(const float* in, int64_t frames, double* out)
{
    int64_t frame = 0;
    for (; frame + 4 <= frames; frame += 4)
        _mm256_storeu_pd(out + frame, _mm256_cvtps_pd(_mm_loadu_ps(in + frame)));
    return frame;
}

int64_t spreadStereo(const float* in, int64_t frames, float* left, float* right)
{
    return hasAvx2() ? spreadStereoAvx2(in, frames, left, right) : spreadStereoSse2(in, frames, left, right);
}

int64_t widenStereo(const float* in, int64_t frames, double* left, double* right)
{
    return hasAvx2() ? widenStereoAvx2(in, frames, left, right) : widenStereoSse2(in, frames, left, right);
}

int64_t widenMono(const float* in, int64_t frames, double* out)
{
    return hasAvx2() ? widenMonoAvx2(in, frames, out) : widenMonoSse2(in, frames, out);
}

int64_t spreadStereo(const double* in, int64_t frames, double* left, double* right)
{
    int64_t frame = 0;
    for (; frame + 2 <= frames; frame += 2) {
        const __m128d a = _mm_loadu_pd(in + 2 * frame);      // L0 R0
        const __m128d b = _mm_loadu_pd(in + 2 * frame + 2);  // L1 R1
        _mm_storeu_pd(left + frame, _mm_unpacklo_pd(a, b));
        _mm_storeu_pd(right + frame, _mm_unpackhi_pd(a, b));
    }
    return frame;
}

#else

int64_t spreadStereo(const float*, int64_t, float*, float*) { return 0; }
int64_t spreadStereo(const double*, int64_t, double*, double*) { return 0; }
int64_t widenStereo(const float*, int64_t, double*, double*) { return 0; }
int64_t widenMono(const float*, int64_t, double*) { return 0; }

#endif

}  // namespace

void spreadFloats(const float* interleaved, int channels, int64_t frames, void* const* buffers, int64_t offset)
{
    if (channels == 1) {
        std::copy_n(interleaved, frames, static_cast<float*>(buffers[0]) + offset);
        return;
    }
    int64_t done = 0;
    if (channels == 2)
        done = spreadStereo(interleaved, frames, static_cast<float*>(buffers[0]) + offset,
                            static_cast<float*>(buffers[1]) + offset);
    spreadEach<float, float>(interleaved, channels, done, frames, buffers, offset);
}

void widenFloats(const float* interleaved, int channels, int64_t frames, void* const* buffers, int64_t offset)
{
    int64_t done = 0;
    if (channels == 1)
        done = widenMono(interleaved, frames, static_cast<double*>(buffers[0]) + offset);
    else if (channels == 2)
        done = widenStereo(interleaved, frames, static_cast<double*>(buffers[0]) + offset,
                           static_cast<double*>(buffers[1]) + offset);
    spreadEach<float, double>(interleaved, channels, done, frames, buffers, offset);
}

void spreadDoubles(const double* interleaved, int channels, int64_t frames, void* const* buffers, int64_t offset)
{
    if (channels == 1) {
        std::copy_n(interleaved, frames, static_cast<double*>(buffers[0]) + offset);
        return;
    }
    int64_t done = 0;
    if (channels == 2)
        done = spreadStereo(interleaved, frames, static_cast<double*>(buffers[0]) + offset,
                            static_cast<double*>(buffers[1]) + offset);
    spreadEach<double, double>(interleaved, channels, done, frames, buffers, offset);
}

}  // namespace tarnel
