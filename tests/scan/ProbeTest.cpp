/*
 * Runs the scanner program as a child through runProbe and compares the text that comes back, byte
 * for byte, for bundles that behave well or badly. A child that crashes, hangs, floods or cannot
 * be started gives an empty string, so that is the one sign of failure a caller sees. The last
 * test starts the program itself with --probe, because exit status and error output do not come
 * back through runProbe.
 */
#include "scan/Probe.h"

#include "support/RunProgram.h"

#include <chrono>
#include <gtest/gtest.h>

namespace tarnel {
namespace {

using test::fixtureBundle;
using Clock = std::chrono::steady_clock;

ProbeSettings settings(std::chrono::milliseconds timeout = std::chrono::seconds(30))
{
    ProbeSettings probe;
    probe.program = TARNEL_SCAN_EXE;
    probe.timeout = timeout;
    return probe;
}

TEST(Probe, CollectsTheChildsAnswer)
{
    struct Case {
        std::string bundle;
        std::string answer;
    };
    const Case cases[] = {
        {fixtureBundle("AraFixture"),
         "{\"ara\":true,\"name\":\"Fixture Gain\",\"vendor\":\"Tarnel Fixtures\",\"version\":\"1.0.0\"}\n"},
        {fixtureBundle("NoAra"), "{\"ara\":false,\"error\":\"plug-in has no ARA main factory\"}\n"},
        {"/no/such/Bundle.vst3", "{\"ara\":false,\"error\":\"stat failed\"}\n"},
        // Names that are not UTF-8 are repaired, so the answer stays JSON.
        {fixtureBundle("BadName"),
         "{\"ara\":true,\"name\":\"Bad\xEF\xBF\xBDName\",\"vendor\":\"Tarnel Fixtures\",\"version\":\"2.1\"}\n"},
        // What a plug-in prints lands in front of the answer.
        {fixtureBundle("Chatty"),
         "Chatty: licence check passed\n"
         "{\"ara\":true,\"name\":\"Chatty\",\"vendor\":\"Tarnel Fixtures\",\"version\":\"2.1\"}\n"},
        {fixtureBundle("Crash"), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bundle);
        EXPECT_EQ(runProbe(settings(), c.bundle), c.answer);
    }
}

TEST(Probe, KillsAChildThatHangsOrFloods)
{
    // Both children must be stopped well before the test would seem stuck, hence the wide upper
    // limit of ten seconds.
    for (const char* stem : {"Hang", "Flood"}) {
        SCOPED_TRACE(stem);
        const auto start = Clock::now();
        EXPECT_EQ(runProbe(settings(std::chrono::milliseconds(500)), fixtureBundle(stem)), "");
        const auto elapsed = Clock::now() - start;
        EXPECT_LT(elapsed, std::chrono::seconds(10));
        // Only the hanging child has to use up its 500 ms. The flooding one may be stopped
        // earlier, so it has no lower limit.
        if (std::string(stem) == "Hang") {
            EXPECT_GE(elapsed, std::chrono::milliseconds(500));
        }
    }
}

TEST(Probe, NoChildNoAnswer)
{
    ProbeSettings missing = settings();
    missing.program = "/no/such/tarnel-scan";
    EXPECT_EQ(runProbe(missing, fixtureBundle("AraFixture")), "");
}

TEST(Probe, ProbeModeIgnoresFurtherArguments)
{
    const auto result =
        test::runProgram(TARNEL_SCAN_EXE, {"--probe", fixtureBundle("NoFactory2"), "--force", "extra"});
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.out, "{\"ara\":true,\"name\":\"No Factory2\",\"vendor\":\"Factory Vendor\",\"version\":\"\"}\n");
    EXPECT_EQ(result.err, "");  // the loader's log went to /dev/null
}

}  // namespace
}  // namespace tarnel
