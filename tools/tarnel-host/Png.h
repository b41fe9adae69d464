#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tarnel::host {

// An 8-bit RGB picture: `pixels` holds width * height * 3 bytes, row by row
// from the top, red, green and blue for each pixel.
struct RgbImage {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> pixels;
};

// The checksums of the PNG and zlib formats: CRC-32 (ISO 3309, as PNG chunks
// and gzip use it) and Adler-32.
uint32_t crc32(const uint8_t* data, size_t size, uint32_t crc = 0);
uint32_t adler32(const uint8_t* data, size_t size, uint32_t adler = 1);

// A complete PNG file of `image` (8-bit RGB, not interlaced). The image data
// goes into one zlib stream of stored deflate blocks: screenshots stay small
// enough that compressing them is not worth a dependency. Empty when the
// image is empty or its pixels do not match its size.
std::vector<uint8_t> encodePng(const RgbImage& image);

// Writes encodePng(image) to `path` through a temporary file next to it, so
// a failed write leaves whatever was there. False with the reason in `error`.
bool writePngFile(const std::string& path, const RgbImage& image, std::string& error);

}  // namespace tarnel::host
