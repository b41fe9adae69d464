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
    using Kind = ScanCommand::Kind;
    struct Case {
        Args args;
        Kind kind;
        std::string catalog;
        bool force;
        Args folders;
        std::string error;
    };
    const std::string defaultCatalog = catalogPath();
    const Args defaultFolders = defaultVst3Folders(homeDir());
    const std::string cwd = std::filesystem::current_path().string() + "/";
    const Case cases[] = {
        {{}, Kind::Scan, defaultCatalog, false, defaultFolders, ""},
        {{"--force"}, Kind::Scan, defaultCatalog, true, defaultFolders, ""},
        {{"--out", "/one.json", "/x", "--out", "two.json", "/y/"}, Kind::Scan, "two.json", false, {"/x", "/y/"}, ""},
        {{"--out=/c.json", "VST3"}, Kind::Scan, "/c.json", false, {cwd + "VST3"}, ""},
        {{"/x", "--force", "--out", "--force"}, Kind::Scan, "--force", true, {"/x"}, ""},
        {{"../up/./VST3"}, Kind::Scan, defaultCatalog, false, {cwd + "../up/./VST3"}, ""},  // links stay as given
        {{"--", "--help", "-x"}, Kind::Scan, defaultCatalog, false, {cwd + "--help", cwd + "-x"}, ""},
        {{"/x", "--help", "--bogus"}, Kind::Help, defaultCatalog, false, {"/x"}, ""},
        {{"-h"}, Kind::Help, defaultCatalog, false, {}, ""},
        {{"--version"}, Kind::Version, defaultCatalog, false, {}, ""},
        // Never a folder named like an option.
        {{"--helpx"}, Kind::Error, defaultCatalog, false, {}, "unknown option '--helpx'"},
        {{"-f"}, Kind::Error, defaultCatalog, false, {}, "unknown option '-f'"},
        {{"--probe"}, Kind::Error, defaultCatalog, false, {}, "unknown option '--probe'"},
        {{"/a", "--out"}, Kind::Error, defaultCatalog, false, {"/a"}, "--out needs a path"},
        {{"--out="}, Kind::Error, defaultCatalog, false, {}, "--out needs a path"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const ScanCommand command = parseCommandLine(c.args);
        EXPECT_EQ(command.kind, c.kind);
        EXPECT_EQ(command.error, c.error);
        if (c.kind != Kind::Scan)
            continue;
        EXPECT_EQ(command.options.catalogPath, c.catalog);
        EXPECT_EQ(command.defaultCatalog, c.catalog == defaultCatalog);
        EXPECT_EQ(command.options.force, c.force);
        EXPECT_EQ(command.options.folders, c.folders);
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
