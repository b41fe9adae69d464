#include "tarnel-host/Png.h"

#include "common/TextFile.h"

#include <algorithm>
#include <array>

namespace tarnel::host {

namespace {

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
constexpr uint8_t kColorTypeRgb = 2;
// A stored deflate block carries at most this many bytes (its LEN is 16 bits).
constexpr size_t kMaxStoredBlock = 65535;

std::array<uint32_t, 256> makeCrcTable()
{
    std::array<uint32_t, 256> table{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}

void putBigEndian(std::vector<uint8_t>& out, uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<uint8_t>(value >> shift));
}

void putLittleEndian16(std::vector<uint8_t>& out, uint16_t value)
{
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

// Length, type, data and the CRC over type and data.
void putChunk(std::vector<uint8_t>& out, const char (&type)[5], const std::vector<uint8_t>& data)
{
    putBigEndian(out, static_cast<uint32_t>(data.size()));
    const size_t typeAt = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    putBigEndian(out, crc32(out.data() + typeAt, out.size() - typeAt));
}

// The zlib stream (RFC 1950) of `raw` in stored deflate blocks (RFC 1951, BTYPE 00).
std::vector<uint8_t> storedZlib(const std::vector<uint8_t>& raw)
{
    std::vector<uint8_t> out;
    out.reserve(raw.size() + raw.size() / kMaxStoredBlock * 5 + 16);
    // CMF: deflate with a 32 KiB window; FLG: no dictionary, check bits making CMF*256+FLG a multiple of 31.
    out.push_back(0x78);
    out.push_back(0x01);
    size_t offset = 0;
    do {
        const size_t length = std::min(raw.size() - offset, kMaxStoredBlock);
        const bool final = offset + length == raw.size();
        // BFINAL and BTYPE take the low three bits; a stored block then starts on the next byte.
        out.push_back(final ? 1 : 0);
        putLittleEndian16(out, static_cast<uint16_t>(length));
        putLittleEndian16(out, static_cast<uint16_t>(~length));
        out.insert(out.end(), raw.begin() + static_cast<std::ptrdiff_t>(offset),
                   raw.begin() + static_cast<std::ptrdiff_t>(offset + length));
        offset += length;
    } while (offset < raw.size());
    putBigEndian(out, adler32(raw.data(), raw.size()));
    return out;
}

}  // namespace

uint32_t crc32(const uint8_t* data, size_t size, uint32_t crc)
{
    static const std::array<uint32_t, 256> table = makeCrcTable();
    uint32_t c = crc ^ 0xffffffffu;
    for (size_t i = 0; i < size; ++i)
        c = table[(c ^ data[i]) & 0xff] ^ (c >> 8);
    return c ^ 0xffffffffu;
}

uint32_t adler32(const uint8_t* data, size_t size, uint32_t adler)
{
    constexpr uint32_t kBase = 65521;
    // 5552 bytes is the most that can be summed before the 32-bit sums could overflow.
    constexpr size_t kRun = 5552;
    uint32_t a = adler & 0xffff;
    uint32_t b = adler >> 16;
    while (size > 0) {
        const size_t run = std::min(size, kRun);
        for (size_t i = 0; i < run; ++i) {
            a += data[i];
            b += a;
        }
        a %= kBase;
        b %= kBase;
        data += run;
        size -= run;
    }
    return (b << 16) | a;
}

std::vector<uint8_t> encodePng(const RgbImage& image)
{
    const uint64_t rowBytes = uint64_t{image.width} * 3;
    // PNG allows up to 2^31 - 1 in either direction; the vector must hold it all anyway.
    if (image.width == 0 || image.height == 0 || image.width > 0x7fffffffu || image.height > 0x7fffffffu ||
        image.pixels.size() != rowBytes * image.height)
        return {};

    std::vector<uint8_t> header;
    putBigEndian(header, image.width);
    putBigEndian(header, image.height);
    header.insert(header.end(), {8, kColorTypeRgb, 0, 0, 0});  // bit depth, colour type, deflate, filter set 0, no interlace

    // Every scanline starts with its filter type; 0 leaves the bytes as they are.
    std::vector<uint8_t> raw;
    raw.reserve((rowBytes + 1) * image.height);
    for (uint32_t y = 0; y < image.height; ++y) {
        raw.push_back(0);
        const auto row = image.pixels.begin() + static_cast<std::ptrdiff_t>(rowBytes * y);
        raw.insert(raw.end(), row, row + static_cast<std::ptrdiff_t>(rowBytes));
    }

    std::vector<uint8_t> png(std::begin(kSignature), std::end(kSignature));
    putChunk(png, "IHDR", header);
    putChunk(png, "IDAT", storedZlib(raw));
    putChunk(png, "IEND", {});
    return png;
}

bool writePngFile(const std::string& path, const RgbImage& image, std::string& error)
{
    const std::vector<uint8_t> png = encodePng(image);
    if (png.empty()) {
        error = "cannot write " + path + ": the picture is empty";
        return false;
    }
    std::string why;
    if (!writeTextFile(path, std::string_view(reinterpret_cast<const char*>(png.data()), png.size()), why)) {
        error = "cannot create " + path + ": " + why;
        return false;
    }
    return true;
}

}  // namespace tarnel::host
