#pragma once

/*
 * Byte streams the host hands out for saving and loading state. Both calls
 * may transfer fewer bytes than asked for; callers loop.
 */

#include "clap/private/macros.h"
#include "clap/private/std.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct clap_istream {
   void *ctx; /* the host's own */

   /* Bytes read, 0 at the end, negative on error. */
   int64_t(CLAP_ABI *read)(const struct clap_istream *stream, void *buffer, uint64_t size);
} clap_istream_t;

typedef struct clap_ostream {
   void *ctx; /* the host's own */

   /* Bytes written, negative on error. */
   int64_t(CLAP_ABI *write)(const struct clap_ostream *stream, const void *buffer, uint64_t size);
} clap_ostream_t;

CLAP_LAYOUT_ASSERT(sizeof(clap_istream_t) == 16);
CLAP_LAYOUT_ASSERT(offsetof(clap_istream_t, read) == 8);
CLAP_LAYOUT_ASSERT(sizeof(clap_ostream_t) == 16);
CLAP_LAYOUT_ASSERT(offsetof(clap_ostream_t, write) == 8);

#ifdef __cplusplus
}
#endif
