#include "scan/BundleList.h"

#include "support/TempDir.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>

namespace tarnel {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

std::vector<std::string> sorted(std::vector<std::string> list)
{
    std::sort(list.begin(), list.end());
    return list;
}

TEST(BundleList, FindsBundlesWhereTheyMayBe)
{
    TempDir dir;
    const std::string root = dir / "VST3";
    for (const char* folder : {"A.vst3/Contents", "A.vst3/Inner.vst3", "Vendor/B.vst3", "Vendor/Sub/C.vst3",
                               "Foo.component/D.vst3", "Tools.old/E.vst3", "Lower.VST3", "Elsewhere/F.vst3"})
        fs::create_directories(root + "/" + folder);
    test::writeFile(root + "/file.vst3", "not a folder");
    fs::create_directory_symlink(root + "/Elsewhere/F.vst3", root + "/Linked.vst3");
    fs::create_directory_symlink(root + "/Vendor", root + "/Alias");  // a second way in is listed again
    fs::create_directory_symlink("..", root + "/Vendor/Sub/Up");     // a cycle
    fs::create_directory_symlink(root, root + "/Vendor/Root");        // another one

    const std::vector<std::string> expected = {
        root + "/A.vst3",         root + "/Alias/B.vst3",     root + "/Alias/Sub/C.vst3",
        root + "/Elsewhere/F.vst3", root + "/Linked.vst3",    root + "/Vendor/B.vst3",
        root + "/Vendor/Sub/C.vst3",
    };
    EXPECT_EQ(sorted(listBundles(root)), expected);
}

TEST(BundleList, UnreadableFoldersYieldNothing)
{
    TempDir dir;
    EXPECT_TRUE(listBundles(dir / "missing").empty());
    test::writeFile(dir / "plain-file", "x");
    EXPECT_TRUE(listBundles(dir / "plain-file").empty());

    if (geteuid() == 0)
        GTEST_SKIP() << "access rights do not stop root";
    fs::create_directories(dir / "Locked/G.vst3");
    fs::permissions(dir / "Locked", fs::perms::none);
    EXPECT_TRUE(listBundles(dir / "Locked").empty());
}

}  // namespace
}  // namespace tarnel
