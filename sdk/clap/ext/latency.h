#pragma once

/* The delay, in samples, the plug-in adds to its audio path. */

#include "clap/plugin.h"
#include "clap/private/macros.h"
#include "clap/private/std.h"

#ifdef __cplusplus
extern "C" {
#endif

static CLAP_CONSTEXPR const char CLAP_EXT_LATENCY[] = "clap.latency";

typedef struct clap_plugin_latency {
   /* Main thread, while active (or during activate). */
   uint32_t(CLAP_ABI *get)(const clap_plugin_t *plugin);
} clap_plugin_latency_t;

CLAP_LAYOUT_ASSERT(sizeof(clap_plugin_latency_t) == 8);

typedef struct clap_host_latency {
   /*
    * Main thread, only while the plug-in is being activated: that is the one
    * moment the latency may change. An active plug-in asks for a restart.
    */
   void(CLAP_ABI *changed)(const clap_host_t *host);
} clap_host_latency_t;

CLAP_LAYOUT_ASSERT(sizeof(clap_host_latency_t) == 8);

#ifdef __cplusplus
}
#endif
