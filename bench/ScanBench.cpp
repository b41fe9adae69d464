// An unchanged rescan of 1000 bundles against a plain walk of the same tree.
#include "RatioReporter.h"
#include "scan/Scan.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

namespace {

namespace fs = std::filesystem;

// Counts the copied fixture too: the constructor's loop stops at index 998, and the first scan has
// to report exactly this many bundles.
constexpr int kBundles = 1000;

// 999 ordinary plug-ins, described by a moduleinfo.json without ARA, and the
// ARA fixture, under ten vendor folders; scanned once so that everything is
// known.
class Tree {
public:
    Tree()
    {
        // mkdtemp replaces the X's in place, so the template has to be a writable array.
        char pattern[] = "/tmp/tarnel-scan-bench-XXXXXX";
        root_ = mkdtemp(pattern);
        plugins_ = root_ + "/VST3";
        for (int i = 0; i < kBundles - 1; ++i) {
            const std::string stem = "Plugin" + std::to_string(i);
            // Plugin123 lands in Vendor3. Vendor0 to Vendor8 get 100 bundles each, Vendor9 only 99
            // because index 999 is not generated.
            const std::string bundle = plugins_ + "/Vendor" + std::to_string(i % 10) + "/" + stem + ".vst3";
            fs::create_directories(bundle + "/Contents/Resources");
            fs::create_directories(bundle + "/Contents/x86_64-linux");
            std::ofstream(bundle + "/Contents/Resources/moduleinfo.json")
                << R"({"Name": ")" << stem << R"(", "Classes": [{"Category": "Audio Module Class"}]})";
            // The temporary streams close at the end of their statements, so both files are
            // complete on disk before the scan below reads the tree.
            std::ofstream(bundle + "/Contents/x86_64-linux/" + stem + ".so") << std::string(4096, '\0');
        }
        fs::copy(std::string(TARNEL_FIXTURE_DIR) + "/AraFixture.vst3", plugins_ + "/AraFixture.vst3",
                 fs::copy_options::recursive);
        // The catalog lies beside the scanned folder, not in it, so writing it changes neither the
        // entries the walks count nor the time stamp of that folder.
        options_.catalogPath = root_ + "/plugins.json";
        options_.folders = {plugins_};
        options_.probe.program = TARNEL_SCAN_EXE;
        const tarnel::ScanSummary first = scan();
        // Only the fixture may count as a plug-in. Any other result means the rescans would be
        // timed on a different workload, so the run ends here.
        if (!first.written || first.bundles != kBundles || first.plugins != 1) {
            std::fprintf(stderr, "bench set-up failed: %d bundles, %zu plug-ins\n", first.bundles, first.plugins);
            std::exit(1);
        }
    }
    ~Tree()
    {
        std::error_code ignored;
        // The overload with an error code reports a failed removal without throwing out of the
        // destructor.
        fs::remove_all(root_, ignored);
    }

    tarnel::ScanSummary scan()
    {
        return tarnel::runScan(options_, sink_.get());
    }
    const std::string& plugins() const { return plugins_; }

private:
    std::string root_;
    std::string plugins_;
    tarnel::ScanOptions options_;
    // Opened by its initializer, before the constructor body runs, because that body already scans
    // with it.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> sink_{std::fopen("/dev/null", "w"), std::fclose};
};

Tree& tree()
{
    // Built on first use and shared by the benchmarks. Each of them fetches it before its timed
    // loop, so creating the bundles and the first scan are not measured.
    static Tree instance;
    return instance;
}

void DirectoryWalk(benchmark::State& state)
{
    const std::string& plugins = tree().plugins();
    for (auto _ : state) {
        size_t entries = 0;
        // Visits files as well as folders: six entries for each generated bundle plus ten vendor
        // folders make 6004, and the fixture's own come on top.
        for (auto it = fs::recursive_directory_iterator(plugins); it != fs::recursive_directory_iterator(); ++it)
            ++entries;
        benchmark::DoNotOptimize(entries);
    }
}
BENCHMARK(DirectoryWalk)->Unit(benchmark::kMillisecond);

// The least a rescan has to do: reach every bundle folder, without looking
// inside. Shows what the scan's own work (time stamps, look-ups, writing the
// two files) adds.
void BundleFolderWalk(benchmark::State& state)
{
    const std::string& plugins = tree().plugins();
    for (auto _ : state) {
        size_t bundles = 0;
        for (auto it = fs::recursive_directory_iterator(plugins); it != fs::recursive_directory_iterator(); ++it) {
            if (it->path().extension() == ".vst3") {
                ++bundles;
                // Affects only the next increment, so it has to be called before ++it: the walk
                // then steps over this bundle and goes on with its neighbour.
                it.disable_recursion_pending();
            }
        }
        benchmark::DoNotOptimize(bundles);
    }
}
BENCHMARK(BundleFolderWalk)->Unit(benchmark::kMillisecond);

void UnchangedRescan(benchmark::State& state)
{
    Tree& bundles = tree();
    int checked = 0;
    for (auto _ : state) {
        const tarnel::ScanSummary summary = bundles.scan();
        checked += summary.checked;
        if (!summary.written || summary.checked != 0) {
            // SkipWithError marks the run as failed but does not leave the loop, hence the break.
            state.SkipWithError("the rescan checked a bundle again or wrote no catalog");
            break;
        }
    }
    state.counters["checked"] = checked;  // bundles prefiltered (and maybe probed) again: must be 0
}
BENCHMARK(UnchangedRescan)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    // The names have to match the registered benchmarks, which take no arguments and so carry no
    // size suffix.
    return tarnel::bench::runWithRatios(argc, argv,
                                        {{"UnchangedRescan", "DirectoryWalk", "<= 3"},
                                         {"UnchangedRescan", "BundleFolderWalk", "for information"}});
}
