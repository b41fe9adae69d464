// The built tarnel-bridge.clap as a workstation sees it: loaded with dlopen,
// its one exported symbol, the entry and the factory.
#include "clap/clap.h"
#include "common/Catalog.h"
#include "support/RunProgram.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <memory>

namespace tarnel {
namespace {

const std::string kBridge = TARNEL_BRIDGE_CLAP;

// Lets unique_ptr hold a dlopen handle. unique_ptr does not call it for a null handle, so a failed
// dlopen never reaches dlclose.
struct Closer {
    void operator()(void* handle) const { dlclose(handle); }
};

TEST(BridgeBundle, ExportsOnlyTheClapEntry)
{
    const test::ProgramResult nm = test::runProgram("/usr/bin/nm", {"-D", "--defined-only", kBridge});
    ASSERT_EQ(nm.exitStatus, 0) << nm.err;
    std::vector<std::string> symbols;
    // The name is the last field of a line such as "0000000000001139 T clap_entry". A line without
    // a space is kept whole, since npos + 1 wraps to 0.
    for (const std::string& line : test::linesOf(nm.out))
        symbols.push_back(line.substr(line.rfind(' ') + 1));
    EXPECT_EQ(symbols, std::vector<std::string>{"clap_entry"});
}

TEST(BridgeBundle, PublishesTheCatalogThroughItsFactory)
{
    test::TempDir home;
    // Must come before the entry's init, which finds the catalog under the home directory.
    setenv("HOME", home.path().c_str(), 1);
    const std::string runtime = home / "Library/Application Support/TXQ/mods/tarnel/runtime";
    ASSERT_EQ(test::runProgram("/bin/mkdir", {"-p", runtime}).exitStatus, 0);
    const std::vector<CatalogEntry> catalog = {
        {"com.pelwick.tarnel.ara.tarnel-fixtures.fixture-gain", "Fixture Gain", "Tarnel Fixtures", "1.0.0",
         test::fixtureBundle("AraFixture"), 1},
        {"com.pelwick.tarnel.ara.tarnel-fixtures.tune-ara", "Tune ARA", "Tarnel Fixtures", "",
         test::fixtureBundle("AraFixtureSingle"), 1},
    };
    ASSERT_TRUE(writeCatalog(runtime + "/plugins.json", catalog));

    // RTLD_NOW resolves symbols at once, so a missing one fails here with a message and not at a
    // later call. The handle has to outlive every use of the entry, factory and plug-in below,
    // since their code lives in the library.
    std::unique_ptr<void, Closer> handle(dlopen(kBridge.c_str(), RTLD_NOW | RTLD_LOCAL));
    ASSERT_TRUE(handle) << dlerror();
    const auto* entry = static_cast<const clap_plugin_entry_t*>(dlsym(handle.get(), "clap_entry"));
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->clap_version.major, 1u);
    ASSERT_TRUE(entry->init(kBridge.c_str()));
    EXPECT_EQ(entry->get_factory("clap.plugin-factory.draft"), nullptr);
    EXPECT_EQ(entry->get_factory("clap.preset-discovery-factory/2"), nullptr);
    const auto* factory = static_cast<const clap_plugin_factory_t*>(entry->get_factory(CLAP_PLUGIN_FACTORY_ID));
    ASSERT_TRUE(factory);
    ASSERT_EQ(factory->get_plugin_count(factory), 2u);
    // Valid indexes are 0 and 1, so 2 is the first one past the end.
    EXPECT_EQ(factory->get_plugin_descriptor(factory, 2), nullptr);

    const clap_plugin_descriptor_t* tune = factory->get_plugin_descriptor(factory, 1);
    ASSERT_TRUE(tune);
    EXPECT_STREQ(tune->id, "com.pelwick.tarnel.ara.tarnel-fixtures.tune-ara");
    // The catalog's name already ends in ARA, and the result is not "Tune ARA (ARA)": the word
    // appears once, in brackets. The description keeps the catalog's name whole.
    EXPECT_STREQ(tune->name, "Tune (ARA)");
    EXPECT_STREQ(tune->description, "ARA 2: Tune ARA edits this track's audio clips");
    EXPECT_STREQ(tune->version, "");
    EXPECT_STREQ(tune->url, "");
    std::vector<std::string> features;
    for (const char* const* feature = tune->features; *feature; ++feature)
        features.emplace_back(*feature);
    EXPECT_EQ(features, (std::vector<std::string>{"audio-effect", "utility", "stereo", "ara"}));

    // A minimal host that offers no extensions and ignores requests. Only the CLAP major version
    // differs between the two instances, so it alone decides the refusal of the first one below.
    struct FakeHost {
        clap_host_t host{};
        FakeHost(uint32_t major)
        {
            host.clap_version = {major, 0, 0};
            host.name = "old";
            host.vendor = host.url = host.version = "";
            host.get_extension = [](const clap_host_t*, const char*) -> const void* { return nullptr; };
            host.request_restart = host.request_process = host.request_callback = [](const clap_host_t*) {};
        }
    };
    FakeHost old(0), current(1);
    EXPECT_EQ(factory->create_plugin(factory, &old.host, tune->id), nullptr) << "hosts of CLAP 0.x get nothing";
    EXPECT_EQ(factory->create_plugin(factory, &current.host, "com.pelwick.tarnel.ara.unknown"), nullptr);
    // The id lacks the last letter of tune-ara: a mere prefix must not match.
    EXPECT_EQ(factory->create_plugin(factory, &current.host, "com.pelwick.tarnel.ara.tarnel-fixtures.tune-ar"),
              nullptr);
    const clap_plugin_t* plugin = factory->create_plugin(factory, &current.host, tune->id);
    ASSERT_TRUE(plugin);
    EXPECT_EQ(plugin->desc, tune);
    ASSERT_TRUE(plugin->init(plugin));
    EXPECT_NE(plugin->get_extension(plugin, CLAP_EXT_GUI), nullptr);
    // The plug-in goes before deinit, and while current, whose address it was given, still exists.
    plugin->destroy(plugin);

    entry->deinit();
    // The factory can still be called because the library stays loaded until handle closes; after
    // deinit it just lists nothing.
    EXPECT_EQ(factory->get_plugin_count(factory), 0u);
    // A missing catalog: no plug-ins, and still a successful init.
    ASSERT_EQ(std::remove((runtime + "/plugins.json").c_str()), 0);
    ASSERT_TRUE(entry->init(kBridge.c_str()));
    EXPECT_EQ(factory->get_plugin_count(factory), 0u);
    entry->deinit();
}

}  // namespace
}  // namespace tarnel
