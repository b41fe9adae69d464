#pragma once

/*
 * Requests from the plug-in to the host's transport. The host may honour
 * any subset. Published as a draft extension; there is no plug-in side.
 */

#include "clap/fixedpoint.h"
#include "clap/plugin.h"
#include "clap/private/macros.h"
#include "clap/private/std.h"

#ifdef __cplusplus
extern "C" {
#endif

static CLAP_CONSTEXPR const char CLAP_EXT_TRANSPORT_CONTROL[] = "clap.transport-control/2";

/* Main thread. */
typedef struct clap_host_transport_control {
   /* Back to the start point, then play. */
   void(CLAP_ABI *request_start)(const clap_host_t *host);

   /* Stop and return to the start point. */
   void(CLAP_ABI *request_stop)(const clap_host_t *host);

   /* Play from the current position, if stopped. */
   void(CLAP_ABI *request_continue)(const clap_host_t *host);

   /* Stop at the current position, if playing. */
   void(CLAP_ABI *request_pause)(const clap_host_t *host);

   /* What the space bar usually does. */
   void(CLAP_ABI *request_toggle_play)(const clap_host_t *host);

   /* Move the play position without starting. */
   void(CLAP_ABI *request_jump)(const clap_host_t *host, clap_beattime position);

   void(CLAP_ABI *request_loop_region)(const clap_host_t *host,
                                       clap_beattime      start,
                                       clap_beattime      duration);
   void(CLAP_ABI *request_toggle_loop)(const clap_host_t *host);
   void(CLAP_ABI *request_enable_loop)(const clap_host_t *host, bool is_enabled);

   void(CLAP_ABI *request_record)(const clap_host_t *host, bool is_recording);
   void(CLAP_ABI *request_toggle_record)(const clap_host_t *host);

   void(CLAP_ABI *request_tempo)(const clap_host_t *host, double tempo);

   /* Same encoding as the tsig fields of clap_event_transport. */
   void(CLAP_ABI *request_time_signature)(const clap_host_t *host,
                                          uint16_t           tsig_num,
                                          uint16_t           tsig_denom);
} clap_host_transport_control_t;

/* Callers address these by position, so pin every slot. */
CLAP_LAYOUT_ASSERT(sizeof(clap_host_transport_control_t) == 104);
CLAP_LAYOUT_ASSERT(offsetof(clap_host_transport_control_t, request_start) == 0);
CLAP_LAYOUT_ASSERT(offsetof(clap_host_transport_control_t, request_stop) == 8);
CLAP_LAYOUT_ASSERT(offsetof(clap_host_transport_control_t, request_continue) == 16);
CLAP_LAYOUT_ASSERT(offsetof(clap_host_transport_control_t, request_pause) == 24);
CLAP_LAYOUT_ASSERT(offsetof(clap_host_transport_control_t, request_toggle_play) == 32);
CLAP_LAYOUT_ASSERT(offsetof(clap_host_transport_control_t, request_jump) == 40);
CLAP_LAYOUT_ASSERT(offsetof(clap_host_transport_control_t, request_loop_region) == 48);
CLAP_LAYOUT_ASSERT(offsetof(clap_host_transport_control_t, request_toggle_loop) == 56);
CLAP_LAYOUT_ASSERT(offsetof(clap_host_transport_control_t, request_enable_loop) == 64);
CLAP_LAYOUT_ASSERT(offsetof(clap_host_transport_control_t, request_record) == 72);
CLAP_LAYOUT_ASSERT(offsetof(clap_host_transport_control_t, request_toggle_record) == 80);
CLAP_LAYOUT_ASSERT(offsetof(clap_host_transport_control_t, request_tempo) == 88);
CLAP_LAYOUT_ASSERT(offsetof(clap_host_transport_control_t, request_time_signature) == 96);

#ifdef __cplusplus
}
#endif
