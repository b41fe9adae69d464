#pragma once

namespace tarnel {

// out[i] = std::pow(base[i], exponent), for bases in [0, 1] as a loop the
// compiler vectorises: exp(exponent * ln base) from short series, instead of
// a call per value. Within 1e-12 relative of std::pow, plus 1e-13 per unit
// of |ln| of the power (the error of ln grows with the exponent). Bases too
// small for the series to scale, bases above 1 or no number, and exponents
// that are not positive and finite go to std::pow. `out` and `base` do not
// overlap. Audio thread: no allocation.
void unitPowers(const double* base, double exponent, int count, double* out);

}  // namespace tarnel
