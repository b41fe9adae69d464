// The session picture: clips where their times are, on their lanes, and the
// output's waveform where there was sound.
#include <gtest/gtest.h>

#include <cmath>

#include "support/TempDir.h"
#include "tarnel-host/Picture.h"
#include "tarnel-host/Png.h"

namespace tarnel::host {
namespace {

// The picture's time axis: 150 px of names on the left, 40 px kept on the right, 1400 px in all.
double xOf(double t, double seconds) { return 150.0 + t / seconds * (1400.0 - 150.0 - 40.0); }

struct Rgb {
    int r, g, b;
};

Rgb at(const RgbImage& image, uint32_t x, uint32_t y)
{
    const uint8_t* p = &image.pixels[(size_t{y} * image.width + x) * 3];
    return {p[0], p[1], p[2]};
}

bool near(Rgb a, Rgb b) { return std::abs(a.r - b.r) <= 3 && std::abs(a.g - b.g) <= 3 && std::abs(a.b - b.b) <= 3; }

// The columns (first, last) holding pixels of `colour` in rows [top, bottom); {-1, -1} for none.
std::pair<int, int> columnsOf(const RgbImage& image, Rgb colour, uint32_t top, uint32_t bottom)
{
    int first = -1, last = -1;
    for (uint32_t y = top; y < bottom; ++y)
        for (uint32_t x = 0; x < image.width; ++x)
            if (near(at(image, x, y), colour)) {
                first = first < 0 ? static_cast<int>(x) : std::min(first, static_cast<int>(x));
                last = std::max(last, static_cast<int>(x));
            }
    return {first, last};
}

// The rows holding pixels of `colour`.
std::pair<int, int> rowsOf(const RgbImage& image, Rgb colour)
{
    int first = -1, last = -1;
    for (uint32_t y = 0; y < image.height; ++y)
        for (uint32_t x = 0; x < image.width; ++x)
            if (near(at(image, x, y), colour)) {
                if (first < 0)
                    first = static_cast<int>(y);
                last = static_cast<int>(y);
                break;
            }
    return {first, last};
}

TEST(Picture, ClipsSitOnTheirLanesAtTheirTimesAboveTheSoundTheTrackMade)
{
    // A 4 s session: two overlapping clips (two lanes); sound for the first 2 s only.
    const double seconds = 4.0;
    ClipSpec first;
    first.id = "first";
    first.start = 1.0;
    first.duration = 1.0;
    ClipSpec second = first;
    second.id = "second";
    second.start = 1.5;
    second.duration = 2.0;
    AudioData output;
    output.sampleRate = 1000.0;
    output.channels.assign(2, std::vector<float>(4000, 0.0f));
    for (size_t i = 0; i < 2000; ++i)
        output.channels[0][i] = 0.8f * static_cast<float>(std::sin(i * 0.3));

    test::TempDir dir;
    std::string error;
    ASSERT_TRUE(drawSessionPicture(dir / "s.png", "a session", {{"Drums", {first, second}, &output, {}}}, {}, seconds, error))
        << error;
    RgbImage image;
    ASSERT_TRUE(readPngFile(dir / "s.png", image, error)) << error;
    EXPECT_EQ(image.width, 1400u);

    // The clip boxes: the first track's colour at a quarter over white.
    const Rgb fill = {204, 220, 242};
    const auto [top, bottom] = rowsOf(image, fill);
    ASSERT_GE(top, 0) << "no clip drawn";
    // Two lanes, one above the other: the upper clip ends where the lower goes on.
    const uint32_t upper = static_cast<uint32_t>(top) + 6, lower = static_cast<uint32_t>(bottom) - 6;
    const auto [upperFirst, upperLast] = columnsOf(image, fill, upper, upper + 1);
    const auto [lowerFirst, lowerLast] = columnsOf(image, fill, lower, lower + 1);
    EXPECT_NEAR(upperFirst, xOf(1.0, seconds), 2.0);
    EXPECT_NEAR(upperLast, xOf(2.0, seconds), 2.0);
    EXPECT_NEAR(lowerFirst, xOf(1.5, seconds), 2.0);
    EXPECT_NEAR(lowerLast, xOf(3.5, seconds), 2.0);

    // The waveform, below the clips, where there was sound and nowhere else.
    const Rgb wave = {36, 80, 143};
    const auto [waveTop, waveBottom] = rowsOf(image, wave);
    ASSERT_GT(waveTop, bottom) << "the waveform is not below the clips";
    const auto [waveFirst, waveLast] = columnsOf(image, wave, static_cast<uint32_t>(waveTop),
                                                 static_cast<uint32_t>(waveBottom) + 1);
    EXPECT_NEAR(waveFirst, xOf(0.0, seconds), 2.0);
    EXPECT_NEAR(waveLast, xOf(2.0, seconds), 2.0);
}

TEST(Picture, ASessionWithoutLengthOrPlaceIsRefused)
{
    test::TempDir dir;
    std::string error;
    EXPECT_FALSE(drawSessionPicture(dir / "s.png", "t", {}, {}, 0.0, error));
    EXPECT_NE(error.find("no length"), std::string::npos) << error;
    EXPECT_FALSE(drawSessionPicture(dir / "missing/s.png", "t", {{"A", {}, nullptr, {}}}, {}, 1.0, error));
    EXPECT_NE(error.find("cannot create"), std::string::npos) << error;
}

}  // namespace
}  // namespace tarnel::host
