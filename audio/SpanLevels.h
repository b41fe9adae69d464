#pragma once

#include "audio/Span.h"

#include <cstdint>

namespace tarnel {

// A span's level and pan position for a run of consecutive samples, as
// Span::level and envelopeValue give them sample by sample, but with the
// cost of a plain loop: the envelopes are walked with a cursor rather than
// searched, fades are evaluated only where they are (an S-curve by a
// rotation rather than a cosine per sample, a power curve by short series
// rather than a call to pow), in loops the compiler vectorises. The results
// differ from the per-sample formulas by rounding only (well within 1e-6
// relative). A level that is not a finite number is 0.
//
// Sample i of the run lies at song time (firstSample + i) / sampleRate.
// `pan` may be null (no pan curve wanted); `scratch` holds `count` values.
// Audio thread: no allocation.
void spanLevels(const Span& span, int64_t firstSample, double sampleRate, int count, double* level, double* pan,
                double* scratch);

}  // namespace tarnel
