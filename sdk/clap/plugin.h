#pragma once

/* A plug-in's description and one plug-in instance. */

#include "clap/host.h"
#include "clap/plugin-features.h"
#include "clap/private/macros.h"
#include "clap/private/std.h"
#include "clap/process.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Static facts about one plug-in a factory offers; owned by the plug-in. */
typedef struct clap_plugin_descriptor {
   clap_version_t clap_version; /* CLAP_VERSION of the plug-in's build */

   const char *id;   /* unique reverse-domain id; mandatory */
   const char *name; /* mandatory */
   const char *vendor;
   const char *url;
   const char *manual_url;
   const char *support_url;
   const char *version;
   const char *description;

   /* Null-terminated array of CLAP_PLUGIN_FEATURE_* and other words. */
   const char *const *features;
} clap_plugin_descriptor_t;

CLAP_LAYOUT_ASSERT(sizeof(clap_plugin_descriptor_t) == 88);
CLAP_LAYOUT_ASSERT(offsetof(clap_plugin_descriptor_t, id) == 16);
CLAP_LAYOUT_ASSERT(offsetof(clap_plugin_descriptor_t, name) == 24);
CLAP_LAYOUT_ASSERT(offsetof(clap_plugin_descriptor_t, vendor) == 32);
CLAP_LAYOUT_ASSERT(offsetof(clap_plugin_descriptor_t, version) == 64);
CLAP_LAYOUT_ASSERT(offsetof(clap_plugin_descriptor_t, description) == 72);
CLAP_LAYOUT_ASSERT(offsetof(clap_plugin_descriptor_t, features) == 80);

/*
 * One instance. Unless noted, the host calls these on its main thread;
 * process, start_processing, stop_processing and reset run on the audio
 * thread while the instance is active.
 */
typedef struct clap_plugin {
   const clap_plugin_descriptor_t *desc;

   void *plugin_data; /* the plug-in's own */

   /* Second construction step; host extensions may be queried from here on. */
   bool(CLAP_ABI *init)(const struct clap_plugin *plugin);

   /* Frees the instance; deactivated first by the host. */
   void(CLAP_ABI *destroy)(const struct clap_plugin *plugin);

   /* Fixes the sample rate and block size bounds until deactivate. */
   bool(CLAP_ABI *activate)(const struct clap_plugin *plugin,
                            double                    sample_rate,
                            uint32_t                  min_frames_count,
                            uint32_t                  max_frames_count);
   void(CLAP_ABI *deactivate)(const struct clap_plugin *plugin);

   bool(CLAP_ABI *start_processing)(const struct clap_plugin *plugin);
   void(CLAP_ABI *stop_processing)(const struct clap_plugin *plugin);

   /* Clears buffers, voices and tails. */
   void(CLAP_ABI *reset)(const struct clap_plugin *plugin);

   clap_process_status(CLAP_ABI *process)(const struct clap_plugin *plugin,
                                          const clap_process_t     *process);

   /* The plug-in side of an extension, or null. Any thread. */
   const void *(CLAP_ABI *get_extension)(const struct clap_plugin *plugin, const char *id);

   /* Answer to clap_host.request_callback. */
   void(CLAP_ABI *on_main_thread)(const struct clap_plugin *plugin);
} clap_plugin_t;

CLAP_LAYOUT_ASSERT(sizeof(clap_plugin_t) == 96);
CLAP_LAYOUT_ASSERT(offsetof(clap_plugin_t, plugin_data) == 8);
CLAP_LAYOUT_ASSERT(offsetof(clap_plugin_t, init) == 16);
CLAP_LAYOUT_ASSERT(offsetof(clap_plugin_t, destroy) == 24);
CLAP_LAYOUT_ASSERT(offsetof(clap_plugin_t, activate) == 32);
CLAP_LAYOUT_ASSERT(offsetof(clap_plugin_t, deactivate) == 40);
CLAP_LAYOUT_ASSERT(offsetof(clap_plugin_t, start_processing) == 48);
CLAP_LAYOUT_ASSERT(offsetof(clap_plugin_t, stop_processing) == 56);
CLAP_LAYOUT_ASSERT(offsetof(clap_plugin_t, reset) == 64);
CLAP_LAYOUT_ASSERT(offsetof(clap_plugin_t, process) == 72);
CLAP_LAYOUT_ASSERT(offsetof(clap_plugin_t, get_extension) == 80);
CLAP_LAYOUT_ASSERT(offsetof(clap_plugin_t, on_main_thread) == 88);

#ifdef __cplusplus
}
#endif
