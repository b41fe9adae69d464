// The track's clips as the bridge plays them, on their own.
#include "bridge/ClipPlayer.h"

#include "common/Log.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace tarnel {
namespace {

// A clip whose level is no number plays silent, and the log says so once,
// however often the host mod sends it; the input still passes around it.
TEST(ClipPlayer, AClipWhoseLevelIsNoNumberPlaysSilentAndIsSaidOnce)
{
    test::TempDir dir;
    setLogFile(dir / "bridge.log");
    ClipPlayer player;
    player.prepare(48000.0, 480, 0);
    ClipSpec loud;
    loud.id = "c1";
    loud.path = "/a.wav";
    loud.start = 0.005;
    loud.duration = 0.002;
    loud.gain = {{0.0, 1e200, 0.0, false}};
    for (int i = 0; i < 3; ++i) {
        player.setSnapshot({loud}, true);
        player.play(1);
    }
    // The lane renders the clip, and nothing outside it.
    std::vector<float> input(480, 0.25f), left(480, 0.0f), right(480, 0.0f);
    std::fill(left.begin() + 240, left.begin() + 336, 0.5f);
    std::fill(right.begin() + 240, right.begin() + 336, 0.5f);
    const float* in[] = {input.data(), input.data()};
    float* lane[] = {left.data(), right.data()};
    float* const* sources[] = {lane};
    player.pushInput(in, 2, 480);
    player.mix(sources, 1, 2, 480, 0.0, true);
    EXPECT_EQ(left[100], 0.25f) << "before the clip: the input";
    EXPECT_EQ(left[300], 0.0f) << "inside the clip: silence";
    setLogFile("");
    const auto lines = test::logMessages(dir / "bridge.log");
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) {
                                return line.starts_with("mixer: clip c1 plays silent: its gain ") &&
                                       line.ends_with(" cubed is no finite number");
                            }),
              1)
        << test::readFile(dir / "bridge.log");
}

}  // namespace
}  // namespace tarnel
