// What the plug-in asks of the host beside its audio and parameters reaches
// the host (the headless host's context, with its CLAP rule checks) on the
// main thread at the bridge's tick, once however often it was asked.
#include "bridge/PluginRequests.h"

#include "support/TempDir.h"
#include "tarnel-host/HostContext.h"
#include "tarnel-host/RequestLog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

namespace tarnel {
namespace {

using Lines = std::vector<std::string>;

class PluginRequestsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(log.open(dir / "requests.log", error)) << error;
        plugin.init = [](const clap_plugin_t*) { return true; };
        plugin.destroy = [](const clap_plugin_t*) {};
        plugin.get_extension = [](const clap_plugin_t*, const char*) -> const void* { return nullptr; };
        ASSERT_TRUE(context.initPlugin(&plugin));
        requests.init();
    }

    void TearDown() override { EXPECT_EQ(context.reportRuleBreaks(), Lines{}); }

    // How many of the host calls since the last look are `line`.
    long told(const std::string& line)
    {
        log.flush();
        const Lines all = test::linesOf(test::readFile(dir / "requests.log"));
        const long found = std::count(all.begin() + static_cast<std::ptrdiff_t>(seen), all.end(), line);
        seen = all.size();
        return found;
    }

    test::TempDir dir;
    host::RequestLog log;
    host::HostContext context{log, host::TrackInfo{}, 0.0};
    clap_plugin_t plugin{};
    PluginRequests requests{context.clapHost()};
    size_t seen = 0;
};

TEST_F(PluginRequestsTest, TheHostHearsAChangedStateOnceAtTheTickWhateverThreadToldIt)
{
    requests.tick(std::nullopt);
    EXPECT_EQ(told("state mark_dirty"), 0) << "nothing changed";

    // The plug-in's own threads say so several times between two ticks.
    std::thread([&] {
        for (int i = 0; i < 3; ++i)
            requests.stateDirty();
    }).join();
    EXPECT_EQ(told("state mark_dirty"), 0) << "never from the plug-in's thread";
    requests.tick(std::nullopt);
    EXPECT_EQ(told("state mark_dirty"), 1);
    requests.tick(std::nullopt);
    EXPECT_EQ(told("state mark_dirty"), 0);

    // The document's changes count from the moment the track joined it.
    const struct {
        const char* what;
        std::optional<uint64_t> changes;
        long marks;
    } ticks[] = {
        {"changes before the track joined", 5, 0},
        {"the plug-in changed the document", 7, 1},
        {"nothing since", 7, 0},
        {"no document", std::nullopt, 0},
        {"one more change", 8, 1},
    };
    requests.joined(5);
    for (const auto& tick : ticks) {
        SCOPED_TRACE(tick.what);
        requests.tick(tick.changes);
        EXPECT_EQ(told("state mark_dirty"), tick.marks);
    }
}

TEST_F(PluginRequestsTest, AnEditorTheControllerAsksForIsShownOnceAtTheTick)
{
    std::thread([&] {
        requests.showEditor();
        requests.showEditor();
    }).join();
    EXPECT_EQ(told("gui request_show"), 0);
    requests.tick(std::nullopt);
    EXPECT_EQ(told("gui request_show"), 1);
    requests.tick(std::nullopt);
    EXPECT_EQ(told("gui request_show"), 0);
}

}  // namespace
}  // namespace tarnel
