#pragma once

#include "common/Catalog.h"
#include "scan/SkipList.h"

#include <string>
#include <vector>

namespace tarnel {

// The catalog and the skip list as two tables for people to read: name,
// vendor, version, isolation ("process" when isolated in a process of its
// own) and path of each plug-in; path and reason of each bundle left out.
// Columns are as wide as their widest cell.
std::string listingOf(const std::vector<CatalogEntry>& catalog, const SkipList& skips);

}  // namespace tarnel
