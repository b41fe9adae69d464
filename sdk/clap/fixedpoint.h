#pragma once

/* Musical and real time as 64-bit fixed point, 31 fractional bits. */

#include "clap/private/macros.h"
#include "clap/private/std.h"

/* Multiply beats or seconds by these to get the fixed-point value. */
static const CLAP_CONSTEXPR int64_t CLAP_BEATTIME_FACTOR = 1LL << 31;
static const CLAP_CONSTEXPR int64_t CLAP_SECTIME_FACTOR = 1LL << 31;

typedef int64_t clap_beattime;
typedef int64_t clap_sectime;
