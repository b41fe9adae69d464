#pragma once

/*
 * The host tells the plug-in where it sits in the project: a path of
 * elements from the project down through track groups and tracks to the
 * device itself. Published as a draft extension; there is no host side.
 */

#include "clap/color.h"
#include "clap/plugin.h"
#include "clap/private/macros.h"
#include "clap/private/std.h"
#include "clap/string-sizes.h"

#ifdef __cplusplus
extern "C" {
#endif

static CLAP_CONSTEXPR const char CLAP_EXT_PROJECT_LOCATION[] = "clap.project-location/2";

enum clap_project_location_kind {
   CLAP_PROJECT_LOCATION_PROJECT = 1,
   CLAP_PROJECT_LOCATION_TRACK_GROUP = 2,
   CLAP_PROJECT_LOCATION_TRACK = 3,
   CLAP_PROJECT_LOCATION_DEVICE = 4,

   /* A device chain inside a device. */
   CLAP_PROJECT_LOCATION_NESTED_DEVICE_CHAIN = 5,
};

/* For elements of kind TRACK. The first name is spelt as published. */
enum clap_project_location_track_kind {
   CLAP_PROJECT_LOCATION_INSTUMENT_TRACK = 1,
   CLAP_PROJECT_LOCATION_AUDIO_TRACK = 2,
   CLAP_PROJECT_LOCATION_HYBRID_TRACK = 3,
   CLAP_PROJECT_LOCATION_RETURN_TRACK = 4,
   CLAP_PROJECT_LOCATION_MASTER_TRACK = 5,
};

/* Which optional fields of an element are valid. */
enum clap_project_location_flags {
   CLAP_PROJECT_LOCATION_HAS_INDEX = 1 << 0,
   CLAP_PROJECT_LOCATION_HAS_COLOR = 1 << 1,
};

typedef struct clap_project_location_element {
   uint64_t flags;      /* clap_project_location_flags */
   uint32_t kind;       /* clap_project_location_kind */
   uint32_t track_kind; /* clap_project_location_track_kind, for tracks only */

   uint32_t index; /* position inside the parent element */

   char id[CLAP_PATH_SIZE];   /* host-internal identity, not for display */
   char name[CLAP_NAME_SIZE]; /* display name */

   clap_color_t color;
} clap_project_location_element_t;

CLAP_LAYOUT_ASSERT(sizeof(clap_project_location_element_t) == 1304);
CLAP_LAYOUT_ASSERT(offsetof(clap_project_location_element_t, kind) == 8);
CLAP_LAYOUT_ASSERT(offsetof(clap_project_location_element_t, track_kind) == 12);
CLAP_LAYOUT_ASSERT(offsetof(clap_project_location_element_t, index) == 16);
CLAP_LAYOUT_ASSERT(offsetof(clap_project_location_element_t, id) == 20);
CLAP_LAYOUT_ASSERT(offsetof(clap_project_location_element_t, name) == 1044);
CLAP_LAYOUT_ASSERT(offsetof(clap_project_location_element_t, color) == 1300);

typedef struct clap_plugin_project_location {
   /*
    * Main thread, whenever the location changes. path[0] is the project,
    * path[num_elements - 1] the device itself.
    */
   void(CLAP_ABI *set)(const clap_plugin_t                   *plugin,
                       const clap_project_location_element_t *path,
                       uint32_t                               num_elements);
} clap_plugin_project_location_t;

CLAP_LAYOUT_ASSERT(sizeof(clap_plugin_project_location_t) == 8);

#ifdef __cplusplus
}
#endif
