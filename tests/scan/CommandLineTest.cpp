#include "scan/CommandLine.h"

#include "common/RuntimePaths.h"
#include "platform/Vst3Folders.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace tarnel {
namespace {

TEST(CommandLine, ReadsOptionsLeftToRight)
{
    using Args = std::vector<std::string>;
    struct Case {
        Args args;
        std::string catalog;
        bool force;
        Args folders;
    };
    const std::string defaultCatalog = catalogPath();
    const Args defaultFolders = defaultVst3Folders(homeDir());
    const std::string cwd = std::filesystem::current_path().string() + "/";
    const Case cases[] = {
        {{}, defaultCatalog, false, defaultFolders},
        {{"--force"}, defaultCatalog, true, defaultFolders},
        {{"--out"}, defaultCatalog, false, {cwd + "--out"}},
        {{"/a", "--out"}, defaultCatalog, false, {"/a", cwd + "--out"}},
        {{"--out", "/one.json", "/x", "--out", "two.json", "/y/"}, "two.json", false, {"/x", "/y/"}},
        {{"/x", "--force", "--out", "--force"}, "--force", true, {"/x"}},
        {{"--probe"}, defaultCatalog, false, {cwd + "--probe"}},
        {{"../up/./VST3"}, defaultCatalog, false, {cwd + "../up/./VST3"}},  // links stay as given
    };
    for (const Case& c : cases) {
        const ScanOptions options = parseCommandLine(c.args);
        EXPECT_EQ(options.catalogPath, c.catalog);
        EXPECT_EQ(options.force, c.force);
        EXPECT_EQ(options.folders, c.folders);
    }
}

TEST(CommandLine, ProbeModeNeedsABundle)
{
    EXPECT_TRUE(isProbeCommand({"--probe", "/p/X.vst3"}));
    EXPECT_TRUE(isProbeCommand({"--probe", "/p/X.vst3", "extra"}));
    EXPECT_FALSE(isProbeCommand({"--probe"}));
    EXPECT_FALSE(isProbeCommand({"/p", "--probe", "/p/X.vst3"}));
}

TEST(CommandLine, DefaultFoldersAreTheLinuxVst3Folders)
{
    EXPECT_EQ(defaultVst3Folders("/home/ada"),
              (std::vector<std::string>{"/home/ada/.vst3", "/usr/lib/vst3", "/usr/local/lib/vst3"}));
}

}  // namespace
}  // namespace tarnel
