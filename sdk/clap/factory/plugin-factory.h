#pragma once

/* The factory that lists a binary's plug-ins and creates instances of them. */

#include "clap/plugin.h"
#include "clap/private/macros.h"
#include "clap/private/std.h"

#ifdef __cplusplus
extern "C" {
#endif

static const CLAP_CONSTEXPR char CLAP_PLUGIN_FACTORY_ID[] = "clap.plugin-factory";

/* All functions are thread-safe. */
typedef struct clap_plugin_factory {
   uint32_t(CLAP_ABI *get_plugin_count)(const struct clap_plugin_factory *factory);

   /* Null for an index out of range. */
   const clap_plugin_descriptor_t *(CLAP_ABI *get_plugin_descriptor)(
      const struct clap_plugin_factory *factory, uint32_t index);

   /* A new, not yet initialised instance, or null for an unknown id or an incompatible host. */
   const clap_plugin_t *(CLAP_ABI *create_plugin)(const struct clap_plugin_factory *factory,
                                                  const clap_host_t                *host,
                                                  const char                       *plugin_id);
} clap_plugin_factory_t;

CLAP_LAYOUT_ASSERT(sizeof(clap_plugin_factory_t) == 24);
CLAP_LAYOUT_ASSERT(offsetof(clap_plugin_factory_t, get_plugin_descriptor) == 8);
CLAP_LAYOUT_ASSERT(offsetof(clap_plugin_factory_t, create_plugin) == 16);

#ifdef __cplusplus
}
#endif
