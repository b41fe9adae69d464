#pragma once

/* Identifiers of parameters, ports, timers and the like. */

#include "clap/private/macros.h"
#include "clap/private/std.h"

typedef uint32_t clap_id;

/* Marks "no id", e.g. an audio port without an in-place partner. */
static const CLAP_CONSTEXPR clap_id CLAP_INVALID_ID = UINT32_MAX;
