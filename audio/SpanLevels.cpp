#include "audio/SpanLevels.h"

#include <algorithm>
#include <cmath>

namespace tarnel {

namespace {

// The first sample i in [from, count) at or after song time `at`: found
// from the arithmetic, then settled with the sample times themselves.
int firstAtOrAfter(double at, int64_t firstSample, double sampleRate, int from, int count)
{
    const auto timeAt = [&](int i) { return static_cast<double>(firstSample + i) / sampleRate; };
    const double guess = std::ceil(at * sampleRate - static_cast<double>(firstSample));
    int i = !(guess > from) ? from : guess >= count ? count : static_cast<int>(guess);
    while (i > from && timeAt(i - 1) >= at)
        --i;
    while (i < count && timeAt(i) < at)
        ++i;
    return i;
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
        const double t = static_cast<double>(firstSample + i) / sampleRate;
        while (next < points.size() && !(t < points[next].position))
            ++next;
        // Up to the next point's time the segment stays: filled in one go.
        const int end = next < points.size() ? firstAtOrAfter(points[next].position, firstSample, sampleRate, i + 1,
                                                              count)
                                             : count;
        if (next == 0 || next == points.size()) {
            std::fill(out + i, out + end, next == 0 ? points.front().value : points.back().value);
        } else if (const CurvePoint& a = points[next - 1]; !a.curved) {
            std::fill(out + i, out + end, a.value);
        } else {
            const CurvePoint& b = points[next];
            const double s = std::clamp(a.tension, -0.999, 0.999);
            const double k = s + 0.19345 * s * s * s;
            // u grows by the same step each sample.
            const double perSample = 1.0 / ((b.position - a.position) * sampleRate);
            const double u0 = (static_cast<double>(firstSample) / sampleRate - a.position) / (b.position - a.position);
            const double range = b.value - a.value;
            for (int j = i; j < end; ++j) {
                const double u = u0 + j * perSample;
                const double once = u + k * u * (1.0 - u);
                const double twice = once + k * once * (1.0 - once);
                const double shaped = std::min(std::max(twice, 0.0), 1.0);
                out[j] = a.value + shaped * range;
            }
        }
        i = end;
    }
}

// Lowers `fade` to a fade's value where the fade is: its distance from its
// edge p = sign * t + edge (seconds); the fade is 1 from p >= length on.
void applyFade(const FadeSpec& fade, double edge, double sign, int64_t firstSample, double sampleRate, int count,
               double* out)
{
    if (!std::isfinite(edge) || !std::isfinite(fade.length))
        return;  // such a span is muted
    const auto distance = [&](int i) { return sign * (static_cast<double>(firstSample + i) / sampleRate) + edge; };
    // Where the fade can be, from the arithmetic, a sample wider on either
    // side: the distance itself decides each sample.
    int begin = 0, stop = count;
    if (sign > 0)
        stop = std::min(count, firstAtOrAfter(fade.length - edge, firstSample, sampleRate, 0, count) + 1);
    else
        begin = std::max(0, firstAtOrAfter(edge - fade.length, firstSample, sampleRate, 0, count) - 1);
    for (int i = begin; i < stop;) {
        const double p = distance(i);
        if (!(p < fade.length)) {
            ++i;  // past the fade (or at no fade at all)
            continue;
        }
        if (!fade.sCurve || p <= 0.0) {
            out[i] = std::min(out[i], fadeValue(fade, p));
            ++i;
            continue;
        }
        // An S-curve, 0.5 - 0.5 cos(pi p / length) = sin^2(pi p / 2 length):
        // its half angle moves by the same step each sample, so the sine
        // follows by rotation, started exactly here (written as a square, it
        // stays exact near 0, where the cosine form cancels; its drift over a
        // block stays far below 1e-9).
        const double step = sign * M_PI / (2.0 * fade.length * sampleRate);
        const double half = M_PI * p / (2.0 * fade.length);
        double c = std::cos(half), s = std::sin(half);
        const double cs = std::cos(step), ss = std::sin(step);
        for (; i < stop; ++i) {
            const double q = distance(i);
            if (!(q > 0.0 && q < fade.length))
                break;
            out[i] = std::min(out[i], s * s);
            const double rotated = c * cs - s * ss;
            s = s * cs + c * ss;
            c = rotated;
        }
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
    std::fill_n(scratch, count, 1.0);
    applyFade(span.fadeIn, span.fadeIn.offset - span.start, 1.0, firstSample, sampleRate, count, scratch);
    applyFade(span.fadeOut, span.end + span.fadeOut.offset, -1.0, firstSample, sampleRate, count, scratch);
    for (int i = 0; i < count; ++i) {
        const double g = level[i];
        const double value = g * g * g * scratch[i];
        // Not finite (x - x is then no 0): silent. Written so that the loop vectorises.
        level[i] = value - value == 0.0 ? value : 0.0;
    }
    if (pan)
        envelopeRun(span.pan, firstSample, sampleRate, count, pan);
}

}  // namespace tarnel
