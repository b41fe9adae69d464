#pragma once

namespace tarnel {

// out[i] = std::pow(base[i], exponent) for bases in [0, 1], as a loop the
// compiler vectorises: exp(exponent * ln base) from series carried to double
// precision (within a few 1e-15 relative of std::pow), instead of a call per
// value. Bases below what the series can scale (and exponents that are not
// positive and finite) go to std::pow. `out` and `base` do not overlap.
// Audio thread: no allocation.
void unitPowers(const double* base, double exponent, int count, double* out);

}  // namespace tarnel
