#include "scan/CommandLine.h"

#include "common/RuntimePaths.h"
#include "platform/Vst3Folders.h"

#include "scan/Progress.h"

#include <cstdio>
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
        {{"--list", "--out", "/c.json"}, Kind::List, "/c.json", false, defaultFolders, ""},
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
        if (c.kind != Kind::Scan && c.kind != Kind::List)
            continue;
        EXPECT_EQ(command.options.catalogPath, c.catalog);
        EXPECT_EQ(command.defaultCatalog, c.catalog == defaultCatalog);
        EXPECT_EQ(command.options.force, c.force);
        EXPECT_EQ(command.options.folders, c.folders);
    }
}

// On a terminal the progress line is rewritten in place and wiped; anywhere
// else nothing of it is printed.
TEST(Progress, RewritesOneLineOnlyOnATerminal)
{
    for (const bool terminal : {true, false}) {
        std::FILE* file = std::tmpfile();
        ASSERT_NE(file, nullptr);
        {
            Progress progress(file, terminal);
            progress.show("probing 1/2: A.vst3");
            progress.show("probing 2/2: B.vst3");
            progress.clear();
            std::fputs("ara B.vst3\n", file);
            progress.show("probing 2/2: B.vst3");
        }  // wiped when it goes
        std::rewind(file);
        std::string text;
        for (int c; (c = std::fgetc(file)) != EOF;)
            text += static_cast<char>(c);
        std::fclose(file);
        EXPECT_EQ(text, terminal ? "\rprobing 1/2: A.vst3\033[K\rprobing 2/2: B.vst3\033[K\r\033[Kara B.vst3\n"
                                   "\rprobing 2/2: B.vst3\033[K\r\033[K"
                                 : "ara B.vst3\n");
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
