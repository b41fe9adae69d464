#pragma once

/* One audio port's channels for one process call. */

#include "clap/private/macros.h"
#include "clap/private/std.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct clap_audio_buffer {
   /* Exactly one of the two is non-null, depending on the sample size agreed for the port. */
   float  **data32;
   double **data64;
   uint32_t channel_count;
   uint32_t latency;       /* frames to or from the audio interface */
   uint64_t constant_mask; /* bit n set: channel n holds one value for the whole block */
} clap_audio_buffer_t;

CLAP_LAYOUT_ASSERT(sizeof(clap_audio_buffer_t) == 32);
CLAP_LAYOUT_ASSERT(offsetof(clap_audio_buffer_t, data64) == 8);
CLAP_LAYOUT_ASSERT(offsetof(clap_audio_buffer_t, channel_count) == 16);
CLAP_LAYOUT_ASSERT(offsetof(clap_audio_buffer_t, latency) == 20);
CLAP_LAYOUT_ASSERT(offsetof(clap_audio_buffer_t, constant_mask) == 24);

#ifdef __cplusplus
}
#endif
