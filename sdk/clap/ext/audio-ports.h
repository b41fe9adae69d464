#pragma once

/* The plug-in's audio inputs and outputs, and how the host learns they changed. */

#include "clap/id.h"
#include "clap/plugin.h"
#include "clap/private/macros.h"
#include "clap/private/std.h"
#include "clap/string-sizes.h"

#ifdef __cplusplus
extern "C" {
#endif

static CLAP_CONSTEXPR const char CLAP_EXT_AUDIO_PORTS[] = "clap.audio-ports";

/* Values for clap_audio_port_info.port_type. */
static CLAP_CONSTEXPR const char CLAP_PORT_MONO[] = "mono";
static CLAP_CONSTEXPR const char CLAP_PORT_STEREO[] = "stereo";

enum {
   /* The port that carries the main signal; at most one per direction, at index 0. */
   CLAP_AUDIO_PORT_IS_MAIN = 1 << 0,

   /* The port can take 64-bit samples. */
   CLAP_AUDIO_PORT_SUPPORTS_64BITS = 1 << 1,

   /* 64-bit samples are preferred when the host can. */
   CLAP_AUDIO_PORT_PREFERS_64BITS = 1 << 2,

   /* All ports flagged like this must use the same sample size. */
   CLAP_AUDIO_PORT_REQUIRES_COMMON_SAMPLE_SIZE = 1 << 3,
};

typedef struct clap_audio_port_info {
   clap_id id; /* stable across rescans */
   char    name[CLAP_NAME_SIZE];

   uint32_t flags;
   uint32_t channel_count;

   /* CLAP_PORT_MONO, CLAP_PORT_STEREO, another known type, or null when not stated. */
   const char *port_type;

   /* Id of the port in the other direction that may share this buffer, or CLAP_INVALID_ID. */
   clap_id in_place_pair;
} clap_audio_port_info_t;

CLAP_LAYOUT_ASSERT(sizeof(clap_audio_port_info_t) == 288);
CLAP_LAYOUT_ASSERT(offsetof(clap_audio_port_info_t, name) == 4);
CLAP_LAYOUT_ASSERT(offsetof(clap_audio_port_info_t, flags) == 260);
CLAP_LAYOUT_ASSERT(offsetof(clap_audio_port_info_t, channel_count) == 264);
CLAP_LAYOUT_ASSERT(offsetof(clap_audio_port_info_t, port_type) == 272);
CLAP_LAYOUT_ASSERT(offsetof(clap_audio_port_info_t, in_place_pair) == 280);

/* Main thread. */
typedef struct clap_plugin_audio_ports {
   uint32_t(CLAP_ABI *count)(const clap_plugin_t *plugin, bool is_input);

   /* Fills info for the port at index; false if there is none. */
   bool(CLAP_ABI *get)(const clap_plugin_t    *plugin,
                       uint32_t                index,
                       bool                    is_input,
                       clap_audio_port_info_t *info);
} clap_plugin_audio_ports_t;

CLAP_LAYOUT_ASSERT(sizeof(clap_plugin_audio_ports_t) == 16);
CLAP_LAYOUT_ASSERT(offsetof(clap_plugin_audio_ports_t, get) == 8);

/* What changed, for clap_host_audio_ports.rescan. */
enum {
   CLAP_AUDIO_PORTS_RESCAN_NAMES = 1 << 0, /* allowed while active */

   /* The rest need the plug-in to be deactivated. */
   CLAP_AUDIO_PORTS_RESCAN_FLAGS = 1 << 1,
   CLAP_AUDIO_PORTS_RESCAN_CHANNEL_COUNT = 1 << 2,
   CLAP_AUDIO_PORTS_RESCAN_PORT_TYPE = 1 << 3,
   CLAP_AUDIO_PORTS_RESCAN_IN_PLACE_PAIR = 1 << 4,
   CLAP_AUDIO_PORTS_RESCAN_LIST = 1 << 5,
};

/* Main thread. */
typedef struct clap_host_audio_ports {
   bool(CLAP_ABI *is_rescan_flag_supported)(const clap_host_t *host, uint32_t flag);

   void(CLAP_ABI *rescan)(const clap_host_t *host, uint32_t flags);
} clap_host_audio_ports_t;

CLAP_LAYOUT_ASSERT(sizeof(clap_host_audio_ports_t) == 16);
CLAP_LAYOUT_ASSERT(offsetof(clap_host_audio_ports_t, rescan) == 8);

#ifdef __cplusplus
}
#endif
