#pragma once

/*
 * The plug-in's editor: either embedded into a window the host owns, or
 * floating in a window the plug-in owns. Sizes are in pixels; whether
 * physical or logical depends on the window api.
 */

#include "clap/plugin.h"
#include "clap/private/macros.h"
#include "clap/private/std.h"

#ifdef __cplusplus
extern "C" {
#endif

static CLAP_CONSTEXPR const char CLAP_EXT_GUI[] = "clap.gui";

/* Window apis, i.e. the values of clap_window.api. */
static const CLAP_CONSTEXPR char CLAP_WINDOW_API_WIN32[] = "win32";     /* HWND, physical pixels */
static const CLAP_CONSTEXPR char CLAP_WINDOW_API_COCOA[] = "cocoa";     /* NSView, logical pixels */
static const CLAP_CONSTEXPR char CLAP_WINDOW_API_UIKIT[] = "uikit";     /* UIView, logical pixels */
static const CLAP_CONSTEXPR char CLAP_WINDOW_API_X11[] = "x11";         /* XEmbed, physical pixels */
static const CLAP_CONSTEXPR char CLAP_WINDOW_API_WAYLAND[] = "wayland"; /* floating only */

typedef void         *clap_hwnd;
typedef void         *clap_nsview;
typedef void         *clap_uiview;
typedef unsigned long clap_xwnd; /* an X11 Window id */

/* A native window handle, tagged with its api. */
typedef struct clap_window {
   const char *api;
   union {
      clap_nsview cocoa;
      clap_uiview uikit;
      clap_xwnd   x11;
      clap_hwnd   win32;
      void       *ptr; /* apis not listed here */
   };
} clap_window_t;

CLAP_LAYOUT_ASSERT(sizeof(clap_window_t) == 16);
CLAP_LAYOUT_ASSERT(offsetof(clap_window_t, cocoa) == 8);
CLAP_LAYOUT_ASSERT(offsetof(clap_window_t, x11) == 8);
CLAP_LAYOUT_ASSERT(offsetof(clap_window_t, ptr) == 8);

/* How an embedded editor may be resized by the host or the window manager. */
typedef struct clap_gui_resize_hints {
   bool can_resize_horizontally;
   bool can_resize_vertically;

   /* Only meaningful when both directions can resize. */
   bool     preserve_aspect_ratio;
   uint32_t aspect_ratio_width;
   uint32_t aspect_ratio_height;
} clap_gui_resize_hints_t;

CLAP_LAYOUT_ASSERT(sizeof(clap_gui_resize_hints_t) == 12);
CLAP_LAYOUT_ASSERT(offsetof(clap_gui_resize_hints_t, can_resize_vertically) == 1);
CLAP_LAYOUT_ASSERT(offsetof(clap_gui_resize_hints_t, preserve_aspect_ratio) == 2);
CLAP_LAYOUT_ASSERT(offsetof(clap_gui_resize_hints_t, aspect_ratio_width) == 4);
CLAP_LAYOUT_ASSERT(offsetof(clap_gui_resize_hints_t, aspect_ratio_height) == 8);

/* Main thread. The size and parent calls apply to embedded editors only. */
typedef struct clap_plugin_gui {
   bool(CLAP_ABI *is_api_supported)(const clap_plugin_t *plugin, const char *api, bool is_floating);

   /* A hint only; *api is set to one of the CLAP_WINDOW_API_* constants themselves. */
   bool(CLAP_ABI *get_preferred_api)(const clap_plugin_t *plugin,
                                     const char         **api,
                                     bool                *is_floating);

   /* Allocates the editor; it stays invisible until show. */
   bool(CLAP_ABI *create)(const clap_plugin_t *plugin, const char *api, bool is_floating);
   void(CLAP_ABI *destroy)(const clap_plugin_t *plugin);

   /* Absolute scale factor (2 = 200%); false if ignored. Not used with logical-pixel apis. */
   bool(CLAP_ABI *set_scale)(const clap_plugin_t *plugin, double scale);

   /* Needs create first. */
   bool(CLAP_ABI *get_size)(const clap_plugin_t *plugin, uint32_t *width, uint32_t *height);

   bool(CLAP_ABI *can_resize)(const clap_plugin_t *plugin);
   bool(CLAP_ABI *get_resize_hints)(const clap_plugin_t *plugin, clap_gui_resize_hints_t *hints);

   /* Rounds the proposed size to the nearest one the editor can take; changes nothing. */
   bool(CLAP_ABI *adjust_size)(const clap_plugin_t *plugin, uint32_t *width, uint32_t *height);
   bool(CLAP_ABI *set_size)(const clap_plugin_t *plugin, uint32_t width, uint32_t height);

   /* Embeds the editor into the host's window. */
   bool(CLAP_ABI *set_parent)(const clap_plugin_t *plugin, const clap_window_t *window);

   /* Floating only: keep the editor's window above the given one. */
   bool(CLAP_ABI *set_transient)(const clap_plugin_t *plugin, const clap_window_t *window);

   /* Floating only. */
   void(CLAP_ABI *suggest_title)(const clap_plugin_t *plugin, const char *title);

   bool(CLAP_ABI *show)(const clap_plugin_t *plugin);

   /* Keeps the resources; a good moment to stop repainting. */
   bool(CLAP_ABI *hide)(const clap_plugin_t *plugin);
} clap_plugin_gui_t;

CLAP_LAYOUT_ASSERT(sizeof(clap_plugin_gui_t) == 120);
CLAP_LAYOUT_ASSERT(offsetof(clap_plugin_gui_t, create) == 16);
CLAP_LAYOUT_ASSERT(offsetof(clap_plugin_gui_t, get_size) == 40);
CLAP_LAYOUT_ASSERT(offsetof(clap_plugin_gui_t, set_size) == 72);
CLAP_LAYOUT_ASSERT(offsetof(clap_plugin_gui_t, set_parent) == 80);
CLAP_LAYOUT_ASSERT(offsetof(clap_plugin_gui_t, show) == 104);
CLAP_LAYOUT_ASSERT(offsetof(clap_plugin_gui_t, hide) == 112);

/* All thread-safe. */
typedef struct clap_host_gui {
   /* Read clap_plugin_gui.get_resize_hints again. */
   void(CLAP_ABI *resize_hints_changed)(const clap_host_t *host);

   /*
    * The editor wants a new size. True if accepted; off the main thread it
    * only means the host will try, and it calls set_size to undo a failure.
    */
   bool(CLAP_ABI *request_resize)(const clap_host_t *host, uint32_t width, uint32_t height);

   bool(CLAP_ABI *request_show)(const clap_host_t *host);
   bool(CLAP_ABI *request_hide)(const clap_host_t *host);

   /* A floating window closed or the editor was lost; if destroyed, the host calls destroy. */
   void(CLAP_ABI *closed)(const clap_host_t *host, bool was_destroyed);
} clap_host_gui_t;

CLAP_LAYOUT_ASSERT(sizeof(clap_host_gui_t) == 40);
CLAP_LAYOUT_ASSERT(offsetof(clap_host_gui_t, request_resize) == 8);
CLAP_LAYOUT_ASSERT(offsetof(clap_host_gui_t, request_show) == 16);
CLAP_LAYOUT_ASSERT(offsetof(clap_host_gui_t, closed) == 32);

#ifdef __cplusplus
}
#endif
