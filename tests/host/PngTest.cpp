// PNG files through cairo: what is written reads back pixel for pixel, is a
// real PNG, and a bad picture or place is refused without touching anything.
#include <gtest/gtest.h>

#include "support/TempDir.h"
#include "tarnel-host/Png.h"

namespace tarnel::host {
namespace {

TEST(Png, PicturesReadBackPixelForPixel)
{
    // 100x500 makes 50000 pixels, so the high byte of the counter is used too; a row of 333 pixels
    // is 999 bytes, which is not a multiple of four.
    const struct {
        uint32_t width, height;
    } sizes[] = {{1, 1}, {2, 1}, {100, 500}, {333, 7}};
    test::TempDir dir;
    for (const auto& size : sizes) {
        SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
        RgbImage image{size.width, size.height, {}};
        // The bytes follow the pixel's index, so swapped channels or shifted rows show up: pixel
        // 300 gets 44, 1 and 52 (2100 modulo 256).
        for (uint32_t i = 0; i < image.width * image.height; ++i)
            image.pixels.insert(image.pixels.end(), {uint8_t(i), uint8_t(i >> 8), uint8_t(i * 7)});
        std::string error;
        ASSERT_TRUE(writePngFile(dir / "p.png", image, error)) << error;
        EXPECT_EQ(test::readFile(dir / "p.png").substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
        RgbImage read;
        ASSERT_TRUE(readPngFile(dir / "p.png", read, error)) << error;
        EXPECT_EQ(read.width, image.width);
        EXPECT_EQ(read.height, image.height);
        EXPECT_EQ(read.pixels, image.pixels);
    }
}

TEST(Png, RefusesWhatDoesNotAddUpAndKeepsWhatWasThere)
{
    test::TempDir dir;
    // The text is no PNG on purpose: it shows that a refused write left the file alone, and later
    // serves as bad input for the reader.
    test::writeFile(dir / "old.png", "earlier");
    const struct {
        const char* what;
        // A 2x2 picture needs 12 bytes, so 11 is one short.
        RgbImage image;
    } bad[] = {{"empty", RgbImage{}}, {"pixels short of the size", RgbImage{2, 2, std::vector<uint8_t>(11)}}};
    for (const auto& c : bad) {
        SCOPED_TRACE(c.what);
        std::string error;
        EXPECT_FALSE(writePngFile(dir / "old.png", c.image, error));
        EXPECT_NE(error.find("cannot write"), std::string::npos) << error;
        EXPECT_EQ(test::readFile(dir / "old.png"), "earlier");
    }
    std::string error;
    // The picture itself adds up here, so only the missing folder can be the reason.
    EXPECT_FALSE(writePngFile(dir / "no/such/folder/x.png", RgbImage{1, 1, {1, 2, 3}}, error));
    EXPECT_NE(error.find("cannot create"), std::string::npos) << error;

    RgbImage read;
    EXPECT_FALSE(readPngFile(dir / "old.png", read, error));
    EXPECT_NE(error.find("no PNG file"), std::string::npos) << error;
    EXPECT_FALSE(readPngFile(dir / "missing.png", read, error));
}

}  // namespace
}  // namespace tarnel::host
