#pragma once

#include <string>
#include <vector>

namespace tarnel {

// The ".vst3" bundles under `folder`, in the order the file system lists
// them. Bundles are not looked into; other folders are searched only when
// their name has no extension ("Vendor" yes, "Tools.old" no). Symbolic links
// to folders count as folders; a link back to a folder being searched is not
// followed again. A folder that cannot be read yields nothing.
std::vector<std::string> listBundles(const std::string& folder);

}  // namespace tarnel
