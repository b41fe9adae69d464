// The source tree's layers: an include only ever goes down the README's list
// of folders, and the check that says so catches one that goes up.
#include "support/RunProgram.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarnel {
namespace {

// Where the build looks for includes besides the including file's folder and the root.
const std::vector<std::string> kSearchPath = {"--include", "sdk", "--include", "tools", "--include", "tests",
                                              "--include", "tests/fixtures"};

test::ProgramResult checkLayers(const std::string& root)
{
    std::vector<std::string> args = {root};
    args.insert(args.end(), kSearchPath.begin(), kSearchPath.end());
    return test::runProgram(TARNEL_CHECK_LAYERS_EXE, args);
}

TEST(Layers, EveryIncludeOfTheTreeGoesDown)
{
    const test::ProgramResult result = checkLayers(TARNEL_SOURCE_DIR);
    EXPECT_EQ(result.exitStatus, 0) << result.out << result.err;
}

TEST(Layers, AnIncludeIsJudgedByTheFolderOfTheFileItFinds)
{
    struct Case {
        const char* what;
        const char* file;     // planted, with the include below
        const char* include;  // the quoted name
        const char* header;   // what exists to be found ("" for nothing)
        int exitStatus;
        const char* report;   // the line check-layers prints, if any
    };
    const Case cases[] = {
        {"a header of a folder above", "common/Planted.cpp", "bridge/Bridge.h", "bridge/Bridge.h", 1,
         "common/Planted.cpp:2: includes bridge/Bridge.h, a header of bridge/, which is above common/"},
        {"found through the search path", "ara/Planted.cpp", "tarnel-host/MainLoop.h", "tools/tarnel-host/MainLoop.h",
         1, "ara/Planted.cpp:2: includes tools/tarnel-host/MainLoop.h, a header of tools/tarnel-host/, which is above ara/"},
        {"a header of a folder below", "audio/Planted.cpp", "ara/AraDocument.h", "ara/AraDocument.h", 0, ""},
        {"the SDK's header under a folder's name", "vst3host/Planted.cpp", "ara/ara.h", "sdk/ara/ara.h", 0, ""},
        {"beside the file", "tools/tarnel-host/Planted.cpp", "Local.h", "tools/tarnel-host/Local.h", 0, ""},
        {"two folders of one line", "sdk/clap/planted.h", "ara/ara.h", "sdk/ara/ara.h", 0, ""},
        {"the tests on top", "tests/bridge/Planted.cpp", "entry/Entry.h", "entry/Entry.h", 0, ""},
        {"nothing of ours", "common/Planted.cpp", "nlohmann/json.hpp", "", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir tree;
        test::writeFile(tree / "README.md", test::readFile(std::string(TARNEL_SOURCE_DIR) + "/README.md"));
        test::writeFile(tree / c.file, std::string("// planted\n#include \"") + c.include + "\"\n");
        if (*c.header)
            test::writeFile(tree / c.header, "#pragma once\n");
        const test::ProgramResult result = checkLayers(tree.path());
        EXPECT_EQ(result.exitStatus, c.exitStatus) << result.out << result.err;
        if (*c.report) {
            EXPECT_EQ(test::linesOf(result.out).front(), c.report);
        }
    }
}

TEST(Layers, ATreeWithoutTheListIsAnError)
{
    test::TempDir tree;
    test::writeFile(tree / "README.md", "# Nothing\n\n## Layout\n\nNo folders here.\n");
    test::writeFile(tree / "common/A.cpp", "#include \"bridge/B.h\"\n");
    const test::ProgramResult result = checkLayers(tree.path());
    EXPECT_EQ(result.exitStatus, 2);
    EXPECT_NE(result.err.find("lists no folders in its \"## Layout\" section"), std::string::npos) << result.err;
}

}  // namespace
}  // namespace tarnel
