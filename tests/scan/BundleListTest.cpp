/*
 * Builds folder trees in a temporary directory and compares what listBundles returns with the
 * exact paths expected. The trees mix bundles with links, cycles, plain files and folders that
 * cannot be read.
 */
#include "scan/BundleList.h"

#include "support/OtherUser.h"
#include "support/TempDir.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>

namespace tarnel {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// Makes the comparison independent of directory order, which the file system does not promise; the
// expected list has to be written in the same byte order.
std::vector<std::string> sorted(std::vector<std::string> list)
{
    std::sort(list.begin(), list.end());
    return list;
}

TEST(BundleList, FindsBundlesWhereTheyMayBe)
{
    TempDir dir;
    const std::string root = dir / "VST3";
    // Inner.vst3 lies inside a bundle, D and E lie below folders with a dot in their names, and
    // VST3 in capitals is no bundle suffix: none of these is expected.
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

    fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    fs::create_directories(dir / "Open/Vendor/G.vst3");
    fs::create_directories(dir / "Open/H.vst3");
    fs::permissions(dir / "Open/Vendor", fs::perms::none);
    const std::string open = dir / "Open";
    const auto check = [&open] { return listBundles(open) == std::vector<std::string>{open + "/H.vst3"}; };
    // Root passes permission checks, so as root the check runs as another user; that user needs
    // the execute bits set on the temporary directory above.
    EXPECT_TRUE(geteuid() == 0 ? test::runAsOtherUser(check) : check());
}

}  // namespace
}  // namespace tarnel
