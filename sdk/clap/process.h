#pragma once

/* Everything one call of clap_plugin.process works on. */

#include "clap/audio-buffer.h"
#include "clap/events.h"
#include "clap/private/macros.h"
#include "clap/private/std.h"

#ifdef __cplusplus
extern "C" {
#endif

/* What process returns: whether and how the host should keep calling it. */
enum {
   CLAP_PROCESS_ERROR = 0,                 /* failed; the host discards the output */
   CLAP_PROCESS_CONTINUE = 1,              /* keep processing */
   CLAP_PROCESS_CONTINUE_IF_NOT_QUIET = 2, /* keep processing while the output is not silent */
   CLAP_PROCESS_TAIL = 3,                  /* keep processing for the tail the plug-in reports */
   CLAP_PROCESS_SLEEP = 4,                 /* may pause until new events or input arrive */
};

typedef int32_t clap_process_status;

typedef struct clap_process {
   /* Running sample counter, -1 if unknown; grows by at least frames_count per call. */
   int64_t steady_time;

   uint32_t frames_count;

   /* Transport at the block's first sample; null when the host has no timeline. */
   const clap_event_transport_t *transport;

   /* One buffer per audio port, indexed like clap.audio-ports; inputs are read-only. */
   const clap_audio_buffer_t *audio_inputs;
   clap_audio_buffer_t       *audio_outputs;
   uint32_t                   audio_inputs_count;
   uint32_t                   audio_outputs_count;

   /* Input is read-only and sorted by time; the plug-in pushes its output in time order too. */
   const clap_input_events_t  *in_events;
   const clap_output_events_t *out_events;
} clap_process_t;

CLAP_LAYOUT_ASSERT(sizeof(clap_process_t) == 64);
CLAP_LAYOUT_ASSERT(offsetof(clap_process_t, steady_time) == 0);
CLAP_LAYOUT_ASSERT(offsetof(clap_process_t, frames_count) == 8);
CLAP_LAYOUT_ASSERT(offsetof(clap_process_t, transport) == 16);
CLAP_LAYOUT_ASSERT(offsetof(clap_process_t, audio_inputs) == 24);
CLAP_LAYOUT_ASSERT(offsetof(clap_process_t, audio_outputs) == 32);
CLAP_LAYOUT_ASSERT(offsetof(clap_process_t, audio_inputs_count) == 40);
CLAP_LAYOUT_ASSERT(offsetof(clap_process_t, audio_outputs_count) == 44);
CLAP_LAYOUT_ASSERT(offsetof(clap_process_t, in_events) == 48);
CLAP_LAYOUT_ASSERT(offsetof(clap_process_t, out_events) == 56);

#ifdef __cplusplus
}
#endif
