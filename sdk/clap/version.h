#pragma once

/* Version of the plug-in ABI a host or plug-in was built against. */

#include "clap/private/macros.h"
#include "clap/private/std.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct clap_version {
   uint32_t major;
   uint32_t minor;
   uint32_t revision;
} clap_version_t;

CLAP_LAYOUT_ASSERT(sizeof(clap_version_t) == 12);
CLAP_LAYOUT_ASSERT(offsetof(clap_version_t, revision) == 8);

#ifdef __cplusplus
}
#endif

/* The version these declarations describe. */
#define CLAP_VERSION_MAJOR 1
#define CLAP_VERSION_MINOR 2
#define CLAP_VERSION_REVISION 10

/* No casts: the values fit, so C++ list-initialisation needs none and stays warning-free. */
#define CLAP_VERSION_INIT { CLAP_VERSION_MAJOR, CLAP_VERSION_MINOR, CLAP_VERSION_REVISION }

/* Compile-time comparisons of these declarations' version against (maj, min, rev). */
#define CLAP_VERSION_LT(maj, min, rev)                                                             \
   ((CLAP_VERSION_MAJOR < (maj)) ||                                                                \
    ((maj) == CLAP_VERSION_MAJOR && CLAP_VERSION_MINOR < (min)) ||                                 \
    ((maj) == CLAP_VERSION_MAJOR && (min) == CLAP_VERSION_MINOR && CLAP_VERSION_REVISION < (rev)))
#define CLAP_VERSION_EQ(maj, min, rev)                                                             \
   (((maj) == CLAP_VERSION_MAJOR) && ((min) == CLAP_VERSION_MINOR) &&                             \
    ((rev) == CLAP_VERSION_REVISION))
#define CLAP_VERSION_GE(maj, min, rev) (!CLAP_VERSION_LT(maj, min, rev))

static const CLAP_CONSTEXPR clap_version_t CLAP_VERSION = CLAP_VERSION_INIT;

/* Every 1.x peer speaks this ABI; 0.x were pre-release drafts and are refused. */
CLAP_NODISCARD static inline CLAP_CONSTEXPR bool
clap_version_is_compatible(const clap_version_t v) {
   return v.major >= 1;
}
