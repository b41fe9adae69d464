#pragma once

#include "ara/ClipSpec.h"

#include <string>
#include <vector>

namespace tarnel {

// The mixer's view of one clip: where it lies in song time, which lane
// renders it, and how loud it is at every moment.
struct Span {
    double start = 0.0;  // seconds
    double end = 0.0;    // seconds
    FadeSpec fadeIn;
    FadeSpec fadeOut;
    int32_t lane = 0;
    std::vector<CurvePoint> gain;  // fader values; empty: unity
    std::vector<CurvePoint> pan;   // -1 left .. +1 right; empty: centre
    // Its level would not be a finite number (spanProblem): it plays silent.
    bool mute = false;

    // Amplitude factor at song time t: the gain envelope's value cubed,
    // times the lower of the two fade values.
    double level(double t) const;
};

// The span a clip covers, on lane 0 until assignLanes spreads it: its curve
// points in the order of their positions (the host mod may send them in any),
// those with a number that is not finite left out; muted when its level
// would not be a finite number.
Span spanOf(const ClipSpec& clip);
// Why a clip's level would not be a finite number, "" when it would.
std::string spanProblem(const ClipSpec& clip);

// A fade's value (0..1) at distance p seconds from its edge.
double fadeValue(const FadeSpec& fade, double p);

// An envelope's value at song time t (points in ascending position).
double envelopeValue(const std::vector<CurvePoint>& points, double t);

// Spreads overlapping spans over lanes, each lane holding at most one span at
// any moment; returns the number of lanes, at least 1.
int assignLanes(std::vector<Span>& spans);

}  // namespace tarnel
