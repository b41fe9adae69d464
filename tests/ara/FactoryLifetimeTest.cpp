// API generation negotiation through small factories made in the test: the
// checks happen before any document controller exists.
#include "ara/AraDocument.h"
#include "common/Log.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace tarnel {
namespace {

using namespace ARA;

// The factory's callbacks are plain functions without a context argument, so they record into this
// global, in call order. Each case clears it first.
std::vector<std::string> gFactoryCalls;

void ARA_CALL recordInitialize(const ARAInterfaceConfiguration* configuration)
{
    // ARA wants a slot for its assert function and lets it hold null; ours is never empty.
    const bool assertFunction = configuration->assertFunctionAddress && *configuration->assertFunctionAddress;
    gFactoryCalls.push_back("initialize " + std::to_string(configuration->desiredApiGeneration) + " size "
                            + std::to_string(configuration->structSize) + (assertFunction ? " assert" : " no-assert"));
}

void ARA_CALL recordUninitialize()
{
    gFactoryCalls.push_back("uninitialize");
}

// Returning null makes acquireDocument fail after the factory was initialized, which is how the
// test gets to see the uninitialize call that must follow.
const ARADocumentControllerInstance* ARA_CALL refuseController(const ARADocumentControllerHostInstance*,
                                                               const ARADocumentProperties* properties)
{
    gFactoryCalls.push_back(std::string("create ") + properties->name);
    return nullptr;
}

// The braces zero every field not set below. The two generations are the inclusive range the
// factory claims to support.
ARAFactory factoryWith(ARAAPIGeneration lowest, ARAAPIGeneration highest)
{
    ARAFactory factory{};
    factory.structSize = sizeof(ARAFactory);
    factory.lowestSupportedApiGeneration = lowest;
    factory.highestSupportedApiGeneration = highest;
    factory.factoryID = "org.tarnel.test.factory";
    factory.initializeARAWithConfiguration = recordInitialize;
    factory.uninitializeARA = recordUninitialize;
    factory.plugInName = "Test Factory";
    factory.createDocumentControllerWithDocument = refuseController;
    return factory;
}

// Runs acquireDocument against factories with different generation ranges and compares both the
// error and the exact sequence of factory calls.
TEST(FactoryLifetime, NegotiatesTheGenerationAndGivesBackAFailedUse)
{
    test::TempDir dir;
    setLogFile(dir / "log");
    struct Case {
        ARAAPIGeneration lowest;
        ARAAPIGeneration highest;
        std::string error;
        std::vector<std::string> calls;
    };
    // The generation asked for is 6 where the factory reaches that far (4..7), otherwise the
    // factory's highest (4..5 gives 5). The range 1..3 and the reversed range 5..4 are refused
    // with no factory call at all, so there is no initialize to balance.
    const Case cases[] = {
        {4, 7, "createDocumentControllerWithDocument failed",
         {"initialize 6 size " + std::to_string(sizeof(ARAInterfaceConfiguration)) + " assert", "create Song",
          "uninitialize"}},
        {4, 5, "createDocumentControllerWithDocument failed",
         {"initialize 5 size " + std::to_string(sizeof(ARAInterfaceConfiguration)) + " assert", "create Song",
          "uninitialize"}},
        {1, 3, "unsupported ARA API generation", {}},
        {5, 4, "unsupported ARA API generation", {}},
    };
    for (const Case& c : cases) {
        // Without this, the calls of the case before would still be in the list and the comparison
        // below would fail.
        gFactoryCalls.clear();
        const ARAFactory factory = factoryWith(c.lowest, c.highest);
        std::string error;
        EXPECT_FALSE(acquireDocument(&factory, "key", "Song", error));
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(gFactoryCalls, c.calls) << c.lowest << ".." << c.highest;
    }
    setLogFile("");
}

}  // namespace
}  // namespace tarnel
