#pragma once

/* Whether the host renders in real time or offline (faster or slower than real time). */

#include "clap/plugin.h"
#include "clap/private/macros.h"
#include "clap/private/std.h"

#ifdef __cplusplus
extern "C" {
#endif

static CLAP_CONSTEXPR const char CLAP_EXT_RENDER[] = "clap.render";

enum {
   /* Process calls keep pace with the audio device. */
   CLAP_RENDER_REALTIME = 0,

   /* No real-time pressure; the plug-in may trade speed for quality. */
   CLAP_RENDER_OFFLINE = 1,
};

typedef int32_t clap_plugin_render_mode;

/* Main thread. */
typedef struct clap_plugin_render {
   /* True if the plug-in can only work in real time (e.g. it talks to hardware). */
   bool(CLAP_ABI *has_hard_realtime_requirement)(const clap_plugin_t *plugin);

   bool(CLAP_ABI *set)(const clap_plugin_t *plugin, clap_plugin_render_mode mode);
} clap_plugin_render_t;

CLAP_LAYOUT_ASSERT(sizeof(clap_plugin_render_t) == 16);
CLAP_LAYOUT_ASSERT(offsetof(clap_plugin_render_t, set) == 8);

#ifdef __cplusplus
}
#endif
