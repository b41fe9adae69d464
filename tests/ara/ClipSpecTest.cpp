/*
 * Pins down when two clips count as the same region and which key a clip's modification goes by.
 * The region test changes a copy of one clip, one field at a time, and states for each field
 * whether the copy still matches. The key test compares two clips before and after they share a
 * modification.
 */
#include "ara/ClipSpec.h"

#include <cmath>
#include <functional>
#include <gtest/gtest.h>

namespace tarnel {
namespace {

TEST(ClipSpec, SameRegionComparesFileNameAndTimesOnly)
{
    ClipSpec base;
    base.id = "c1";
    base.path = "/a.wav";
    base.name = "Vox";
    base.start = 1.25;
    base.duration = 2.0;
    base.sourceStart = 0.5;
    base.sourceDuration = 2.0;

    struct Case {
        const char* what;
        std::function<void(ClipSpec&)> change;
        bool same;
    };
    // Times are compared exactly, without a tolerance: nextafter moves start from 1.25 to the very
    // next representable value, and that already makes another region.
    const Case cases[] = {
        {"fade", [](ClipSpec& c) { c.fadeIn.length = 1; }, true},
        {"curve", [](ClipSpec& c) { c.gain.push_back({0, 1, 0, false}); }, true},
        {"lane", [](ClipSpec& c) { c.lane = 2; }, true},
        {"silent", [](ClipSpec& c) { c.silent = true; }, true},
        {"modification", [](ClipSpec& c) { c.modification = "m"; }, true},
        {"origin", [](ClipSpec& c) { c.origin = "o"; }, true},
        {"id", [](ClipSpec& c) { c.id = "c2"; }, true},
        {"path", [](ClipSpec& c) { c.path = "/b.wav"; }, false},
        {"name", [](ClipSpec& c) { c.name = "vox"; }, false},
        {"start by the last bit", [](ClipSpec& c) { c.start = std::nextafter(c.start, 2.0); }, false},
        {"duration", [](ClipSpec& c) { c.duration = 2.5; }, false},
        {"source start", [](ClipSpec& c) { c.sourceStart = 0; }, false},
        {"source duration", [](ClipSpec& c) { c.sourceDuration = 1; }, false},
    };
    for (const Case& c : cases) {
        // A fresh copy for each case, so that a mismatch can come only from the one field changed.
        ClipSpec other = base;
        c.change(other);
        // Asked both ways round, since the answer must not depend on which clip is asked.
        EXPECT_EQ(base.sameRegion(other), c.same) << c.what;
        EXPECT_EQ(other.sameRegion(base), c.same) << c.what;
    }
}

TEST(ClipSpec, ModificationKeyFallsBackToTheId)
{
    ClipSpec a, b;
    a.id = "a";
    b.id = "b";
    EXPECT_EQ(a.modificationKey(), "a");
    EXPECT_NE(a.modificationKey(), b.modificationKey());
    // The ids still differ here, so equal keys show that a set modification takes precedence over
    // the id.
    a.modification = b.modification = "shared";
    EXPECT_EQ(a.modificationKey(), b.modificationKey());
}

}  // namespace
}  // namespace tarnel
