/*
 * Applies isolation choices to a copy of the catalog in memory, then writes it back in one go. The
 * report is held until the write has succeeded or proved needless, so a failed run prints nothing
 * to `out`.
 */
#include "scan/Isolation.h"

namespace tarnel {
namespace {

const char* describe(Isolation isolation)
{
    return isolation == Isolation::Process ? "isolated in a process of its own" : "hosted in the workstation's process";
}

// Compares exactly, case included. The path is tried both as typed and made absolute.
bool names(const IsolationChange& change, const CatalogEntry& entry)
{
    return entry.name == change.name || entry.clapId == change.name || entry.path == change.name
        || entry.path == change.path;
}

}  // namespace

int changeIsolation(const std::string& catalogPath, const std::vector<IsolationChange>& changes, std::FILE* out,
                    std::FILE* err)
{
    const std::vector<CatalogEntry> before = readCatalog(catalogPath);
    std::vector<CatalogEntry> catalog = before;
    std::string report;
    bool allFound = true;
    for (const IsolationChange& change : changes) {
        // Pointers into the catalog stay valid because the loop adds and removes no entries.
        std::vector<CatalogEntry*> named;
        for (CatalogEntry& entry : catalog)
            if (names(change, entry))
                named.push_back(&entry);
        if (named.empty()) {
            std::fprintf(err, "tarnel-scan: no catalogued plug-in has the name, CLAP id or bundle path '%s'; "
                              "tarnel-scan --list shows them\n", change.name.c_str());
            // Goes on with the remaining changes, so one run names every mismatch.
            allFound = false;
        }
        for (CatalogEntry* entry : named) {
            report += entry->name.empty() ? entry->path : entry->name;
            // Several plug-ins of one name: the path tells which is which.
            if (named.size() > 1)
                report += " (" + entry->path + ")";
            // Must come before the assignment below, which would make each entry look "already"
            // set.
            report += entry->isolation == change.isolation ? ": already " : ": ";
            report += describe(change.isolation);
            report += '\n';
            entry->isolation = change.isolation;
        }
    }
    if (!allFound)
        return 1;
    // Compares the end result: isolating an in-process plug-in and then undoing it reports two
    // lines but writes nothing.
    if (catalog != before && !writeCatalog(catalogPath, catalog)) {
        std::fprintf(err, "tarnel-scan: cannot write %s\n", catalogPath.c_str());
        return 1;
    }
    std::fputs(report.c_str(), out);
    return 0;
}

}  // namespace tarnel
