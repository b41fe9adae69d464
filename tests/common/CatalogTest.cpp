/*
 * Checks the plug-in catalog by putting real files in a new temporary directory for each test. One
 * test pins how vendor and name become an id; the others run writeCatalog and readCatalog against
 * each other, against exact bytes and against damaged input. Reading reports no errors: whatever
 * cannot be used comes back as fewer entries or none. Writing reports failure through its result
 * and must then leave what stood at the path as it was.
 */
#include "common/Catalog.h"

#include "support/TempDir.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace tarnel {
namespace {

using test::readFile;
using test::TempDir;
using test::writeFile;

// Each run of bytes other than ASCII letters and digits becomes one hyphen, and hyphens at either
// end are dropped: ", " in "Acme Audio, Inc." gives one hyphen and the final dot none. A part with
// nothing left becomes "unknown", so no id has an empty segment.
TEST(ClapId, SlugsVendorAndName)
{
    struct Case {
        const char* vendor;
        const char* name;
        const char* id;
    };
    // The two UTF-8 bytes of a non-ASCII letter count as one run, so they vanish at the start or
    // end of a name and leave a hyphen inside it. The literal is split before "ber" because b and
    // e are hex digits and would be read into the escape.
    const Case cases[] = {
        {"Acme Audio, Inc.", "\xC3\x9c" "ber Tune 2", "com.pelwick.tarnel.ara.acme-audio-inc.ber-tune-2"},
        {"---", "A", "com.pelwick.tarnel.ara.unknown.a"},
        {"Tarnel", "MyPlug 2X", "com.pelwick.tarnel.ara.tarnel.myplug-2x"},
        {"", "?!", "com.pelwick.tarnel.ara.unknown.unknown"},
        {"  Lead  and  Trail  ", "x--y", "com.pelwick.tarnel.ara.lead-and-trail.x-y"},
        {"S\xC3\xB8ren", "Tune\xC3\xA9", "com.pelwick.tarnel.ara.s-ren.tune"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(clapIdFor(c.vendor, c.name), c.id) << c.vendor << " / " << c.name;
}

TEST(Catalog, WritesSortedIndentedTextAndReadsItBack)
{
    TempDir dir;
    const std::string path = dir / "plugins.json";
    // Zeta stands before Alpha on purpose: entries keep the order given, and only the keys within
    // each object are sorted. The negative mtime must survive as well.
    const std::vector<CatalogEntry> entries = {
        {"com.pelwick.tarnel.ara.b.zeta", "Zeta", "B", "1.2", "/plugins/Zeta.vst3", 1700000000},
        {"com.pelwick.tarnel.ara.a.alpha", "\xC3\x9c" "ber", "A", "", "/plugins/\xC3\x9c" "ber.vst3", -5,
         Isolation::Process},
    };
    ASSERT_TRUE(writeCatalog(path, entries));
    // The entry that leaves its isolation at the default gets no "isolation" key, while an empty
    // version is still written out.
    EXPECT_EQ(readFile(path),
              "{\n"
              "  \"plugins\": [\n"
              "    {\n"
              "      \"clapId\": \"com.pelwick.tarnel.ara.b.zeta\",\n"
              "      \"mtime\": 1700000000,\n"
              "      \"name\": \"Zeta\",\n"
              "      \"path\": \"/plugins/Zeta.vst3\",\n"
              "      \"vendor\": \"B\",\n"
              "      \"version\": \"1.2\"\n"
              "    },\n"
              "    {\n"
              "      \"clapId\": \"com.pelwick.tarnel.ara.a.alpha\",\n"
              "      \"isolation\": \"process\",\n"
              "      \"mtime\": -5,\n"
              "      \"name\": \"\xC3\x9c" "ber\",\n"
              "      \"path\": \"/plugins/\xC3\x9c" "ber.vst3\",\n"
              "      \"vendor\": \"A\",\n"
              "      \"version\": \"\"\n"
              "    }\n"
              "  ],\n"
              "  \"version\": 1\n"
              "}\n");
    EXPECT_EQ(readCatalog(path), entries);
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
}

TEST(Catalog, EmptyCatalog)
{
    TempDir dir;
    const std::string path = dir / "plugins.json";
    ASSERT_TRUE(writeCatalog(path, {}));
    EXPECT_EQ(readFile(path), "{\n  \"plugins\": [],\n  \"version\": 1\n}\n");
    EXPECT_TRUE(readCatalog(path).empty());
}

TEST(Catalog, RepairsInvalidUtf8InsteadOfFailing)
{
    TempDir dir;
    const std::string path = dir / "plugins.json";
    // 0xFF occurs nowhere in valid UTF-8, and 0xC3 at the end lacks its second byte; each turns
    // into one U+FFFD, the bytes EF BF BD.
    CatalogEntry entry{"com.pelwick.tarnel.ara.x.y", "Bad\xFF" "Name", "Vendor\xC3", "1", "/p/Bad.vst3", 1};
    ASSERT_TRUE(writeCatalog(path, {entry}));
    const auto back = readCatalog(path);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].name, "Bad\xEF\xBF\xBD" "Name");
    EXPECT_EQ(back[0].vendor, "Vendor\xEF\xBF\xBD");
}

TEST(Catalog, UnusableFilesReadAsEmpty)
{
    TempDir dir;
    // The array and object cases hold an otherwise usable entry, so only the wrong container can
    // make them read as empty.
    const std::pair<const char*, const char*> cases[] = {
        {"not json", "{\"plugins\": ["},
        {"top level array", "[{\"clapId\": \"a\", \"path\": \"/a.vst3\"}]"},
        {"plugins is an object", "{\"plugins\": {\"clapId\": \"a\", \"path\": \"/a.vst3\"}}"},
        {"no plugins", "{\"version\": 1}"},
        {"empty file", ""},
    };
    for (const auto& [what, text] : cases) {
        writeFile(dir / "plugins.json", text);
        EXPECT_TRUE(readCatalog(dir / "plugins.json").empty()) << what;
    }
    EXPECT_TRUE(readCatalog(dir / "missing.json").empty());
}

TEST(Catalog, SkipsUnusableElementsAndKeepsTheRestInOrder)
{
    TempDir dir;
    // Of these fifteen elements six survive. The id and a non-empty path are required; an absent
    // optional field takes its default, but one of the wrong type, null included, drops the whole
    // element. Unknown keys and the file's version number do not matter, and a repeated id is kept
    // both times.
    writeFile(dir / "plugins.json", R"({"plugins": [
        {"clapId": "one", "path": "/one.vst3", "name": "One", "mtime": 3},
        {"clapId": "no-path", "path": ""},
        {"path": "/no-id.vst3"},
        "a string",
        {"clapId": "number-name", "path": "/n.vst3", "name": 5},
        {"clapId": "string-mtime", "path": "/s.vst3", "mtime": "3"},
        {"clapId": "float-mtime", "path": "/f.vst3", "mtime": 1.5},
        {"clapId": "null-vendor", "path": "/v.vst3", "vendor": null},
        {"clapId": "two", "path": "/two.vst3", "extra": [1, 2]},
        {"clapId": "isolated", "path": "/i.vst3", "isolation": "process"},
        {"clapId": "other-mode", "path": "/o.vst3", "isolation": "inprocess"},
        {"clapId": "upper-case-mode", "path": "/u.vst3", "isolation": "Process"},
        {"clapId": "bool-isolation", "path": "/b.vst3", "isolation": true},
        {"clapId": "null-isolation", "path": "/z.vst3", "isolation": null},
        {"clapId": "one", "path": "/one-again.vst3", "mtime": 9}
    ], "version": 7})");
    // A mode this version does not know is hosted in process.
    const std::vector<CatalogEntry> expected = {
        {"one", "One", "", "", "/one.vst3", 3},
        {"two", "", "", "", "/two.vst3", 0},
        {"isolated", "", "", "", "/i.vst3", 0, Isolation::Process},
        {"other-mode", "", "", "", "/o.vst3", 0, Isolation::InProcess},
        {"upper-case-mode", "", "", "", "/u.vst3", 0, Isolation::InProcess},
        {"one", "", "", "", "/one-again.vst3", 9},
    };
    EXPECT_EQ(readCatalog(dir / "plugins.json"), expected);
}

TEST(Catalog, FailedWriteKeepsTheOldCatalog)
{
    TempDir dir;
    const CatalogEntry entry{"id", "N", "V", "1", "/x.vst3", 1};
    EXPECT_FALSE(writeCatalog(dir / "missing/plugins.json", {entry}));

    // The temporary file cannot be created: the catalog stays as it was.
    const std::string path = dir / "plugins.json";
    ASSERT_TRUE(writeCatalog(path, {entry}));
    const std::string before = readFile(path);
    // A directory under the temporary name blocks the write even for root, which permission bits
    // would not.
    std::filesystem::create_directory(path + ".tmp");
    // Writes an empty list, so that anything reaching the target would differ from the saved text.
    EXPECT_FALSE(writeCatalog(path, {}));
    EXPECT_EQ(readFile(path), before);
}

TEST(Catalog, AFifoInItsPlaceIsNeitherWaitedOnNorReplaced)
{
    // Opening a FIFO blocks until a writer comes: the workstation would hang
    // loading the bridge, the scanner at its start.
    TempDir dir;
    const std::string path = dir / "plugins.json";
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    EXPECT_TRUE(readCatalog(path).empty());
    // A rename onto a FIFO would succeed and replace it, so the write has to be refused before
    // that point.
    EXPECT_FALSE(writeCatalog(path, {{"id", "N", "V", "1", "/x.vst3", 1}}));
    EXPECT_EQ(std::filesystem::status(path).type(), std::filesystem::file_type::fifo);
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
}

}  // namespace
}  // namespace tarnel
