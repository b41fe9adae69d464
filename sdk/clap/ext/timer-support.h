#pragma once

/* Periodic main-thread callbacks driven by the host's event loop. */

#include "clap/id.h"
#include "clap/plugin.h"
#include "clap/private/macros.h"
#include "clap/private/std.h"

#ifdef __cplusplus
extern "C" {
#endif

static CLAP_CONSTEXPR const char CLAP_EXT_TIMER_SUPPORT[] = "clap.timer-support";

typedef struct clap_plugin_timer_support {
   /* Main thread. */
   void(CLAP_ABI *on_timer)(const clap_plugin_t *plugin, clap_id timer_id);
} clap_plugin_timer_support_t;

CLAP_LAYOUT_ASSERT(sizeof(clap_plugin_timer_support_t) == 8);

/* Main thread. */
typedef struct clap_host_timer_support {
   /* The host may raise very short periods (30 Hz must work); the id goes to *timer_id. */
   bool(CLAP_ABI *register_timer)(const clap_host_t *host, uint32_t period_ms, clap_id *timer_id);
   bool(CLAP_ABI *unregister_timer)(const clap_host_t *host, clap_id timer_id);
} clap_host_timer_support_t;

CLAP_LAYOUT_ASSERT(sizeof(clap_host_timer_support_t) == 16);
CLAP_LAYOUT_ASSERT(offsetof(clap_host_timer_support_t, unregister_timer) == 8);

#ifdef __cplusplus
}
#endif
