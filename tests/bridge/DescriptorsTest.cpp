/*
 * Checks how catalog entries become CLAP plugin descriptors. A table first pins the rule for the
 * shown name, then two entries with the same id go through makeDescriptors and their fields are
 * read back. Entry order carries over to the result, so indexes 0 and 1 match the catalog
 * directly.
 */
#include "bridge/Descriptors.h"

#include <gtest/gtest.h>

namespace tarnel {
namespace {

TEST(Descriptors, NamesDescriptionsAndTheDescriptor)
{
    struct Case {
        const char* catalogName;
        const char* shown;
    };
    const Case cases[] = {
        {"Tune ARA", "Tune (ARA)"},   // the trailing " ARA" goes
        {"Tune", "Tune (ARA)"},       // so both look alike
        {"TuneARA", "TuneARA (ARA)"},  // no blank: kept
        {" ARA", " (ARA)"},           // exactly the suffix
        {"ARA", "ARA (ARA)"},         // three bytes are never cut
        {"Tune ara", "Tune ara (ARA)"},
        {"", " (ARA)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(displayName(c.catalogName), c.shown) << c.catalogName;

    // Both entries end up with the same shown name, while the description keeps the untrimmed
    // catalog name and so still tells them apart.
    const std::vector<CatalogEntry> catalog = {
        {"com.pelwick.tarnel.ara.acme.tune", "Tune ARA", "Acme", "1.2", "/p/TuneARA.vst3", 5},
        {"com.pelwick.tarnel.ara.acme.tune", "Tune", "Acme", "", "/p/Tune.vst3", 6},
    };
    const auto descriptors = makeDescriptors(catalog);
    ASSERT_EQ(descriptors.size(), 2u);
    const clap_plugin_descriptor& first = descriptors[0]->clapDescriptor;
    EXPECT_STREQ(first.id, "com.pelwick.tarnel.ara.acme.tune");
    EXPECT_STREQ(first.name, "Tune (ARA)");
    EXPECT_STREQ(descriptors[1]->clapDescriptor.name, "Tune (ARA)");
    EXPECT_STREQ(first.description, "ARA 2: Tune ARA edits this track's audio clips");
    EXPECT_STREQ(descriptors[1]->clapDescriptor.description, "ARA 2: Tune edits this track's audio clips");
    EXPECT_STREQ(first.vendor, "Acme");
    EXPECT_STREQ(first.version, "1.2");
    // EXPECT_STREQ treats null and an empty string as different, so an empty version must arrive
    // as an empty string, not as null.
    EXPECT_STREQ(descriptors[1]->clapDescriptor.version, "");
    EXPECT_STREQ(first.url, "");
    EXPECT_STREQ(first.manual_url, "");
    EXPECT_STREQ(first.support_url, "");
    EXPECT_EQ(descriptors[0]->path, "/p/TuneARA.vst3");
    EXPECT_EQ(first.clap_version.major, 1u);
    EXPECT_EQ(first.clap_version.minor, 2u);
    EXPECT_EQ(first.clap_version.revision, 10u);
    std::vector<std::string> features;
    // The feature array carries no count; a null pointer ends it.
    for (const char* const* f = first.features; *f; ++f)
        features.push_back(*f);
    EXPECT_EQ(features, (std::vector<std::string>{"audio-effect", "utility", "stereo", "ara"}));
}

}  // namespace
}  // namespace tarnel
