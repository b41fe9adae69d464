/*
 * Converts between RgbImage's packed three-byte pixels and cairo's image surfaces, and moves PNG
 * data between such surfaces and files. cairo never opens a file here: it encodes into a string
 * through appendBytes and decodes from one through Reader and readBytes, while writeTextFile and
 * readTextFile do the file access. The RgbImage writer fills a surface and hands it to the surface
 * writer, so both share one way out.
 */
#include "tarnel-host/Png.h"

#include <cstring>
#include <string_view>

#include "common/TextFile.h"
#include "tarnel-host/Cairo.h"

namespace tarnel::host {

namespace {

// cairo may call this several times for one picture, so each chunk goes after the last; `closure`
// is the string given to cairo_surface_write_to_png_stream.
cairo_status_t appendBytes(void* closure, const unsigned char* data, unsigned int length)
{
    auto& bytes = *static_cast<std::string*>(closure);
    bytes.append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

// Borrows the file's bytes, which must outlive the decoding; `at` never passes their end.
struct Reader {
    const std::string& bytes;
    size_t at = 0;
};

cairo_status_t readBytes(void* closure, unsigned char* data, unsigned int length)
{
    auto& reader = *static_cast<Reader*>(closure);
    // Subtracting cannot wrap because `at` stays within the size. With 10 bytes, `at` 8 and a
    // length of 4, 2 < 4 ends the read with nothing copied, and a cut-off file shows up as the
    // surface's status.
    if (reader.bytes.size() - reader.at < length)
        return CAIRO_STATUS_READ_ERROR;
    std::memcpy(data, reader.bytes.data() + reader.at, length);
    reader.at += length;
    return CAIRO_STATUS_SUCCESS;
}

}  // namespace

bool writePngFile(const std::string& path, cairo_surface_t* surface, std::string& error)
{
    cairo_surface_flush(surface);
    std::string png;
    const cairo_status_t status = cairo_surface_write_to_png_stream(surface, appendBytes, &png);
    if (status != CAIRO_STATUS_SUCCESS) {
        error = "cannot write " + path + ": " + cairo_status_to_string(status);
        return false;
    }
    std::string why;
    // The file is touched only once the whole PNG is encoded, so a cairo failure leaves it alone.
    if (!writeTextFile(path, png, why)) {
        error = "cannot create " + path + ": " + why;
        return false;
    }
    return true;
}

bool writePngFile(const std::string& path, const RgbImage& image, std::string& error)
{
    // cairo's limit in either direction.
    if (image.width == 0 || image.height == 0 || image.width > 32767 || image.height > 32767 ||
        image.pixels.size() != uint64_t{image.width} * image.height * 3) {
        error = "cannot write " + path + ": the picture is empty or its pixels do not match its size";
        return false;
    }
    CairoSurface surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, static_cast<int>(image.width),
                                                    static_cast<int>(image.height)));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
        error = "cannot write " + path + ": " + cairo_status_to_string(cairo_surface_status(surface.get()));
        return false;
    }
    cairo_surface_flush(surface.get());
    unsigned char* data = cairo_image_surface_get_data(surface.get());
    const int stride = cairo_image_surface_get_stride(surface.get());
    const uint8_t* from = image.pixels.data();
    for (uint32_t y = 0; y < image.height; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(data + static_cast<ptrdiff_t>(y) * stride);
        // An RGB24 pixel is one native-endian 32-bit word with red in bits 16 to 23: 255, 128, 0
        // becomes 0xFF8000. Rows are found by stride, which may exceed width * 4.
        for (uint32_t x = 0; x < image.width; ++x, from += 3)
            row[x] = uint32_t{from[0]} << 16 | uint32_t{from[1]} << 8 | from[2];
    }
    // The pixels were written directly into cairo's memory, so cairo has to be told before it uses
    // the surface again.
    cairo_surface_mark_dirty(surface.get());
    return writePngFile(path, surface.get(), error);
}

bool readPngFile(const std::string& path, RgbImage& image, std::string& error)
{
    std::string bytes;
    if (!readTextFile(path, bytes, error)) {
        error = "cannot read " + path + ": " + error;
        return false;
    }
    Reader reader{bytes};
    CairoSurface surface(cairo_image_surface_create_from_png_stream(readBytes, &reader));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
        error = path + " is no PNG file cairo reads: " + cairo_status_to_string(cairo_surface_status(surface.get()));
        return false;
    }
    cairo_surface_flush(surface.get());
    const int width = cairo_image_surface_get_width(surface.get());
    const int height = cairo_image_surface_get_height(surface.get());
    const int stride = cairo_image_surface_get_stride(surface.get());
    const cairo_format_t format = cairo_image_surface_get_format(surface.get());
    // Both formats keep red, green and blue in the low 24 bits of a 32-bit word, which the loop
    // below relies on. Refusing here leaves `image` untouched.
    if (format != CAIRO_FORMAT_RGB24 && format != CAIRO_FORMAT_ARGB32) {
        error = path + ": a PNG of a kind this reader does not take";
        return false;
    }
    const unsigned char* data = cairo_image_surface_get_data(surface.get());
    image.width = static_cast<uint32_t>(width);
    image.height = static_cast<uint32_t>(height);
    image.pixels.clear();
    image.pixels.reserve(static_cast<size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(data + static_cast<ptrdiff_t>(y) * stride);
        for (int x = 0; x < width; ++x)
            image.pixels.insert(image.pixels.end(),
                                {uint8_t(row[x] >> 16), uint8_t(row[x] >> 8), uint8_t(row[x])});
    }
    return true;
}

}  // namespace tarnel::host
