#include "scan/Scan.h"

#include "common/Catalog.h"
#include "scan/BundleList.h"
#include "scan/Prefilter.h"
#include "scan/Probe.h"
#include "scan/ProbeAnswer.h"
#include "scan/SkipList.h"

#include <map>
#include <set>
#include <sys/stat.h>

namespace tarnel {
namespace {

int64_t modificationTime(const std::string& path)
{
    struct stat status{};
    return stat(path.c_str(), &status) == 0 ? static_cast<int64_t>(status.st_mtim.tv_sec) : 0;
}

// Probes one candidate. Returns true with `entry` filled for an ARA plug-in;
// prints the bundle's "ara" or "skip" line either way.
bool probeBundle(const ScanOptions& options, const std::string& path, int64_t mtime,
                 const std::string& reason, std::FILE* out, CatalogEntry& entry)
{
    ProbeAnswer answer;
    if (!readProbeAnswer(runProbe(options.probe, path), answer)) {
        std::fprintf(out, "skip %s (%s): %s\n", path.c_str(), reason.c_str(), "no answer");
        return false;
    }
    if (!answer.ara) {
        std::fprintf(out, "skip %s (%s): %s\n", path.c_str(), reason.c_str(), answer.error.c_str());
        return false;
    }
    entry.name = answer.name;
    entry.vendor = answer.vendor;
    entry.version = answer.version;
    entry.path = path;
    entry.mtime = mtime;
    entry.clapId = clapIdFor(entry.vendor, entry.name);
    std::fprintf(out, "ara %s: %s (%s)\n", path.c_str(), entry.name.c_str(), entry.vendor.c_str());
    return true;
}

}  // namespace

ScanSummary runScan(const ScanOptions& options, std::FILE* out)
{
    std::map<std::string, CatalogEntry> oldCatalog;
    SkipList oldSkips;
    if (!options.force) {
        for (CatalogEntry& entry : readCatalog(options.catalogPath))
            oldCatalog[entry.path] = std::move(entry);
        oldSkips = readSkipList(options.catalogPath + ".skip");
    }

    ScanSummary summary;
    std::vector<CatalogEntry> result;
    std::set<std::string> ids;
    SkipList newSkips;
    for (const std::string& folder : options.folders) {
        for (const std::string& path : listBundles(folder)) {
            ++summary.bundles;
            const int64_t mtime = modificationTime(path);

            CatalogEntry entry;
            bool found = false;
            const auto known = oldCatalog.find(path);
            const auto skipped = oldSkips.find(path);
            if (known != oldCatalog.end() && known->second.mtime == mtime) {
                entry = known->second;
                found = true;
            } else if (skipped == oldSkips.end() || skipped->second != mtime) {
                ++summary.checked;
                const std::string reason = prefilterReason(path);
                if (!reason.empty())
                    found = probeBundle(options, path, mtime, reason, out, entry);
            }

            if (!found) {
                newSkips[path] = mtime;
            } else if (ids.insert(entry.clapId).second) {
                result.push_back(std::move(entry));
            }
            // A second plug-in with a taken id is left out of both lists, so
            // it is looked at again next time.
        }
    }

    summary.plugins = result.size();
    if (!writeCatalog(options.catalogPath, result)) {
        std::fprintf(out, "cannot write %s\n", options.catalogPath.c_str());
        return summary;
    }
    summary.written = true;
    writeSkipList(options.catalogPath + ".skip", newSkips);
    std::fprintf(out, "%d bundles, %d checked, %zu ARA plug-ins -> %s\n", summary.bundles, summary.checked,
                 summary.plugins, options.catalogPath.c_str());
    return summary;
}

}  // namespace tarnel
