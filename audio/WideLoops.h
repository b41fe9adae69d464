#pragma once

// Marks a function of vectorised loops to be compiled twice on x86-64: for
// the baseline (SSE2, two doubles to a vector) and for processors with AVX2
// (four); the loader picks the one the processor runs. Neither uses fused
// multiply-adds, so both round alike and give the same numbers. A build
// may define it empty to have the baseline alone (to compare the two).
#ifndef TARNEL_WIDE_LOOPS
#if defined(__x86_64__)
#define TARNEL_WIDE_LOOPS __attribute__((target_clones("avx2", "default")))
#else
#define TARNEL_WIDE_LOOPS
#endif
#endif
