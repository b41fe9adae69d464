#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <cairo.h>

namespace tarnel::host {

// An 8-bit RGB picture: `pixels` holds width * height * 3 bytes, row by row
// from the top, red, green and blue for each pixel.
struct RgbImage {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> pixels;
};

// Writes `image` as a PNG file (through cairo) to `path`, through a
// temporary file next to it, so a failed write leaves whatever was there.
// False with the reason in `error`.
bool writePngFile(const std::string& path, const RgbImage& image, std::string& error);

// Writes what `surface` holds as a PNG file, the same way.
bool writePngFile(const std::string& path, cairo_surface_t* surface, std::string& error);

// Reads a PNG file into `image` (any PNG cairo reads; alpha is dropped).
bool readPngFile(const std::string& path, RgbImage& image, std::string& error);

}  // namespace tarnel::host
