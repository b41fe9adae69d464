/*
 * Checks that C and C++ agree on the size and alignment of the listed CLAP structs.
 */
#include "ClapStructs.h"
#include "clap/clap.h"

#include <gtest/gtest.h>
#include <vector>

extern "C" const size_t tarnelClapLayoutC[];

namespace tarnel {
namespace {

TEST(SdkLayout, ClapStructsAreLaidOutAlikeInCAndCpp)
{
    struct Layout {
        const char* name;
        size_t size;
        size_t alignment;
    };
#define TARNEL_LAYOUT(type) {#type, sizeof(type), alignof(type)},
    const std::vector<Layout> cpp = {TARNEL_CLAP_STRUCTS(TARNEL_LAYOUT)};
#undef TARNEL_LAYOUT
    for (size_t i = 0; i < cpp.size(); ++i) {
        // Two slots per struct: the one at index 3 has its size in slot 6 and its alignment in
        // slot 7.
        EXPECT_EQ(tarnelClapLayoutC[2 * i], cpp[i].size) << cpp[i].name;
        EXPECT_EQ(tarnelClapLayoutC[2 * i + 1], cpp[i].alignment) << cpp[i].name;
    }
    EXPECT_EQ(tarnelClapLayoutC[2 * cpp.size()], 0u);
}

}  // namespace
}  // namespace tarnel
