#include "audio/SpanLevels.h"

#include "audio/UnitPower.h"
#include "audio/WideLoops.h"

#include <algorithm>
#include <cmath>

// The loops below are written without branches inside (selections instead of
// std::min, std::clamp or calls) so that the compiler vectorises them; they
// compute the same operations in the same order as the per-sample formulas.

namespace tarnel {

namespace {

// How many fade values are shaped at a time (through arrays on the stack).
constexpr int kChunk = 64;

double timeOf(int64_t firstSample, int i, double sampleRate)
{
    return static_cast<double>(firstSample + i) / sampleRate;
}

// std::clamp(x, 0.0, 1.0) for an x that is a number (no NaN reaches it),
// as two selections, which vectorise.
[[gnu::always_inline]] inline double clampedToUnit(double x)
{
    const double above = x > 0.0 ? x : 0.0;
    return above < 1.0 ? above : 1.0;
}

// A curved segment's warp w(u) = u + k u (1 - u), twice.
[[gnu::always_inline]] inline double warpedTwice(double u, double k)
{
    const double once = u + k * u * (1.0 - u);
    return once + k * once * (1.0 - once);
}

// The first i in [from, count] where `reached(i)` holds, for a condition that
// stays true once it holds: guessed from the arithmetic, then settled with
// the condition itself.
template <class Condition>
int firstWhere(double guess, int from, int count, Condition reached)
{
    int i = !(guess > from) ? from : guess >= count ? count : static_cast<int>(guess);
    while (i > from && reached(i - 1))
        --i;
    while (i < count && !reached(i))
        ++i;
    return i;
}

// The first sample i in [from, count) at or after song time `at`.
int firstAtOrAfter(double at, int64_t firstSample, double sampleRate, int from, int count)
{
    return firstWhere(std::ceil(at * sampleRate - static_cast<double>(firstSample)), from, count,
                      [&](int i) { return timeOf(firstSample, i, sampleRate) >= at; });
}

// A curved segment from `a` towards `b` over samples [from, to): the warp
// w(u) = u + k u (1 - u) twice, u growing by the same step each sample.
TARNEL_WIDE_LOOPS
void curvedSegment(const CurvePoint& a, const CurvePoint& b, int64_t firstSample, double sampleRate, int from,
                   int to, double* __restrict out)
{
    const double s = std::clamp(a.tension, -0.999, 0.999);
    const double k = s + 0.19345 * s * s * s;
    const double perSample = 1.0 / ((b.position - a.position) * sampleRate);
    const double u0 = (static_cast<double>(firstSample) / sampleRate - a.position) / (b.position - a.position);
    const double range = b.value - a.value;
    if (k == 0.0) {
        // No tension: the warp leaves u as it is (u + 0 is u), so it is left
        // out; and as u grows with j, the clamp can only act if it acts at
        // either end of the run.
        const bool inside = from < to && u0 + from * perSample >= 0.0 && u0 + (to - 1) * perSample <= 1.0;
        if (inside) {
            for (int j = from; j < to; ++j)
                out[j] = a.value + (u0 + j * perSample) * range;
        } else {
            for (int j = from; j < to; ++j)
                out[j] = a.value + clampedToUnit(u0 + j * perSample) * range;
        }
        return;
    }
    for (int j = from; j < to; ++j)
        out[j] = a.value + clampedToUnit(warpedTwice(u0 + j * perSample, k)) * range;
}

// An envelope over the run, its segment found once and then followed.
void envelopeRun(const std::vector<CurvePoint>& points, int64_t firstSample, double sampleRate, int count,
                 double* out)
{
    if (points.empty()) {
        std::fill_n(out, count, 1.0);
        return;
    }
    const double firstTime = static_cast<double>(firstSample) / sampleRate;
    // The first point after the run's first time, as envelopeValue's search finds it.
    size_t next = static_cast<size_t>(
        std::upper_bound(points.begin(), points.end(), firstTime,
                         [](double time, const CurvePoint& point) { return time < point.position; }) -
        points.begin());
    int i = 0;
    while (i < count) {
        const double t = timeOf(firstSample, i, sampleRate);
        while (next < points.size() && !(t < points[next].position))
            ++next;
        // Up to the next point's time the segment stays: filled in one go.
        const int end = next < points.size() ? firstAtOrAfter(points[next].position, firstSample, sampleRate, i + 1,
                                                              count)
                                             : count;
        if (next == 0 || next == points.size())
            std::fill(out + i, out + end, next == 0 ? points.front().value : points.back().value);
        else if (const CurvePoint& a = points[next - 1]; !a.curved)
            std::fill(out + i, out + end, a.value);
        else
            curvedSegment(a, points[next], firstSample, sampleRate, i, end, out);
        i = end;
    }
}

// One fade over the run. Its distance from the clip's edge at sample i is
// p = sign (t - edge) + offset, as Span::level computes it (t - start for
// the fade in, end - t for the fade out), so p grows with i when sign is 1
// and falls when it is -1. fadeValue is 1 where p >= length, else 0 where
// p <= 0, else the fade's shape: the run splits into at most three parts.
struct FadeRun {
    const FadeSpec& fade;
    double edge;
    double sign;
    int64_t firstSample;
    double sampleRate;

    double distance(int i) const { return sign * (timeOf(firstSample, i, sampleRate) - edge) + fade.offset; }
    // A guess of the sample where the distance would be p.
    double sampleAt(double p) const
    {
        return (edge + sign * (p - fade.offset)) * sampleRate - static_cast<double>(firstSample);
    }
};

struct FadeParts {
    int shapeFrom = 0, shapeTo = 0;  // 0 < p < length
    int zeroFrom = 0, zeroTo = 0;    // p <= 0 (and p < length)
    bool reaches() const { return shapeFrom < shapeTo || zeroFrom < zeroTo; }
};

FadeParts partsOf(const FadeRun& run, int count)
{
    FadeParts parts;
    const FadeSpec& fade = run.fade;
    if (!std::isfinite(run.edge) || !std::isfinite(fade.length) || !std::isfinite(fade.offset))
        return parts;  // such a span is muted
    const auto full = [&](int i) { return !(run.distance(i) < fade.length); };
    const auto atEdge = [&](int i) { return run.distance(i) <= 0.0; };
    if (run.sign > 0) {
        const int full0 = firstWhere(run.sampleAt(fade.length), 0, count, full);
        const int inside = firstWhere(run.sampleAt(0.0), 0, count, [&](int i) { return !atEdge(i); });
        parts.zeroTo = std::min(inside, full0);
        parts.shapeFrom = parts.zeroTo;
        parts.shapeTo = full0;
    } else {
        const int shaped = firstWhere(run.sampleAt(fade.length), 0, count, [&](int i) { return !full(i); });
        const int zero = firstWhere(run.sampleAt(0.0), 0, count, atEdge);
        parts.shapeFrom = shaped;
        parts.shapeTo = std::max(zero, shaped);
        parts.zeroFrom = parts.shapeTo;
        parts.zeroTo = count;
    }
    return parts;
}

// Lowers out[from, to), samples inside the fade (0 < p < length), to the
// fade's shape: u = p / length, or for an S-curve sin^2(pi u / 2) (which is
// 0.5 - 0.5 cos(pi u)), then the power curve u^e, or 1 - (1 - u)^e from a
// center of 1 up. A straight fade and an S-curve with exponent 1 are u.
TARNEL_WIDE_LOOPS
void lowerToShape(const FadeRun& run, int from, int to, double* __restrict out)
{
    const FadeSpec& fade = run.fade;
    const bool powered = fade.exponent != 1.0 && (fade.sCurve || fade.center != 1.0);
    const bool fromBelow = fade.center < 1.0;  // u^e rather than 1 - (1 - u)^e
    // The S-curve's half angle pi p / (2 length) moves by the same step each
    // sample, so its sine and cosine follow by rotation, started exactly at
    // the first sample (as squares they stay exact near 0, where the cosine
    // form cancels; the drift over a block stays far below 1e-9).
    const double step = run.sign * M_PI / (2.0 * fade.length * run.sampleRate);
    const double cs = std::cos(step), ss = std::sin(step);
    double c = 0.0, s = 0.0;
    if (fade.sCurve && from < to) {
        const double half = M_PI * run.distance(from) / (2.0 * fade.length);
        c = std::cos(half);
        s = std::sin(half);
    }
    double u[kChunk], base[kChunk], power[kChunk];
    for (int chunk = from; chunk < to; chunk += kChunk) {
        const int n = std::min(kChunk, to - chunk);
        if (fade.sCurve) {
            for (int i = 0; i < n; ++i) {
                u[i] = s * s;
                const double rotated = c * cs - s * ss;
                s = s * cs + c * ss;
                c = rotated;
            }
        } else {
            // run.distance(chunk + i), with the sample's number made of two
            // exact parts (a 64-bit integer has no vector conversion).
            const double first = static_cast<double>(run.firstSample + chunk);
            for (int i = 0; i < n; ++i)
                u[i] = (run.sign * ((first + i) / run.sampleRate - run.edge) + fade.offset) / fade.length;
        }
        if (powered) {
            // 1 - u rather than the rotation's cos^2: the rotation's drift
            // in magnitude, cancelled by 1 - (1 - u)^e near the edge, would
            // be far larger than the sine's own error.
            for (int i = 0; i < n; ++i)
                base[i] = fromBelow ? u[i] : 1.0 - u[i];
            unitPowers(base, fade.exponent, n, power);
            for (int i = 0; i < n; ++i)
                u[i] = fromBelow ? power[i] : 1.0 - power[i];
        }
        double* shaped = out + chunk;
        for (int i = 0; i < n; ++i)
            shaped[i] = u[i] < shaped[i] ? u[i] : shaped[i];
    }
}

void lowerByFade(const FadeRun& run, const FadeParts& parts, double* out)
{
    lowerToShape(run, parts.shapeFrom, parts.shapeTo, out);
    std::fill(out + parts.zeroFrom, out + parts.zeroTo, 0.0);
}

// The level g^3 x fade, 0 where it is not a finite number (x - x is then
// no 0); `fade` may be null (1 throughout).
TARNEL_WIDE_LOOPS
void cubedLevels(int count, const double* __restrict fade, double* __restrict level)
{
    if (!fade) {
        for (int i = 0; i < count; ++i) {
            const double g = level[i];
            const double value = g * g * g;
            level[i] = value - value == 0.0 ? value : 0.0;
        }
        return;
    }
    for (int i = 0; i < count; ++i) {
        const double g = level[i];
        const double value = g * g * g * fade[i];
        level[i] = value - value == 0.0 ? value : 0.0;
    }
}

}  // namespace

void spanLevels(const Span& span, int64_t firstSample, double sampleRate, int count, double* level, double* pan,
                double* scratch)
{
    if (count <= 0)
        return;
    envelopeRun(span.gain, firstSample, sampleRate, count, level);
    // The lower of the two fades, only where either is.
    const FadeRun in{span.fadeIn, span.start, 1.0, firstSample, sampleRate};
    const FadeRun out{span.fadeOut, span.end, -1.0, firstSample, sampleRate};
    const FadeParts inParts = partsOf(in, count), outParts = partsOf(out, count);
    double* fades = nullptr;
    if (inParts.reaches() || outParts.reaches()) {
        fades = scratch;
        std::fill_n(fades, count, 1.0);
        lowerByFade(in, inParts, fades);
        lowerByFade(out, outParts, fades);
    }
    cubedLevels(count, fades, level);
    if (pan)
        envelopeRun(span.pan, firstSample, sampleRate, count, pan);
}

}  // namespace tarnel
