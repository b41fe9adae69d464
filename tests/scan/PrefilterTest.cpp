/*
 * Checks the cheap test that decides from a bundle's files whether it is a candidate, without
 * loading it. Each test lays out a bundle in a temporary directory and compares the reason
 * prefilterReason gives, where an empty one means no candidate. The cases cover where the marker
 * counts, links, file sizes, a FIFO and missing permissions. The search within a single file,
 * fileContains, is tested on its own at the end.
 */
#include "scan/Prefilter.h"

#include "support/OtherUser.h"
#include "support/TempDir.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarnel {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::writeFile;

const std::string kMarker(kAraMarker);

TEST(Prefilter, FindsTheMarkerWhereItCounts)
{
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> files;  // relative to Contents
        const char* reason;
    };
    const std::string binary = "x86_64-linux/X.so";
    // A readable moduleinfo.json settles the answer, so the marker in the binary beside it no
    // longer counts. Otherwise files are searched down to three folders below Contents: a/b/c/file
    // is found, a/b/c/d/file is not. The ELF literal is split because E is a hexadecimal digit and
    // would be read as part of the \x escape.
    const Case cases[] = {
        {"moduleinfo that mentions it", {{"Resources/moduleinfo.json", "{\"Category\": \"" + kMarker + "\"}"}}, "moduleinfo"},
        {"moduleinfo decides alone", {{"Resources/moduleinfo.json", "{}"}, {binary, "\x7f" "ELF" + kMarker}}, ""},
        {"marker in the binary", {{binary, std::string("\0\0", 2) + kMarker + "\0"}}, "marker"},
        {"marker at depth 3", {{"a/b/c/file", kMarker}}, "marker"},
        {"marker at depth 4", {{"a/b/c/d/file", kMarker}}, ""},
        {"signature folder", {{"_CodeSignature/CodeResources", kMarker}}, ""},
        {"cut marker", {{binary, kMarker.substr(0, 21)}}, ""},
        {"no files", {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string bundle = dir / "X.vst3";
        fs::create_directories(bundle + "/Contents");
        for (const auto& [path, text] : c.files)
            writeFile(bundle + "/Contents/" + path, text);
        EXPECT_EQ(prefilterReason(bundle), c.reason);
    }
}

TEST(Prefilter, LinksAndSizes)
{
    TempDir dir;
    writeFile(dir / "outside/file", kMarker);
    const std::string linkedFolder = dir / "A.vst3";
    fs::create_directories(linkedFolder + "/Contents");
    fs::create_directory_symlink(dir / "outside", linkedFolder + "/Contents/Shared");
    EXPECT_EQ(prefilterReason(linkedFolder), "") << "links to folders are not followed";

    const std::string linkedFile = dir / "B.vst3";
    fs::create_directories(linkedFile + "/Contents");
    fs::create_symlink(dir / "outside/file", linkedFile + "/Contents/file");
    EXPECT_EQ(prefilterReason(linkedFile), "marker") << "links to files are";

    // Files of 2^29 bytes or more are not searched (sparse: costs no disk).
    const std::string huge = dir / "C.vst3";
    writeFile(huge + "/Contents/huge.bin", kMarker);
    // Growing the file leaves the marker at its start, so only the size can change the answer:
    // 536870912 bytes are too many, and one byte less is searched again.
    fs::resize_file(huge + "/Contents/huge.bin", uintmax_t(1) << 29);
    EXPECT_EQ(prefilterReason(huge), "");
    fs::resize_file(huge + "/Contents/huge.bin", (uintmax_t(1) << 29) - 1);
    EXPECT_EQ(prefilterReason(huge), "marker");
}

TEST(Prefilter, AFifoIsNeverOpened)
{
    // Opening it would hold the scan until some writer came along.
    TempDir dir;
    const std::string bundle = dir / "F.vst3";
    fs::create_directories(bundle + "/Contents/Resources");
    // The FIFO takes the name that is looked up first, so a check for mere existence would lead
    // straight to opening it.
    ASSERT_EQ(mkfifo((bundle + "/Contents/Resources/moduleinfo.json").c_str(), 0600), 0);
    EXPECT_EQ(prefilterReason(bundle), "");
    EXPECT_FALSE(fileContains(bundle + "/Contents/Resources/moduleinfo.json", ""));
}

TEST(Prefilter, UninspectableBundleIsRejected)
{
    // The marker is there, but whether a moduleinfo.json exists cannot be
    // told, nor can every file be read: the bundle is not a candidate.
    TempDir dir;
    fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    const std::string hidden = dir / "Hidden.vst3";
    writeFile(hidden + "/Contents/x86_64-linux/X.so", kMarker);
    fs::create_directories(hidden + "/Contents/Resources");
    // Without search permission on Resources, a lookup of moduleinfo.json fails with an error
    // rather than with "not found", and the two must not be treated alike.
    fs::permissions(hidden + "/Contents/Resources", fs::perms::none);
    const std::string unreadable = dir / "Unreadable.vst3";
    writeFile(unreadable + "/Contents/x86_64-linux/X.so", kMarker);
    // Execute without read lets paths through Contents be opened but not its entries be listed, so
    // the binary cannot be discovered.
    fs::permissions(unreadable + "/Contents", fs::perms::owner_exec | fs::perms::others_exec);
    const auto check = [&] { return prefilterReason(hidden).empty() && prefilterReason(unreadable).empty(); };
    // Permission bits do not hold root back, so as root the check has to run as another user.
    EXPECT_TRUE(geteuid() == 0 ? test::runAsOtherUser(check) : check());
    // The same bundles, readable, are candidates.
    fs::permissions(hidden + "/Contents/Resources", fs::perms::owner_all);
    // Restoring the permissions and asking again shows that they alone caused the rejection, not
    // the layout of the bundles.
    fs::permissions(unreadable + "/Contents", fs::perms::owner_all);
    EXPECT_EQ(prefilterReason(hidden), "marker");
    EXPECT_EQ(prefilterReason(unreadable), "marker");
}

TEST(FileContains, MatchesAcrossChunkBoundaries)
{
    TempDir dir;
    constexpr size_t kChunk = 1 << 20;
    struct Case {
        size_t size;
        size_t at;  // where the needle starts; npos for nowhere
        bool found;
    };
    // Offsets are chosen around multiples of 1048576. Starting at 1048571, five bytes of the
    // marker lie before the first boundary and the rest behind it, so a search that looks at each
    // chunk alone would miss it. The third case does the same with 21 bytes before the second
    // boundary and a short last chunk.
    const Case cases[] = {
        {3 * kChunk, kChunk - 5, true},         // straddles the first boundary
        {3 * kChunk, 2 * kChunk - 1, true},     // one byte before the second
        {2 * kChunk + 10, 2 * kChunk - 21, true},
        {kChunk, kChunk - kMarker.size(), true},  // at the very end
        {3 * kChunk, std::string::npos, false},
    };
    for (const Case& c : cases) {
        std::string data(c.size, 'A');
        if (c.at != std::string::npos)
            data.replace(c.at, kMarker.size(), kMarker);
        writeFile(dir / "blob", data);
        EXPECT_EQ(fileContains(dir / "blob", kAraMarker), c.found) << c.at;
    }
    // A file that cannot be opened counts as not containing the marker; no exception is expected.
    EXPECT_FALSE(fileContains(dir / "missing", kAraMarker));
}

}  // namespace
}  // namespace tarnel
