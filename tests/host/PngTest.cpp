// The PNG writer of the editor screenshots: the checksums against their
// published check values, and files read back block by block.
#include <gtest/gtest.h>

#include <cstring>

#include "host/StoredPng.h"
#include "support/TempDir.h"
#include "tarnel-host/Png.h"

namespace tarnel::host {
namespace {

const uint8_t* bytes(const char* text) { return reinterpret_cast<const uint8_t*>(text); }

TEST(Png, ChecksumsMatchTheirCheckValues)
{
    // The check values of CRC-32 (ISO 3309) and Adler-32 (RFC 1950).
    EXPECT_EQ(crc32(bytes("123456789"), 9), 0xcbf43926u);
    EXPECT_EQ(crc32(bytes(""), 0), 0u);
    EXPECT_EQ(adler32(bytes("Wikipedia"), 9), 0x11e60398u);
    EXPECT_EQ(adler32(bytes(""), 0), 1u);
    // Continuing a checksum equals taking it over everything at once.
    EXPECT_EQ(crc32(bytes("6789"), 4, crc32(bytes("12345"), 5)), 0xcbf43926u);
    EXPECT_EQ(adler32(bytes("pedia"), 5, adler32(bytes("Wiki"), 4)), 0x11e60398u);
    // Long runs of 0xff push Adler's sums furthest before they are reduced.
    const std::vector<uint8_t> ones(100000, 0xff);
    uint32_t a = 1;
    uint32_t b = 0;
    for (uint8_t byte : ones) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    EXPECT_EQ(adler32(ones.data(), ones.size()), (b << 16) | a);
}

TEST(Png, ASmallPictureHasTheKnownBytes)
{
    RgbImage image{2, 1, {255, 0, 0, 0, 0, 255}};
    const std::vector<uint8_t> png = encodePng(image);
    const std::vector<uint8_t> expected = {
        0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n',
        0, 0, 0, 13, 'I', 'H', 'D', 'R', 0, 0, 0, 2, 0, 0, 0, 1, 8, 2, 0, 0, 0,
        0x7b, 0x40, 0xe8, 0xdd,
        // zlib header, one final stored block of 7 bytes (filter byte and two pixels), Adler-32
        0, 0, 0, 18, 'I', 'D', 'A', 'T', 0x78, 0x01, 0x01, 0x07, 0x00, 0xf8, 0xff,
        0x00, 0xff, 0x00, 0x00, 0x00, 0x00, 0xff, 0x07, 0x00, 0x01, 0xff,
        0x55, 0x36, 0xba, 0xc7,
        0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xae, 0x42, 0x60, 0x82};
    EXPECT_EQ(png, expected);
}

TEST(Png, LargePicturesSpanSeveralStoredBlocksAndReadBack)
{
    // 500 rows of 301 bytes: two full blocks of 65535 bytes and a final one.
    RgbImage image{100, 500, {}};
    for (uint32_t i = 0; i < image.width * image.height; ++i)
        image.pixels.insert(image.pixels.end(), {uint8_t(i), uint8_t(i >> 8), uint8_t(i * 7)});
    test::TempDir dir;
    std::string error;
    ASSERT_TRUE(writePngFile(dir / "big.png", image, error)) << error;
    const std::string text = test::readFile(dir / "big.png");
    const std::vector<uint8_t> file(text.begin(), text.end());
    EXPECT_EQ(file, encodePng(image));

    RgbImage read;
    std::string why;
    ASSERT_TRUE(test::decodeStoredPng(file, read, why)) << why;
    EXPECT_EQ(read.width, 100u);
    EXPECT_EQ(read.height, 500u);
    EXPECT_EQ(read.pixels, image.pixels);
    // The blocks: two that are not final, then the last.
    std::vector<test::PngChunk> chunks;
    ASSERT_TRUE(test::readChunks(file, chunks, why)) << why;
    const std::vector<uint8_t>& stream = chunks[1].data;
    EXPECT_EQ(stream[2], 0);
    EXPECT_EQ(stream[2 + 5 + 65535], 0);
    EXPECT_EQ(stream[2 + 2 * (5 + 65535)], 1);
}

TEST(Png, RefusesPicturesThatDoNotAddUp)
{
    EXPECT_TRUE(encodePng(RgbImage{}).empty());
    EXPECT_TRUE(encodePng(RgbImage{2, 2, std::vector<uint8_t>(11)}).empty());
    test::TempDir dir;
    std::string error;
    EXPECT_FALSE(writePngFile(dir / "no/such/folder/x.png", RgbImage{1, 1, {1, 2, 3}}, error));
    EXPECT_NE(error.find("cannot create"), std::string::npos) << error;
}

}  // namespace
}  // namespace tarnel::host
