#pragma once

/* Lets the plug-in write into the host's log. */

#include "clap/plugin.h"
#include "clap/private/macros.h"
#include "clap/private/std.h"

#ifdef __cplusplus
extern "C" {
#endif

static CLAP_CONSTEXPR const char CLAP_EXT_LOG[] = "clap.log";

enum {
   CLAP_LOG_DEBUG = 0,
   CLAP_LOG_INFO = 1,
   CLAP_LOG_WARNING = 2,
   CLAP_LOG_ERROR = 3,
   CLAP_LOG_FATAL = 4,

   /* Reports of the other side breaking the contract. */
   CLAP_LOG_HOST_MISBEHAVING = 5,
   CLAP_LOG_PLUGIN_MISBEHAVING = 6,
};

typedef int32_t clap_log_severity;

typedef struct clap_host_log {
   /* Any thread. */
   void(CLAP_ABI *log)(const clap_host_t *host, clap_log_severity severity, const char *msg);
} clap_host_log_t;

CLAP_LAYOUT_ASSERT(sizeof(clap_host_log_t) == 8);

#ifdef __cplusplus
}
#endif
