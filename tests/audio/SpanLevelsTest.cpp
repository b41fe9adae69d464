// A span's levels over a block, as the mixer computes them, against the
// per-sample formulas (Span::level, envelopeValue) they stand in for.
#include "audio/Span.h"
#include "audio/SpanLevels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace tarnel {
namespace {

constexpr double kRate = 48000.0;

FadeSpec fade(double length, bool sCurve, double center, double exponent, double offset = 0.0)
{
    return {length, sCurve, center, exponent, offset};
}

// Runs each shape through spanLevels in consecutive blocks and checks every sample against
// span.level and envelopeValue at the same time. The first breach ends the whole test, so later
// cases do not run.
TEST(SpanLevels, EqualThePerSampleFormulasForEveryShape)
{
    const std::vector<CurvePoint> rising = {{0.0, 0.2, 0.0, true}, {1.5, 1.1, 0.0, false}};
    // The third point is not curved, so 0.9 holds until 1.7 and then jumps to 0.5. The last point
    // is curved but has no successor to bend towards.
    const std::vector<CurvePoint> tensed = {{0.1, 1.0, 0.8, true}, {0.6, 0.3, -0.6, true}, {1.2, 0.9, 0.0, false},
                                            {1.7, 0.5, 0.99, true}, {1.9, 1.0, 0.0, true}};
    const std::vector<CurvePoint> stepped = {{0.3, 0.7, 0.0, false}, {0.9, 1.2, 0.0, false}};
    const std::vector<CurvePoint> panned = {{0.0, -1.0, 0.4, true}, {1.0, 1.0, -0.3, true}, {1.8, 0.0, 0.0, false}};
    struct Case {
        const char* what;
        FadeSpec in, out;
        std::vector<CurvePoint> gain, pan;
    };
    // The span lasts 1.95 s, so fades of 3.0 and 2.5 s overlap throughout and neither runs its
    // full length inside it.
    const Case cases[] = {
        {"linear fades", fade(0.4, false, 1, 1), fade(0.3, false, 1, 1), {}, {}},
        {"S-curves", fade(0.5, true, 1, 1), fade(0.7, true, 1, 1), {}, {}},
        {"S-curves bent by a power curve", fade(0.5, true, 0.5, 2.5), fade(0.4, true, 2, 0.7), rising, {}},
        {"power fades both ways", fade(0.6, false, 0.5, 2.5), fade(0.45, false, 2, 0.4), rising, {}},
        {"offset fades", fade(0.3, true, 1, 1, 0.1), fade(0.3, false, 0.5, 3, -0.05), tensed, panned},
        {"fades longer than the clip", fade(3.0, true, 1, 1), fade(2.5, false, 2, 2), stepped, panned},
        {"a tensed gain and a pan", fade(0.0, false, 1, 1), fade(0.0, false, 1, 1), tensed, panned},
        {"steps", fade(0.2, false, 1, 1), fade(0.2, true, 1, 1), stepped, stepped},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Span span;
        span.start = 0.05;
        span.end = 2.0;
        span.fadeIn = c.in;
        span.fadeOut = c.out;
        span.gain = c.gain;
        span.pan = c.pan;
        // Blocks of odd sizes over the whole span, starting between edges.
        int64_t first = static_cast<int64_t>(std::ceil(span.start * kRate));
        // Exclusive: the range is samples 2400 to 95999, since sample 96000 falls on the span's
        // end at 2.0 s, which no longer belongs to it.
        const int64_t last = static_cast<int64_t>(span.end * kRate);
        int size = 1;
        double worst = 0.0;
        while (first < last) {
            const int count = static_cast<int>(std::min<int64_t>(size, last - first));
            // Copying level gives each output its own storage of count doubles. What ends up in
            // scratch is not checked.
            std::vector<double> level(static_cast<size_t>(count)), pan(level), scratch(level);
            spanLevels(span, first, kRate, count, level.data(), pan.data(), scratch.data());
            for (int i = 0; i < count; ++i) {
                // Taken from the absolute sample number, not summed step by step, so no rounding
                // builds up from block to block.
                const double t = static_cast<double>(first + i) / kRate;
                const double expected = span.level(t);
                // Without pan points 1.0 is expected; with them, the curve's raw value, before any
                // pan law.
                const double expectedPan = span.pan.empty() ? 1.0 : envelopeValue(span.pan, t);
                // The error is relative: an expected 0.5 allows 5e-7. The floor avoids dividing by
                // zero where a fade is silent; there the level may be off by only 1e-15.
                const double error = std::fabs(level[static_cast<size_t>(i)] - expected) / std::max(expected, 1e-9);
                worst = std::max(worst, error);
                ASSERT_LE(error, 1e-6) << "sample " << first + i << ": " << level[static_cast<size_t>(i)] << " vs "
                                       << expected;
                ASSERT_NEAR(pan[static_cast<size_t>(i)], expectedPan, 1e-12) << "sample " << first + i;
            }
            first += count;
            // Sizes run 1, 8, 57, 400, 759, 209 and so on, staying within 1 to 1021, so block
            // borders fall at varying places in fades and curve segments.
            size = size * 7 % 1021 + 1;
        }
        RecordProperty(c.what, std::to_string(worst));
    }
}

// The host mod may send curve points in any order and any numbers: the
// output never turns into NaN or infinity.
TEST(SpanLevels, PointsOutOfOrderOrNotFiniteNeverMakeTheLevelNaN)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::nan("");
    struct Case {
        const char* what;
        std::vector<CurvePoint> gain;
        FadeSpec in;
        bool mute;
    };
    // Odd points alone must not mute the clip, not even an infinite one. Muting is expected where
    // the gain's cube overflows (1e200 cubed is 1e600, beyond a double's 1.8e308) or a fade's
    // length is NaN.
    const Case cases[] = {
        {"points going back", {{1.0, 1.0, 0.5, true}, {0.5, 0.2, 0.0, true}, {0.2, 0.9, 0.3, true}}, {}, false},
        {"two points at one time", {{0.5, 1.0, 0.0, true}, {0.5, 0.2, 0.0, true}, {1.0, 0.8, 0.0, false}}, {}, false},
        {"a point at no time", {{nan, 1.0, 0.0, true}, {0.5, 0.5, 0.0, true}, {1.0, 0.8, 0.0, false}}, {}, false},
        {"an infinite value", {{0.0, inf, 0.0, true}, {1.0, 1.0, 0.0, false}}, {}, false},
        {"a tension that is no number", {{0.0, 1.0, nan, true}, {1.0, 0.5, 0.0, false}}, {}, false},
        {"a gain whose cube overflows", {{0.0, 1e200, 0.0, true}, {1.0, 1.0, 0.0, false}}, {}, true},
        {"a fade that is no number", {}, fade(nan, false, 1, 1), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ClipSpec clip;
        clip.start = 0.0;
        clip.duration = 2.0;
        clip.gain = c.gain;
        clip.fadeIn = c.in;
        // Goes through spanOf because the mute flag checked next is decided there; a Span filled
        // by hand would bypass that.
        const Span span = spanOf(clip);
        EXPECT_EQ(span.mute, c.mute) << spanProblem(clip);
        // 96000 samples are the clip's 2 s at 48 kHz, computed as a single block.
        std::vector<double> level(96000), pan(96000), scratch(96000);
        spanLevels(span, 0, kRate, 96000, level.data(), pan.data(), scratch.data());
        // Muted spans are checked too: their levels must also be finite, not merely ignored.
        for (size_t i = 0; i < level.size(); ++i)
            ASSERT_TRUE(std::isfinite(level[i])) << "sample " << i;
    }
}

}  // namespace
}  // namespace tarnel
