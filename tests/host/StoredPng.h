/*
 * Decoding goes in layers: readChunks splits the file and checks each chunk's CRC, then
 * decodeStoredPng joins the IDAT data into one stream, unpacks its blocks and takes the filter
 * byte off every row. The first thing that does not fit ends the work with false and a reason in
 * `why`. The image is filled along the way, so it counts only when the result is true.
 */
#pragma once

// Reads back the PNG files tarnel-host writes: 8-bit RGB, one zlib stream of
// stored deflate blocks. Every chunk's CRC, the zlib header, each block's
// LEN/NLEN, the filter bytes and the Adler-32 are checked; anything else a
// PNG may hold is a failure here.

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "tarnel-host/Png.h"

namespace tarnel::test {

using host::adler32;
using host::crc32;
using host::RgbImage;

// `type` is the four letters of the name; `data` leaves out the length, the name and the CRC.
struct PngChunk {
    std::string type;
    std::vector<uint8_t> data;
};

// Each byte is widened before the shift, so a first byte of 0x80 or more does not overflow an int.
// 00 00 01 2C gives 300.
inline uint32_t bigEndian(const uint8_t* p)
{
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

// The chunks of `file` in order; false with the reason when its structure is broken.
inline bool readChunks(const std::vector<uint8_t>& file, std::vector<PngChunk>& chunks, std::string& why)
{
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (file.size() < 8 || !std::equal(kSignature, kSignature + 8, file.begin())) {
        why = "no PNG signature";
        return false;
    }
    for (size_t at = 8; at < file.size();) {
        // Length, type and CRC take 12 bytes even when a chunk has no data.
        if (file.size() - at < 12) {
            why = "a chunk is cut off at byte " + std::to_string(at);
            return false;
        }
        const uint32_t length = bigEndian(&file[at]);
        // Subtracting from the size avoids a sum that could wrap around for a huge length; the
        // check above keeps the difference from going below zero.
        if (file.size() - at - 12 < length) {
            why = "a chunk is longer than the file";
            return false;
        }
        const uint8_t* typeAndData = &file[at + 4];
        // The CRC covers the type and the data but not the length. For an empty IEND it is taken
        // over the four letters alone.
        if (bigEndian(typeAndData + 4 + length) != crc32(typeAndData, length + 4)) {
            why = "bad CRC on the chunk at byte " + std::to_string(at);
            return false;
        }
        chunks.push_back({std::string(reinterpret_cast<const char*>(typeAndData), 4),
                          std::vector<uint8_t>(typeAndData + 4, typeAndData + 4 + length)});
        at += 12 + length;
    }
    return true;
}

// The picture of a whole file, checked from the signature to IEND.
inline bool decodeStoredPng(const std::vector<uint8_t>& file, RgbImage& image, std::string& why)
{
    std::vector<PngChunk> chunks;
    if (!readChunks(file, chunks, why))
        return false;
    // Three is the least: the header, one IDAT and the end.
    if (chunks.size() < 3 || chunks.front().type != "IHDR" || chunks.back().type != "IEND" ||
        !chunks.back().data.empty()) {
        why = "not IHDR ... IEND";
        return false;
    }
    const std::vector<uint8_t>& header = chunks.front().data;
    if (header.size() != 13 || header[8] != 8 || header[9] != 2 || header[10] != 0 || header[11] != 0 ||
        header[12] != 0) {
        why = "not an 8-bit RGB picture without interlace";
        return false;
    }
    image.width = bigEndian(&header[0]);
    image.height = bigEndian(&header[4]);
    std::vector<uint8_t> stream;
    for (size_t i = 1; i + 1 < chunks.size(); ++i) {
        if (chunks[i].type != "IDAT") {
            why = "an unexpected chunk " + chunks[i].type;
            return false;
        }
        stream.insert(stream.end(), chunks[i].data.begin(), chunks[i].data.end());
    }
    // Two bytes of header and four of Adler-32 are the minimum. The header read as one number must
    // divide by 31, as 0x7801 = 30721 = 31 * 991 does; bit 0x20 would announce a preset
    // dictionary.
    if (stream.size() < 6 || stream[0] != 0x78 || (stream[0] * 256 + stream[1]) % 31 != 0 || (stream[1] & 0x20)) {
        why = "no zlib header";
        return false;
    }
    std::vector<uint8_t> raw;
    size_t at = 2;
    for (bool final = false; !final;) {
        // The two bits in 0x06 are the block type, 0 for stored. `at` never passes the end, so the
        // subtraction cannot wrap.
        if (stream.size() - at < 5 || (stream[at] & 0x06) != 0) {
            why = "not a stored block at byte " + std::to_string(at);
            return false;
        }
        final = stream[at] & 1;
        // Deflate stores the low byte first, unlike the PNG fields. NLEN is the complement: a
        // length of 5 goes with 0xFFFA.
        const uint16_t length = static_cast<uint16_t>(stream[at + 1] | stream[at + 2] << 8);
        const uint16_t check = static_cast<uint16_t>(stream[at + 3] | stream[at + 4] << 8);
        if (static_cast<uint16_t>(~length) != check || stream.size() - at - 5 < length) {
            why = "bad stored block length at byte " + std::to_string(at);
            return false;
        }
        raw.insert(raw.end(), stream.begin() + static_cast<std::ptrdiff_t>(at + 5),
                   stream.begin() + static_cast<std::ptrdiff_t>(at + 5 + length));
        at += 5 + length;
    }
    // Exactly four bytes may remain. The sum is over the unpacked bytes, filter bytes included.
    if (stream.size() - at != 4 || bigEndian(&stream[at]) != adler32(raw.data(), raw.size())) {
        why = "bad Adler-32 or bytes after the stream";
        return false;
    }
    const size_t row = size_t{image.width} * 3;
    // Every row has one filter byte before its pixels: 2x2 needs (6 + 1) * 2 = 14 bytes.
    if (raw.size() != (row + 1) * image.height) {
        why = "the data does not fit the size";
        return false;
    }
    image.pixels.clear();
    for (uint32_t y = 0; y < image.height; ++y) {
        const auto line = raw.begin() + static_cast<std::ptrdiff_t>((row + 1) * y);
        if (*line != 0) {
            why = "a scanline with a filter";
            return false;
        }
        image.pixels.insert(image.pixels.end(), line + 1, line + 1 + static_cast<std::ptrdiff_t>(row));
    }
    return true;
}

}  // namespace tarnel::test
