#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace tarnel {

// Why a bundle is not in the catalog, and its modification time when that
// was found out.
struct Skip {
    int64_t mtime = 0;
    std::string reason;  // empty in lists written before reasons were kept
    bool operator==(const Skip&) const = default;
};

// Bundles known not to be usable ARA plug-ins, by path.
using SkipList = std::map<std::string, Skip>;

// Lines "path<TAB>seconds<TAB>reason", or "path<TAB>seconds" as older
// versions wrote them (the path is then everything before the last tab).
// Lines without a tab are ignored; a missing file is an empty list.
SkipList readSkipList(const std::string& path);

// One line per bundle in byte order of the path, with its reason (tabs and
// line feeds in it become spaces); false if it failed.
bool writeSkipList(const std::string& path, const SkipList& list);

}  // namespace tarnel
