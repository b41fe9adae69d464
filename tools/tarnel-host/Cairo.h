/*
 * Lets unique_ptr own cairo handles; cairo counts references, so each destroy call gives back one
 * and frees the object with the last.
 */
#pragma once

#include <cairo.h>
#include <memory>

namespace tarnel::host {

// Owners of cairo's handles.
struct CairoSurfaceDeleter {
    void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
struct CairoDeleter {
    void operator()(cairo_t* cairo) const { cairo_destroy(cairo); }
};
using CairoSurface = std::unique_ptr<cairo_surface_t, CairoSurfaceDeleter>;
using CairoContext = std::unique_ptr<cairo_t, CairoDeleter>;

}  // namespace tarnel::host
