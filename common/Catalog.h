#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tarnel {

// Where the bridge hosts a plug-in: in the workstation's process, or isolated
// in a helper process of its own. The user chooses (tarnel-scan --isolate);
// rescans keep the choice.
enum class Isolation { InProcess, Process };

// One catalogued ARA plug-in, as the scanner found it and the bridge
// publishes it.
struct CatalogEntry {
    std::string clapId;   // id the bridge publishes it under, from clapIdFor()
    std::string name;     // name of the VST3 audio-effect class
    std::string vendor;
    std::string version;  // may be empty
    std::string path;     // the ".vst3" bundle directory
    int64_t mtime = 0;    // bundle directory's last-write time, whole seconds; 0 if unknown
    Isolation isolation = Isolation::InProcess;

    bool operator==(const CatalogEntry&) const = default;
};

// "com.pelwick.tarnel.ara.<vendor slug>.<name slug>". Different plug-ins may
// map to the same id; the scanner keeps the first.
std::string clapIdFor(const std::string& vendor, const std::string& name);

// Entries of the catalog at `path`. Never fails: a missing, unreadable or
// malformed file gives no entries; elements without clapId or path, and
// elements whose known keys hold the wrong JSON type, are skipped.
// "isolation": "process" reads as Isolation::Process; without the member, or
// with another text (a mode this version does not know), the entry is hosted
// in process, the mode every bridge can offer.
std::vector<CatalogEntry> readCatalog(const std::string& path);

// Writes the catalog atomically (through path + ".tmp" and a rename).
// Invalid UTF-8 in the texts is written as U+FFFD. Creates no directory.
// Only an isolated entry carries an "isolation" member, so a catalog of
// entries hosted in process reads the same to readers that predate it.
bool writeCatalog(const std::string& path, const std::vector<CatalogEntry>& entries);

}  // namespace tarnel
