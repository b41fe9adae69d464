#pragma once

/* Saving and restoring the plug-in's whole state as an opaque byte stream. */

#include "clap/plugin.h"
#include "clap/private/macros.h"
#include "clap/private/std.h"
#include "clap/stream.h"

#ifdef __cplusplus
extern "C" {
#endif

static CLAP_CONSTEXPR const char CLAP_EXT_STATE[] = "clap.state";

/* Main thread. */
typedef struct clap_plugin_state {
   bool(CLAP_ABI *save)(const clap_plugin_t *plugin, const clap_ostream_t *stream);
   bool(CLAP_ABI *load)(const clap_plugin_t *plugin, const clap_istream_t *stream);
} clap_plugin_state_t;

CLAP_LAYOUT_ASSERT(sizeof(clap_plugin_state_t) == 16);
CLAP_LAYOUT_ASSERT(offsetof(clap_plugin_state_t, load) == 8);

/* Main thread. */
typedef struct clap_host_state {
   /* The state changed in a way only the plug-in knows about; the project needs saving. */
   void(CLAP_ABI *mark_dirty)(const clap_host_t *host);
} clap_host_state_t;

CLAP_LAYOUT_ASSERT(sizeof(clap_host_state_t) == 8);

#ifdef __cplusplus
}
#endif
