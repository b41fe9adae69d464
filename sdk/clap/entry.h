#pragma once

/*
 * The one symbol a plug-in binary exports. The host resolves `clap_entry`,
 * checks its version, calls init once with the binary's path, asks for
 * factories, and calls deinit after the last instance is gone.
 */

#include "clap/private/macros.h"
#include "clap/version.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct clap_plugin_entry {
   clap_version_t clap_version; /* CLAP_VERSION of the plug-in's build */

   /* Once per load, before anything else; false makes the host give up on the binary. */
   bool(CLAP_ABI *init)(const char *plugin_path);

   /* Once, after every instance was destroyed. */
   void(CLAP_ABI *deinit)(void);

   /* A factory for the given id (e.g. CLAP_PLUGIN_FACTORY_ID), or null if not offered. */
   const void *(CLAP_ABI *get_factory)(const char *factory_id);
} clap_plugin_entry_t;

CLAP_LAYOUT_ASSERT(sizeof(clap_plugin_entry_t) == 40);
CLAP_LAYOUT_ASSERT(offsetof(clap_plugin_entry_t, init) == 16);
CLAP_LAYOUT_ASSERT(offsetof(clap_plugin_entry_t, deinit) == 24);
CLAP_LAYOUT_ASSERT(offsetof(clap_plugin_entry_t, get_factory) == 32);

/*
 * Only declared here; the plug-in defines it. The declaration gives the
 * definition C linkage and default visibility, even in C++ where a const
 * object would otherwise be file-local.
 */
CLAP_EXPORT extern const clap_plugin_entry_t clap_entry;

#ifdef __cplusplus
}
#endif
