#pragma once

/*
 * The plug-in's parameters: their description, current values, text
 * conversion, and the flush path that exchanges parameter events while the
 * plug-in is not processing.
 */

#include "clap/id.h"
#include "clap/plugin.h"
#include "clap/private/macros.h"
#include "clap/private/std.h"
#include "clap/string-sizes.h"

#ifdef __cplusplus
extern "C" {
#endif

static CLAP_CONSTEXPR const char CLAP_EXT_PARAMS[] = "clap.params";

enum {
   /* Integer values only; the host truncates. */
   CLAP_PARAM_IS_STEPPED = 1 << 0,

   /* The range wraps around, e.g. a phase. */
   CLAP_PARAM_IS_PERIODIC = 1 << 1,

   /* Currently unused; the host should not show it. */
   CLAP_PARAM_IS_HIDDEN = 1 << 2,

   /* Output only; the host cannot change it. */
   CLAP_PARAM_IS_READONLY = 1 << 3,

   /* The plug-in's bypass switch (0 off, 1 on); stepped, at most one per plug-in. */
   CLAP_PARAM_IS_BYPASS = 1 << 4,

   /* The host may record and play back automation of it. */
   CLAP_PARAM_IS_AUTOMATABLE = 1 << 5,
   CLAP_PARAM_IS_AUTOMATABLE_PER_NOTE_ID = 1 << 6,
   CLAP_PARAM_IS_AUTOMATABLE_PER_KEY = 1 << 7,
   CLAP_PARAM_IS_AUTOMATABLE_PER_CHANNEL = 1 << 8,
   CLAP_PARAM_IS_AUTOMATABLE_PER_PORT = 1 << 9,

   /* The host may send CLAP_EVENT_PARAM_MOD for it. */
   CLAP_PARAM_IS_MODULATABLE = 1 << 10,
   CLAP_PARAM_IS_MODULATABLE_PER_NOTE_ID = 1 << 11,
   CLAP_PARAM_IS_MODULATABLE_PER_KEY = 1 << 12,
   CLAP_PARAM_IS_MODULATABLE_PER_CHANNEL = 1 << 13,
   CLAP_PARAM_IS_MODULATABLE_PER_PORT = 1 << 14,

   /* Changes affect the output, so while active they must go through process. */
   CLAP_PARAM_REQUIRES_PROCESS = 1 << 15,

   /* A list of named choices; needs CLAP_PARAM_IS_STEPPED as well. */
   CLAP_PARAM_IS_ENUM = 1 << 16,
};

typedef uint32_t clap_param_info_flags;

typedef struct clap_param_info {
   clap_id id; /* stable, also across sessions */

   clap_param_info_flags flags;

   /* Opaque to the host; echoed back in parameter events (or null) to spare a lookup. */
   void *cookie;

   char name[CLAP_NAME_SIZE];   /* without the module part */
   char module[CLAP_PATH_SIZE]; /* grouping path, e.g. "Filter/Envelope" */

   /* Plain values; all finite, default within [min, max]. */
   double min_value;
   double max_value;
   double default_value;
} clap_param_info_t;

CLAP_LAYOUT_ASSERT(sizeof(clap_param_info_t) == 1320);
CLAP_LAYOUT_ASSERT(offsetof(clap_param_info_t, flags) == 4);
CLAP_LAYOUT_ASSERT(offsetof(clap_param_info_t, cookie) == 8);
CLAP_LAYOUT_ASSERT(offsetof(clap_param_info_t, name) == 16);
CLAP_LAYOUT_ASSERT(offsetof(clap_param_info_t, module) == 272);
CLAP_LAYOUT_ASSERT(offsetof(clap_param_info_t, min_value) == 1296);
CLAP_LAYOUT_ASSERT(offsetof(clap_param_info_t, max_value) == 1304);
CLAP_LAYOUT_ASSERT(offsetof(clap_param_info_t, default_value) == 1312);

/* Main thread, except flush. */
typedef struct clap_plugin_params {
   uint32_t(CLAP_ABI *count)(const clap_plugin_t *plugin);

   bool(CLAP_ABI *get_info)(const clap_plugin_t *plugin,
                            uint32_t             param_index,
                            clap_param_info_t   *param_info);

   bool(CLAP_ABI *get_value)(const clap_plugin_t *plugin, clap_id param_id, double *out_value);

   /* Writes a null-terminated display text of at most out_buffer_capacity bytes. */
   bool(CLAP_ABI *value_to_text)(const clap_plugin_t *plugin,
                                 clap_id              param_id,
                                 double               value,
                                 char                *out_buffer,
                                 uint32_t             out_buffer_capacity);

   bool(CLAP_ABI *text_to_value)(const clap_plugin_t *plugin,
                                 clap_id              param_id,
                                 const char          *param_value_text,
                                 double              *out_value);

   /*
    * Exchanges parameter events outside process. Audio thread while active,
    * main thread otherwise; never concurrently with process.
    */
   void(CLAP_ABI *flush)(const clap_plugin_t        *plugin,
                         const clap_input_events_t  *in,
                         const clap_output_events_t *out);
} clap_plugin_params_t;

CLAP_LAYOUT_ASSERT(sizeof(clap_plugin_params_t) == 48);
CLAP_LAYOUT_ASSERT(offsetof(clap_plugin_params_t, get_info) == 8);
CLAP_LAYOUT_ASSERT(offsetof(clap_plugin_params_t, get_value) == 16);
CLAP_LAYOUT_ASSERT(offsetof(clap_plugin_params_t, value_to_text) == 24);
CLAP_LAYOUT_ASSERT(offsetof(clap_plugin_params_t, text_to_value) == 32);
CLAP_LAYOUT_ASSERT(offsetof(clap_plugin_params_t, flush) == 40);

/* What clap_host_params.rescan should re-read. */
enum {
   /* Values changed (e.g. a preset was loaded); not recorded as automation. */
   CLAP_PARAM_RESCAN_VALUES = 1 << 0,

   /* The value-to-text conversion changed. */
   CLAP_PARAM_RESCAN_TEXT = 1 << 1,

   /* Names, modules, periodic or hidden flags changed. */
   CLAP_PARAM_RESCAN_INFO = 1 << 2,

   /* The list or structural flags, ranges or cookies changed; only while deactivated. */
   CLAP_PARAM_RESCAN_ALL = 1 << 3,
};

typedef uint32_t clap_param_rescan_flags;

/* What clap_host_params.clear should forget about a parameter. */
enum {
   CLAP_PARAM_CLEAR_ALL = 1 << 0,
   CLAP_PARAM_CLEAR_AUTOMATIONS = 1 << 1,
   CLAP_PARAM_CLEAR_MODULATIONS = 1 << 2,
};

typedef uint32_t clap_param_clear_flags;

typedef struct clap_host_params {
   /* Main thread. */
   void(CLAP_ABI *rescan)(const clap_host_t *host, clap_param_rescan_flags flags);

   /* Main thread. */
   void(CLAP_ABI *clear)(const clap_host_t *host, clap_id param_id, clap_param_clear_flags flags);

   /* Ask for a process or flush call soon, to deliver queued parameter events. Any thread but audio. */
   void(CLAP_ABI *request_flush)(const clap_host_t *host);
} clap_host_params_t;

CLAP_LAYOUT_ASSERT(sizeof(clap_host_params_t) == 24);
CLAP_LAYOUT_ASSERT(offsetof(clap_host_params_t, clear) == 8);
CLAP_LAYOUT_ASSERT(offsetof(clap_host_params_t, request_flush) == 16);

#ifdef __cplusplus
}
#endif
