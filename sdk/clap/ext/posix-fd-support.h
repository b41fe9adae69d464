#pragma once

/* Watching file descriptors from the host's main-thread event loop. */

#include "clap/plugin.h"
#include "clap/private/macros.h"
#include "clap/private/std.h"

#ifdef __cplusplus
extern "C" {
#endif

static CLAP_CONSTEXPR const char CLAP_EXT_POSIX_FD_SUPPORT[] = "clap.posix-fd-support";

/* Conditions to watch for, and the ones that occurred. */
enum {
   CLAP_POSIX_FD_READ = 1 << 0,
   CLAP_POSIX_FD_WRITE = 1 << 1,
   CLAP_POSIX_FD_ERROR = 1 << 2,
};

typedef uint32_t clap_posix_fd_flags_t;

typedef struct clap_plugin_posix_fd_support {
   /* Main thread. Level-triggered: a writable fd keeps firing until WRITE is dropped. */
   void(CLAP_ABI *on_fd)(const clap_plugin_t *plugin, int fd, clap_posix_fd_flags_t flags);
} clap_plugin_posix_fd_support_t;

CLAP_LAYOUT_ASSERT(sizeof(clap_plugin_posix_fd_support_t) == 8);

/* Main thread. */
typedef struct clap_host_posix_fd_support {
   bool(CLAP_ABI *register_fd)(const clap_host_t *host, int fd, clap_posix_fd_flags_t flags);
   bool(CLAP_ABI *modify_fd)(const clap_host_t *host, int fd, clap_posix_fd_flags_t flags);
   bool(CLAP_ABI *unregister_fd)(const clap_host_t *host, int fd);
} clap_host_posix_fd_support_t;

CLAP_LAYOUT_ASSERT(sizeof(clap_host_posix_fd_support_t) == 24);
CLAP_LAYOUT_ASSERT(offsetof(clap_host_posix_fd_support_t, modify_fd) == 8);
CLAP_LAYOUT_ASSERT(offsetof(clap_host_posix_fd_support_t, unregister_fd) == 16);

#ifdef __cplusplus
}
#endif
