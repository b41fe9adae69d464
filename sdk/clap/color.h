/*
 * Pins a four-byte colour layout that host and plug-in can share.
 */
#pragma once

/* An 8-bit ARGB colour, e.g. of a track. */

#include "clap/private/macros.h"
#include "clap/private/std.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Member order is memory order, so a little-endian 32-bit load reads 0xBBGGRRAA, not 0xAARRGGBB. */
typedef struct clap_color {
   uint8_t alpha;
   uint8_t red;
   uint8_t green;
   uint8_t blue;
} clap_color_t;

CLAP_LAYOUT_ASSERT(sizeof(clap_color_t) == 4);
CLAP_LAYOUT_ASSERT(offsetof(clap_color_t, blue) == 3);

static const CLAP_CONSTEXPR clap_color_t CLAP_COLOR_TRANSPARENT = {0, 0, 0, 0};

#ifdef __cplusplus
}
#endif
