#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace tarnel {

// Bundles known not to be usable ARA plug-ins, by path, with the bundle's
// modification time when that was found out.
using SkipList = std::map<std::string, int64_t>;

// Lines "path<TAB>seconds"; the path is everything before the last tab.
// Lines without a tab are ignored; a missing file is an empty list.
SkipList readSkipList(const std::string& path);

// One line per bundle in byte order of the path; false if it failed.
bool writeSkipList(const std::string& path, const SkipList& list);

}  // namespace tarnel
