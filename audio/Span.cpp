/*
 * Turns clip specs into the spans the mixer plays and evaluates their fades, envelopes and level
 * at a song time. spanOf copies and cleans a clip's curves and lets spanProblem decide whether the
 * span is muted; assignLanes then spreads overlapping spans over lanes. Span::level combines
 * envelopeValue and fadeValue, and relies on the points having been sorted by spanOf.
 */
#include "audio/Span.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace tarnel {

namespace {

bool finitePoint(const CurvePoint& point)
{
    return std::isfinite(point.position) && std::isfinite(point.value) && std::isfinite(point.tension);
}

std::vector<CurvePoint> ordered(std::vector<CurvePoint> points)
{
    // A NaN position would break the strict ordering the sort below needs.
    std::erase_if(points, [](const CurvePoint& point) { return !finitePoint(point); });
    // Stable, so points at the same position keep the order they were sent in and the last of them
    // holds from there on.
    std::stable_sort(points.begin(), points.end(),
                     [](const CurvePoint& a, const CurvePoint& b) { return a.position < b.position; });
    return points;
}

bool finiteFade(const FadeSpec& fade)
{
    return std::isfinite(fade.length) && std::isfinite(fade.center) && std::isfinite(fade.exponent) &&
           std::isfinite(fade.offset);
}

}  // namespace

std::string spanProblem(const ClipSpec& clip)
{
    if (!std::isfinite(clip.start) || !std::isfinite(clip.duration))
        return "its times are not finite";
    if (!finiteFade(clip.fadeIn) || !finiteFade(clip.fadeOut))
        return "a fade has a number that is not finite";
    // The level is the gain cubed: a gain past the cube root of the largest
    // double would overflow.
    for (const CurvePoint& point : clip.gain)
        if (finitePoint(point) && std::fabs(point.value) > 5.0e102)
            return "its gain " + std::to_string(point.value) + " cubed is no finite number";
    for (const CurvePoint& point : clip.pan)
        if (finitePoint(point) && std::fabs(point.value) > 1.0e100)
            return "its pan " + std::to_string(point.value) + " is beyond any level";
    return {};
}

Span spanOf(const ClipSpec& clip)
{
    Span span;
    span.start = clip.start;
    span.end = clip.start + clip.duration;
    span.fadeIn = clip.fadeIn;
    span.fadeOut = clip.fadeOut;
    span.gain = ordered(clip.gain);
    span.pan = ordered(clip.pan);
    span.mute = !spanProblem(clip).empty();
    return span;
}

// Testing the length first makes a zero-length fade 1 at p = 0 and leaves 0 < p < length for the
// division.
double fadeValue(const FadeSpec& fade, double p)
{
    if (p >= fade.length)
        return 1.0;  // also a fade of no length, from the edge on
    if (p <= 0)
        return 0.0;
    double u = p / fade.length;
    if (fade.sCurve)
        u = 0.5 - 0.5 * std::cos(M_PI * u);
    else if (fade.center == 1.0)
        return u;
    // With u = 0.25 and exponent 2 this gives 0.0625 for a center below 1, else 1 - 0.75^2 =
    // 0.4375.
    return fade.center < 1.0 ? std::pow(u, fade.exponent) : 1.0 - std::pow(1.0 - u, fade.exponent);
}

// The points must not be empty, as front() and back() are read unchecked.
double envelopeValue(const std::vector<CurvePoint>& points, double t)
{
    const auto next = std::upper_bound(points.begin(), points.end(), t,
                                       [](double time, const CurvePoint& point) { return time < point.position; });
    if (next == points.begin())
        return points.front().value;
    if (next == points.end())
        return points.back().value;
    const CurvePoint& a = *(next - 1);
    const CurvePoint& b = *next;
    if (!a.curved)
        return a.value;
    // The search guarantees a.position <= t < b.position, so the divisor is positive even among
    // duplicate positions.
    const double u = (t - a.position) / (b.position - a.position);
    const double s = std::clamp(a.tension, -0.999, 0.999);
    const double k = s + 0.19345 * s * s * s;
    const auto warp = [k](double x) { return x + k * x * (1.0 - x); };
    // Tension 0.5 gives k of about 0.524, bending u = 0.5 to 0.631 and then 0.753. Near full
    // tension k passes 1 and the warp can overshoot, hence the clamp.
    const double shaped = std::clamp(warp(warp(u)), 0.0, 1.0);
    return a.value + shaped * (b.value - a.value);
}

double Span::level(double t) const
{
    const double g = gain.empty() ? 1.0 : envelopeValue(gain, t);
    const double in = fadeValue(fadeIn, t - start + fadeIn.offset);
    const double out = fadeValue(fadeOut, end - t + fadeOut.offset);
    // Gain 0.5 with fades 0.8 and 0.4 gives 0.125 * 0.4 = 0.05.
    return g * g * g * std::min(in, out);
}

int assignLanes(std::vector<Span>& spans)
{
    if (spans.empty())
        return 1;
    std::vector<size_t> order(spans.size());
    std::iota(order.begin(), order.end(), 0);
    // Sorting indices leaves the caller's spans in place. Spans 0-4, 2-6 and 4-8 get lanes 0, 1
    // and 0.
    std::sort(order.begin(), order.end(), [&spans](size_t a, size_t b) { return spans[a].start < spans[b].start; });
    std::vector<double> laneEnds;
    for (size_t index : order) {
        Span& span = spans[index];
        // Clips that merely touch share a lane.
        auto free = std::find_if(laneEnds.begin(), laneEnds.end(),
                                 [&span](double end) { return end <= span.start + 1e-9; });
        if (free == laneEnds.end()) {
            laneEnds.push_back(span.end);
            free = laneEnds.end() - 1;
        } else {
            *free = std::max(*free, span.end);
        }
        span.lane = static_cast<int32_t>(free - laneEnds.begin());
    }
    return std::max<int>(1, static_cast<int>(laneEnds.size()));
}

}  // namespace tarnel
