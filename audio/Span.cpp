/*
 * Turns clips into spans of song time, works out how loud a span is at a given moment, and spreads
 * overlapping spans over lanes. Span::level() joins the two curve functions: fadeValue() gets the
 * distance from either edge, envelopeValue() the song time. assignLanes() relies on the start and
 * end that spanOf() sets.
 */
#include "audio/Span.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace tarnel {

Span spanOf(const ClipSpec& clip)
{
    Span span;
    span.start = clip.start;
    span.end = clip.start + clip.duration;
    span.fadeIn = clip.fadeIn;
    span.fadeOut = clip.fadeOut;
    span.gain = clip.gain;
    span.pan = clip.pan;
    return span;
}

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
    // A quarter of the way in with exponent 2, a center below 1 gives 0.0625 and one above 1 gives
    // 0.4375.
    return fade.center < 1.0 ? std::pow(u, fade.exponent) : 1.0 - std::pow(1.0 - u, fade.exponent);
}

double envelopeValue(const std::vector<CurvePoint>& points, double t)
{
    // Needs at least one point, sorted by position. Of several points at the same position the
    // last one counts, which also keeps the division below from being by zero.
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
    const double u = (t - a.position) / (b.position - a.position);
    const double s = std::clamp(a.tension, -0.999, 0.999);
    const double k = s + 0.19345 * s * s * s;
    const auto warp = [k](double x) { return x + k * x * (1.0 - x); };
    // Halfway with tension 0.5, k is about 0.524 and the two warps give 0.631, then 0.753. Near
    // full tension k exceeds 1 and a warp can leave the range 0 to 1, hence the clamp.
    const double shaped = std::clamp(warp(warp(u)), 0.0, 1.0);
    return a.value + shaped * (b.value - a.value);
}

double Span::level(double t) const
{
    const double g = gain.empty() ? 1.0 : envelopeValue(gain, t);
    const double in = fadeValue(fadeIn, t - start + fadeIn.offset);
    const double out = fadeValue(fadeOut, end - t + fadeOut.offset);
    // The gain is cubed, so 0.5 becomes 0.125. Where the fades overlap the lower one applies, not
    // their product.
    return g * g * g * std::min(in, out);
}

int assignLanes(std::vector<Span>& spans)
{
    if (spans.empty())
        return 1;
    // Sorting indices keeps the caller's order of spans. Each span then takes the first lane that
    // is free at its start: 0-4, 2-6 and 4-8 get lanes 0, 1 and 0, and the result is 2.
    std::vector<size_t> order(spans.size());
    std::iota(order.begin(), order.end(), 0);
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
