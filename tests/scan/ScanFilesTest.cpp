#include "common/Catalog.h"
#include "scan/SkipList.h"

#include "support/KilledWriter.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

namespace tarnel {
namespace {

using test::TempDir;

// The scanner rewrites the catalog and its skip list on every run; a scan
// killed (or a machine losing power) mid-write must not cost the user the
// catalog every workstation session loads.
TEST(ScanFiles, AKilledWriterLeavesTheOldFileOrTheNewOneWhole)
{
    // Large enough for a kill to land inside a write; two versions that
    // differ in their length and in every entry.
    auto catalogVersion = [](int version) {
        std::vector<CatalogEntry> entries;
        for (int i = 0; i < 1000 + version * 100; ++i)
            entries.push_back({"id." + std::to_string(i), "Name " + std::to_string(version),
                               std::string(200, 'a' + version), "1", "/p/" + std::to_string(i) + ".vst3", version});
        return entries;
    };
    auto skipVersion = [](int version) {
        SkipList list;
        for (int i = 0; i < 3000 + version * 500; ++i)
            list["/plugins/" + std::string(200, 'a' + version) + std::to_string(i) + ".vst3"] = {version, "no answer"};
        return list;
    };
    struct Writer {
        const char* what;
        std::function<bool(const std::string&, int)> write;  // version 0 or 1
    };
    // Made once: the kills should land in the writing, not in making what is written.
    const std::vector<CatalogEntry> catalogs[2] = {catalogVersion(0), catalogVersion(1)};
    const SkipList skipLists[2] = {skipVersion(0), skipVersion(1)};
    const Writer writers[] = {
        {"catalog", [&](const std::string& path, int v) { return writeCatalog(path, catalogs[v]); }},
        {"skip list", [&](const std::string& path, int v) { return writeSkipList(path, skipLists[v]); }},
    };
    for (const Writer& writer : writers) {
        SCOPED_TRACE(writer.what);
        TempDir dir;
        const std::string path = dir / "plugins.json";
        std::string versions[2];
        for (int v : {1, 0}) {
            ASSERT_TRUE(writer.write(path, v));
            versions[v] = test::readFile(path);
        }
        const auto once = test::timeOf([&] { writer.write(path, 0); });
        int seen[2] = {0, 0};
        int leftovers = 0;
        // Making the text takes most of a write's time; the moments with a
        // temporary file on disk are a small share of it.
        test::killWriterAtRandomMoments(
            // A loaded machine's fsync can take far longer than the timed write: the
            // margin lets some kills come after the rename too.
            {50, 3 * once + std::chrono::milliseconds(20), 400,
             [&] { return seen[0] > 0 && seen[1] > 0 && leftovers > 0; }},
            [&](int round) { writer.write(path, (round + 1) % 2); },
            [&](int) {
                const std::string text = test::readFile(path);
                ASSERT_TRUE(text == versions[0] || text == versions[1]) << "a partial file of " << text.size() << " bytes";
                ++seen[text == versions[1] ? 1 : 0];
                leftovers += std::filesystem::exists(path + ".tmp") ? 1 : 0;
                // A temporary file the killed writer left is taken over by
                // the next write, and gone after it.
                ASSERT_TRUE(writer.write(path, 0));
                EXPECT_EQ(test::readFile(path), versions[0]);
                const auto files = std::distance(std::filesystem::directory_iterator(dir.path()), {});
                EXPECT_EQ(files, 1) << "more than the file in the folder";
            });
        // Otherwise the kills proved nothing.
        EXPECT_GT(seen[0], 0);
        EXPECT_GT(seen[1], 0);
        EXPECT_GT(leftovers, 0) << "no kill landed inside a write";
    }
}

}  // namespace
}  // namespace tarnel
