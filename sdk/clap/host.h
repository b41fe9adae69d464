#pragma once

/* The host as a plug-in instance sees it. */

#include "clap/private/macros.h"
#include "clap/private/std.h"
#include "clap/version.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct clap_host {
   clap_version_t clap_version; /* CLAP_VERSION of the host's build */

   void *host_data; /* the host's own */

   /* Descriptive strings; name and version are mandatory. */
   const char *name;
   const char *vendor;
   const char *url;
   const char *version;

   /* The host side of an extension, or null. Usable from clap_plugin.init on; valid until destroy. */
   const void *(CLAP_ABI *get_extension)(const struct clap_host *host, const char *extension_id);

   /* Ask to be deactivated and activated again (e.g. latency or port changes). Any thread. */
   void(CLAP_ABI *request_restart)(const struct clap_host *host);

   /* Ask to be activated and processed. Any thread. */
   void(CLAP_ABI *request_process)(const struct clap_host *host);

   /* Ask for a call of clap_plugin.on_main_thread soon. Any thread. */
   void(CLAP_ABI *request_callback)(const struct clap_host *host);
} clap_host_t;

CLAP_LAYOUT_ASSERT(sizeof(clap_host_t) == 88);
CLAP_LAYOUT_ASSERT(offsetof(clap_host_t, host_data) == 16);
CLAP_LAYOUT_ASSERT(offsetof(clap_host_t, name) == 24);
CLAP_LAYOUT_ASSERT(offsetof(clap_host_t, version) == 48);
CLAP_LAYOUT_ASSERT(offsetof(clap_host_t, get_extension) == 56);
CLAP_LAYOUT_ASSERT(offsetof(clap_host_t, request_restart) == 64);
CLAP_LAYOUT_ASSERT(offsetof(clap_host_t, request_process) == 72);
CLAP_LAYOUT_ASSERT(offsetof(clap_host_t, request_callback) == 80);

#ifdef __cplusplus
}
#endif
