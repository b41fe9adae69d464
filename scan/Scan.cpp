#include "scan/Scan.h"

#include "common/Catalog.h"
#include "scan/BundleList.h"
#include "scan/Prefilter.h"
#include "scan/Probe.h"
#include "scan/ProbeAnswer.h"
#include "scan/Progress.h"
#include "scan/SkipList.h"

#include <filesystem>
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

// Probes one candidate. Returns true with `entry` filled for an ARA plug-in,
// false with `why` otherwise; prints the bundle's "ara" or "skip" line either
// way, in place of the progress line.
bool probeBundle(const ScanOptions& options, const std::string& path, int64_t mtime, const std::string& reason,
                 std::FILE* out, Progress& progress, CatalogEntry& entry, std::string& why)
{
    ProbeAnswer answer;
    const bool answered = readProbeAnswer(runProbe(options.probe, path), answer);
    progress.clear();
    if (!answered)
        why = "no answer";
    else if (!answer.ara)
        why = answer.error;
    if (!why.empty()) {
        std::fprintf(out, "skip %s (%s): %s\n", path.c_str(), reason.c_str(), why.c_str());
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

// The skip reason of a plug-in whose CLAP id another bundle has; it names
// that bundle, so the next scan can tell whether it is still there.
const std::string kTwinReason = "its CLAP id is taken by ";

class Scanner {
public:
    Scanner(const ScanOptions& options, std::FILE* out) : options_(options), out_(out), progress_(out, options.progress)
    {
        // Isolation is the user's choice, not something a probe finds out:
        // it stays with the bundle for as long as the bundle is catalogued,
        // also when it is probed again.
        for (CatalogEntry& entry : readCatalog(options.catalogPath)) {
            if (entry.isolation == Isolation::Process)
                isolated_.insert(entry.path);
            if (!options.force)
                oldCatalog_[entry.path] = std::move(entry);
        }
        if (!options.force)
            oldSkips_ = readSkipList(options.catalogPath + ".skip");
    }

    ScanSummary run()
    {
        std::vector<std::string> bundles;
        for (const std::string& folder : options_.folders)
            for (std::string& path : listBundles(folder))
                bundles.push_back(std::move(path));
        summary_.bundles = static_cast<int>(bundles.size());

        // A twin left out last time is looked at again only when the bundle
        // that took its id is gone from the catalog.
        std::vector<std::pair<size_t, Skip>> twins;
        for (size_t i = 0; i < bundles.size(); ++i) {
            const std::string& path = bundles[i];
            const int64_t mtime = modificationTime(path);
            const auto known = oldCatalog_.find(path);
            const auto skipped = oldSkips_.find(path);
            if (known != oldCatalog_.end() && known->second.mtime == mtime)
                add(known->second);
            else if (skipped != oldSkips_.end() && skipped->second.mtime == mtime && isTwin(skipped->second))
                twins.emplace_back(i, skipped->second);
            else if (skipped != oldSkips_.end() && skipped->second.mtime == mtime)
                newSkips_[path] = skipped->second;
            else
                check(path, mtime, i, bundles.size());
        }
        for (const auto& [index, skip] : twins) {
            const std::string winner = skip.reason.substr(kTwinReason.size());
            if (inCatalog(winner))
                newSkips_[bundles[index]] = skip;
            else
                check(bundles[index], skip.mtime, index, bundles.size());
        }
        progress_.clear();

        summary_.plugins = result_.size();
        if (!writeCatalog(options_.catalogPath, result_)) {
            std::fprintf(out_, "cannot write %s\n", options_.catalogPath.c_str());
            return summary_;
        }
        summary_.written = true;
        writeSkipList(options_.catalogPath + ".skip", newSkips_);
        std::fprintf(out_, "%d bundles, %d checked, %zu ARA plug-ins -> %s\n", summary_.bundles, summary_.checked,
                     summary_.plugins, options_.catalogPath.c_str());
        return summary_;
    }

private:
    static bool isTwin(const Skip& skip) { return skip.reason.rfind(kTwinReason, 0) == 0; }

    bool inCatalog(const std::string& path) const
    {
        for (const CatalogEntry& entry : result_)
            if (entry.path == path)
                return true;
        return false;
    }

    void add(CatalogEntry entry)
    {
        entry.isolation = isolated_.count(entry.path) != 0 ? Isolation::Process : Isolation::InProcess;
        const auto [winner, fresh] = winners_.emplace(entry.clapId, entry.path);
        if (fresh)
            result_.push_back(std::move(entry));
        else
            newSkips_[entry.path] = {entry.mtime, kTwinReason + winner->second};
    }

    // Prefilters and, when it may be an ARA plug-in, probes the bundle.
    void check(const std::string& path, int64_t mtime, size_t index, size_t count)
    {
        ++summary_.checked;
        const std::string reason = prefilterReason(path);
        if (reason.empty()) {
            newSkips_[path] = {mtime, "nothing in the bundle mentions ARA"};
            return;
        }
        progress_.show("probing " + std::to_string(index + 1) + "/" + std::to_string(count) + ": " +
                       std::filesystem::path(path).filename().string());
        CatalogEntry entry;
        std::string why;
        if (probeBundle(options_, path, mtime, reason, out_, progress_, entry, why))
            add(std::move(entry));
        else
            newSkips_[path] = {mtime, why};
    }

    const ScanOptions& options_;
    std::FILE* out_;
    Progress progress_;
    std::map<std::string, CatalogEntry> oldCatalog_;
    std::set<std::string> isolated_;  // bundles the old catalog isolates
    SkipList oldSkips_;
    ScanSummary summary_;
    std::vector<CatalogEntry> result_;
    std::map<std::string, std::string> winners_;  // CLAP id -> the bundle that has it
    SkipList newSkips_;
};

}  // namespace

ScanSummary runScan(const ScanOptions& options, std::FILE* out)
{
    Scanner scanner(options, out);
    return scanner.run();
}

}  // namespace tarnel
