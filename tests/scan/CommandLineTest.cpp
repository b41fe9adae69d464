/*
 * Feeds argument lists to parseCommandLine and compares the command that comes out, row by row
 * from one table. Expected defaults come from the same path functions the program offers, so the
 * rows hold for whatever home and working directory the test runs in. Further tests cover the
 * probe command, the standard folders and the exact bytes Progress writes to a file.
 */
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
    // The isolation member has a default so that rows without isolation options can leave it out.
    struct Case {
        Args args;
        Kind kind;
        std::string catalog;
        bool force;
        Args folders;
        std::string error;
        std::vector<IsolationChange> isolation = {};
    };
    // An expected change holds the text as typed and the absolute bundle path made from it, since
    // at this point nothing tells whether a name, an id or a path was meant.
    const auto isolate = [](std::string name, std::string path) {
        return IsolationChange{std::move(name), std::move(path), Isolation::Process};
    };
    const auto noIsolate = [](std::string name, std::string path) {
        return IsolationChange{std::move(name), std::move(path), Isolation::InProcess};
    };
    const std::string defaultCatalog = catalogPath();
    const Args defaultFolders = defaultVst3Folders(homeDir());
    const std::string cwd = std::filesystem::current_path().string() + "/";
    // Some rows pin down how arguments interact. A later --out replaces an earlier one, and it
    // takes the next argument whatever that looks like, so "--out --force" names a catalog called
    // --force. After "--" everything is a folder. Arguments behind --help cannot turn it into an
    // error, and --help wins even over a folder given with --isolate. Folders become absolute but
    // keep their dots and trailing slash, while an isolation path loses its trailing slashes.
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
        // A name, an id or a bundle path, each also taken as the bundle path
        // the scanner would have written for it.
        {{"--isolate", "Fixture Gain", "--no-isolate=com.x.y", "--out", "/c.json", "--isolate", "/p/G.vst3//"},
         Kind::Isolate, "/c.json", false, defaultFolders, "",
         {isolate("Fixture Gain", cwd + "Fixture Gain"), noIsolate("com.x.y", cwd + "com.x.y"),
          isolate("/p/G.vst3//", "/p/G.vst3")}},
        {{"--no-isolate", "VST3/G.vst3/", "--isolate=--force"}, Kind::Isolate, defaultCatalog, false, defaultFolders,
         "", {noIsolate("VST3/G.vst3/", cwd + "VST3/G.vst3"), isolate("--force", cwd + "--force")}},
        {{"--isolate"}, Kind::Error, defaultCatalog, false, {}, "--isolate needs a plug-in name"},
        {{"--no-isolate="}, Kind::Error, defaultCatalog, false, {}, "--no-isolate needs a plug-in name"},
        // Changing the choice is no scan.
        {{"--no-isolate", "X", "--isolate", "Y", "/x"}, Kind::Error, defaultCatalog, false, {}, "--no-isolate takes no folders"},
        {{"--isolate", "X", "--", "-x"}, Kind::Error, defaultCatalog, false, {}, "--isolate takes no folders"},
        {{"--force", "--isolate", "X"}, Kind::Error, defaultCatalog, false, {}, "--isolate cannot be combined with --force"},
        {{"--isolate", "X", "--list"}, Kind::Error, defaultCatalog, false, {}, "--isolate cannot be combined with --list"},
        {{"--isolate", "X", "/x", "--help"}, Kind::Help, defaultCatalog, false, {}, ""},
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
        // For help, version and errors only the kind and the message are compared; the catalog and
        // folder columns of those rows are not checked.
        if (c.kind != Kind::Scan && c.kind != Kind::List && c.kind != Kind::Isolate)
            continue;
        EXPECT_EQ(command.options.catalogPath, c.catalog);
        // The flag has to agree with the path: true exactly in the rows whose catalog is the
        // default one.
        EXPECT_EQ(command.defaultCatalog, c.catalog == defaultCatalog);
        EXPECT_EQ(command.options.force, c.force);
        EXPECT_EQ(command.options.folders, c.folders);
        EXPECT_EQ(command.isolation, c.isolation);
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
            // The inner scope ends the object's life before the file is read back, so the wipe
            // done on destruction is part of the compared text.
            Progress progress(file, terminal);
            progress.show("probing 1/2: A.vst3");
            progress.show("probing 2/2: B.vst3");
            progress.clear();
            // Goes through the same FILE as the progress text, so both stay in the order of the
            // calls.
            std::fputs("ara B.vst3\n", file);
            progress.show("probing 2/2: B.vst3");
        }  // wiped when it goes
        std::rewind(file);
        std::string text;
        // An int holds each result of fgetc because EOF has to stay distinct from every byte
        // value.
        for (int c; (c = std::fgetc(file)) != EOF;)
            text += static_cast<char>(c);
        std::fclose(file);
        // Each show gives a carriage return, the text and the sequence that erases the rest of the
        // line, so a shorter text leaves no tail of a longer one. The carriage return and erase
        // without text come from clear and, at the very end, from destruction. Without a terminal
        // only the directly printed line remains.
        EXPECT_EQ(text, terminal ? "\rprobing 1/2: A.vst3\033[K\rprobing 2/2: B.vst3\033[K\r\033[Kara B.vst3\n"
                                   "\rprobing 2/2: B.vst3\033[K\r\033[K"
                                 : "ara B.vst3\n");
    }
}

TEST(CommandLine, ProbeModeNeedsABundle)
{
    // Probe mode needs --probe as the first argument and at least one more after it; further ones
    // do no harm. Anywhere else the word is no probe command, and parseCommandLine calls it an
    // unknown option.
    EXPECT_TRUE(isProbeCommand({"--probe", "/p/X.vst3"}));
    EXPECT_TRUE(isProbeCommand({"--probe", "/p/X.vst3", "extra"}));
    EXPECT_FALSE(isProbeCommand({"--probe"}));
    EXPECT_FALSE(isProbeCommand({"/p", "--probe", "/p/X.vst3"}));
}

TEST(CommandLine, DefaultFoldersAreTheLinuxVst3Folders)
{
    // The home directory is passed in, so this does not depend on who runs the test; the order,
    // home first, is compared too.
    EXPECT_EQ(defaultVst3Folders("/home/ada"),
              (std::vector<std::string>{"/home/ada/.vst3", "/usr/lib/vst3", "/usr/local/lib/vst3"}));
}

}  // namespace
}  // namespace tarnel
