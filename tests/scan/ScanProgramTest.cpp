// Runs the real tarnel-scan program over trees of real fixture bundles.
#include "common/Catalog.h"
#include "common/Version.h"
#include "support/RunProgram.h"
#include "support/TempDir.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sstream>

namespace tarnel {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::runProgram;
using test::TempDir;

// A fixed time makes the catalog and skip list predictable to the byte. Tests add 60 or 120
// seconds to it to make a bundle count as changed.
constexpr long long kBundleTime = 1700000000;

// The order in which a folder's entries are found is not fixed, so output is compared sorted.
// Duplicates are kept, so a line printed twice still fails a comparison. A final newline adds no
// empty line.
std::vector<std::string> sortedLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    std::sort(lines.begin(), lines.end());
    return lines;
}

// Neither folder exists at first: place() makes the plug-in folder when it is needed, while out/
// is left to each test, since a scan does not make it.
class ScanProgramTest : public ::testing::Test {
protected:
    // Copies a fixture bundle to plugins/<place> and gives it a known time.
    std::string place(const std::string& stem, const std::string& relative = {})
    {
        // Without a relative path the bundle lies directly in the plug-in folder: place("Crash")
        // gives plugins/Crash.vst3.
        const std::string target = plugins + "/" + (relative.empty() ? stem + ".vst3" : relative);
        fs::create_directories(fs::path(target).parent_path());
        fs::copy(test::fixtureBundle(stem), target, fs::copy_options::recursive);
        // Set after the copy, because creating entries in a folder changes its modification time.
        test::setModificationTime(target, kBundleTime);
        return target;
    }

    // The folder comes last, after any extra options, so every scan covers the same tree and
    // writes the same catalog.
    test::ProgramResult scan(std::vector<std::string> extra = {})
    {
        std::vector<std::string> args = {"--out", catalog};
        args.insert(args.end(), extra.begin(), extra.end());
        args.push_back(plugins);
        return runProgram(TARNEL_SCAN_EXE, args);
    }

    // The parameter `plugins` hides the member of that name; only the catalog path comes from the
    // fixture.
    std::string summary(int bundles, int checked, int plugins) const
    {
        return std::to_string(bundles) + " bundles, " + std::to_string(checked) + " checked, "
            + std::to_string(plugins) + " ARA plug-ins -> " + catalog + "\n";
    }

    // Has to stay above the two paths, which are built from it as the fixture is constructed.
    TempDir dir;
    std::string plugins = dir / "plugins";
    std::string catalog = dir / "out/plugins.json";
};

// One long sequence: each scan starts from the catalog and skip list the one before it left, so
// the order of the steps matters.
TEST_F(ScanProgramTest, ScansProbesAndRemembers)
{
    fs::create_directories(dir / "out");
    const std::string ara = place("AraFixture");
    const std::string noAra = place("NoAra");
    const std::string plain = place("PlainEffect");
    const std::string crash = place("Crash");
    const std::string chatty = place("Chatty");
    const std::string flood = place("Flood");
    const std::string described = place("ModuleInfoAra");
    const std::string undescribed = place("ModuleInfoPlain");
    const std::string nested = place("Nested", "Acme/Deep/Nested.vst3");
    place("AraFixture", "Tools.old/Hidden.vst3");   // folders with an extension are not searched
    place("AraFixture", "Acme.bundle/Inner.vst3");
    fs::create_directory_symlink("..", plugins + "/Acme/Deep/Up");  // a cycle
    // A described bundle whose probe fails shows where its candidacy came from.
    const std::string refused = place("NoAra", "Described/NoAra.vst3");
    // With the description file added, the same NoAra fixture is reported as found by "moduleinfo"
    // instead of "marker".
    fs::create_directories(refused + "/Contents/Resources");
    fs::copy_file(described + "/Contents/Resources/moduleinfo.json", refused + "/Contents/Resources/moduleinfo.json");
    // Adding files to the bundle can move its time, so it is set back to the known one.
    test::setModificationTime(refused, kBundleTime);

    const auto first = scan();
    EXPECT_EQ(first.exitStatus, 0) << first.err;
    EXPECT_EQ(first.out, "");
    // Eight lines for ten bundles: the two without any mention of ARA are ruled out without a
    // probe and print nothing. Chatty does send an answer, but behind a line of its own, and the
    // scan counts that as none.
    const std::vector<std::string> probed = sortedLines(
        "ara " + ara + ": Fixture Gain (Tarnel Fixtures)\n"
        "skip " + noAra + " (marker): plug-in has no ARA main factory\n"
        "skip " + crash + " (marker): no answer\n"
        "skip " + chatty + " (marker): no answer\n"
        "skip " + flood + " (marker): no answer\n"
        "ara " + described + ": Module Info (Tarnel Fixtures)\n"
        "skip " + refused + " (moduleinfo): plug-in has no ARA main factory\n"
        "ara " + nested + ": Nested (Deep Vendor)\n");
    std::vector<std::string> printed = sortedLines(first.err);
    ASSERT_FALSE(printed.empty());
    // Starting the search at size - 2 steps over the final newline. For "a\nb\n" it starts at
    // index 2, finds the newline at 1 and takes "b\n". If there is just one line, npos + 1 wraps
    // to 0 and the whole text is taken.
    const std::string lastLine = first.err.substr(first.err.rfind('\n', first.err.size() - 2) + 1);
    EXPECT_EQ(lastLine, summary(10, 10, 3));
    // The sorted lines carry no newline, so it is cut off before the summary is looked up and
    // removed.
    printed.erase(std::find(printed.begin(), printed.end(), lastLine.substr(0, lastLine.size() - 1)));
    EXPECT_EQ(printed, probed);

    // The catalog: the three ARA plug-ins in the order found, written in the
    // catalog's own format.
    const std::vector<CatalogEntry> entries = readCatalog(catalog);
    std::vector<std::string> paths;
    for (const CatalogEntry& entry : entries) {
        paths.push_back(entry.path);
        EXPECT_EQ(entry.mtime, kBundleTime);
        EXPECT_EQ(entry.clapId, clapIdFor(entry.vendor, entry.name));
    }
    std::vector<std::string> sortedPaths = paths;
    std::sort(sortedPaths.begin(), sortedPaths.end());
    EXPECT_EQ(sortedPaths, (std::vector<std::string>{nested, ara, described}));
    const std::string catalogText = readFile(catalog);
    // Writing the entries just read must give the same bytes, which shows that reading loses
    // nothing the file holds.
    ASSERT_TRUE(writeCatalog(dir / "rewritten.json", entries));
    EXPECT_EQ(catalogText, readFile(dir / "rewritten.json"));

    const std::string skipText = readFile(catalog + ".skip");
    const std::string t = "\t" + std::to_string(kBundleTime) + "\t";
    const std::string noFactory = "plug-in has no ARA main factory", unmarked = "nothing in the bundle mentions ARA";
    // The map sorts by path, the order in which the skip list is written. Its seven entries and
    // the three in the catalog account for all ten bundles, including the two that printed
    // nothing.
    const std::map<std::string, std::string> skipped = {
        {crash, "no answer"}, {chatty, "no answer"}, {flood, "no answer"}, {noAra, noFactory},
        {refused, noFactory}, {plain, unmarked},     {undescribed, unmarked}};
    std::string expectedSkips;
    for (const auto& [path, reason] : skipped)
        expectedSkips += path + t + reason + "\n";
    EXPECT_EQ(skipText, expectedSkips);

    // Nothing changed: nothing is probed, and the same files come out.
    const auto second = scan();
    EXPECT_EQ(second.exitStatus, 0);
    // None checked, yet three plug-ins: those come from the catalog of the first scan.
    EXPECT_EQ(second.err, summary(10, 0, 3));
    EXPECT_EQ(readFile(catalog), catalogText);
    EXPECT_EQ(readFile(catalog + ".skip"), skipText);

    // A touched bundle, and only that one, is looked at again.
    test::setModificationTime(noAra, kBundleTime + 60);
    const auto third = scan();
    EXPECT_EQ(third.err, "skip " + noAra + " (marker): plug-in has no ARA main factory\n" + summary(10, 1, 3));
    // The skip list must take over the new time, or the bundle would count as changed in every
    // later scan.
    EXPECT_NE(readFile(catalog + ".skip").find(noAra + "\t" + std::to_string(kBundleTime + 60) + "\t" + noFactory + "\n"),
              std::string::npos);

    // --force probes everything again and still writes a skip list.
    const auto forced = scan({"--force"});
    EXPECT_EQ(forced.exitStatus, 0);
    // The eight probe lines and the summary.
    EXPECT_EQ(sortedLines(forced.err).size(), probed.size() + 1);
    EXPECT_TRUE(forced.err.ends_with(summary(10, 10, 3)));
    EXPECT_EQ(readFile(catalog), catalogText);

    // A bundle that went away leaves both lists.
    fs::remove_all(crash);
    const auto fourth = scan();
    // The removed bundle lowers the count from ten to nine without causing a check of the others.
    EXPECT_EQ(fourth.err, summary(9, 0, 3));
    EXPECT_EQ(readFile(catalog + ".skip").find(crash), std::string::npos);
}

// "Twin" and "Twin!", with one or two spaces in the vendor, give the same CLAP id, and the catalog
// holds one entry for an id.
TEST_F(ScanProgramTest, FirstOfTwoPluginsWithOneIdWinsAndTheOtherWaitsForItToGo)
{
    fs::create_directories(dir / "out");
    const std::string one = place("TwinOne");
    const std::string two = place("TwinTwo");

    const auto first = scan();
    // Both are probed and both print an "ara" line; only the summary tells that one of them was
    // catalogued.
    EXPECT_EQ(sortedLines(first.err), sortedLines("ara " + one + ": Twin (Tarnel Fixtures)\n"
                                                  "ara " + two + ": Twin! (Tarnel  Fixtures)\n"
                                                  + summary(2, 2, 1)));
    const auto entries = readCatalog(catalog);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].clapId, "com.pelwick.tarnel.ara.tarnel-fixtures.twin");
    // Which twin is found first depends on the folder's order, so the test takes the winner from
    // the catalog and works out the other.
    const std::string winner = entries[0].path;
    const std::string loser = winner == one ? two : one;
    EXPECT_EQ(readFile(catalog + ".skip"), loser + "\t" + std::to_string(kBundleTime) +
                                               "\tits CLAP id is taken by " + winner + "\n");

    // Unchanged, nothing is probed again.
    const auto second = scan();
    // The loser is remembered in the skip list like any other bundle, so it is not probed again
    // while the winner stays.
    EXPECT_EQ(second.err, summary(2, 0, 1));
    EXPECT_EQ(readCatalog(catalog), entries);

    // Once the winner is gone, the other one takes the id.
    fs::remove_all(winner);
    const auto third = scan();
    EXPECT_TRUE(third.err.starts_with("ara " + loser + ": ")) << third.err;
    // One checked although the loser's time is unchanged: its reason names a bundle that is gone,
    // so the remembered refusal no longer holds.
    EXPECT_TRUE(third.err.ends_with(summary(1, 1, 1)));
    ASSERT_EQ(readCatalog(catalog).size(), 1u);
    EXPECT_EQ(readCatalog(catalog)[0].path, loser);
    EXPECT_EQ(readFile(catalog + ".skip"), "");
}

// --list shows what the last scan found, as tables, and scans nothing.
TEST_F(ScanProgramTest, ListShowsTheCatalogAndWhatWasLeftOut)
{
    fs::create_directories(dir / "out");
    // Both modes need a catalog from an earlier scan and must not create one when it is missing.
    for (const char* mode : {"--list", "--isolate"}) {
        const auto none = runProgram(TARNEL_SCAN_EXE, {mode, "Fixture Gain", "--out", catalog});
        EXPECT_EQ(none.exitStatus, 1) << mode;
        EXPECT_EQ(none.err, "tarnel-scan: no catalog at " + catalog + "; run tarnel-scan to make one\n");
        EXPECT_FALSE(fs::exists(catalog));
    }

    const std::string ara = place("AraFixture");
    const std::string noAra = place("NoAra");
    const std::string plain = place("PlainEffect");
    ASSERT_EQ(scan().exitStatus, 0);
    place("Crash");  // not scanned: --list does not look at the folders
    // The first column is as wide as the longest path left out. cell() pads to that width plus two
    // spaces; a longer text would make the unsigned subtraction wrap around.
    const size_t width = std::max(noAra.size(), plain.size());
    const auto cell = [&](const std::string& text) { return text + std::string(width - text.size() + 2, ' '); };
    // Both values are padded to nine characters, the width of the ISOLATION heading. The first
    // round sees the choice a scan gives, the second the one made by --isolate.
    for (const std::string isolation : {"-        ", "process  "}) {
        if (isolation.starts_with("process")) {
            ASSERT_EQ(runProgram(TARNEL_SCAN_EXE, {"--isolate", "Fixture Gain", "--out", catalog}).exitStatus, 0);
        }
        const auto listed = runProgram(TARNEL_SCAN_EXE, {"--list", "--out", catalog, plugins});
        EXPECT_EQ(listed.exitStatus, 0) << listed.err;
        EXPECT_EQ(listed.err, "");
        EXPECT_EQ(listed.out, "NAME          VENDOR           VERSION  ISOLATION  PATH\n"
                              "Fixture Gain  Tarnel Fixtures  1.0.0    " + isolation + "  " + ara + "\n"
                              "\n" +
                              cell("LEFT OUT") + "REASON\n" +
                              cell(noAra) + "plug-in has no ARA main factory\n" +
                              cell(plain) + "nothing in the bundle mentions ARA\n");
    }
}

// --isolate and --no-isolate change the choice of every plug-in a name, CLAP
// id or bundle path names, and nothing else in the catalog.
TEST_F(ScanProgramTest, IsolateAndNoIsolateChangeTheNamedPlugIns)
{
    fs::create_directories(dir / "out");
    // Bundle paths as the scanner writes them: absolute, links resolved by
    // the working folder the program sees.
    const std::string root = fs::canonical(dir.path()).string();
    const std::string a = root + "/plugins/A.vst3", b = root + "/plugins/B.vst3", c = root + "/plugins/C.vst3";
    const auto in = Isolation::InProcess, own = Isolation::Process;
    // None of these bundles exists on disk: names, ids and paths are matched against the catalog
    // alone. Two entries share a name but differ in isolation, so one command can meet both a
    // change and a choice already made.
    const std::vector<CatalogEntry> before = {
        {"com.pelwick.tarnel.ara.a.fixture-gain", "Fixture Gain", "A", "1", a, 1, in},
        {"com.pelwick.tarnel.ara.b.fixture-gain", "Fixture Gain", "B", "1", b, 2, own},
        {"com.pelwick.tarnel.ara.c.nested", "Nested", "C", "", c, 3, in},
    };
    const std::string isolated = ": isolated in a process of its own\n", hosted = ": hosted in the workstation's process\n";
    const auto unknown = [](const std::string& name) {
        return "tarnel-scan: no catalogued plug-in has the name, CLAP id or bundle path '" + name
            + "'; tarnel-scan --list shows them\n";
    };
    struct Case {
        std::vector<std::string> args;  // --out follows
        int exitStatus;
        std::string out;
        std::string err;
        std::vector<Isolation> after;  // of each entry
        bool blockWrite = false;       // the catalog cannot be replaced
    };
    // Options are applied from left to right, each seeing the result of the one before. With
    // --no-isolate and then --isolate for Nested, the first finds it already hosted, the second
    // isolates it, and it ends as `own`. If one name is unknown, none of the others is applied
    // either.
    const Case cases[] = {
        {{"--isolate", "Nested"}, 0, "Nested" + isolated, "", {in, own, own}},
        {{"--isolate", "com.pelwick.tarnel.ara.a.fixture-gain"}, 0, "Fixture Gain" + isolated, "", {own, own, in}},
        {{"--no-isolate", "plugins/B.vst3/"}, 0, "Fixture Gain" + hosted, "", {in, in, in}},
        {{"--isolate=" + c}, 0, "Nested" + isolated, "", {in, own, own}},
        // Two bundles whose plug-ins share the name: both, each line says which.
        {{"--isolate", "Fixture Gain"}, 0,
         "Fixture Gain (" + a + ")" + isolated + "Fixture Gain (" + b + "): already isolated in a process of its own\n",
         "", {own, own, in}},
        {{"--no-isolate", "Nested", "--isolate", "Nested", "--no-isolate", b}, 0,
         "Nested: already hosted in the workstation's process\nNested" + isolated + "Fixture Gain" + hosted, "",
         {in, in, own}},
        {{"--isolate", b}, 0, "Fixture Gain: already isolated in a process of its own\n", "", {in, own, in}},
        // One name that matches nothing, and nothing changes. Paths are
        // taken from the working folder, not matched by their last part.
        {{"--isolate", "Nested", "--no-isolate", "Fixture", "--isolate", "A.vst3"}, 1, "",
         unknown("Fixture") + unknown("A.vst3"), {in, own, in}},
        {{"--isolate", "Nested"}, 1, "", "tarnel-scan: cannot write " + catalog + "\n", {in, own, in}, true},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(::testing::PrintToString(test.args));
        // Written afresh for every case, so no case depends on what an earlier one changed.
        ASSERT_TRUE(writeCatalog(catalog, before));
        const std::string text = readFile(catalog);
        // The inode number is kept to tell a replaced file from an untouched one, which equal text
        // alone could not show.
        struct stat written{};
        ASSERT_EQ(::stat(catalog.c_str(), &written), 0);
        // The writer puts its text in this temporary file first. A folder of that name makes that
        // fail, and the old catalog must survive.
        if (test.blockWrite)
            fs::create_directory(catalog + ".tmp");

        std::vector<std::string> args = test.args;
        args.insert(args.end(), {"--out", catalog});
        // Runs in the temporary folder, so the relative "plugins/B.vst3/" names the bundle below
        // it while "A.vst3" names nothing.
        const auto result = runProgram(TARNEL_SCAN_EXE, args, {}, dir.path());
        EXPECT_EQ(result.exitStatus, test.exitStatus);
        EXPECT_EQ(result.out, test.out);
        EXPECT_EQ(result.err, test.err);

        // Built from the full entries, so a change to any field other than the isolation fails the
        // comparison too.
        std::vector<CatalogEntry> expected = before;
        for (size_t i = 0; i < expected.size(); ++i)
            expected[i].isolation = test.after[i];
        EXPECT_EQ(readCatalog(catalog), expected);
        // Covers the failed commands as well as those that asked for what was already chosen.
        if (expected == before) {
            // Left alone: not even rewritten with the same text.
            struct stat now{};
            ASSERT_EQ(::stat(catalog.c_str(), &now), 0);
            EXPECT_EQ(now.st_ino, written.st_ino);
            EXPECT_EQ(readFile(catalog), text);
        }
        // Clears the blocking folder so that the next case can write its catalog; without one this
        // does nothing.
        fs::remove_all(catalog + ".tmp");
    }
}

// The choice is the user's, not something a probe finds: rescans keep it for
// as long as the bundle stays catalogued, also when they probe it again.
TEST_F(ScanProgramTest, RescansKeepTheChoiceWhileTheBundleIsCatalogued)
{
    fs::create_directories(dir / "out");
    const std::string ara = place("AraFixture");
    const std::string nested = place("Nested");
    ASSERT_EQ(scan().exitStatus, 0);
    ASSERT_EQ(runProgram(TARNEL_SCAN_EXE, {"--isolate", "Fixture Gain", "--out", catalog}).exitStatus, 0);
    // Reads the catalog anew at every call. Keyed by path, so the order of the entries does not
    // matter.
    const auto isolation = [&] {
        std::map<std::string, Isolation> byPath;
        for (const CatalogEntry& entry : readCatalog(catalog))
            byPath[entry.path] = entry.isolation;
        return byPath;
    };
    const std::map<std::string, Isolation> chosen = {{ara, Isolation::Process}, {nested, Isolation::InProcess}};
    EXPECT_EQ(isolation(), chosen);

    struct Rescan {
        std::vector<std::string> args;
        bool touch;  // the bundle changed: it is probed again
        int checked;
    };
    // The touched case comes last, because the new time stays on the bundle. The counts follow
    // from what is probed: none, both with --force, then only the changed one.
    for (const Rescan& rescan : {Rescan{{}, false, 0}, Rescan{{"--force"}, false, 2}, Rescan{{}, true, 1}}) {
        SCOPED_TRACE(::testing::PrintToString(rescan.args) + (rescan.touch ? " touched" : ""));
        if (rescan.touch)
            test::setModificationTime(ara, kBundleTime + 60);
        const auto result = scan(rescan.args);
        EXPECT_EQ(result.exitStatus, 0);
        EXPECT_TRUE(result.err.ends_with(summary(2, rescan.checked, 2))) << result.err;
        EXPECT_EQ(isolation(), chosen);
    }

    // A bundle that leaves the catalog (here: no ARA plug-in any more) takes
    // the choice with it; back as an ARA plug-in, it is hosted in process.
    fs::remove_all(ara);
    // A different fixture under the same path. Its time differs from the one remembered, so the
    // scan looks at it again and drops it from the catalog.
    place("NoAra", "AraFixture.vst3");
    test::setModificationTime(ara, kBundleTime + 120);
    ASSERT_EQ(scan().exitStatus, 0);
    EXPECT_EQ(isolation(), (std::map<std::string, Isolation>{{nested, Isolation::InProcess}}));
    fs::remove_all(ara);
    // Back at the original time, which is earlier than the remembered one: a bundle counts as
    // changed when its time differs, not only when it is newer.
    place("AraFixture");
    ASSERT_EQ(scan().exitStatus, 0);
    EXPECT_EQ(isolation(), (std::map<std::string, Isolation>{{ara, Isolation::InProcess}, {nested, Isolation::InProcess}}));
}

// PlainEffect prints no line of its own, so the error output is exactly the message, without a
// summary. No skip list is left behind for a catalog that was never written.
TEST_F(ScanProgramTest, CannotWriteTheCatalog)
{
    place("PlainEffect");
    const auto result = scan();  // out/ does not exist
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.err, "cannot write " + catalog + "\n");
    EXPECT_FALSE(fs::exists(catalog + ".skip"));
}

TEST_F(ScanProgramTest, DefaultsComeFromHome)
{
    // Without folders the user's VST3 folder is scanned; without --out the
    // catalog goes to the runtime folder, created private on the first run.
    const std::string home = dir / "home";
    // Bundle and runtime folder both lie below the HOME that is given to the child process alone.
    const std::string bundle = home + "/.vst3/AraFixture.vst3";
    fs::create_directories(home + "/.vst3");
    fs::copy(test::fixtureBundle("AraFixture"), bundle, fs::copy_options::recursive);
    const std::string runtime = home + "/Library/Application Support/TXQ/mods/tarnel/runtime";

    const auto first = runProgram(TARNEL_SCAN_EXE, {}, {{"HOME", home}});
    EXPECT_EQ(first.exitStatus, 0) << first.err;
    EXPECT_NE(first.err.find("ara " + bundle + ": Fixture Gain (Tarnel Fixtures)\n"), std::string::npos);
    // Stops the test here if nothing was catalogued, since the next line takes the first entry.
    ASSERT_FALSE(readCatalog(runtime + "/plugins.json").empty());
    EXPECT_EQ(readCatalog(runtime + "/plugins.json")[0].path, bundle);
    struct stat info{};
    ASSERT_EQ(::stat(runtime.c_str(), &info), 0);
    // The mask removes the file type bits from the mode; what remains must give access to the
    // owner and nobody else.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

// Options are options: help, version and mistakes never scan anything.
TEST_F(ScanProgramTest, HelpVersionAndBadOptions)
{
    // Never created by the test, so its existence afterwards would mean the program had made
    // something there.
    const std::string home = dir / "home";
    const std::string usage = "Usage: tarnel-scan [--out CATALOG] [--force] [--] [FOLDER...]\n";
    struct Case {
        std::vector<std::string> args;
        int exitStatus;
        std::string outStart;
        std::string errStart;
    };
    // Mistakes on the command line exit with 2, while a failure during the work exits with 1 in
    // the other tests. Help is given even when a folder follows.
    const Case cases[] = {
        {{"--help"}, 0, usage, ""},
        {{"-h", "/x"}, 0, usage, ""},
        {{"--version"}, 0, std::string("tarnel-scan ") + kVersion + "\n", ""},
        {{"--hlep"}, 2, "", "tarnel-scan: unknown option '--hlep'\n\n" + usage},
        {{"/x", "--out"}, 2, "", "tarnel-scan: --out needs a path\n\n" + usage},
        {{"--isolate"}, 2, "", "tarnel-scan: --isolate needs a plug-in name\n\n" + usage},
        {{"--isolate", "Fixture Gain", "/x"}, 2, "", "tarnel-scan: --isolate takes no folders\n\n" + usage},
        {{"--no-isolate", "Fixture Gain", "--force"}, 2, "",
         "tarnel-scan: --no-isolate cannot be combined with --force\n\n" + usage},
        {{"--list", "--isolate", "Fixture Gain"}, 2, "", "tarnel-scan: --isolate cannot be combined with --list\n\n" + usage},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const auto result = runProgram(TARNEL_SCAN_EXE, c.args, {{"HOME", home}});
        EXPECT_EQ(result.exitStatus, c.exitStatus);
        EXPECT_TRUE(result.out.starts_with(c.outStart)) << result.out;
        EXPECT_TRUE(result.err.starts_with(c.errStart)) << result.err;
        // Every text starts with the empty string, so the check above proves nothing for an empty
        // expectation; emptiness is checked on its own.
        if (c.errStart.empty()) {
            EXPECT_EQ(result.err, "");
        }
        if (c.outStart.empty()) {
            EXPECT_EQ(result.out, "");
        }
        EXPECT_FALSE(fs::exists(home)) << "nothing is created";
    }
}

// Uses the program's own time limit, which no option here shortens, so this test takes at least
// half a minute.
TEST_F(ScanProgramTest, AHangingPlugInIsKilledAfterThirtySeconds)
{
    fs::create_directories(dir / "out");
    const std::string hang = place("Hang");
    const std::string ara = place("AraFixture");
    const auto start = std::chrono::steady_clock::now();
    const auto result = scan();
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(result.exitStatus, 0);
    // The hanging bundle costs only itself: the other one is still probed and catalogued, and the
    // scan succeeds.
    EXPECT_EQ(sortedLines(result.err), sortedLines("skip " + hang + " (marker): no answer\n"
                                                   "ara " + ara + ": Fixture Gain (Tarnel Fixtures)\n"
                                                   + summary(2, 2, 1)));
    EXPECT_GE(elapsed, std::chrono::seconds(30));
    // Below twice the limit, so the hanging bundle was waited for once and not tried again.
    EXPECT_LT(elapsed, std::chrono::seconds(60));
}

}  // namespace
}  // namespace tarnel
