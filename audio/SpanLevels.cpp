#include "audio/SpanLevels.h"

#include <algorithm>
#include <cmath>

namespace tarnel {

namespace {

// An envelope over the run, its segment found once and then followed.
void envelopeRun(const std::vector<CurvePoint>& points, int64_t firstSample, double sampleRate, int count,
                 double* out)
{
    if (points.empty()) {
        std::fill_n(out, count, 1.0);
        return;
    }
    const auto timeAt = [&](int i) { return static_cast<double>(firstSample + i) / sampleRate; };
    // The first point after the run's first time, as envelopeValue's search finds it.
    size_t next = static_cast<size_t>(
        std::upper_bound(points.begin(), points.end(), timeAt(0),
                         [](double time, const CurvePoint& point) { return time < point.position; }) -
        points.begin());
    int i = 0;
    while (i < count) {
        const double t = timeAt(i);
        while (next < points.size() && !(t < points[next].position))
            ++next;
        // Up to the next point's time the segment stays: fill it in one go.
        int end = i + 1;
        if (next < points.size()) {
            while (end < count && timeAt(end) < points[next].position)
                ++end;
        } else {
            end = count;
        }
        if (next == 0 || next == points.size()) {
            std::fill(out + i, out + end, next == 0 ? points.front().value : points.back().value);
        } else if (const CurvePoint& a = points[next - 1]; !a.curved) {
            std::fill(out + i, out + end, a.value);
        } else {
            const CurvePoint& b = points[next];
            const double s = std::clamp(a.tension, -0.999, 0.999);
            const double k = s + 0.19345 * s * s * s;
            const double span = b.position - a.position;
            for (int j = i; j < end; ++j) {
                const double u = (timeAt(j) - a.position) / span;
                const double once = u + k * u * (1.0 - u);
                const double shaped = std::clamp(once + k * once * (1.0 - once), 0.0, 1.0);
                out[j] = a.value + shaped * (b.value - a.value);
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
    const auto distance = [&](int i) { return sign * (static_cast<double>(firstSample + i) / sampleRate) + edge; };
    for (int i = 0; i < count;) {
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
        for (; i < count; ++i) {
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
        level[i] = std::isfinite(value) ? value : 0.0;
    }
    if (pan)
        envelopeRun(span.pan, firstSample, sampleRate, count, pan);
}

}  // namespace tarnel
