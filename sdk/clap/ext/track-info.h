#pragma once

/* What the host can tell about the track the plug-in sits on. */

#include "clap/color.h"
#include "clap/plugin.h"
#include "clap/private/macros.h"
#include "clap/private/std.h"
#include "clap/string-sizes.h"

#ifdef __cplusplus
extern "C" {
#endif

static CLAP_CONSTEXPR const char CLAP_EXT_TRACK_INFO[] = "clap.track-info/1";

/* The id used while the extension was a draft; same interface, still offered by some hosts. */
static CLAP_CONSTEXPR const char CLAP_EXT_TRACK_INFO_COMPAT[] = "clap.track-info.draft/1";

/* clap_track_info.flags: which fields are set, and the kind of track. */
enum {
   CLAP_TRACK_INFO_HAS_TRACK_NAME = (1 << 0),
   CLAP_TRACK_INFO_HAS_TRACK_COLOR = (1 << 1),
   CLAP_TRACK_INFO_HAS_AUDIO_CHANNEL = (1 << 2),

   CLAP_TRACK_INFO_IS_FOR_RETURN_TRACK = (1 << 3),
   CLAP_TRACK_INFO_IS_FOR_BUS = (1 << 4),
   CLAP_TRACK_INFO_IS_FOR_MASTER = (1 << 5),
};

typedef struct clap_track_info {
   uint64_t flags;

   char name[CLAP_NAME_SIZE];

   clap_color_t color;

   /* Channel layout of the track, as in clap_audio_port_info. */
   int32_t     audio_channel_count;
   const char *audio_port_type;
} clap_track_info_t;

CLAP_LAYOUT_ASSERT(sizeof(clap_track_info_t) == 280);
CLAP_LAYOUT_ASSERT(offsetof(clap_track_info_t, name) == 8);
CLAP_LAYOUT_ASSERT(offsetof(clap_track_info_t, color) == 264);
CLAP_LAYOUT_ASSERT(offsetof(clap_track_info_t, audio_channel_count) == 268);
CLAP_LAYOUT_ASSERT(offsetof(clap_track_info_t, audio_port_type) == 272);

typedef struct clap_plugin_track_info {
   /* Main thread: the track's info changed; ask again with clap_host_track_info.get. */
   void(CLAP_ABI *changed)(const clap_plugin_t *plugin);
} clap_plugin_track_info_t;

CLAP_LAYOUT_ASSERT(sizeof(clap_plugin_track_info_t) == 8);

typedef struct clap_host_track_info {
   /* Main thread. */
   bool(CLAP_ABI *get)(const clap_host_t *host, clap_track_info_t *info);
} clap_host_track_info_t;

CLAP_LAYOUT_ASSERT(sizeof(clap_host_track_info_t) == 8);

#ifdef __cplusplus
}
#endif
