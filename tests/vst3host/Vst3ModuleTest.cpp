/*
 * Loads fixture bundles through Vst3Module::load and checks what comes back: the module's fields,
 * the error text and the lines written to the log. A successful load writes two log lines, so the
 * line count tells the tests whether a call really loaded or handed out a module that was still
 * alive. Modules are held by shared_ptr, and dropping the last owner unloads the bundle, which the
 * sharing and run loop tests bring about with reset. The last test looks at the fixture binaries
 * themselves and loads nothing.
 */
#include "vst3host/Vst3Module.h"

#include "vst3host/ModuleRunLoop.h"
#include "vst3host/Vst3Instance.h"

#include "ara/factory.h"
#include "common/Log.h"
#include "support/RunProgram.h"
#include "support/TempDir.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sstream>
#include <thread>

namespace tarnel {
namespace {

using test::fixtureBundle;
using test::logMessages;
using test::readFile;
using test::TempDir;

// GoogleTest builds a new object for each test, so each one starts with its own directory and log
// file, and line counts begin at zero.
class Vst3ModuleTest : public ::testing::Test {
protected:
    void SetUp() override { setLogFile(logPath); }
    // TearDown runs before the members are destroyed, so the log is switched away while its
    // directory still exists.
    void TearDown() override { setLogFile(""); }
    TempDir dir;
    // Must stay below dir: members are initialised in declaration order, and this one is built
    // from dir.
    std::string logPath = dir / "bridge.log";
};

TEST_F(Vst3ModuleTest, LoadsTheAraFixtureAndLogsIt)
{
    std::string error;
    const auto module = Vst3Module::load(fixtureBundle("AraFixture"), error);
    // ASSERT leaves the test here on a null module; the lines below dereference it.
    ASSERT_TRUE(module) << error;
    EXPECT_EQ(error, "");
    EXPECT_EQ(module->name, "Fixture Gain");
    EXPECT_EQ(module->vendor, "Tarnel Fixtures");
    EXPECT_EQ(module->version, "1.0.0");
    ASSERT_NE(module->araFactory, nullptr);
    EXPECT_STREQ(module->araFactory->factoryID, "org.tarnel.fixtures.gain.arafactory");
    EXPECT_EQ(module->araFactory->structSize, sizeof(ARA::ARAFactory));
    // The whole list is compared, so an extra line, a missing one or a changed order fails as
    // well.
    const std::vector<std::string> expected = {
        "vst3: loaded Fixture Gain (Tarnel Fixtures 1.0.0), ARA factory org.tarnel.fixtures.gain.arafactory api 4..6",
        "vst3: ARA analyzeable types [10,20], transformations 0x1, store file chunks 0",
    };
    EXPECT_EQ(logMessages(logPath), expected);
}

TEST_F(Vst3ModuleTest, SharesALoadedModuleAndLoadsAgainWhenItWasReleased)
{
    const std::string path = fixtureBundle("AraFixture");
    std::string error;
    auto first = Vst3Module::load(path, error);
    // first still owns the module, so this call has to return the same pointer and write nothing:
    // the log stays at two lines.
    auto second = Vst3Module::load(path, error);
    ASSERT_TRUE(first);
    EXPECT_EQ(first, second);
    EXPECT_EQ(logMessages(logPath).size(), 2u);

    // The path is the key exactly as given.
    auto slashed = Vst3Module::load(path + "/", error);
    // The trailing slash makes a different key for the same bundle, so a second module is loaded
    // beside the first and the log grows to four lines.
    ASSERT_TRUE(slashed) << error;
    EXPECT_NE(slashed, first);
    EXPECT_EQ(logMessages(logPath).size(), 4u);

    // A weak_ptr watches without owning. It expires only if first and second were the last owners,
    // which proves that load itself keeps no module alive.
    const std::weak_ptr<Vst3Module> watch = first;
    first.reset();
    second.reset();
    EXPECT_TRUE(watch.expired());
    auto again = Vst3Module::load(path, error);
    ASSERT_TRUE(again) << error;
    EXPECT_EQ(again->name, "Fixture Gain");
    // Three real loads at two lines each: the first, the slashed one and this one.
    EXPECT_EQ(logMessages(logPath).size(), 6u);
}

TEST_F(Vst3ModuleTest, ConcurrentLoadsOfOnePathShareOneModule)
{
    const std::string path = fixtureBundle("AraFixture");
    // Each thread writes only its own slot, and join makes those writes visible to the checks
    // below. The slots also keep the module alive, so a thread that starts late still finds it.
    std::shared_ptr<Vst3Module> modules[4];
    std::vector<std::thread> threads;
    for (auto& module : modules) {
        threads.emplace_back([&module, &path] {
            std::string error;
            module = Vst3Module::load(path, error);
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (const auto& module : modules) {
        ASSERT_TRUE(module);
        EXPECT_EQ(module, modules[0]);
    }
    // Two lines mean one load, even if several threads asked before the module existed.
    EXPECT_EQ(logMessages(logPath).size(), 2u);
}

// The factory learns its host before it makes anything; it gets a run loop
// only from a loader that can serve one, and the plug-in's registrations in
// it (the fixture keeps a timer there from its first object to ModuleExit)
// are taken back when the module unloads, whether or not anything served.
TEST_F(Vst3ModuleTest, GivesTheFactoryItsHostAndARunLoopOnlyWhenOneCanBeServed)
{
    struct Case {
        const char* bundle;
        bool offer;
        std::vector<std::string> calls;  // the fixture's run loop lines
        bool runLoop;
    };
    const Case cases[] = {
        {"AraFixture", false, {"factory.setHostContext host=Tarnel run loop no"}, false},
        {"AraFixture", true,
         {"factory.setHostContext host=Tarnel run loop yes", "factory.runLoop timer registered",
          "factory.runLoop timer unregistered"},
         true},
        // A factory without IPluginFactory3 gets no context at all.
        {"AraFirst", true, {}, false},
    };
    const std::string callLog = dir / "calls.log";
    // The fixture appends its calls to the file named by this variable, so it is set before the
    // first load.
    setenv("TARNEL_FIXTURE_LOG", callLog.c_str(), 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.bundle) + (c.offer ? " offered" : ""));
        // Emptied for each case, so calls logged by the previous bundle are not counted again.
        test::writeFile(callLog, "");
        std::string error;
        auto module = Vst3Module::load(fixtureBundle(c.bundle), error, c.offer);
        ASSERT_TRUE(module) << error;
        EXPECT_EQ(module->runLoop() != nullptr, c.runLoop);
        // The timer line needs a plug-in object, so cases that expect calls create an instance. It
        // is a temporary and is gone at the end of the statement, leaving module as the owner to
        // reset.
        if (!c.calls.empty()) {
            EXPECT_TRUE(Vst3Instance::create(module, error)) << error;
        }
        module.reset();  // the instance went already: this unloads it
        std::vector<std::string> calls;
        // Read only after the unload, because the unregistering line is written then. Other
        // fixture lines are dropped, and the order of the kept ones counts.
        for (const std::string& line : test::linesOf(readFile(callLog))) {
            if (line.starts_with("factory.setHostContext") || line.starts_with("factory.runLoop"))
                calls.push_back(line);
        }
        EXPECT_EQ(calls, c.calls);
    }
    unsetenv("TARNEL_FIXTURE_LOG");
}

TEST_F(Vst3ModuleTest, WalksTheClassesInIndexOrder)
{
    struct Case {
        const char* bundle;
        const char* name;
        const char* vendor;
        const char* version;
    };
    const Case cases[] = {
        // ARA class listed first, then two effects: the first effect counts
        // and its class vendor replaces the factory vendor.
        {"AraFirst", "Ara First", "Class Vendor", "3.0"},
        // Without IPluginFactory2: factory vendor, no version.
        {"NoFactory2", "No Factory2", "Factory Vendor", ""},
        // Empty class vendor: the factory vendor stays.
        {"ModuleInfoAra", "Module Info", "Tarnel Fixtures", "2.1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bundle);
        std::string error;
        const auto module = Vst3Module::load(fixtureBundle(c.bundle), error);
        ASSERT_TRUE(module) << error;
        EXPECT_EQ(module->name, c.name);
        EXPECT_EQ(module->vendor, c.vendor);
        EXPECT_EQ(module->version, c.version);
    }
}

TEST_F(Vst3ModuleTest, ReportsEachFailureWithoutLogging)
{
    // The bundle directory and its Contents exist but hold no executable, so the load gets past
    // the stat failure that Missing.vst3 hits and fails at the next step.
    TempDir empty;
    const std::string noBinary = empty / "Empty.vst3";
    std::filesystem::create_directories(noBinary + "/Contents");
    struct Case {
        std::string path;
        std::string error;  // a trailing '*' matches any rest
    };
    const Case cases[] = {
        {"", "bad bundle path"},
        {"/", "bad bundle path"},
        {empty / "Missing.vst3", "stat failed"},
        {noBinary, "cannot load executable: " + noBinary + "/Contents/*"},
        {fixtureBundle("NoExports"), "missing ModuleEntry or GetPluginFactory"},
        {fixtureBundle("EntryFails"), "ModuleEntry failed"},
        {fixtureBundle("NullFactory"), "GetPluginFactory returned null"},
        {fixtureBundle("NoEffect"), "no audio effect class"},
        {fixtureBundle("NoAra"), "plug-in has no ARA main factory"},
        {fixtureBundle("PlainEffect"), "plug-in has no ARA main factory"},
        {fixtureBundle("NullAra"), "ARA main factory returned null"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // A non-empty start value shows that each failure replaces the text rather than leaving or
        // extending it.
        std::string error = "untouched";
        EXPECT_FALSE(Vst3Module::load(c.path, error));
        if (c.error.ends_with('*'))
            EXPECT_TRUE(error.starts_with(c.error.substr(0, c.error.size() - 1))) << error;
        else
            EXPECT_EQ(error, c.error);
    }
    // Checked once after the loop: a line logged by one of the cases would still be in the file.
    EXPECT_TRUE(logMessages(logPath).empty());
}

TEST(FixtureBundles, ExportOnlyTheModuleEntryPoints)
{
    for (const char* stem : {"AraFixture", "NoAra", "PlainEffect"}) {
        const std::string binary = test::fixtureBinary(stem);
        // Lists the dynamic symbols the binary defines, by name only; symbols it merely imports
        // are left out.
        const auto symbols = test::runProgram("/usr/bin/nm", {"-D", "--defined-only", "--format=just-symbols", binary});
        ASSERT_EQ(symbols.exitStatus, 0) << symbols.err;
        std::istringstream in(symbols.out);
        std::vector<std::string> names;
        for (std::string name; std::getline(in, name);) {
            if (!name.starts_with("_"))  // linker-made markers such as _init
                names.push_back(name);
        }
        // Sorted so that the comparison does not depend on the order nm prints; the expected names
        // are in alphabetical order too.
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"GetPluginFactory", "ModuleEntry", "ModuleExit"})) << stem;
    }
}

}  // namespace
}  // namespace tarnel
