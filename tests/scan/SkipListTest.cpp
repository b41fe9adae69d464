/*
 * Checks the skip list file in both directions: hand-written lines are parsed into a list, and a
 * list is written, compared byte for byte and read again. Each record is a path, a number and an
 * optional reason, separated by tabs, one to a line.
 */
#include "scan/SkipList.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace tarnel {
namespace {

using test::TempDir;

TEST(SkipList, ReadsWhatItCanAndIgnoresTheRest)
{
    TempDir dir;
    test::writeFile(dir / "plugins.json.skip",
                    "/a/A.vst3\t1700000000\n"
                    "no tab here\n"
                    "/b/Tab\tIn Name.vst3\t42\n"
                    "/c/C.vst3\t   17\n"
                    "/d/D.vst3\tsoon\n"
                    "/e/E.vst3\t-3\n"
                    "/g/G.vst3\t5\tplug-in has no ARA main factory\n"
                    "/h/Tab\t7.vst3\t8\t\n"
                    "\n"
                    "/f/F.vst3\t99");  // last line without newline
    // Tabs inside a path survive, and a number that cannot be read, such as soon, becomes 0 rather
    // than costing the entry.
    const SkipList expected = {
        {"/a/A.vst3", {1700000000, ""}}, {"/b/Tab\tIn Name.vst3", {42, ""}}, {"/c/C.vst3", {17, ""}},
        {"/d/D.vst3", {0, ""}},          {"/e/E.vst3", {-3, ""}},            {"/f/F.vst3", {99, ""}},
        {"/g/G.vst3", {5, "plug-in has no ARA main factory"}},                {"/h/Tab\t7.vst3", {8, ""}},
    };
    EXPECT_EQ(readSkipList(dir / "plugins.json.skip"), expected);
    EXPECT_TRUE(readSkipList(dir / "missing.skip").empty());
}

TEST(SkipList, WritesInByteOrderAndReadsBack)
{
    TempDir dir;
    SkipList list = {{"/x/b.vst3", {2, "no answer"}}, {"/x/B.vst3", {1, ""}}, {"/x/\xC3\xA4.vst3", {3, "a\tb\nc"}}};
    ASSERT_TRUE(writeSkipList(dir / "s", list));
    EXPECT_EQ(test::readFile(dir / "s"), "/x/B.vst3\t1\t\n/x/b.vst3\t2\tno answer\n/x/\xC3\xA4.vst3\t3\ta b c\n");
    // Writing turned the reason's tab and line feed into spaces, which keeps the record on one
    // line.
    list["/x/\xC3\xA4.vst3"].reason = "a b c";
    EXPECT_EQ(readSkipList(dir / "s"), list);
    EXPECT_FALSE(writeSkipList(dir / "missing/s", list));
}

}  // namespace
}  // namespace tarnel
